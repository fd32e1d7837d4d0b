#pragma once
// The description of a failed operation, and the interface through which every platform
// operation hands it to the error handler and learns what to do next.
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace vestra {

enum class Severity { Warning, Error };

enum class Answer { Quit, Retry, Default };

// Subsystem names that failures carry.
inline constexpr const char* kBaseSubsystem = "BASE";

struct Failure {
  Severity severity = Severity::Error;
  std::string subsystem;     // "BASE", or the table driver's name for failures in the table's files
  int subcode = 0;
  std::string description;   // "Open error", "Alias does not exist", ...
  std::string file;          // the file involved, as the engine formed its name; may be empty
  std::string operation;     // the operation involved ("es", "C108", "="); may be empty
  int os_code = 0;           // the operating system's error code, 0 when there is none
  std::vector<Value> arguments;
  bool can_retry = false;
  bool can_default = false;
  // The platform routine in which the failure arose ("TABLE_OPEN", ...). Empty when it arose in the
  // running procedure's own expressions: the place is then the procedure itself.
  std::string routine;
};

// Decides what happens to a failure. The default handler shows the alert; tests script answers.
class ErrorHandler {
 public:
  virtual ~ErrorHandler() = default;
  // Returns the chosen answer. A handler may also end the run itself by throwing RunEnd
  // (a cancel key pressed while its alert waits).
  virtual Answer handle(const Failure& failure) = 0;
};

// Thrown to end the run: after Quit (exit code 1), a cancel key (0), a stop signal (128 + signal).
// Whoever runs the procedure catches it, closes the tables and hands the console back.
struct RunEnd {
  int exit_code = 0;
};

// Hands the failure to the handler and returns Retry or Default for the operation to act on.
// Quit, or an answer the failure does not allow, ends the run: it throws RunEnd{1}.
Answer raise(ErrorHandler& handler, const Failure& failure);

}  // namespace vestra
