#pragma once
// How the table engine describes its failures and hands them to the error handler. Every
// operation of the engine carries a Reporter naming the routine it runs in, so that a failure
// deep inside (a memo read during the pack) still names the operation the caller asked for.
#include <string>
#include <string_view>

#include "platform/errors/failure.h"

namespace vestra {

// The engine's default table driver: the subsystem its failures name.
inline constexpr const char* kTableDriver = "DBF";

// Subcodes of the table driver's failures.
enum DriverCode : int {
  kOpenErrorTable = 1001,
  kOpenErrorMemo = 1002,
  kReadError = 1010,
  kWriteError = 1011,
  kCorruption = 1012,
  kLockRequired = 1022,
  kExclusiveRequired = 1023,
};

// Which answers a failure offers besides Quit.
enum class Offers { QuitOnly, Retry, Default, RetryDefault };

class Reporter {
 public:
  Reporter(ErrorHandler& handler, std::string_view routine) : handler_(handler), routine_(routine) {}

  // Reports a table-driver failure and returns the answer (Retry or Default, as offered).
  Answer report(int subcode, std::string_view description, std::string_view file, int os_code,
                Offers offers);
  // Reports a failure that offers Quit alone: it never returns.
  [[noreturn]] void quit(int subcode, std::string_view description, std::string_view file,
                         int os_code);

  [[noreturn]] void read_error(std::string_view file, int os_code) { quit(kReadError, "Read error", file, os_code); }
  [[noreturn]] void write_error(std::string_view file, int os_code) { quit(kWriteError, "Write error", file, os_code); }

  ErrorHandler& handler() { return handler_; }
  std::string_view routine() const { return routine_; }

 private:
  ErrorHandler& handler_;
  std::string_view routine_;
};

}  // namespace vestra
