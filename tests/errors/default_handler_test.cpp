/*
 * Checks DefaultHandler, which settles a Failure raised while MAIN runs. Depending on the failure,
 * it either returns Default without showing anything or opens the alert. Retry and Default go back
 * to the caller. Quit writes a report below the count line, sets the error level to 1 and writes a
 * log file. A cancel key goes to the cancel callback given at construction. StoppedRun supplies
 * the screen with its count line, a call stack at a chosen MAIN line, fixed clock and system
 * values for the log, and a log path in a scratch directory.
 */
#include "platform/errors/default_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/errors/scratch_dir.h"
#include "tests/errors/view_terminal.h"

namespace vestra {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::ViewSnapshot;
using testing::ViewTerminal;
using testing::write_file;

// Builds an open failure of table k417 that allows both Retry and Default; each test can change
// the OS code.
Failure open_failure(int os_code = 2) {
  Failure f;
  f.subsystem = "DBF";
  f.subcode = 1001;
  f.description = "Open error";
  f.file = "k417.dbf";
  f.os_code = os_code;
  f.can_retry = f.can_default = true;
  f.routine = "OPEN_TABLE";
  return f;
}

// Builds a failure that allows Retry but not Default and names the field as its operation.
Failure missing_field() {
  Failure f;
  f.subsystem = "BASE";
  f.subcode = 1003;
  f.description = "Variable does not exist";
  f.operation = "C108";
  f.can_retry = true;
  return f;
}

// Rows are compared at full width, so the expected text is padded with blanks to 80 columns.
std::string padded(const std::string& s, int width = 80) {
  return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

// A run stopped at a statement of MAIN, with its count line on the screen and the log going to a
// directory of the test's own.
struct StoppedRun {
  explicit StoppedRun(int line) : terminal(25, 80), screen(terminal), keyboard(terminal) {
    stack.push("MAIN", "VESTRA_K47");
    stack.set_line(line);
    screen.clear();
    screen.set_cursor(12, 10);
    // Leaves the count line as the procedure writes it for the first record, ending at column 28.
    screen.write("lendo..:         1");
    terminal.on_wait = [this] { seen.push_back(terminal.view().snapshot()); };
  }

  DefaultHandler handler() {
    DefaultHandler::LogSources log;
    log.clock = [] { return LocalTime{2025, 3, 7, 9, 5, 4}; };
    log.system = [] { return SystemInfo{"vestra_k47", "ws", "1 kB", "/d", "2 bytes", "os", "pf"}; };
    log.path = log_path;
    // The cancel callback records the key and throws RunEnd{0}, so a cancel never returns from
    // handle.
    return DefaultHandler(screen, keyboard, settings, stack,
                          [this](const Key& key) {
                            cancelled_with = key;
                            throw RunEnd{0};
                          },
                          log);
  }

  ViewTerminal terminal;
  Screen screen;
  Keyboard keyboard;
  Settings settings;
  CallStack stack;
  ScratchDir dir;
  std::string log_path = dir.file("error.log");
  std::vector<ViewSnapshot> seen;
  std::optional<Key> cancelled_with;
};

TEST(DefaultHandler, SharingViolationThatAllowsDefaultIsSettledQuietly) {
  StoppedRun run(41);
  DefaultHandler handler = run.handler();
  const ViewSnapshot before = run.terminal.view().snapshot();
  run.terminal.type_keys({"q"});
  // With OS code 32 and Default allowed, Default comes back before any key is read: the queued q
  // stays unserved, nothing is drawn and no log is made.
  EXPECT_EQ(handler.handle(open_failure(32)), Answer::Default);
  EXPECT_TRUE(handler.quiet_default_taken());
  EXPECT_EQ(run.terminal.keys_served(), 0);
  EXPECT_EQ(run.terminal.view().snapshot(), before);
  EXPECT_FALSE(std::filesystem::exists(run.log_path));
}

TEST(DefaultHandler, SharingViolationWithoutDefaultIsShown) {
  StoppedRun run(41);
  Failure no_default = open_failure(32);
  no_default.can_default = false;
  DefaultHandler handler = run.handler();
  run.terminal.type_keys({"r"});
  EXPECT_EQ(handler.handle(no_default), Answer::Retry);
  EXPECT_FALSE(handler.quiet_default_taken());
  ASSERT_EQ(run.seen.size(), 1u);
  // The box is 54 wide on 80 columns, so it starts at column 13 and the message at 15, on row 10
  // just below the top frame at row 9. The 14-character code, centred in 52 columns, starts at 13
  // + 1 + 19 = 33.
  EXPECT_EQ(run.seen[0].row_text(10).substr(15, 50),
            U"Error DBF/1001  Open error: k417.dbf Arguments: ()");
  EXPECT_EQ(run.seen[0].row_text(11).substr(33, 14), U"(DOS Error 32)");
}

TEST(DefaultHandler, RetryAndDefaultReturnedAsChosenWithoutReportOrLog) {
  for (const auto& [key, answer] : {std::pair{"r", Answer::Retry}, {"D", Answer::Default}}) {
    StoppedRun run(41);
    DefaultHandler handler = run.handler();
    const ViewSnapshot before = run.terminal.view().snapshot();
    run.terminal.type_keys({key});
    EXPECT_EQ(handler.handle(open_failure()), answer);
    EXPECT_EQ(run.terminal.view().snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(run.log_path));
    // The error level stays 0 after Retry or Default.
    EXPECT_EQ(handler.error_level(), 0);
  }
}

TEST(DefaultHandler, EscShowsTheAlertAgainWithQuitHighlighted) {
  StoppedRun run(41);
  DefaultHandler handler = run.handler();
  // Retry highlighted, Esc, then one step right: Retry again, not Default.
  run.terminal.type_keys({"\t", "\x1b", "\t", "\r"});
  EXPECT_EQ(handler.handle(open_failure()), Answer::Retry);
  // Four keys give four snapshots. Esc closes the alert and it opens again with the first button
  // highlighted, so seen[2] equals seen[0] and the next tab lands on Retry.
  ASSERT_EQ(run.seen.size(), 4u);
  // The buttons sit on row 9 + 4 of the box, and Quit's highlight starts at column 27.
  const int buttons_row = 13;
  const int quit_col = 27;
  EXPECT_EQ(run.seen[0].at(buttons_row, quit_col).bg, 7);   // opened: Quit highlighted
  EXPECT_EQ(run.seen[1].at(buttons_row, quit_col).bg, 0);   // Retry highlighted when Esc came
  EXPECT_EQ(run.seen[2].at(buttons_row, quit_col).bg, 7);   // shown again: Quit highlighted
  EXPECT_EQ(run.seen[0], run.seen[2]);
}

TEST(DefaultHandler, CancelKeyWhileTheAlertWaitsEndsTheRunWithoutReportOrLog) {
  for (const char* key : {"\x1b" "c", "\x1b" "C"}) {
    StoppedRun run(52);
    DefaultHandler handler = run.handler();
    const ViewSnapshot before = run.terminal.view().snapshot();
    // A tab comes first to move the highlight, so the cancel is shown to work whatever is
    // highlighted.
    run.terminal.type_keys({"\t", key});
    try {
      handler.handle(missing_field());
      ADD_FAILURE() << "the cancel did not end the run";
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, 0);
    }
    ASSERT_TRUE(run.cancelled_with.has_value());
    EXPECT_EQ(run.cancelled_with->code, KeyCode::AltC);
    EXPECT_EQ(run.terminal.view().snapshot(), before);   // the alert is gone, nothing reported
    EXPECT_FALSE(std::filesystem::exists(run.log_path));
    EXPECT_EQ(handler.error_level(), 0);
  }
}

TEST(DefaultHandler, QuitOnTheMissingFieldReportsBelowTheCountLineAndLogs) {
  StoppedRun run(52);
  // Ten thousand bytes of an earlier log, to show that the new log replaces the file rather than
  // adding to it or writing over its start.
  write_file(run.log_path, std::string(10000, 'o'));   // an earlier log
  DefaultHandler handler = run.handler();
  run.terminal.type_keys({"Q"});
  EXPECT_EQ(handler.handle(missing_field()), Answer::Quit);
  EXPECT_EQ(handler.error_level(), 1);

  const auto& view = run.terminal.view();
  // The count line on row 12 stays. The report starts on the next row with the message, then an
  // empty row, then where the failure happened.
  EXPECT_EQ(view.ascii_row(12), padded("          lendo..:         1"));
  EXPECT_EQ(view.ascii_row(13), padded("Error BASE/1003  Variable does not exist: C108 Arguments: ()"));
  EXPECT_EQ(view.ascii_row(14), padded(""));
  EXPECT_EQ(view.ascii_row(15), padded("Error at ...: MAIN(52) in Module: VESTRA_K47"));
  EXPECT_EQ(view.ascii_row(16), padded(""));
  for (int r = 0; r < 25; ++r) {
    if (r < 12 || r > 15) {
      EXPECT_EQ(view.ascii_row(r), padded("")) << r;
    }
  }
  // The line break after the log leaves the cursor at the start of the next row.
  EXPECT_EQ(view.cursor_row(), 16);
  EXPECT_EQ(view.cursor_col(), 0);
  EXPECT_TRUE(view.cursor_visible());

  // Only the new log, with the screen as the report left it.
  const std::string log = read_file(run.log_path);
  // No run of ten o's survives from the earlier 10000-byte file.
  EXPECT_EQ(log.find('o' + std::string(9, 'o')), std::string::npos);
  EXPECT_EQ(log.rfind("vestra_k47 failure log\r\n", 0), 0u);
  // The settings at start: the date in their format.
  EXPECT_NE(log.find("\r\nDate ..............: 03/07/25\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nDateFormat ........: MM/DD/YY\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nDefault Status ....: .F.\r\n"), std::string::npos);
  EXPECT_NE(log.find("\r\nCall trace:\r\nMAIN                  :      52 in Module: VESTRA_K47\r\n\r\n"),
            std::string::npos);
  const std::string dump = "+" + std::string(80, '-') + "+\r\n";
  std::string rows;
  for (int r = 0; r < 25; ++r) rows += "|" + view.ascii_row(r) + "|\r\n";
  EXPECT_NE(log.find("\r\n" + dump + rows + dump), std::string::npos);
  // The screen dump is the last thing in the log: after its leading CR LF come the two borders and
  // 25 rows, and nothing else.
  EXPECT_EQ(log.size() - log.find("\r\n" + dump + rows + dump), 2 + 2 * dump.size() + rows.size());
}

TEST(DefaultHandler, QuitOnAnOpenFailureNamesTheRoutineAndItsCaller) {
  StoppedRun run(41);
  DefaultHandler handler = run.handler();
  // Three tabs wrap the highlight from Quit round to Quit again, and space chooses it.
  run.terminal.type_keys({"\t", "\t", "\t", " "});
  EXPECT_EQ(handler.handle(open_failure()), Answer::Quit);
  const auto& view = run.terminal.view();
  EXPECT_EQ(view.ascii_row(13),
            padded("Error DBF/1001  Open error: k417.dbf Arguments: () (DOS Error 2)"));
  EXPECT_EQ(view.ascii_row(14), padded(""));
  EXPECT_EQ(view.ascii_row(15), padded("Error at ...: OPEN_TABLE(0) in Module: "));
  EXPECT_EQ(view.ascii_row(16), padded("Called from : MAIN(41) in Module: VESTRA_K47"));
  EXPECT_EQ(view.cursor_row(), 17);
  EXPECT_EQ(view.cursor_col(), 0);
  const std::string log = read_file(run.log_path);
  EXPECT_NE(log.find("\r\nOPEN_TABLE            :       0 in Module: \r\n"
                     "MAIN                  :      41 in Module: VESTRA_K47\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("\r\nDos Error Code ....: 2\r\n"), std::string::npos);
}

TEST(DefaultHandler, QuitWhenTheLogCannotBeCreatedStillReports) {
  // Each blocker is something at the log path that write_error_log declines. Each must be left as
  // it was, and the report must still appear.
  enum class Blocker { ReadOnlyFile, Directory, Symlink };
  for (Blocker blocker : {Blocker::ReadOnlyFile, Blocker::Directory, Blocker::Symlink}) {
    StoppedRun run(52);
    const std::string target = run.dir.file("target");
    switch (blocker) {
      case Blocker::ReadOnlyFile:
        write_file(run.log_path, "old");
        ASSERT_EQ(chmod(run.log_path.c_str(), 0444), 0);
        break;
      case Blocker::Directory:
        std::filesystem::create_directory(run.log_path);
        break;
      case Blocker::Symlink:
        write_file(target, "kept");
        std::filesystem::create_symlink(target, run.log_path);
        break;
    }
    DefaultHandler handler = run.handler();
    run.terminal.type_keys({"q"});
    EXPECT_EQ(handler.handle(missing_field()), Answer::Quit);
    EXPECT_EQ(handler.error_level(), 1);
    EXPECT_EQ(run.terminal.view().ascii_row(15),
              padded("Error at ...: MAIN(52) in Module: VESTRA_K47"));
    EXPECT_EQ(run.terminal.view().cursor_row(), 16);
    switch (blocker) {
      case Blocker::ReadOnlyFile: EXPECT_EQ(read_file(run.log_path), "old"); break;
      case Blocker::Directory: EXPECT_TRUE(std::filesystem::is_directory(run.log_path)); break;
      case Blocker::Symlink: EXPECT_EQ(read_file(target), "kept"); break;
    }
  }
}

TEST(DefaultHandler, ConsoleOffKeepsTheReportOffTheScreen) {
  StoppedRun run(52);
  run.settings.set(Setting::Console, "OFF");
  DefaultHandler handler = run.handler();
  const ViewSnapshot before = run.terminal.view().snapshot();
  run.terminal.type_keys({"q"});
  EXPECT_EQ(handler.handle(missing_field()), Answer::Quit);
  // With Console OFF the screen ends as it began, yet the log is still written and records the
  // setting.
  EXPECT_EQ(run.terminal.view().snapshot(), before);
  EXPECT_NE(read_file(run.log_path).find("Console ...........: OFF"), std::string::npos);
}

TEST(DefaultHandler, RaiseEndsTheRunOnQuit) {
  StoppedRun run(52);
  DefaultHandler handler = run.handler();
  run.terminal.type_keys({"r", "q"});
  // raise returns Retry to the caller just as handle does, but on Quit it throws RunEnd with exit
  // code 1 after the log is written.
  EXPECT_EQ(raise(handler, missing_field()), Answer::Retry);
  try {
    raise(handler, missing_field());
    ADD_FAILURE() << "Quit did not end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, 1);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(run.log_path));
}

}  // namespace
}  // namespace vestra
