#pragma once
// Equality of a value with a string as the platform's "=" gives it with exact comparison off.
#include <optional>
#include <string_view>

#include "platform/values/value.h"

namespace vestra {

// Compares the left value with the right string, left first: the first min(length of left,
// length of right) bytes must agree, as unsigned bytes, and the left value must be at least as
// long as the right one. Nothing is trimmed or folded, and what follows the right operand's length
// in the left value is not looked at. Returns nullopt when the left value is not a string
// (character or memo); the caller raises the argument failure then.
std::optional<bool> equals_inexact(const Value& left, std::string_view right);

}  // namespace vestra
