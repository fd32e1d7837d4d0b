// A C108 that is missing or no character string stops the run at the first record reached, after
// its count line: the alert, then after Quit the report below the count line, "error.log" (also
// when an earlier one stands there, or when it cannot be written) and exit code 1; no record is
// marked.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/purge/purge_run.h"

namespace vestra::e2e {
namespace {

using fixture::TableBuilder;

const std::string kPlace = "Error at ...: MAIN(52) in Module: VESTRA_K47";

struct ScanCase {
  std::string name;
  char type;
  int width;
  int decimals;
  std::string stored;                   // C108's bytes in the first record
  std::string message;
  std::vector<std::string> buttons;
  std::vector<std::string> keys;        // sent one by one, each on the alert drawn anew
  LogWant log;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

LogWant argument_log(const std::string& args) {
  return LogWant{"BASE", 1071, false, "Argument error", "=", args, "", 0, {trace_line("MAIN", 52, "VESTRA_K47")}};
}

std::string argument_message(const std::string& args) {
  return "Error BASE/1071  Argument error: = Arguments: (" + args + ")";
}

const ScanCase kScan[] = {
    // Retry looks the field up again and finds it no more than before.
    {"MissingC108", 'C', 3, 0, "002", "Error BASE/1003  Variable does not exist: C108 Arguments: ()",
     {"Quit", "Retry"}, {"r", "R", "q"},
     LogWant{"BASE", 1003, false, "Variable does not exist", "C108", "", "", 0, {trace_line("MAIN", 52, "VESTRA_K47")}}},
    {"NumericC108", 'N', 5, 0, "  123", argument_message(" [ 1] = Type: N Val: 123 [ 2] = Type: C Val: 002"),
     {"Quit"}, {"q"}, argument_log(" [ 1] = Type: N Val: 123 [ 2] = Type: C Val: 002")},
    {"NumericC108WithDecimals", 'N', 7, 2, "  12.50",
     argument_message(" [ 1] = Type: N Val: 12.50 [ 2] = Type: C Val: 002"), {"Quit"}, {"\r"},
     argument_log(" [ 1] = Type: N Val: 12.50 [ 2] = Type: C Val: 002")},
    {"DateC108", 'D', 8, 0, "20240131", argument_message(" [ 1] = Type: D Val: 20240131 [ 2] = Type: C Val: 002"),
     {"Quit"}, {"Q"}, argument_log(" [ 1] = Type: D Val: 20240131 [ 2] = Type: C Val: 002")},
    {"LogicalC108", 'L', 1, 0, "T", argument_message(" [ 1] = Type: L Val: .T. [ 2] = Type: C Val: 002"),
     {"Quit"}, {" "}, argument_log(" [ 1] = Type: L Val: .T. [ 2] = Type: C Val: 002")},
};

// The table of a case: C108 of the case's type, or (missing) a field of another name, and a
// second record that would match were it ever tested.
std::string write_table(const std::string& dir, const ScanCase& c) {
  TableBuilder t(0x03);
  t.field(c.name == "MissingC108" ? "C10" : "C108", c.type, c.width, c.decimals).field("NAME", 'C', 3);
  t.record({c.stored, "one"}).record({c.type == 'C' ? "002" : c.stored, "002"});
  t.write(dir + "/k417.dbf");
  return slurp(dir + "/k417.dbf");
}

CellGrid count_line_screen() {
  CellGrid g = blank_screen();
  testing::put_text(g, 12, 10, count_line(1));
  return g;
}

class ScanFailure : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanFailure, StopsAtTheFirstRecordWithAlertReportAndLog) {
  const ScanCase& c = GetParam();
  const std::string dir = case_dir();
  const std::string original = write_table(dir, c);

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(run.wait_for([&] { return run.bytes_since_mark() > 0; }, kWait));
    }
    ASSERT_TRUE(wait_whole_alert(run, c.message, c.buttons));
    run.mark();
    ASSERT_TRUE(run.send(c.keys[i]));
  }
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);

  // The report begins on the row below the count line and names MAIN itself, with no caller.
  const TypedReport want = type_report(count_line_screen(), {12, 28}, {c.message, "", kPlace});
  EXPECT_TRUE(testing::shows_grid(run.screen(), want.after));
  EXPECT_EQ(run.cursor(), want.cursor);
  expect_log(dir + "/error.log", c.log, want.before_break);
  // Nothing was marked: the table is as it was.
  EXPECT_TRUE(same_bytes(slurp(dir + "/k417.dbf"), original));
  EXPECT_EQ(slurp(o.stderr_file), "");
}

INSTANTIATE_TEST_SUITE_P(Types, ScanFailure, ::testing::ValuesIn(kScan), [](const auto& p) { return p.param.name; });

// ---- where "error.log" goes ----

enum class LogPlace { Absent, EarlierLog, Directory, ReadOnlyFile };

struct LogCase {
  std::string name;
  LogPlace place;
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

class ErrorLogPlace : public ::testing::TestWithParam<LogCase> {};

TEST_P(ErrorLogPlace, QuitWritesAFreshLogOrNoneAndReportsAsUsual) {
  const LogCase& c = GetParam();
  const std::string dir = case_dir();
  const std::string original = write_table(dir, kScan[0]);
  const std::string log = dir + "/error.log";
  std::string earlier;
  for (int i = 0; i < 2000; ++i) earlier += "an earlier log line " + std::to_string(i) + "\r\n";
  switch (c.place) {
    case LogPlace::Absent: break;
    case LogPlace::EarlierLog: fixture::write_file(log, earlier); break;
    case LogPlace::Directory: std::filesystem::create_directory(log); break;
    case LogPlace::ReadOnlyFile:
      fixture::write_file(log, earlier);
      ASSERT_EQ(::chmod(log.c_str(), 0444), 0);
      break;
  }

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(wait_alert(run, "Error BASE/1003", "Quit")) << run.dump();
  ASSERT_TRUE(run.send("q"));
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);
  const TypedReport want = type_report(count_line_screen(), {12, 28}, {kScan[0].message, "", kPlace});
  EXPECT_TRUE(testing::shows_grid(run.screen(), want.after));

  switch (c.place) {
    case LogPlace::Absent:
    case LogPlace::EarlierLog:
      // Only the new log: nothing of the earlier one is left.
      expect_log(log, kScan[0].log, want.before_break);
      EXPECT_EQ(slurp(log).find("an earlier log line"), std::string::npos);
      break;
    case LogPlace::Directory:
      EXPECT_TRUE(dir_is_empty(log));
      break;
    case LogPlace::ReadOnlyFile:
      EXPECT_EQ(slurp(log), earlier);
      break;
  }
  EXPECT_TRUE(same_bytes(slurp(dir + "/k417.dbf"), original));
}

INSTANTIATE_TEST_SUITE_P(Places, ErrorLogPlace,
                         ::testing::Values(LogCase{"Absent", LogPlace::Absent},
                                           LogCase{"EarlierLogReplaced", LogPlace::EarlierLog},
                                           LogCase{"DirectoryOfThatName", LogPlace::Directory},
                                           LogCase{"ReadOnlyFile", LogPlace::ReadOnlyFile}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vestra::e2e
