/*
 * Expands a date format by replacing each run of one letter D, M or Y with that date part, padded
 * or cut to the run's length.
 */
#include "platform/values/date_text.h"

#include <cctype>

namespace vestra {

namespace {

// The number's last `width` digits, zero-padded on the left.
std::string digits(int number, std::size_t width) {
  std::string text = std::to_string(number < 0 ? -static_cast<long long>(number) : number);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  // Keeps the last width digits, so year 2024 in "YY" gives "24" and day 5 in "DD" gives "05"; a
  // sign is dropped.
  return text.substr(text.size() - width);
}

}  // namespace

std::string date_text(const Date& date, std::string_view format) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
    if (letter != 'D' && letter != 'M' && letter != 'Y') {
      out += format[i++];
      continue;
    }
    std::size_t end = i;
    // Case is folded, so "Dd" is one run.
    while (end < format.size() &&
           std::toupper(static_cast<unsigned char>(format[end])) == letter) {
      ++end;
    }
    const int part = letter == 'D' ? date.day : letter == 'M' ? date.month : date.year;
    out += digits(part, end - i);
    i = end;
  }
  return out;
}

}  // namespace vestra
