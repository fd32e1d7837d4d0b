/*
 * Compares a string value with a string byte by byte over the shorter length, then requires the
 * left to be no shorter.
 */
#include "platform/values/compare.h"

#include <algorithm>

namespace vestra {

std::optional<bool> equals_inexact(const Value& left, std::string_view right) {
  if (!left.is_string()) return std::nullopt;
  const std::string& text = left.text();
  const std::size_t n = std::min(text.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(text[i]) != static_cast<unsigned char>(right[i])) return false;
  }
  // "0021" against "002" is true; "00" against "002" is false.
  return text.size() >= right.size();
}

}  // namespace vestra
