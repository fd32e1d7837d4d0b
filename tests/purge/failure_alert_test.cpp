// Failures as the user meets them on the terminal: the alert in the middle of the screen with its
// buttons and keys, and after Quit the report on the console, "error.log" and exit code 1, with
// the table's files left as they were.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/purge/purge_run.h"

namespace vestra::e2e {
namespace {

using fixture::MemoBuilder;
using fixture::TableBuilder;

const std::string kOpenMissing = "Error DBF/1001  Open error: k417.dbf Arguments: ()";
const std::string kAlias = "Error BASE/1002  Alias does not exist: es Arguments: ()";
const std::vector<std::string> kAliasPlace = {"Error at ...: SELECT_AREA(0) in Module: ",
                                              "Called from : MAIN(48) in Module: VESTRA_K47"};
const std::vector<std::string> kOpenPlace = {"Error at ...: OPEN_TABLE(0) in Module: ",
                                             "Called from : MAIN(41) in Module: VESTRA_K47"};
const LogWant kAliasLog{"BASE", 1002, false, "Alias does not exist", "es", "", "", 0,
                        {trace_line("SELECT_AREA", 0, ""), trace_line("MAIN", 48, "VESTRA_K47")}};

// The alert is a frame in the middle of the screen; its message rows are centred in it.
void expect_centred(const PtyRun& run, const AlertView& a) {
  const int rows = run.screen().rows(), cols = run.screen().cols();
  EXPECT_LE(std::abs((a.left + a.right) - (cols - 1)), 1) << run.dump();
  EXPECT_LE(std::abs((a.top + a.bottom) - (rows - 1)), 1) << run.dump();
  for (int r = a.top + 1; r < a.bottom - 1; ++r) {
    const std::string inner = run.text(r, a.left + 1, a.right - a.left - 1);
    const auto s = inner.find_first_not_of(' ');
    if (s == std::string::npos) continue;
    const auto tail = inner.size() - 1 - inner.find_last_not_of(' ');
    EXPECT_LE(std::abs(static_cast<int>(s) - static_cast<int>(tail)), 1) << "row " << r << "\n" << run.dump();
  }
}

// A small table with a memo file, and a match in it: a run that reached it would change it.
void write_memo_table(const std::string& dir) {
  MemoBuilder m(MemoKind::Dbt);
  TableBuilder t(0x83);
  t.field("C108", 'C', 3).field("NOTE", 'M', 10);
  t.record({"002", fixture::digits_ref(m.add("one"))});
  t.record({"111", fixture::digits_ref(m.add("two"))});
  t.write(dir + "/k417.dbf");
  m.write(dir + "/k417.dbt");
}

// Every file of the directory with its bytes.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().filename().string()] = slurp(e.path().string());
  return out;
}

// One key press on an alert: the alert expected (its first message row begins with `alert`,
// `highlighted` is highlighted), then the keys sent. `again`: the same alert must be drawn anew
// after the previous keys (Retry), not merely still stand.
struct Step {
  std::string alert;
  std::string highlighted;
  std::string keys;
  bool again = false;
};

void drive(PtyRun& run, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    if (s.again) {
      ASSERT_TRUE(run.wait_for([&] { return run.bytes_since_mark() > 0; }, kWait)) << run.dump();
    }
    ASSERT_TRUE(wait_alert(run, s.alert, s.highlighted))
        << "no alert \"" << s.alert << "\" with " << s.highlighted << " highlighted:\n" << run.dump();
    run.mark();
    ASSERT_TRUE(run.send(s.keys));
  }
}

// ---- a failed open: the alert, then Quit ----

struct OpenCase {
  std::string name;
  std::function<void(const std::string&)> setup;
  std::vector<std::string> alert;      // message rows
  std::vector<std::string> buttons;
  std::string quit_key;
  LogWant log;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

LogWant open_log(int subcode, bool can_default, const std::string& description, const std::string& file, int dos) {
  return LogWant{"DBF", subcode, can_default, description, std::nullopt, "", file, dos,
                 {trace_line("OPEN_TABLE", 0, ""), trace_line("MAIN", 41, "VESTRA_K47")}};
}

const OpenCase kOpen[] = {
    {"TableMissing", [](const std::string&) {}, {kOpenMissing, "(DOS Error 2)"}, {"Quit", "Retry", "Default"}, "q",
     open_log(1001, true, "Open error", "k417.dbf", 2)},
    // Refused for another reason: the system's own error code shows.
    {"TableIsADirectory", [](const std::string& d) { std::filesystem::create_directory(d + "/k417.dbf"); },
     {kOpenMissing, "(DOS Error 21)"}, {"Quit", "Retry", "Default"}, "q",
     open_log(1001, true, "Open error", "k417.dbf", 21)},
    {"UpperCaseNameDamagedVersion",
     [](const std::string& d) { TableBuilder(0x04).field("C108", 'C', 3).record({"002"}).write(d + "/K417.DBF"); },
     {"Error DBF/1012  Corruption detected: k417.dbf Arguments: ()"}, {"Quit", "Retry", "Default"}, "Q",
     open_log(1012, true, "Corruption detected", "k417.dbf", 0)},
    {"ShorterThanAHeader", [](const std::string& d) { fixture::write_file(d + "/k417.dbf", std::string(20, '\x03')); },
     {"Error DBF/1012  Corruption detected: k417.dbf Arguments: ()"}, {"Quit", "Retry", "Default"}, "\r",
     open_log(1012, true, "Corruption detected", "k417.dbf", 0)},
    {"FieldOfUnknownType",
     [](const std::string& d) { TableBuilder(0x03).field("C108", 'X', 3).record({"002"}).write(d + "/k417.dbf"); },
     {"Error DBF/1012  Corruption detected: k417.dbf Arguments: ()"}, {"Quit", "Default"}, " ",
     open_log(1012, true, "Corruption detected", "k417.dbf", 0)},
    {"MemoFileMissing",
     [](const std::string& d) {
       TableBuilder(0x83).field("C108", 'C', 3).field("NOTE", 'M', 10).record({"002", ""}).write(d + "/k417.dbf");
     },
     {"Error DBF/1002  Open error: k417.dbt Arguments: ()", "(DOS Error 2)"}, {"Quit", "Retry", "Default"}, "q",
     open_log(1002, true, "Open error", "k417.dbt", 2)},
    {"EmptyFptMemoFile",
     [](const std::string& d) {
       TableBuilder(0xF5).field("C108", 'C', 3).field("NOTE", 'M', 10).record({"002", ""}).write(d + "/k417.dbf");
       fixture::write_file(d + "/k417.fpt", "");
     },
     {"Error DBF/1012  Corruption detected: k417.fpt Arguments: ()"}, {"Quit"}, "\r",
     open_log(1012, false, "Corruption detected", "k417.fpt", 0)},
};

class OpenFailure : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenFailure, AlertThenQuitWritesTheReportAndTheLog) {
  const OpenCase& c = GetParam();
  const std::string dir = case_dir();
  c.setup(dir);
  const auto before = files_of(dir);

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  std::string message = c.alert[0];
  if (c.alert.size() > 1) message += " " + c.alert[1];
  ASSERT_TRUE(wait_whole_alert(run, message, c.buttons));
  const auto alert = find_alert(run.screen());
  EXPECT_EQ(alert->lines, c.alert);
  expect_centred(run, *alert);
  ASSERT_TRUE(run.send(c.quit_key));
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);

  // The report below the cursor (which the clear left at the top left corner), and nothing else.
  std::string first = c.alert[0];
  if (c.alert.size() > 1) first += " " + c.alert[1];
  std::vector<std::string> report = {first, ""};
  report.insert(report.end(), kOpenPlace.begin(), kOpenPlace.end());
  const TypedReport want = type_report(blank_screen(), {0, 0}, report);
  EXPECT_TRUE(testing::shows_grid(run.screen(), want.after));
  EXPECT_EQ(run.cursor(), want.cursor);
  EXPECT_EQ(slurp(o.stderr_file), "");

  expect_log(dir + "/error.log", c.log, want.before_break);
  auto after = files_of(dir);
  after.erase("error.log");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Files, OpenFailure, ::testing::ValuesIn(kOpen), [](const auto& p) { return p.param.name; });

// ---- the keys of the alert, on a missing table: Default then Quit on the alias ----

struct KeysCase {
  std::string name;
  std::vector<Step> steps;
  bool quit_on_open = false;   // the run ends in the open's alert, not the alias one
};

void PrintTo(const KeysCase& c, std::ostream* os) { *os << c.name; }

const std::string kRight = "\x1b[C", kLeft = "\x1b[D", kBackTab = "\x1b[Z";

const KeysCase kKeys[] = {
    {"SmallLetters", {{kOpenMissing, "Quit", "d"}, {kAlias, "Quit", "q"}}},
    {"CapitalLetters", {{kOpenMissing, "Quit", "D"}, {kAlias, "Quit", "Q"}}},
    {"ArrowsAndEnter",
     {{kOpenMissing, "Quit", kRight}, {kOpenMissing, "Retry", kRight}, {kOpenMissing, "Default", "\r"},
      {kAlias, "Quit", kRight}, {kAlias, "Retry", kLeft}, {kAlias, "Quit", "\r"}}},
    {"TabsAndSpace",
     {{kOpenMissing, "Quit", "\t"}, {kOpenMissing, "Retry", "\t"}, {kOpenMissing, "Default", kBackTab},
      {kOpenMissing, "Retry", "\t"}, {kOpenMissing, "Default", " "}, {kAlias, "Quit", "\t"}, {kAlias, "Retry", kBackTab},
      {kAlias, "Quit", " "}}},
    // A letter chooses its button whichever one is highlighted.
    {"LetterOverHighlight",
     {{kOpenMissing, "Quit", "\t"}, {kOpenMissing, "Retry", "d"}, {kAlias, "Quit", "\t"}, {kAlias, "Retry", "q"}}},
    // Retry on the alias finds no table: the same alert comes back, every time.
    {"RetryOnTheAliasComesBack",
     {{kOpenMissing, "Quit", "d"}, {kAlias, "Quit", "r"}, {kAlias, "Quit", "R", true}, {kAlias, "Quit", "q", true}}},
    // Esc closes the alert, which comes back at once with Quit highlighted; Enter then quits.
    {"EscBringsItBackWithQuit",
     {{kOpenMissing, "Quit", "\t"}, {kOpenMissing, "Retry", "\t"}, {kOpenMissing, "Default", "\x1b"},
      {kOpenMissing, "Quit", "\r"}},
     true},
};

class AlertKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(AlertKeys, ChooseTheButtonsAndQuitEndsTheRun) {
  const KeysCase& c = GetParam();
  const std::string dir = case_dir();
  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  drive(run, c.steps);
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);

  TypedReport want = c.quit_on_open
      ? type_report(blank_screen(), {0, 0}, {kOpenMissing + " (DOS Error 2)", "", kOpenPlace[0], kOpenPlace[1]})
      // After Default the run went on: the start prompt was blanked at row 22, the cursor behind.
      : type_report(blank_screen(), {22, 46}, {kAlias, "", kAliasPlace[0], kAliasPlace[1]});
  EXPECT_TRUE(testing::shows_grid(run.screen(), want.after));
  EXPECT_EQ(run.cursor(), want.cursor);
  if (c.quit_on_open) {
    expect_log(dir + "/error.log", open_log(1001, true, "Open error", "k417.dbf", 2), want.before_break);
  } else {
    expect_log(dir + "/error.log", kAliasLog, want.before_break);
  }
  // No table appeared: the open never creates one.
  EXPECT_EQ(files_of(dir).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, AlertKeys, ::testing::ValuesIn(kKeys), [](const auto& p) { return p.param.name; });

// ---- a table held by another program, or read-only: no alert at the open ----

struct HeldCase {
  std::string name;
  std::string file;   // the file held or made read-only
  bool lock;          // held open (locked) by this test process; else its write bits are removed
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldTable : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldTable, TheOpenFailsSilentlyAndTheAliasAlertComesFirst) {
  const HeldCase& c = GetParam();
  const std::string dir = case_dir();
  write_memo_table(dir);
  const auto before = files_of(dir);
  const std::string path = dir + "/" + c.file;
  int fd = -1;
  if (c.lock) {
    fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  } else {
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  // The first alert that shows is the alias one (an alert of the open would stand in its way).
  ASSERT_TRUE(wait_whole_alert(run, kAlias, {"Quit", "Retry"}));
  EXPECT_EQ(find_alert(run.screen())->lines, std::vector<std::string>{kAlias});
  ASSERT_TRUE(run.send("q"));
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(1)) << describe(status);
  const TypedReport want = type_report(blank_screen(), {22, 46}, {kAlias, "", kAliasPlace[0], kAliasPlace[1]});
  EXPECT_TRUE(testing::shows_grid(run.screen(), want.after));
  expect_log(dir + "/error.log", kAliasLog, want.before_break);

  if (fd >= 0) ::close(fd);
  auto after = files_of(dir);
  after.erase("error.log");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldTable,
                         ::testing::Values(HeldCase{"TableLocked", "k417.dbf", true},
                                           HeldCase{"MemoLocked", "k417.dbt", true},
                                           HeldCase{"TableReadOnly", "k417.dbf", false},
                                           HeldCase{"MemoReadOnly", "k417.dbt", false}),
                         [](const auto& p) { return p.param.name; });

// ---- Retry once the table is in place: the run goes on as if it had been there ----

TEST(AlertRetry, OnceTheTableAppearsTheRunPurgesIt) {
  const std::string dir = case_dir();
  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  // A first Retry while the file is still missing brings the same alert back.
  drive(run, {{kOpenMissing, "Quit", "r"}});
  ASSERT_TRUE(run.wait_for([&] { return run.bytes_since_mark() > 0; }, kWait));
  ASSERT_TRUE(wait_whole_alert(run, kOpenMissing + " (DOS Error 2)", {"Quit", "Retry", "Default"}));

  TableBuilder t(0x03);
  t.field("C108", 'C', 4).record({"0021"}).record({"1234"}).record({"x", ""}, true).record({"002 "});
  t.write(dir + "/k417.dbf");
  const std::string date_before = header_date_now();
  ASSERT_TRUE(run.send("R"));
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(0)) << describe(status) << "\n" << run.dump();
  EXPECT_TRUE(testing::shows_grid(run.screen(), final_screen(25, 80, 3)));
  TableBuilder want(0x03);
  want.field("C108", 'C', 4).record({"1234"});
  EXPECT_TRUE(packed_today(slurp(dir + "/k417.dbf"), want.bytes(), date_before));
  EXPECT_FALSE(fixture::file_exists(dir + "/error.log"));
}

// ---- a cancel while an alert waits: the run ends as a cancel ends it ----

struct AlertCancelCase {
  std::string name;
  std::string keys;   // sent as keys, or
  int sig;            // a signal sent to the program
  int exit_code;
};

void PrintTo(const AlertCancelCase& c, std::ostream* os) { *os << c.name; }

class AlertCancel : public ::testing::TestWithParam<AlertCancelCase> {};

TEST_P(AlertCancel, EndsWithoutReportOrLog) {
  const AlertCancelCase& c = GetParam();
  const std::string dir = case_dir();
  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(wait_alert(run, kOpenMissing, "Quit")) << run.dump();
  if (c.sig != 0) {
    ASSERT_TRUE(run.signal(c.sig));
  } else {
    ASSERT_TRUE(run.send(c.keys));
  }
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(c.exit_code)) << describe(status);
  EXPECT_EQ(slurp(o.stderr_file), "\nCancelled at: MAIN (41)\n");
  // No report, no log: the alert is gone and the screen is as the clear left it.
  EXPECT_TRUE(testing::shows_grid(run.screen(), blank_screen()));
  EXPECT_TRUE(files_of(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, AlertCancel,
                         ::testing::Values(AlertCancelCase{"AltC", "\x1b" "c", 0, 0},
                                           AlertCancelCase{"Sigint", "", SIGINT, 0},
                                           AlertCancelCase{"Sigterm", "", SIGTERM, 143}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vestra::e2e
