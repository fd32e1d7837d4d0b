#pragma once
// The runtime a procedure runs on: it takes over the console, gives the run settings their values
// at start, installs the default error handler, makes the table engine ready, calls the start
// procedure once, and at the end closes every table, hands the console back and gives the exit
// code. Between the procedure's statements it looks at the keyboard now and then for the cancel
// keys.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/errors/failure.h"
#include "platform/runtime/call_stack.h"
#include "platform/settings/settings.h"

namespace vestra {

class Screen;
class Keyboard;
class WorkAreas;
class TerminalDevice;
class FileSystem;
class DefaultHandler;

class Runtime {
 public:
  // Statements between two looks at the keyboard: with five statements to a record that is no
  // match and seven to one that is marked, a look falls once in about 1,170 to 1,640 records.
  static constexpr std::uint64_t kStatementsPerLook = 8200;

  using Procedure = std::function<void(Runtime&)>;

  // Runs the whole process: start-up, the procedure (named routine, in module), the end of the
  // run. Returns the exit code.
  static int run(const std::string& routine, const std::string& module, const Procedure& procedure);

  ~Runtime();

  Settings& settings() { return settings_; }
  Screen& screen() { return *screen_; }
  Keyboard& keyboard() { return *keyboard_; }
  WorkAreas& areas() { return *areas_; }
  ErrorHandler& handler();
  CallStack& stack() { return stack_; }

  // Marks the start of the statement at this line of the running procedure; now and then it looks
  // at the keyboard first, which may stop the run.
  void line(int number) {
    stack_.set_line(number);
    if (++statements_ >= kStatementsPerLook) {
      statements_ = 0;
      look();
    }
  }

  // Takes one key from the console: a cancel key stops the run, any other key goes into the
  // type-ahead buffer.
  void look();

 private:
  Runtime();
  [[noreturn]] void cancel(int stop_signal);
  void write_cancel_notice();
  bool error_output_is_console() const;

  Settings settings_;
  CallStack stack_;
  std::unique_ptr<TerminalDevice> device_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<DefaultHandler> handler_;
  std::unique_ptr<FileSystem> fs_;
  std::unique_ptr<WorkAreas> areas_;
  std::uint64_t statements_ = 0;
};

}  // namespace vestra
