#pragma once
// The report that Quit writes on the console: the message, an empty line, and where the failure
// arose.
#include <string>
#include <vector>

#include "platform/errors/failure.h"
#include "platform/runtime/call_stack.h"
#include "platform/terminal/screen.h"

namespace vestra {

// The report's lines: the message (with " (DOS Error n)" behind it when there is a code), an empty
// line, "Error at ...: ROUTINE(line) in Module: MODULE" for the first frame of the place and
// "Called from : ..." for each one after it.
std::vector<std::string> report_lines(const Failure& failure, const std::vector<Frame>& place);

// Types the lines on the console, each from column 0, the first on the row below the cursor;
// long lines wrap and the bottom row scrolls. The cursor is left at the end of the last line.
void write_report(Screen& screen, const std::vector<std::string>& lines);

}  // namespace vestra
