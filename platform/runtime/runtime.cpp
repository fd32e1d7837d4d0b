#include "platform/runtime/runtime.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "platform/errors/default_handler.h"
#include "platform/table/file_system.h"
#include "platform/table/work_areas.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/stop_signals.h"
#include "platform/terminal/terminal_device.h"

namespace vestra {
namespace {

// The caption that the platform shows when it cannot set up the console.
constexpr unsigned long kConsoleFailureCode = 10001;

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The run cannot start: the text goes at the end of "error.log" (never through a link planted
// there) and, in place of a message box, to the error output; the process ends with exit code 1.
int console_failure(const std::string& text) {
  const int fd = ::open("error.log", O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    write_all(fd, text);
    ::close(fd);
  }
  char caption[64];
  std::snprintf(caption, sizeof caption, "Unrecoverable error %lu: ", kConsoleFailureCode);
  write_all(STDERR_FILENO, std::string(caption) + text + "\n");
  return 1;
}

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

ErrorHandler& Runtime::handler() { return *handler_; }

int Runtime::run(const std::string& routine, const std::string& module, const Procedure& procedure) {
  // Start-up: the settings already hold their values at start (the store's constructor).
  ConsoleOpenError console_error;
  std::unique_ptr<TerminalDevice> device = open_controlling_terminal(console_error);
  if (!device) return console_failure(console_error.text);

  std::unique_ptr<Runtime> rt(new Runtime());
  rt->device_ = std::move(device);
  rt->screen_ = std::make_unique<Screen>(*rt->device_);
  rt->keyboard_ = std::make_unique<Keyboard>(*rt->device_);
  install_stop_handlers();
  Runtime* self = rt.get();
  rt->handler_ = std::make_unique<DefaultHandler>(
      *rt->screen_, *rt->keyboard_, rt->settings_, rt->stack_,
      [self](const Key& key) { self->cancel(key.stop_signal); });
  rt->fs_ = make_posix_file_system();
  rt->areas_ = std::make_unique<WorkAreas>(*rt->fs_, *rt->handler_, rt->settings_, local_today);

  int exit_code = 0;
  try {
    rt->stack_.push(routine, module);
    procedure(*rt);
    rt->stack_.pop();
  } catch (const RunEnd& end) {
    exit_code = end.exit_code;
  }

  // The end of the run: every table closed and committed, the console handed back.
  try {
    rt->areas_->close_all();
  } catch (const RunEnd& end) {
    if (exit_code == 0) exit_code = end.exit_code;
  }
  rt->screen_->hand_back();
  rt->device_->restore();
  return exit_code;
}

void Runtime::look() {
  std::optional<Key> key = keyboard_->poll();
  if (!key) return;
  if ((key->code == KeyCode::AltC || key->code == KeyCode::CtrlBreak) &&
      settings_.on(Setting::CancelKeys)) {
    cancel(key->stop_signal);
  }
  keyboard_->type_ahead(*key);
}

void Runtime::cancel(int stop_signal) {
  write_cancel_notice();
  throw RunEnd{stop_signal == 0 ? 0 : stop_exit_code(stop_signal)};
}

void Runtime::write_cancel_notice() {
  std::string notice = "Cancelled at: ";
  if (!stack_.empty()) {
    notice += stack_.top().routine + " (" + std::to_string(stack_.top().line) + ")";
  }
  if (error_output_is_console()) {
    screen_->type("\n" + notice + "\n");
  } else {
    write_all(STDERR_FILENO, "\n" + notice + "\n");
  }
}

bool Runtime::error_output_is_console() const {
  // The error output is the console when it is this session's controlling terminal.
  if (!::isatty(STDERR_FILENO)) return false;
  const pid_t sid = ::tcgetsid(STDERR_FILENO);
  return sid != -1 && sid == ::getsid(0);
}

}  // namespace vestra
