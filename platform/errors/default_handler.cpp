/*
 * Answers a failure either quietly or through the alert. A sharing violation that allows Default
 * is answered Default at once and recorded in quiet_default_taken_. Any other failure shows its
 * message, any OS error text and the offered buttons. Choosing Quit first writes a screen report
 * when Console is on, then the error log, and sets error level 1.
 */
#include "platform/errors/default_handler.h"

#include <utility>
#include <vector>

#include "platform/errors/alert.h"
#include "platform/errors/message.h"
#include "platform/errors/place.h"
#include "platform/errors/report.h"

namespace vestra {

namespace {

constexpr int kSharingViolation = 32;

}  // namespace

DefaultHandler::DefaultHandler(Screen& screen, Keyboard& keyboard, const Settings& settings,
                               const CallStack& stack, CancelCallback cancel)
    : DefaultHandler(screen, keyboard, settings, stack, std::move(cancel), LogSources{}) {}

DefaultHandler::DefaultHandler(Screen& screen, Keyboard& keyboard, const Settings& settings,
                               const CallStack& stack, CancelCallback cancel, LogSources log)
    : screen_(screen),
      keyboard_(keyboard),
      settings_(settings),
      stack_(stack),
      cancel_(std::move(cancel)),
      log_(std::move(log)) {}

Answer DefaultHandler::handle(const Failure& failure) {
  if (failure.os_code == kSharingViolation && failure.can_default) {
    quiet_default_taken_ = true;
    return Answer::Default;
  }

  std::vector<std::string> lines{failure_message(failure)};
  if (failure.os_code != 0) lines.push_back(os_error_text(failure));
  const std::vector<Answer> buttons = offered_answers(failure);

  for (;;) {
    const AlertResult result = run_alert(screen_, keyboard_, lines, buttons);
    // A cancel key goes to the cancel callback, if one is set, and the alert then shows again; Esc
    // also reopens it, so only a chosen button leaves the loop.
    if (result.kind == AlertResult::Kind::Cancelled) {
      if (cancel_) cancel_(result.key);
      continue;
    }
    if (result.kind == AlertResult::Kind::Escaped) continue;
    if (result.answer == Answer::Quit) quit_sequence(failure);
    return result.answer;
  }
}

void DefaultHandler::quit_sequence(const Failure& failure) {
  const bool console = settings_.on(Setting::Console);
  const std::vector<Frame> place = failure_place(failure, stack_);
  if (console) write_report(screen_, report_lines(failure, place));

  const ErrorLogContent content{failure,
                                settings_,
                                place,
                                screen_.cells(),
                                log_.clock ? log_.clock() : local_time_now(),
                                log_.system ? log_.system() : current_system_info()};
  write_error_log(log_.path, error_log_text(content));

  error_level_ = 1;
  if (console) screen_.type("\n");
}

}  // namespace vestra
