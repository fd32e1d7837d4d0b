/*
 * Builds a Failure for the table driver, marks which answers it offers and the routine it ran in,
 * and passes it to the error handler through raise; quit offers Quit alone and never returns.
 */
#include "platform/table/driver_failure.h"

namespace vestra {

Answer Reporter::report(int subcode, std::string_view description, std::string_view file,
                        int os_code, Offers offers) {
  Failure f;
  f.severity = Severity::Error;
  f.subsystem = kTableDriver;
  f.subcode = subcode;
  f.description = std::string(description);
  f.file = std::string(file);
  f.os_code = os_code;
  // RetryDefault sets both flags and QuitOnly sets neither.
  f.can_retry = offers == Offers::Retry || offers == Offers::RetryDefault;
  f.can_default = offers == Offers::Default || offers == Offers::RetryDefault;
  f.routine = std::string(routine_);
  return raise(handler_, f);
}

void Reporter::quit(int subcode, std::string_view description, std::string_view file, int os_code) {
  report(subcode, description, file, os_code, Offers::QuitOnly);
  throw RunEnd{1};   // raise() has thrown already: a failure offering Quit alone has no other end
}

}  // namespace vestra
