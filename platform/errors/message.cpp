/*
 * Turns a failure's parts into text for the console report and the failure log.
 */
#include "platform/errors/message.h"

#include <cstdio>

namespace vestra {

std::string argument_list(const Failure& failure) {
  std::string out;
  int position = 0;
  for (const Value& argument : failure.arguments) {
    ++position;
    char head[32];
    // %2d right-aligns the position in two places: " [ 1]", " [12]".
    std::snprintf(head, sizeof head, " [%2d] = Type: ", position);
    out += head;
    out += argument.type_letter();
    out += " Val: ";
    out += argument.as_text();
  }
  return out;
}

std::string failure_message(const Failure& failure) {
  std::string out = "Error ";
  out += failure.subsystem;
  out += '/';
  out += std::to_string(failure.subcode);
  out += "  ";
  out += failure.description;
  // A named file takes precedence over the operation; with neither, no colon is added.
  if (!failure.file.empty()) {
    out += ": ";
    out += failure.file;
  } else if (!failure.operation.empty()) {
    out += ": ";
    out += failure.operation;
  }
  out += " Arguments: (";
  out += argument_list(failure);
  out += ')';
  return out;
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    // Only single bytes are tested, so UTF-8 sequences, whose bytes are all 0x80 or above, pass
    // through unchanged.
    if (b < 0x20 || b == 0x7F) c = '?';
  }
  return out;
}

std::string os_error_text(const Failure& failure) {
  if (failure.os_code == 0) return {};
  return "(DOS Error " + std::to_string(failure.os_code) + ")";
}

}  // namespace vestra
