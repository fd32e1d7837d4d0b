/*
 * Right-aligns a whole number's digits in a fixed-width field, or fills the field with asterisks.
 */
#include "platform/values/number_format.h"

namespace vestra {

std::string format_whole(std::uint64_t number, std::size_t width) {
  const std::string digits = std::to_string(number);
  if (digits.size() > width) return std::string(width, '*');
  return std::string(width - digits.size(), ' ') + digits;
}

}  // namespace vestra
