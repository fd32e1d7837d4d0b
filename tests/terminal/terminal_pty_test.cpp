// The screen and the keyboard on a real pseudo-terminal, read back through a terminal emulator:
// what a user sees, cell by cell and colour included, and keys as a user types them.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/terminal/cell_grid.h"
#include "tests/support/pty/pty_run.h"
#include "tests/support/pty/screen_match.h"

namespace vestra {
namespace {

using testing::PtyOptions;
using testing::PtyRun;

// Builds a per-test file path under the scratch directory from the suite name, test name, process
// id and the given name, and removes any file already there, so a check never reads what an
// earlier run left behind.
std::string scratch_file(const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VESTRA_TEST_SCRATCH) / "terminal";
  std::filesystem::create_directories(dir);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For a parameterised test gtest names hold '/', as in "Sizes/PtyScreen" and "Clear.../25x80",
  // so they are turned into '_' to keep the name one path component; the pid keeps concurrent runs
  // of the same test apart.
  std::string base = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()) + "." + name;
  for (char& c : base)
    if (c == '/') c = '_';
  const auto path = dir / base;
  std::filesystem::remove(path);
  return path.string();
}

// The driver prints the keys it takes on standard output, which goes to a file of the test.
PtyOptions driver(int rows, int cols, std::vector<std::string> commands) {
  // Whatever the driver prints, the keys it takes and the sizes it reports, lands in this test's
  // own stdout file, where the key and signal tests read it back.
  PtyOptions o;
  o.stdout_file = scratch_file("stdout");
  o.program = VESTRA_SCREEN_DRIVER;
  o.args = std::move(commands);
  o.rows = rows;
  o.cols = cols;
  return o;
}

// The driver prints one line per key, so the number of newlines is the number of keys it has taken
// so far.
int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// True only when line editing, echo, signal keys, extended input, output processing, XON/XOFF flow
// control and CR-to-NL mapping are all off. Used both to see that the driver switched the terminal
// to raw mode and that the starting modes were not already raw.
bool is_raw(const struct termios& t) {
  return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_oflag & OPOST) && !(t.c_iflag & (IXON | ICRNL));
}

struct SizeCase {
  int rows, cols;
};
// Names the case in test listings.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.rows << "x" << c.cols; }

class PtyScreen : public ::testing::TestWithParam<SizeCase> {};

// The prefill paints every row with red-on-green '#' and parks the cursor at row 4, column 6, so
// any cell the clear missed, or any colour it kept, would differ from the expected grid.
TEST_P(PtyScreen, ClearWriteAndPutShowCellByCellWhateverTheTerminalShowedBefore) {
  const auto [rows, cols] = GetParam();
  PtyOptions o = driver(rows, cols,
                        {"clear", "cursor", "0", "0", "cursor", "12", "10", "write", "lendo..:         7", "cursor",
                         "18", "10", "write", "Final ...", "put", "2", "3", "70", " Quit ", "put", "2", "10", "1f",
                         "Retry", "keys", "1"});
  // What the shell left: coloured text on every row, the cursor somewhere in the middle.
  for (int r = 0; r < rows; ++r) o.prefill += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[31;42m" + std::string(static_cast<std::size_t>(cols), '#');
  o.prefill += "\x1b[0m\x1b[4;6H";
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  // "Retry" is the last thing drawn before the driver waits for a key, so once it shows, all the
  // drawing before it has arrived.
  ASSERT_TRUE(run.wait_for_text(2, 10, "Retry")) << run.dump();

  CellGrid want(rows, cols, Cell{U' ', kStandardColour});
  testing::put_text(want, 12, 10, "lendo..:         7");
  testing::put_text(want, 18, 10, "Final ...");
  testing::put_text(want, 2, 3, " Quit ", kInverseColour);
  // The command list passes attributes in hex: "70" is expected as kInverseColour and "1f" as
  // 0x1F.
  testing::put_text(want, 2, 10, "Retry", 0x1F);
  EXPECT_TRUE(testing::shows_grid(run.screen(), want));
  // On the 12x20 screen row 12 does not exist, so the count line is not there to look at.
  if (rows > 12) {
    EXPECT_TRUE(run.cell(12, 10).light_grey_on_black());
  }
  EXPECT_TRUE(run.cell(2, 4).inverse());
  EXPECT_EQ(run.screen().scrolled_lines(), 0u);
  // The cursor stands right behind "Final ...", hidden when that lies off the screen.
  const bool on_screen = rows > 18 && cols > 19;
  EXPECT_EQ(run.cursor_visible(), on_screen);
  if (on_screen) {
    EXPECT_EQ(run.cursor(), std::make_pair(18, 19));
  }

  // This key satisfies "keys 1", so the driver goes on, hands the terminal back and exits with 0.
  ASSERT_TRUE(run.send("x"));
  const auto status = run.wait_exit();
  EXPECT_TRUE(status.exited(0)) << describe(status);
  // Handing back leaves every cell and shows the cursor, on the screen.
  EXPECT_TRUE(testing::shows_grid(run.screen(), want));
  EXPECT_TRUE(run.cursor_visible());
  // After the hand-back the cursor stands clamped to the last row and column: on 12x20 at (11,19),
  // on 19x15 at (18,14).
  EXPECT_EQ(run.cursor(), std::make_pair(std::min(18, rows - 1), std::min(19, cols - 1)));
  EXPECT_TRUE(testing::same_modes(*run.current_modes(), run.initial_modes()));
}

// Names each case by its size, e.g. "25x80".
INSTANTIATE_TEST_SUITE_P(Sizes, PtyScreen, ::testing::Values(SizeCase{25, 80}, SizeCase{12, 20}, SizeCase{19, 15}),
                         [](const auto& p) {
                           return std::to_string(p.param.rows) + "x" + std::to_string(p.param.cols);
                         });

// The whole bottom row is written, then "Z" goes into the very last cell; a terminal that wrapped
// there would scroll, so the scroll count must stay 0, before the exit and after it.
TEST(PtyScreenEdges, TheLastCellIsWrittenWithoutScrolling) {
  PtyRun run(driver(5, 10, {"clear", "put", "0", "0", "07", "top", "cursor", "4", "0", "write", "0123456789", "put",
                            "4", "9", "70", "Z", "keys", "1"}));
  ASSERT_TRUE(run.wait_for_text(4, 9, "Z")) << run.dump();
  EXPECT_EQ(run.screen().scrolled_lines(), 0u);
  EXPECT_EQ(run.row_text(0), "top       ");
  EXPECT_EQ(run.row_text(4), "012345678Z");
  EXPECT_TRUE(run.cell(4, 9).inverse());
  // The write leaves the cursor at (4,10), off the screen, so it is hidden.
  EXPECT_FALSE(run.cursor_visible());
  run.send("x");
  EXPECT_TRUE(run.wait_exit().exited(0));
  EXPECT_EQ(run.screen().scrolled_lines(), 0u);
}

// The "\\n" reaches the driver as backslash and 'n', which its unescaping turns into newlines. Two
// scrolls come from the first "type", and a third from "\nQ" typed with the cursor at row 9, which
// counts as the last row; that third scroll pushes "EXACT!" off the top.
TEST(PtyScreenEdges, TypeWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  PtyRun run(driver(4, 6, {"clear", "put", "0", "0", "70", "keep", "cursor", "1", "4", "type",
                           "ab\\nEXACT!\\nwrapped text\\n", "cursor", "9", "0", "type", "\\nQ", "keys", "1"}));
  ASSERT_TRUE(run.wait_for_text(3, 0, "Q")) << run.dump();
  CellGrid want(4, 6, Cell{U' ', kStandardColour});
  testing::put_text(want, 0, 0, "wrappe");
  testing::put_text(want, 1, 0, "d text");
  testing::put_text(want, 3, 0, "Q");
  EXPECT_TRUE(testing::shows_grid(run.screen(), want));
  EXPECT_EQ(run.screen().scrolled_lines(), 3u);
  EXPECT_EQ(run.cursor(), std::make_pair(3, 1));
  run.send("x");
  EXPECT_TRUE(run.wait_exit().exited(0));
}

TEST(PtyScreenEdges, ACountLineCostsAFewBytesPerRecord) {
  constexpr int kRecords = 3000;
  PtyRun run(driver(25, 80, {"clear", "count", std::to_string(kRecords), "keys", "1"}));
  ASSERT_TRUE(run.wait_for_text(12, 10, "lendo..:      3000")) << run.dump();
  // The bound allows 13 bytes per record, for the cursor move plus the changed digits, and 64 more
  // for the clear and setup.
  EXPECT_LE(run.bytes_received(), static_cast<std::size_t>(kRecords) * 13 + 64);
  run.send("x");
  EXPECT_TRUE(run.wait_exit().exited(0));
}

TEST(PtyScreenEdges, RedirectedStandardOutputStaysEmpty) {
  // With no "keys" command the driver ends on its own; its stdout file must exist yet stay empty,
  // because drawing goes to the terminal and not to standard output.
  PtyOptions o = driver(25, 80, {"clear", "cursor", "12", "10", "write", "lendo..:         1", "cursor", "18", "10",
                                 "write", "Final ..."});
  PtyRun run(o);
  const auto status = run.wait_exit();
  EXPECT_TRUE(status.exited(0)) << describe(status);
  EXPECT_EQ(run.text(18, 10, 9), "Final ...");
  EXPECT_EQ(run.cursor(), std::make_pair(18, 19));
  EXPECT_TRUE(std::filesystem::exists(o.stdout_file));
  EXPECT_EQ(PtyRun::read_file(o.stdout_file), "");
}

struct KeyCase {
  const char* bytes;
  const char* key;
};

// Pairs like "\x1b" "c" are split because 'c', 'C' and 'd' are hex digits and would otherwise be
// taken into the \x escape.
TEST(PtyKeys, KeysAsTypedAreDecoded) {
  const KeyCase cases[] = {
      {"a", "Char a"},         {"\r", "Enter"},          {"\t", "Tab"},          {"\x1b[Z", "BackTab"},
      {"\x1b[C", "Right"},     {"\x1bOC", "Right"},      {"\x1b[D", "Left"},     {"\x1bOD", "Left"},
      {"\x1b[A", "Up"},        {"\x1bOB", "Down"},       {"\x1b" "c", "AltC"},   {"\x1b" "C", "AltC"},
      {"\xe3", "AltC"},        {"\xc3", "AltC"},         {"\x1b" "d", "AltD"},   {"\x1b", "Esc"},
      {"\x03", "Other 3"},     {"\x1c", "Other 28"},     {"\x1a", "Other 26"},   {"\x13", "Other 19"},
      {"\xc3\xa9", "Other 195"}, {"\x1b[1;2C", "Other 27"}, {"q", "Char q"},
  };
  const int n = static_cast<int>(std::size(cases));
  // There is no clear here; "READY" is drawn just before the driver starts waiting for keys, so
  // its showing means input can be sent.
  PtyOptions o = driver(25, 80, {"put", "0", "0", "07", "READY", "keys", std::to_string(n)});
  PtyRun run(o);
  ASSERT_TRUE(run.wait_for_text(0, 0, "READY")) << run.dump();
  for (int i = 0; i < n; ++i) {
    // Each key is sent only after the previous one shows up as a printed line, so the decoder
    // never sees two keys in one read.
    ASSERT_TRUE(run.send(cases[i].bytes));
    // The next key goes only once this one is taken, as a user's keys come one by one.
    ASSERT_TRUE(run.wait_for([&] { return count_lines(PtyRun::read_file(o.stdout_file)) > i; }))
        << "key " << i << " not taken; so far:\n" << PtyRun::read_file(o.stdout_file);
  }
  const auto status = run.wait_exit();
  EXPECT_TRUE(status.exited(0)) << describe(status);
  std::string want;
  for (const auto& c : cases) want += std::string(c.key) + "\n";
  // All keys must come out in order, one line each, and nothing else.
  EXPECT_EQ(PtyRun::read_file(o.stdout_file), want);
}

struct SignalCase {
  int sig;
  const char* look;  // "keys": a blocking wait, "poll": looks that do not block
};
// Names the case in test listings.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.look << " " << c.sig; }

class PtySignals : public ::testing::TestWithParam<SignalCase> {};

// The signal arrives while the driver either blocks on a key or polls for one. It must come back
// as one CtrlBreak carrying the signal number, and it must not end the program, which then draws
// "AFTER" and exits with 0.
TEST_P(PtySignals, AStopSignalIsTakenAsCtrlBreak) {
  const SignalCase t = GetParam();
  PtyOptions o = driver(25, 80, {"put", "0", "0", "07", "READY", t.look, "1", "put", "1", "0", "07", "AFTER"});
  PtyRun run(o);
  ASSERT_TRUE(run.wait_for_text(0, 0, "READY")) << run.dump();
  ASSERT_TRUE(run.signal(t.sig));
  const auto status = run.wait_exit();
  EXPECT_TRUE(status.exited(0)) << describe(status);
  EXPECT_EQ(PtyRun::read_file(o.stdout_file), "CtrlBreak " + std::to_string(t.sig) + "\n");
  EXPECT_EQ(run.text(1, 0, 5), "AFTER");
}

INSTANTIATE_TEST_SUITE_P(Signals, PtySignals,
                         ::testing::Values(SignalCase{SIGINT, "keys"}, SignalCase{SIGQUIT, "keys"},
                                           SignalCase{SIGTERM, "keys"}, SignalCase{SIGHUP, "keys"},
                                           SignalCase{SIGINT, "poll"}, SignalCase{SIGTERM, "poll"}),
                         [](const auto& p) {
                           // Names each case by its look and signal number, e.g. "keys_" followed
                           // by the number.
                           return std::string(p.param.look) + "_" + std::to_string(p.param.sig);
                         });

struct EndingCase {
  const char* name;
  const char* command;  // what follows the key that lets the driver go on
  int exit_code;        // -1: ended by the signal below
  int sig;
};
// Names the case in test listings.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class PtyModes : public ::testing::TestWithParam<EndingCase> {};

TEST_P(PtyModes, TerminalModesAndColourAreRestoredOnEveryWayOut) {
  const EndingCase t = GetParam();
  std::vector<std::string> commands{"clear", "hide", "put", "0", "0", "70", "READY", "keys", "1"};
  // The "normal" case has an empty command, so nothing follows the key and the driver ends by
  // itself.
  if (*t.command != '\0') commands.push_back(t.command);
  if (std::string_view(t.command) == "exit") commands.push_back(std::to_string(t.exit_code));
  PtyOptions o = driver(25, 80, commands);
  // The crash must reach the program's own handler, not a sanitizer's.
  o.env.emplace_back("ASAN_OPTIONS", "handle_segv=0:handle_abort=0");
  PtyRun run(o);
  ASSERT_TRUE(run.wait_for_text(0, 0, "READY")) << run.dump();
  EXPECT_FALSE(run.cursor_visible());
  const auto raw = run.current_modes();
  ASSERT_TRUE(raw);
  EXPECT_TRUE(is_raw(*raw));
  // The starting modes must not be raw, or finding the same modes again after the exit would prove
  // nothing.
  EXPECT_FALSE(is_raw(run.initial_modes()));
  // Output received up to this point is skipped, so the colour reset below is one sent on the way
  // out, not the one sent while drawing.
  const std::size_t before = run.bytes_received();
  run.send("x");
  const auto status = run.wait_exit();
  if (t.exit_code >= 0) {
    EXPECT_TRUE(status.exited(t.exit_code)) << describe(status);
  } else {
    EXPECT_TRUE(status.signalled && status.signal == t.sig) << describe(status);
  }
  const auto after = run.current_modes();
  ASSERT_TRUE(after);
  EXPECT_TRUE(testing::same_modes(*after, run.initial_modes()));
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_NE(run.output().find("\x1b[0m", before), std::string::npos);
  // Ending any of these ways leaves the cells drawn before it, so "READY" is still there.
  EXPECT_EQ(run.text(0, 0, 5), "READY");
}

INSTANTIATE_TEST_SUITE_P(Endings, PtyModes,
                         ::testing::Values(EndingCase{"normal", "", 0, 0}, EndingCase{"exit", "exit", 3, 0},
                                           EndingCase{"abort", "abort", -1, SIGABRT},
                                           EndingCase{"segv", "segv", -1, SIGSEGV}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PtyConsole, WithoutStandardInputTheConsoleCannotBeAllocated) {
  PtyOptions o = driver(25, 80, {"put", "0", "0", "07", "DRAWN"});
  // With standard input closed the driver must fail before drawing anything: exit code 1, the
  // message on standard error, and row 0 still blank.
  o.close_stdin = true;
  o.stderr_file = scratch_file("stderr");
  PtyRun run(o);
  const auto status = run.wait_exit();
  EXPECT_TRUE(status.exited(1)) << describe(status);
  EXPECT_EQ(PtyRun::read_file(o.stderr_file), "Can't allocate console\n");
  EXPECT_EQ(run.text(0, 0, 5), "     ");
}

TEST(PtyConsole, WithoutAControllingTerminalTheConsoleCannotBeAllocated) {
  const std::string err = scratch_file("stderr");
  // The child starts a new session, so it has no controlling terminal, reads from /dev/null and
  // sends standard error to the scratch file. Exit codes 126 and 127 mark a failed setup or exec,
  // so neither can pass for the driver's own 1.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 2) < 0) _exit(126);
    execl(VESTRA_SCREEN_DRIVER, VESTRA_SCREEN_DRIVER, "clear", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t reaped = 0;
  // Polls every 10 ms, 2000 times, for at most about 20 seconds; a child still running after that
  // is killed and reaped so it does not outlive the test.
  for (int i = 0; i < 2000 && reaped == 0; ++i) {
    reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == 0) usleep(10000);
  }
  if (reaped == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  // This failure names the output side, unlike the closed-input case above.
  EXPECT_EQ(PtyRun::read_file(err), "Can't allocate console (output)\n");
}

}  // namespace
}  // namespace vestra
