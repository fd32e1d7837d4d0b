// The controlling terminal as the console: /dev/tty in raw mode, its modes put back on every way
// out of the process.
#include "platform/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace vestra {

namespace {

constexpr int kFallbackRows = 25;
constexpr int kFallbackCols = 80;
constexpr char kHandBackBytes[] = "\x1b[0m\x1b[?25h";  // default drawing colour, cursor shown

// What the signal handlers and the exit handler need; written before raw mode is switched on.
int g_fd = -1;
struct termios g_saved {};
std::atomic<bool> g_raw{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal went away: nothing more can be shown
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Only async-signal-safe calls: it runs from the fatal-signal handlers too.
void restore_modes() {
  if (!g_raw.exchange(false)) return;
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
  write_all(g_fd, kHandBackBytes, sizeof kHandBackBytes - 1);
}

extern "C" void restore_at_exit() { restore_modes(); }

extern "C" void on_fatal_signal(int signal_number) {
  restore_modes();
  // Hand the signal on to what was there before (the default action: end with a core dump).
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == signal_number) ::sigaction(signal_number, &g_previous[i], nullptr);
  ::raise(signal_number);
}

void install_way_out_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restore_at_exit);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
}

class TtyDevice final : public TerminalDevice {
 public:
  TtyDevice(int fd, int rows, int cols) : fd_(fd), rows_(rows), cols_(cols) {}
  ~TtyDevice() override {
    restore();
    ::close(fd_);
  }
  TtyDevice(const TtyDevice&) = delete;
  TtyDevice& operator=(const TtyDevice&) = delete;

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }

  void write(std::string_view bytes) override { write_all(fd_, bytes.data(), bytes.size()); }

  int read(char* buf, int n, int timeout_ms) override {
    if (n <= 0) return 0;
    struct pollfd p {fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready <= 0) return 0;  // nothing in time, or a signal interrupted the wait
    if (p.revents & POLLIN) {
      const ssize_t got = ::read(fd_, buf, static_cast<std::size_t>(n));
      if (got > 0) return static_cast<int>(got);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
      return -1;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? -1 : 0;
  }

  void restore() override { restore_modes(); }

 private:
  int fd_;
  int rows_;
  int cols_;
};

}  // namespace

std::unique_ptr<TerminalDevice> open_controlling_terminal(ConsoleOpenError& error) {
  error.text.clear();
  if (::fcntl(0, F_GETFD) == -1) {
    error.text = "Can't allocate console";
    return nullptr;
  }
  const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error.text = "Can't allocate console (output)";
    return nullptr;
  }
  struct termios saved {};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    error.text = "Can't allocate console (input)";
    return nullptr;
  }

  int rows = kFallbackRows;
  int cols = kFallbackCols;
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    if (ws.ws_row > 0) rows = ws.ws_row;
    if (ws.ws_col > 0) cols = ws.ws_col;
  }

  // Raw input: no echo, no line editing, no signals from keys (Ctrl+C is a byte like any other),
  // no flow control, eight-bit bytes; no output processing, the screen sends its own moves.
  struct termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  if (!g_raw.load()) {
    g_fd = fd;
    g_saved = saved;
    install_way_out_handlers();
  }
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    ::close(fd);
    error.text = "Can't allocate console (input)";
    return nullptr;
  }
  g_raw.store(true);
  return std::make_unique<TtyDevice>(fd, rows, cols);
}

}  // namespace vestra
