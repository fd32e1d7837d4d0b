#pragma once
// Where a failure arose: the routine it arose in, then its callers, nearest first. The console
// report and the failure log's call trace both read it.
#include <vector>

#include "platform/errors/failure.h"
#include "platform/runtime/call_stack.h"

namespace vestra {

// A failure inside a platform operation names that routine first, with line 0 and no module, and
// every running procedure after it; a failure in the procedure's own expressions starts with the
// innermost running procedure.
std::vector<Frame> failure_place(const Failure& failure, const CallStack& stack);

}  // namespace vestra
