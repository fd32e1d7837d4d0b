#pragma once
// Whole numbers as text in a field of a fixed width.
#include <cstdint>
#include <string>

namespace vestra {

// The number's decimal digits right-aligned behind blanks in exactly `width` characters, with no
// sign, decimal point or grouping; `width` asterisks when the digits need more room.
std::string format_whole(std::uint64_t number, std::size_t width);

}  // namespace vestra
