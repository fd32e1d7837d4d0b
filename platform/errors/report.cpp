/*
 * Builds the Quit report's lines from the failure and its place, then types them on the console.
 */
#include "platform/errors/report.h"

#include "platform/errors/message.h"

namespace vestra {

namespace {

std::string place_line(const char* head, const Frame& frame) {
  return std::string(head) + frame.routine + "(" + std::to_string(frame.line) +
         ") in Module: " + frame.module;
}

}  // namespace

std::vector<std::string> report_lines(const Failure& failure, const std::vector<Frame>& place) {
  std::vector<std::string> lines;
  std::string first = failure_message(failure);
  if (failure.os_code != 0) first += " " + os_error_text(failure);
  lines.push_back(std::move(first));
  lines.emplace_back();
  for (std::size_t i = 0; i < place.size(); ++i) {
    // Only the first frame is headed "Error at ...: "; each later frame is a caller.
    lines.push_back(place_line(i == 0 ? "Error at ...: " : "Called from : ", place[i]));
  }
  return lines;
}

void write_report(Screen& screen, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // The break comes before each line, so the report starts below the cursor and ends right after
    // its last character; printable keeps a CR or LF inside a field from splitting a line.
    text += '\n';
    text += printable(line);
  }
  screen.type(text);
}

}  // namespace vestra
