#pragma once
// A date written out in a date format such as "DD/MM/YYYY".
#include <string>
#include <string_view>

#include "platform/values/value.h"

namespace vestra {

// Each run of D, M or Y (either case) in the format becomes the day, month or year, zero-padded to
// the run's length (a year run shorter than the year keeps its last digits); every other
// character stands as it is.
std::string date_text(const Date& date, std::string_view format);

}  // namespace vestra
