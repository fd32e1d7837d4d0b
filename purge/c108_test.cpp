#include "purge/c108_test.h"

#include <optional>

#include "platform/table/work_areas.h"
#include "platform/values/compare.h"

namespace vestra {

bool c108_begins_with_002(WorkAreas& areas, ErrorHandler& handler) {
  for (;;) {
    const std::optional<Value> c108 = areas.field("C108");
    if (!c108) {
      Failure f;
      f.subsystem = kBaseSubsystem;
      f.subcode = 1003;
      f.description = "Variable does not exist";
      f.operation = "C108";
      f.can_retry = true;
      raise(handler, f);   // only Retry comes back: look the field up again
      continue;
    }
    if (const std::optional<bool> match = equals_inexact(*c108, "002")) return *match;
    Failure f;
    f.subsystem = kBaseSubsystem;
    f.subcode = 1071;
    f.description = "Argument error";
    f.operation = "=";
    f.arguments = {*c108, Value::character("002")};
    raise(handler, f);   // Quit alone: does not come back
  }
}

}  // namespace vestra
