#pragma once
// The texts that describe a failure to the user: the one-line message, its argument list, and the
// line naming the operating system's error code.
#include <string>
#include <string_view>

#include "platform/errors/failure.h"

namespace vestra {

// " [ 1] = Type: N Val: 12 [ 2] = Type: C Val: 002": each argument in order, as the message and
// the failure log list them. Empty when the failure has no arguments.
std::string argument_list(const Failure& failure);

// "Error DBF/1001  Open error: k417.dbf Arguments: ()": subsystem, subcode, description, the file
// or else the operation, and the argument list.
std::string failure_message(const Failure& failure);

// The text with every control byte (CR and LF among them) shown as '?', so that it stays one line
// wherever it is written.
std::string printable(std::string_view text);

// "(DOS Error 2)", or empty when the failure carries no operating-system error code.
std::string os_error_text(const Failure& failure);

}  // namespace vestra
