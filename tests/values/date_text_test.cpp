/*
 * Checks date_text on fixed dates: day, month and year letters in either case become digits, and
 * other characters pass through unchanged.
 */
#include "platform/values/date_text.h"

#include <gtest/gtest.h>

namespace vestra {
namespace {

TEST(DateText, FollowsTheFormat) {
  const Date d{2025, 3, 7};
  EXPECT_EQ(date_text(d, "DD/MM/YYYY"), "07/03/2025");
  EXPECT_EQ(date_text(d, "dd/mm/yy"), "07/03/25");
  EXPECT_EQ(date_text(d, "mm/dd/yy"), "03/07/25");
  EXPECT_EQ(date_text(d, "YYYY.MM.DD"), "2025.03.07");
  // One Y keeps only the year's last digit, so 2025 gives 5.
  EXPECT_EQ(date_text(d, "Y-M-D"), "5-3-7");
  EXPECT_EQ(date_text(Date{987, 12, 31}, "DD/MM/YYYY"), "31/12/0987");
  EXPECT_EQ(date_text(d, "D,M x"), "7,3 x");
  EXPECT_EQ(date_text(d, ""), "");
}

}  // namespace
}  // namespace vestra
