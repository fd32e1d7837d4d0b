#include "platform/values/compare.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace vestra {
namespace {

struct MatchCase {
  const char* name;
  Value left;
  bool match;
};
// Names the case in test listings.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MatchRule : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchRule, AgainstZeroZeroTwo) {
  const MatchCase& c = GetParam();
  const std::optional<bool> result = equals_inexact(c.left, "002");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, c.match);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRule,
    ::testing::Values(
        MatchCase{"exact", Value::character("002"), true},
        MatchCase{"trailing_blanks", Value::character("002   "), true},
        MatchCase{"longer_digit", Value::character("0021"), true},
        MatchCase{"longer_letters", Value::character("002AB"), true},
        MatchCase{"too_short", Value::character("00"), false},
        MatchCase{"empty", Value::character(""), false},
        MatchCase{"third_byte_blank", Value::character("00 "), false},
        MatchCase{"leading_blank", Value::character(" 002"), false},
        MatchCase{"third_byte_differs", Value::character("0002"), false},
        MatchCase{"memo_begins_with_it", Value::memo("002 and more\r\n"), true},
        MatchCase{"empty_memo", Value::memo(""), false},
        // Bytes compare unsigned: a high byte never equals an ASCII digit, and an embedded NUL
        // after the third byte is not looked at.
        MatchCase{"high_byte", Value::character("\xB0" "02"), false},
        MatchCase{"nul_after_prefix", Value::character(std::string("002\0x", 5)), true},
        MatchCase{"nul_inside_prefix", Value::character(std::string("0\0" "2", 3)), false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MatchRule, NotAStringGivesNoResult) {
  EXPECT_FALSE(equals_inexact(Value::number(2), "002").has_value());
  EXPECT_FALSE(equals_inexact(Value::date(Date{2002, 1, 1}), "002").has_value());
  EXPECT_FALSE(equals_inexact(Value::logical(true), "002").has_value());
}

TEST(MatchRule, OperandOrderMatters) {
  // A right operand longer than the left one never matches; an empty right one always does.
  EXPECT_EQ(equals_inexact(Value::character("002"), "0021"), false);
  EXPECT_EQ(equals_inexact(Value::character("0021"), "002"), true);
  EXPECT_EQ(equals_inexact(Value::character("abc"), ""), true);
}

}  // namespace
}  // namespace vestra
