// Stopping a long scan: Alt+C and the stop signals end the run at the next look at the keyboard
// with the cancel notice on the error output; the marks made so far are in the table, which is
// not packed, and "Final ..." does not show. Ctrl+C is an ordinary key and changes nothing.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include "tests/purge/purge_run.h"

namespace vestra::e2e {
namespace {

using fixture::TableBuilder;

// Long enough that no run can finish before a stop takes effect (a look falls once in at most
// about 1,640 records). Every third record matches.
constexpr std::size_t kRecords = 300000;
bool matches(std::size_t i) { return i % 3 == 0; }

const TableBuilder& long_table() {
  static const TableBuilder t = [] {
    TableBuilder b(0x03);
    b.field("C108", 'C', 3);
    for (std::size_t i = 0; i < kRecords; ++i) b.record({matches(i) ? "002" : "100"});
    return b;
  }();
  return t;
}

// The count that the count line shows, or 0.
std::uint64_t shown_count(const PtyRun& run) {
  const std::string digits = trim(run.text(12, 19, 9));
  return digits.empty() ? 0 : std::stoull(digits);
}

struct CancelCase {
  std::string name;
  std::string keys;   // typed, or
  int sig;            // sent to the program
  int exit_code;
  bool notice_on_terminal = false;   // the error output is the terminal itself
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelScan : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelScan, StopsWithTheNoticeMarksWrittenAndNoPack) {
  const CancelCase& c = GetParam();
  const std::string dir = case_dir();
  const std::string original = long_table().bytes();
  fixture::write_file(dir + "/k417.dbf", original);

  PtyOptions o = program_in(dir);
  if (c.notice_on_terminal) o.stderr_file.clear();
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(run.wait_for_text(12, 10, "lendo..:", kWait)) << run.dump();
  if (c.sig != 0) {
    ASSERT_TRUE(run.signal(c.sig));
  } else {
    ASSERT_TRUE(run.send(c.keys));
  }
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(c.exit_code)) << describe(status);

  // The run stopped in the scan: a count line, no "Final ...".
  const std::uint64_t reached = shown_count(run);
  ASSERT_GE(reached, 1u) << run.dump();
  ASSERT_LT(reached, kRecords) << run.dump();
  CellGrid want = blank_screen();
  testing::put_text(want, 12, 10, count_line(reached));

  // The notice names MAIN and a line of the scan loop, between line breaks.
  std::string notice;
  if (c.notice_on_terminal) {
    // It stands from column 0 of the row below the cursor; the cursor goes below it.
    notice = trim(run.row_text(13));
    Typist t(want, 12, 28);
    t.type("\n" + notice + "\n");
    EXPECT_TRUE(testing::shows_grid(run.screen(), t.grid));
    EXPECT_EQ(run.cursor(), std::make_pair(14, 0));
  } else {
    EXPECT_TRUE(testing::shows_grid(run.screen(), want));
    const std::string err = slurp(o.stderr_file);
    ASSERT_GE(err.size(), 2u) << err;
    EXPECT_EQ(err.front(), '\n') << err;
    EXPECT_EQ(err.back(), '\n') << err;
    notice = err.substr(1, err.size() - 2);
  }
  const std::set<std::string> loop_lines = {"50", "51", "52", "53", "54", "56", "57"};
  const std::string head = "Cancelled at: MAIN (";
  ASSERT_EQ(notice.rfind(head, 0), 0u) << notice;
  ASSERT_EQ(notice.back(), ')') << notice;
  EXPECT_TRUE(loop_lines.count(notice.substr(head.size(), notice.size() - head.size() - 1))) << notice;

  // The table: not packed (same length, header untouched); every record before the one shown
  // carries its mark exactly when it matches, the one shown may or may not have been marked yet,
  // and no record behind it was touched.
  const std::string got = slurp(dir + "/k417.dbf");
  ASSERT_EQ(got.size(), original.size());
  const std::size_t header = long_table().header_size();
  const std::size_t width = long_table().record_length();
  EXPECT_EQ(got.substr(0, header), original.substr(0, header));
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kRecords; ++i) {
    const std::size_t at = header + i * width;
    const char want_flag = (i + 1 < reached && matches(i)) ? '*' : ' ';
    if (i + 1 == reached && matches(i) && got[at] == '*') continue;
    if (got[at] != want_flag || got.compare(at + 1, width - 1, original, at + 1, width - 1) != 0) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "records wrong, count shown " << reached;
  EXPECT_EQ(got.substr(header + kRecords * width), original.substr(header + kRecords * width));
  EXPECT_FALSE(fixture::file_exists(dir + "/error.log"));
}

INSTANTIATE_TEST_SUITE_P(Ways, CancelScan,
                         ::testing::Values(CancelCase{"AltC", "\x1b" "c", 0, 0},
                                           CancelCase{"AltCNoticeOnTheTerminal", "\x1b" "c", 0, 0, true},
                                           CancelCase{"Sigint", "", SIGINT, 0},
                                           CancelCase{"Sigquit", "", SIGQUIT, 0},
                                           CancelCase{"Sigterm", "", SIGTERM, 143},
                                           CancelCase{"Sighup", "", SIGHUP, 129}),
                         [](const auto& p) { return p.param.name; });

// Ctrl+C reaches the program as a key like any other: the run goes on to the pack and the end.
TEST(CtrlC, DuringTheScanChangesNothing) {
  constexpr std::size_t kShort = 60000;
  const std::string dir = case_dir();
  TableBuilder before(0x03), after(0x03);
  before.field("C108", 'C', 3);
  after.field("C108", 'C', 3);
  for (std::size_t i = 0; i < kShort; ++i) {
    before.record({matches(i) ? "002" : "100"});
    if (!matches(i)) after.record({"100"});
  }
  before.write(dir + "/k417.dbf");
  const std::string date_before = header_date_now();

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(run.wait_for_text(12, 10, "lendo..:", kWait)) << run.dump();
  ASSERT_TRUE(run.send("\x03"));
  ASSERT_TRUE(run.wait_for([&] { return shown_count(run) > 20000; }, kWait)) << run.dump();
  ASSERT_TRUE(run.send("\x03\x03"));
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(0)) << describe(status);
  EXPECT_TRUE(testing::shows_grid(run.screen(), final_screen(25, 80, kShort)));
  EXPECT_EQ(slurp(o.stderr_file), "");
  EXPECT_TRUE(packed_today(slurp(dir + "/k417.dbf"), after.bytes(), date_before));
}

}  // namespace
}  // namespace vestra::e2e
