#pragma once
// The platform's default error handler: shows a failure in its alert and carries out the answer;
// on Quit it writes the report on the console and the failure log.
#include <functional>
#include <string>

#include "platform/errors/error_log.h"
#include "platform/errors/failure.h"
#include "platform/runtime/call_stack.h"
#include "platform/settings/settings.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"

namespace vestra {

class DefaultHandler : public ErrorHandler {
 public:
  // Called with the key when Alt+C or Ctrl+Break is pressed while the alert waits. It is expected
  // to end the run (by throwing RunEnd), which passes through the handler untouched; if it
  // returns, the alert is shown again.
  using CancelCallback = std::function<void(const Key&)>;

  // Where the failure log's date, time and identification lines come from, and where it goes.
  struct LogSources {
    std::function<LocalTime()> clock = local_time_now;
    std::function<SystemInfo()> system = current_system_info;
    std::string path = kErrorLogName;
  };

  DefaultHandler(Screen& screen, Keyboard& keyboard, const Settings& settings,
                 const CallStack& stack, CancelCallback cancel);
  DefaultHandler(Screen& screen, Keyboard& keyboard, const Settings& settings,
                 const CallStack& stack, CancelCallback cancel, LogSources log);

  // An open failure with the operating-system code 32 that allows Default is answered Default at
  // once, with nothing shown. Any other failure is shown in the alert until a button is chosen
  // (Esc brings it back); Retry and Default are returned as chosen, Quit after the Quit sequence:
  // report, failure log, error level 1, one more line break.
  Answer handle(const Failure& failure) override;

  int error_level() const { return error_level_; }
  // Set once a failure has been settled quietly; nothing else reads it.
  bool quiet_default_taken() const { return quiet_default_taken_; }

 private:
  void quit_sequence(const Failure& failure);

  Screen& screen_;
  Keyboard& keyboard_;
  const Settings& settings_;
  const CallStack& stack_;
  CancelCallback cancel_;
  LogSources log_;
  int error_level_ = 0;
  bool quiet_default_taken_ = false;
};

}  // namespace vestra
