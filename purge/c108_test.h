#pragma once
// The test that decides whether a record is purged: its C108 begins with "002".
#include "platform/errors/failure.h"

namespace vestra {

class WorkAreas;

// Reads C108 from the current record of the current work area and compares it with "002", exact
// comparison off. A table without the field is the "Variable does not exist" failure (Quit,
// Retry: Retry reads it again); a field that is no character string is the "Argument error" of
// the comparison (Quit alone). Both arise in the procedure's own expression, so they carry no
// platform routine.
bool c108_begins_with_002(WorkAreas& areas, ErrorHandler& handler);

}  // namespace vestra
