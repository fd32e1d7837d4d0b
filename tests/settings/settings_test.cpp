/*
 * Checks Settings through its public calls alone: the listing of every switch at start, the values
 * a sequence of set calls leaves, how switch words and decimal counts are read, and how DateFormat
 * and Century rewrite each other. listing() is compared as an ordered vector, so both the names in
 * their order and their values are checked. The coupling cases run as a parameterised suite, each
 * on a fresh Settings.
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <utility>
#include <vector>

namespace vestra {
namespace {

using Listing = std::vector<std::pair<std::string, std::string>>;

// DeletedHidden appears in the listing under the name Deleted, and a start value of OFF there
// matches on(DeletedHidden) being false below.
TEST(Settings, ValuesAtStart) {
  const Settings s;
  EXPECT_EQ(s.listing(), (Listing{
                             {"Console", "ON"},      {"Deleted", "OFF"},     {"Wrap", "OFF"},
                             {"Intensity", "ON"},    {"Escape", "ON"},       {"Scoreboard", "ON"},
                             {"Bell", "OFF"},        {"Exact", "OFF"},       {"Device", "SCREEN"},
                             {"Printer", "OFF"},     {"Confirm", "OFF"},     {"Decimals", "2"},
                             {"DateFormat", "MM/DD/YY"}, {"Century", "OFF"}, {"Delimiters", "OFF"},
                             {"Exclusive", "ON"},    {"CommitOnClose", "ON"}, {"CancelKeys", "ON"},
                             {"DebugKey", "ON"},
                         }));
  // date_format() gives the format as stored, in lower case at start, while the listing shows it
  // upper-cased.
  EXPECT_EQ(s.date_format(), "mm/dd/yy");
  EXPECT_TRUE(s.on(Setting::Exclusive));
  EXPECT_FALSE(s.on(Setting::DeletedHidden));
}

// The procedure's fifteen calls, the date format chosen from the Century switch as it does.
TEST(Settings, ProcedureCallsLeaveTheListedValues) {
  Settings s;
  // Twelve calls here; the date format, Century and Delimiters follow as separate steps, which
  // makes the fifteen.
  const std::vector<std::pair<Setting, std::string>> calls = {
      {Setting::Console, "ON"},   {Setting::DeletedHidden, "ON"}, {Setting::Wrap, "ON"},
      {Setting::Intensity, "ON"}, {Setting::Escape, "ON"},        {Setting::Scoreboard, "OFF"},
      {Setting::Bell, "OFF"},     {Setting::Exact, "OFF"},        {Setting::Device, "SCREEN"},
      {Setting::Printer, "OFF"},  {Setting::Confirm, "OFF"},      {Setting::Decimals, "5"},
  };
  for (const auto& [setting, value] : calls) s.set(setting, value);
  // Century is still OFF here, so this picks "dd/mm/yy", and a format with a two-letter year keeps
  // Century off.
  s.set(Setting::DateFormat, s.on(Setting::Century) ? "dd/mm/yyyy" : "dd/mm/yy");
  EXPECT_EQ(s.date_format(), "dd/mm/yy");
  EXPECT_FALSE(s.on(Setting::Century));
  // Turning Century on rewrites the stored format to upper case with a four-letter year, so
  // "dd/mm/yy" becomes "DD/MM/YYYY".
  s.set(Setting::Century, "ON");
  s.set(Setting::Delimiters, "OFF");

  EXPECT_EQ(s.date_format(), "DD/MM/YYYY");
  EXPECT_TRUE(s.on(Setting::DeletedHidden));
  EXPECT_EQ(s.decimals(), 5);
  EXPECT_EQ(s.listing(), (Listing{
                             {"Console", "ON"},      {"Deleted", "ON"},      {"Wrap", "ON"},
                             {"Intensity", "ON"},    {"Escape", "ON"},       {"Scoreboard", "OFF"},
                             {"Bell", "OFF"},        {"Exact", "OFF"},       {"Device", "SCREEN"},
                             {"Printer", "OFF"},     {"Confirm", "OFF"},     {"Decimals", "5"},
                             {"DateFormat", "DD/MM/YYYY"}, {"Century", "ON"}, {"Delimiters", "OFF"},
                             {"Exclusive", "ON"},    {"CommitOnClose", "ON"}, {"CancelKeys", "ON"},
                             {"DebugKey", "ON"},
                         }));
}

TEST(Settings, SwitchWordsInAnyCaseAndOthersIgnored) {
  Settings s;
  s.set(Setting::DeletedHidden, "oN");
  EXPECT_TRUE(s.on(Setting::DeletedHidden));
  // An unrecognised word leaves the switch as it was, still on from the line above, so this does
  // not show that "yes" reads as ON.
  s.set(Setting::DeletedHidden, "yes");
  EXPECT_TRUE(s.on(Setting::DeletedHidden));
  s.set(Setting::DeletedHidden, "Off");
  EXPECT_FALSE(s.on(Setting::DeletedHidden));
  // Neither a non-number nor a negative count replaces the default of 2.
  s.set(Setting::Decimals, "x");
  s.set(Setting::Decimals, "-1");
  EXPECT_EQ(s.decimals(), 2);
}

// One row of the coupling table: the format set, whether Century is on after it, and the format
// after Century ON and after Century OFF.
struct CouplingCase {
  const char* format;
  bool century_after_format;
  const char* after_on;
  const char* after_off;   // Century turned off after it was turned on
};
// Names the case in test listings.
void PrintTo(const CouplingCase& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class DateFormatCoupling : public ::testing::TestWithParam<CouplingCase> {};

TEST_P(DateFormatCoupling, FormatSetsCenturyAndCenturyRewritesFormat) {
  const CouplingCase& c = GetParam();
  Settings s;
  s.set(Setting::DateFormat, c.format);
  EXPECT_EQ(s.date_format(), c.format);
  // As the cases show, only the first run of y decides: "yyYYy" (five, mixed case) turns Century
  // on, "mm/dd/yy yyyyyy" leaves it off.
  EXPECT_EQ(s.on(Setting::Century), c.century_after_format);
  s.set(Setting::Century, "ON");
  // Century ON upper-cases the format and makes the first year run four long: "yyy.mm.dd" becomes
  // "YYYY.MM.DD", while the later run "YYYYYY" in the fifth case is left as it is.
  EXPECT_EQ(s.date_format(), c.after_on);
  EXPECT_TRUE(s.on(Setting::Century));
  s.set(Setting::Century, "OFF");
  // Century OFF makes that run two long; a format without y, like "dd.mm", only changes case.
  EXPECT_EQ(s.date_format(), c.after_off);
  EXPECT_FALSE(s.on(Setting::Century));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateFormatCoupling,
    ::testing::Values(CouplingCase{"dd/mm/yy", false, "DD/MM/YYYY", "DD/MM/YY"},
                      CouplingCase{"dd/mm/yyyy", true, "DD/MM/YYYY", "DD/MM/YY"},
                      CouplingCase{"yyy.mm.dd", false, "YYYY.MM.DD", "YY.MM.DD"},
                      CouplingCase{"yyYYy-mm-dd", true, "YYYY-MM-DD", "YY-MM-DD"},
                      CouplingCase{"mm/dd/yy yyyyyy", false, "MM/DD/YYYY YYYYYY",
                                   "MM/DD/YY YYYYYY"},
                      CouplingCase{"dd.mm", false, "DD.MM", "DD.MM"}));

}  // namespace
}  // namespace vestra
