// The run on terminals of other sizes, with arguments, with standard output redirected, and with
// no standard input at all (the console cannot be set up).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/purge/purge_run.h"

namespace vestra::e2e {
namespace {

using fixture::TableBuilder;

struct TermCase {
  std::string name;
  int rows = 25;
  int cols = 80;
  std::vector<std::string> args = {};
  bool redirect_stdout = false;
};

void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> many_arguments() {
  std::vector<std::string> a;
  for (int i = 0; i < 60; ++i) a.push_back(i % 2 ? "--opt" + std::to_string(i) : "k417.dbf");
  return a;
}

const TermCase kTerm[] = {
    {"Arguments", 25, 80, {"--help", "-x", "k417", "", "a b", "/dev/null"}},
    {"ManyArguments", 25, 80, many_arguments()},
    {"StandardOutputRedirected", 25, 80, {}, true},
    // Narrow: texts are cut after the last column and nothing goes on to the next row.
    {"Cols28", 25, 28}, {"Cols27", 25, 27}, {"Cols20", 25, 20}, {"Cols19", 25, 19},
    {"Cols18", 25, 18}, {"Cols15", 25, 15}, {"Cols11", 25, 11}, {"Cols10", 25, 10},
    // Short: a text on a row beyond the last one does not show.
    {"Rows13", 13, 80}, {"Rows12", 12, 80}, {"Rows19", 19, 80}, {"Rows18", 18, 80},
    {"Rows12Cols15", 12, 15},
};

class TerminalRun : public ::testing::TestWithParam<TermCase> {};

TEST_P(TerminalRun, PurgesAsUsualAndShowsWhatFits) {
  const TermCase& c = GetParam();
  const std::string dir = case_dir();
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).field("NAME", 'C', 8);
  t.record({"002", "gone"}).record({"111", "kept"}).record({"222", "marked"}, true).record({"0020", "gone too"});
  t.write(dir + "/k417.dbf");
  TableBuilder want_table(0x03);
  want_table.field("C108", 'C', 3).field("NAME", 'C', 8).record({"111", "kept"});
  const std::string date_before = header_date_now();

  PtyOptions o = program_in(dir, c.rows, c.cols);
  o.args = c.args;
  o.prefill = shell_leftovers(c.rows, c.cols);
  if (c.redirect_stdout) o.stdout_file = dir + ".stdout";
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(0)) << describe(status);

  // Blank everywhere (the whole screen was cleared) but the parts of the two texts that fit.
  EXPECT_TRUE(testing::shows_grid(run.screen(), final_screen(c.rows, c.cols, 3)));
  EXPECT_EQ(run.screen().scrolled_lines(), 0u);
  if (c.rows > 18 && c.cols > 19) {
    EXPECT_EQ(run.cursor(), std::make_pair(18, 19));
  }
  if (c.redirect_stdout) {
    EXPECT_TRUE(fixture::file_exists(o.stdout_file));
    EXPECT_EQ(slurp(o.stdout_file), "");
  }
  EXPECT_EQ(slurp(o.stderr_file), "");
  EXPECT_TRUE(packed_today(slurp(dir + "/k417.dbf"), want_table.bytes(), date_before));
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalRun, ::testing::ValuesIn(kTerm), [](const auto& p) { return p.param.name; });

// ---- no standard input: the console cannot be set up ----

class NoConsole : public ::testing::TestWithParam<bool> {};

TEST_P(NoConsole, EndsWithExitOneTheTextAtTheEndOfTheLogAndTheTableUntouched) {
  const bool earlier_log = GetParam();
  const std::string dir = case_dir();
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"002"}).record({"111"}, true);
  t.write(dir + "/k417.dbf");
  const std::string original = slurp(dir + "/k417.dbf");
  const std::string earlier = "an earlier log\r\nits last line\r\n";
  if (earlier_log) fixture::write_file(dir + "/error.log", earlier);

  PtyOptions o = program_in(dir);
  o.close_stdin = true;
  o.prefill = "\x1b[4;3Hwhat the shell showed";
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  const std::string screen_before = run.dump();
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);

  // The text is appended with no line break; the error output carries the caption and the text.
  EXPECT_EQ(slurp(dir + "/error.log"), (earlier_log ? earlier : "") + "Can't allocate console");
  const std::string err = slurp(o.stderr_file);
  EXPECT_NE(err.find("Unrecoverable error 10001: "), std::string::npos) << err;
  EXPECT_NE(err.find("Can't allocate console"), std::string::npos) << err;
  // Nothing was touched: not the table, not the terminal.
  EXPECT_TRUE(same_bytes(slurp(dir + "/k417.dbf"), original));
  EXPECT_EQ(run.dump(), screen_before);
}

INSTANTIATE_TEST_SUITE_P(Logs, NoConsole, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "EarlierLog" : "NoLog"; });

}  // namespace
}  // namespace vestra::e2e
