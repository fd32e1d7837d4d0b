/*
 * Checks that format_whole right-aligns an unsigned number in a fixed width with leading blanks,
 * or fills the whole width with asterisks when its digits overflow.
 */
#include "platform/values/number_format.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <limits>

namespace vestra {
namespace {

// The number, the field width and the exact text expected.
struct FormatCase {
  std::uint64_t number;
  std::size_t width;
  const char* text;
};
// Names the case in test listings.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.number << " in " << c.width; }

class FormatWhole : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatWhole, RightAlignedOrAsterisks) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(format_whole(c.number, c.width), c.text);
}

// 999999999 fills width 9 exactly, 1000000000 needs ten digits and becomes asterisks, and width 0
// gives empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatWhole,
    ::testing::Values(FormatCase{0, 9, "        0"}, FormatCase{1, 9, "        1"},
                      FormatCase{1234, 9, "     1234"}, FormatCase{999999999, 9, "999999999"},
                      FormatCase{1000000000, 9, "*********"},
                      FormatCase{std::numeric_limits<std::uint64_t>::max(), 9, "*********"},
                      FormatCase{std::numeric_limits<std::uint64_t>::max(), 20,
                                 "18446744073709551615"},
                      FormatCase{12, 1, "*"}, FormatCase{7, 0, ""}, FormatCase{0, 0, ""}));

}  // namespace
}  // namespace vestra
