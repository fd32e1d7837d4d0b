#pragma once
// Characters of the cell grid written out as UTF-8, as the terminal and the failure log take them.
#include <string>

namespace vestra {

// Appends the character's UTF-8 bytes. The caller decides beforehand what to do with control
// characters and values that are no character.
void append_utf8(std::string& out, char32_t ch);

}  // namespace vestra
