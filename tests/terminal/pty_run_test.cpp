// The pseudo-terminal harness itself, against small shell commands.
#include "tests/support/pty/pty_run.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace vestra {
namespace {

using namespace std::chrono_literals;
using testing::PtyOptions;
using testing::PtyRun;

// Runs the script with /bin/sh -c on a terminal of 10 rows and 40 columns.
PtyOptions shell(std::string script) {
  PtyOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", std::move(script)};
  o.rows = 10;
  o.cols = 40;
  return o;
}

TEST(PtyRunHarness, ReportsExitCodesSignalsAndChildrenThatDoNotEnd) {
  {
    PtyRun run(shell("exit 7"));
    EXPECT_TRUE(run.wait_exit().exited(7));
  }
  {
    PtyRun run(shell("kill -TERM $$"));
    const auto s = run.wait_exit();
    EXPECT_TRUE(s.signalled && s.signal == SIGTERM) << describe(s);
  }
  {
    PtyRun run(shell("exec sleep 600"));
    // The predicate never holds, so wait_for gives up after 200 ms. The child sleeps for 600 s, so
    // wait_exit also times out.
    EXPECT_FALSE(run.wait_for([] { return false; }, 200ms));
    const auto s = run.wait_exit(300ms);
    EXPECT_TRUE(s.timed_out);
  }
  {
    PtyRun never_waited(shell("exec sleep 600"));  // killed by the destructor
  }
  {
    // Something the child leaves running keeps the terminal open after the child has ended.
    PtyRun run(shell("trap '' HUP; (sleep 3 &); printf done; exit 4"));
    // The exit code arrives even though the background sleep still holds the terminal open, and
    // the output is still on screen.
    EXPECT_TRUE(run.wait_exit().exited(4));
    EXPECT_EQ(run.text(0, 0, 4), "done");
  }
  PtyOptions missing;
  missing.program = "/nonexistent/program";
  PtyRun run(missing);
  // A program that cannot be started is reported as exit code 127.
  EXPECT_TRUE(run.wait_exit().exited(127));
}

TEST(PtyRunHarness, PassesEnvironmentDirectoryAndRedirectionsAndReadsTheScreenBack) {
  const std::filesystem::path dir = std::filesystem::path(VESTRA_TEST_SCRATCH) / "terminal";
  std::filesystem::create_directories(dir);
  // The second printf moves the cursor to row 3, column 5 (cell 2, 4 counting from 0) and sets
  // black on white, which the screen reads as inverse.
  PtyOptions o = shell("printf '%s|%s' \"$VESTRA_PROBE\" \"$(pwd)\"; printf 'to stderr' >&2; read line; "
                       "printf '\\033[3;5H\\033[0;30;47mgot:%s' \"$line\"");
  o.env = {{"VESTRA_PROBE", "probe"}};
  o.cwd = dir.string();
  // The process id in the file name keeps concurrent runs from sharing one stderr file.
  o.stderr_file = (dir / ("harness." + std::to_string(getpid()) + ".stderr")).string();
  // The prefill draws "before" on row 10 and moves the cursor home before the child writes, so the
  // child's output starts at cell 0, 0.
  o.prefill = "\x1b[10;1Hbefore\x1b[H";
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  const std::string first = "probe|" + std::filesystem::canonical(dir).string();
  // Only the first 40 characters, one row's width, are awaited, since a long directory path wraps.
  ASSERT_TRUE(run.wait_for_text(0, 0, first.substr(0, 40))) << run.dump();
  EXPECT_EQ(run.text(9, 0, 6), "before");
  ASSERT_TRUE(run.send("abc\r"));
  ASSERT_TRUE(run.wait_for_text(2, 4, "got:abc")) << run.dump();
  EXPECT_TRUE(run.cell(2, 4).inverse());
  EXPECT_TRUE(run.wait_exit().exited(0));
  EXPECT_EQ(PtyRun::read_file(o.stderr_file), "to stderr");
  // Every byte read from the terminal is kept in output().
  EXPECT_EQ(run.bytes_received(), run.output().size());
  EXPECT_NE(run.output().find("got:abc"), std::string::npos);
}

}  // namespace
}  // namespace vestra
