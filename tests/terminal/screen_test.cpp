// The screen over an in-memory terminal. What it sends is replayed into a terminal emulator and
// read back cell by cell, so these tests check what a terminal would show, not the bytes alone.
#include "platform/terminal/screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "platform/terminal/memory_terminal.h"
#include "tests/support/pty/screen_match.h"
#include "tests/support/pty/vt_screen.h"

namespace vestra {
namespace {

using testing::shows_grid;
using testing::VtScreen;

// A screen over a memory terminal whose output is replayed into an emulator of the same size.
struct Rig {
  Rig(int rows, int cols) : term(rows, cols), screen(term), vt(rows, cols) {}
  // Feeds the emulator what was written since the last sync.
  void sync() {
    vt.feed(std::string_view(term.output()).substr(fed));
    fed = term.output().size();
  }
  // Shows what was written so far, then forgets it, so the next bytes can be looked at alone.
  void forget() {
    sync();
    term.forget_output();
    fed = 0;
  }
  MemoryTerminal term;
  Screen screen;
  VtScreen vt;
  std::size_t fed = 0;
};

std::string row_of(const CellGrid& g, int row) {
  std::string s;
  for (int c = 0; c < g.cols(); ++c) s.push_back(static_cast<char>(g.at(row, c).ch));
  return s;
}

TEST(Screen, FirstClearErasesInTheStandardColourAndLeavesTheCursor) {
  Rig rig(25, 80);
  rig.vt.feed("\x1b[5;9Hshell text\x1b[31;42m coloured");
  rig.screen.clear();
  EXPECT_EQ(rig.term.output(), "\x1b[0;37;40m\x1b[2J");
  EXPECT_EQ(rig.term.write_count(), 1u);
  rig.sync();
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  EXPECT_EQ(rig.vt.cell(4, 8).ch, U' ');
  EXPECT_TRUE(rig.vt.cell(0, 0).light_grey_on_black());
  // The cursor stays where the shell left it until the procedure places it.
  EXPECT_EQ(rig.vt.cursor_row(), 4);
  EXPECT_EQ(rig.vt.cursor_col(), 27);

  // Its position is unknown, so the first move is absolute.
  rig.screen.set_cursor(12, 10);
  EXPECT_EQ(rig.term.last_write(), "\x1b[13;11H");
}

TEST(Screen, BeforeTheFirstClearOnlyWrittenCellsAreSent) {
  Rig rig(10, 30);
  rig.vt.feed("\x1b[1;1Hkept$ prompt");
  rig.screen.set_cursor(5, 2);
  rig.screen.write("new");
  rig.sync();
  EXPECT_EQ(rig.vt.text(0, 0, 12), "kept$ prompt");
  EXPECT_EQ(rig.vt.text(5, 2, 3), "new");
  EXPECT_TRUE(rig.vt.cell(5, 2).light_grey_on_black());
}

TEST(Screen, EachOperationIsOneWriteAndACountLineCostsOnlyItsChangedDigits) {
  Rig rig(25, 80);
  rig.screen.clear();
  char line[32];
  std::size_t worst_write = 0;
  std::size_t worst_cursor = 0;
  for (int k = 1; k <= 1200; ++k) {
    std::snprintf(line, sizeof line, "lendo..: %9d", k);
    const std::size_t before = rig.term.write_count();
    rig.screen.set_cursor(12, 10);
    ASSERT_EQ(rig.term.write_count(), before + 1) << "count " << k;
    if (k > 1) worst_cursor = std::max(worst_cursor, rig.term.last_write().size());
    rig.screen.write(line);
    ASSERT_EQ(rig.term.write_count(), before + 2) << "count " << k;
    if (k > 1) {
      // Changed digits, one move to the first of them; the cursor then already stands behind them.
      std::size_t digits = 0;
      for (int d = k - 1, e = k; d != e; d /= 10, e /= 10) ++digits;
      EXPECT_LE(rig.term.last_write().size(), digits + 5) << "count " << k << ": " << rig.term.last_write();
      worst_write = std::max(worst_write, rig.term.last_write().size());
    }
  }
  EXPECT_LE(worst_cursor, 5u);
  rig.sync();
  EXPECT_EQ(rig.vt.text(12, 10, 18), "lendo..:      1200");
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  EXPECT_EQ(rig.vt.cursor_row(), 12);
  EXPECT_EQ(rig.vt.cursor_col(), 28);

  // An operation that changes nothing sends nothing.
  const std::size_t writes = rig.term.write_count();
  rig.screen.set_cursor(12, 28);
  rig.screen.put(12, 10, "lendo..:", kStandardColour);
  EXPECT_EQ(rig.term.write_count(), writes);
}

struct ClipCase {
  int rows, cols, row, col;
  const char* text;
  int shown_row;              // where the text shows, -1: nowhere
  const char* shown;          // that row's text
  bool cursor_hidden;         // after the write the cursor lies off the screen
};
// Names the case in test listings.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.rows << "x" << c.cols << " at " << c.row << "," << c.col; }

class ScreenClipping : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ScreenClipping, TextIsCutAtTheEdgeAndTheCursorStandsBehindItsFullLength) {
  const ClipCase& t = GetParam();
  Rig rig(t.rows, t.cols);
  rig.screen.clear();
  rig.screen.set_cursor(t.row, t.col);
  rig.screen.write(t.text);
  rig.sync();
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  for (int r = 0; r < t.rows; ++r)
    EXPECT_EQ(row_of(rig.screen.cells(), r), r == t.shown_row ? std::string(t.shown) : std::string(static_cast<std::size_t>(t.cols), ' '))
        << "row " << r;
  EXPECT_EQ(rig.screen.cursor_row(), t.row);
  EXPECT_EQ(rig.screen.cursor_col(), t.col + static_cast<int>(std::string_view(t.text).size()));
  EXPECT_EQ(rig.vt.cursor_visible(), !t.cursor_hidden);
  if (!t.cursor_hidden) {
    EXPECT_EQ(rig.vt.cursor_row(), rig.screen.cursor_row());
    EXPECT_EQ(rig.vt.cursor_col(), rig.screen.cursor_col());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenClipping,
    ::testing::Values(
        ClipCase{25, 80, 12, 10, "lendo..:         1", 12,
                 "          lendo..:         1                                                    ", false},
        ClipCase{13, 20, 12, 10, "lendo..:         1", 12, "          lendo..:  ", true},
        ClipCase{13, 28, 12, 10, "lendo..:         1", 12, "          lendo..:         1", true},
        ClipCase{13, 29, 12, 10, "lendo..:         1", 12, "          lendo..:         1 ", false},
        ClipCase{13, 10, 12, 10, "lendo..:         1", -1, "", true},
        ClipCase{12, 20, 12, 10, "lendo..:         1", -1, "", true},
        ClipCase{19, 19, 18, 10, "Final ...", 18, "          Final ...", true},
        ClipCase{19, 15, 18, 10, "Final ...", 18, "          Final", true},
        ClipCase{3, 8, 1, -3, "abcdefg", 1, "defg    ", false},
        ClipCase{3, 8, -1, 0, "abc", -1, "", true},
        ClipCase{3, 8, 0, 0, "a\tb\x01\xe9z", 0, "a?b??z  ", false}));

TEST(Screen, CursorIsHiddenWhileOffTheScreenAndShownWhenItComesBack) {
  Rig rig(13, 20);
  rig.screen.clear();
  rig.screen.set_cursor(12, 28);
  EXPECT_EQ(rig.term.last_write(), "\x1b[?25l");
  rig.sync();
  EXPECT_FALSE(rig.vt.cursor_visible());
  rig.screen.set_cursor(30, 0);  // still off: nothing to send
  EXPECT_EQ(rig.term.last_write(), "\x1b[?25l");
  rig.screen.set_cursor(3, 4);
  rig.sync();
  EXPECT_TRUE(rig.vt.cursor_visible());
  EXPECT_EQ(rig.vt.cursor_row(), 3);
  EXPECT_EQ(rig.vt.cursor_col(), 4);
  // Hidden on request, it stays hidden on the screen too.
  rig.screen.set_cursor_visible(false);
  rig.screen.set_cursor(5, 5);
  rig.sync();
  EXPECT_FALSE(rig.vt.cursor_visible());
  rig.screen.set_cursor_visible(true);
  rig.sync();
  EXPECT_TRUE(rig.vt.cursor_visible());
  EXPECT_EQ(rig.vt.cursor_row(), 5);
}

TEST(Screen, ColoursAndCharactersBeyondAsciiReachTheTerminal) {
  struct {
    std::uint8_t attr;
    const char* sgr;
  } const cases[] = {
      {0x70, "\x1b[0;30;47m"}, {0x1F, "\x1b[0;97;44m"},
      {0x4E, "\x1b[0;93;41m"}, {0x9A, "\x1b[0;92;104m"}, {0x00, "\x1b[0;30;40m"},
  };
  for (const auto& t : cases) {
    Rig rig(4, 10);
    rig.screen.clear();
    rig.forget();
    rig.screen.put(1, 2, "X", t.attr);
    EXPECT_NE(rig.term.output().find(t.sgr), std::string::npos) << int(t.attr) << ": " << rig.term.output();
    rig.sync();
    EXPECT_EQ(rig.vt.cell(1, 2).console_attr(), t.attr);
  }
  Rig rig(6, 12);
  rig.screen.clear();
  rig.screen.put(1, 1, U"\u250C\u2500\u2510", kStandardColour);
  rig.screen.put(2, 1, U"\u2502Q\u2502", kStandardColour);
  rig.screen.put(3, 1, std::u32string_view(U"\u2514\x07\u2518"), kInverseColour);
  EXPECT_NE(rig.term.output().find("\u250C\u2500\u2510"), std::string::npos);
  rig.sync();
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  EXPECT_EQ(rig.vt.text(1, 1, 3), "\u250C\u2500\u2510");
  EXPECT_EQ(rig.vt.cell(3, 2).ch, U'?');
  EXPECT_TRUE(rig.vt.cell(3, 1).inverse());
}

TEST(Screen, LastCellOfTheScreenIsWrittenWithoutScrolling) {
  Rig rig(5, 10);
  rig.screen.clear();
  rig.screen.put(0, 0, "top", kStandardColour);
  rig.screen.put(4, 9, "Z", kInverseColour);
  rig.screen.set_cursor(4, 0);
  rig.screen.write("0123456789");  // the whole bottom row, cursor then off the screen
  rig.screen.put(4, 9, "Y", kStandardColour);
  rig.screen.put(3, 9, "E", kStandardColour);
  rig.screen.set_cursor(2, 2);
  rig.sync();
  EXPECT_EQ(rig.vt.scrolled_lines(), 0u);
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  EXPECT_EQ(rig.vt.text(4, 0, 10), "012345678Y");
  EXPECT_EQ(rig.vt.text(0, 0, 3), "top");
  EXPECT_EQ(rig.vt.cursor_row(), 2);
  EXPECT_EQ(rig.vt.cursor_col(), 2);
}

TEST(Screen, TypeWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  Rig rig(4, 6);
  rig.screen.clear();
  rig.screen.put(0, 0, "keep", kInverseColour);
  rig.screen.set_cursor(1, 4);
  const std::size_t writes = rig.term.write_count();
  rig.screen.type("ab\nEXACT!\nwrapped text\n");
  EXPECT_EQ(rig.term.write_count(), writes + 1);
  rig.sync();
  // "ab" from (1,4); "EXACT!" fills row 2 exactly, so its '\n' takes one row, not two;
  // "wrapped text" wraps after six cells; each step past the bottom row scrolls.
  EXPECT_EQ(row_of(rig.screen.cells(), 0), "EXACT!");
  EXPECT_EQ(row_of(rig.screen.cells(), 1), "wrappe");
  EXPECT_EQ(row_of(rig.screen.cells(), 2), "d text");
  EXPECT_EQ(row_of(rig.screen.cells(), 3), "      ");
  EXPECT_EQ(rig.vt.scrolled_lines(), 2u);
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
  EXPECT_EQ(rig.screen.cursor_row(), 3);
  EXPECT_EQ(rig.screen.cursor_col(), 0);
  EXPECT_EQ(rig.vt.cursor_row(), 3);
  EXPECT_EQ(rig.vt.cursor_col(), 0);

  // A cursor below the last row counts as standing on it.
  rig.screen.set_cursor(9, 2);
  rig.screen.type("\nQ");
  rig.sync();
  EXPECT_EQ(row_of(rig.screen.cells(), 3), "Q     ");
  EXPECT_EQ(row_of(rig.screen.cells(), 2), "      ");
  EXPECT_TRUE(shows_grid(rig.vt, rig.screen.cells()));
}

TEST(Screen, RestoringSavedCellsSendsOnlyWhatTheOverlayChanged) {
  Rig rig(25, 80);
  rig.screen.clear();
  rig.screen.set_cursor(12, 10);
  rig.screen.write("lendo..:         1");
  const CellGrid saved = rig.screen.cells();
  for (int r = 9; r < 16; ++r) rig.screen.put(r, 20, std::string(40, '#'), kInverseColour);
  rig.forget();
  rig.screen.restore_cells(saved);
  EXPECT_EQ(rig.term.write_count(), 1u);
  EXPECT_LT(rig.term.output().size(), 7u * 40u + 7u * 12u + 16u);
  rig.sync();
  EXPECT_TRUE(shows_grid(rig.vt, saved));
}

struct HandBackCase {
  int rows, cols, row, col;  // the screen's size and where the cursor stands at the end
  int shell_row;             // where what the shell writes next then shows, at column shell_col
  int shell_col;
  int scrolled;              // lines it scrolled the screen by
};

TEST(Screen, HandBackShowsTheCursorAndTheShellWritesNothingOverTheRunsText) {
  const HandBackCase cases[] = {
      {25, 80, 18, 19, 18, 19, 0},  // behind "Final ..."
      {13, 20, 12, 28, 12, 0, 1},   // count line cut at the right edge, on the last row
      {14, 20, 12, 28, 13, 0, 0},   // count line cut: the shell goes on below it
      {13, 40, 18, 19, 12, 0, 1},   // below the last row, which holds the count line
  };
  for (const auto& t : cases) {
    Rig rig(t.rows, t.cols);
    rig.screen.clear();
    rig.screen.set_cursor(12, 10);
    rig.screen.write("lendo..:         1");
    rig.screen.set_cursor(t.row, t.col);
    rig.screen.set_cursor_visible(false);
    rig.screen.hand_back();
    rig.sync();
    EXPECT_EQ(rig.term.restore_count(), 1);
    EXPECT_TRUE(rig.vt.cursor_visible());
    rig.vt.feed("$ ");
    EXPECT_EQ(rig.vt.scrolled_lines(), static_cast<std::size_t>(t.scrolled));
    EXPECT_EQ(rig.vt.text(t.shell_row, t.shell_col, 2), "$ ") << t.rows << "x" << t.cols;
    const int count_row = 12 - t.scrolled;
    EXPECT_EQ(rig.vt.text(count_row, 10, std::min(18, t.cols - 10)),
              std::string("lendo..:         1").substr(0, static_cast<std::size_t>(std::min(18, t.cols - 10))))
        << t.rows << "x" << t.cols << "\n" << rig.vt.dump();
  }
}

// Random operations of every kind on screens of several sizes: after each one, what the terminal
// shows must be the screen's grid, cursor included, and each operation at most one write.
TEST(Screen, AnySequenceOfOperationsLeavesTheTerminalShowingTheGrid) {
  std::mt19937 rng(4711);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::pair<int, int> sizes[] = {{25, 80}, {12, 20}, {1, 1}, {3, 7}, {2, 40}};
  for (auto [rows, cols] : sizes) {
    Rig rig(rows, cols);
    rig.screen.clear();
    CellGrid saved = rig.screen.cells();
    for (int step = 0; step < 1500; ++step) {
      auto text = [&] {
        std::string s;
        for (int n = pick(0, cols + 3); n > 0; --n) {
          const int k = pick(0, 20);
          s.push_back(k == 0 ? '\n' : k == 1 ? static_cast<char>(pick(0, 255)) : static_cast<char>(pick('0', 'z')));
        }
        return s;
      };
      const std::size_t writes = rig.term.write_count();
      const int op = pick(0, 9);
      switch (op) {
        case 0: rig.screen.clear(); break;
        case 1: rig.screen.set_cursor(pick(-1, rows + 1), pick(-1, cols + 2)); break;
        case 2: rig.screen.write(text()); break;
        case 3:
          rig.screen.put(pick(-1, rows), pick(-3, cols), text(), static_cast<std::uint8_t>(pick(0, 255)));
          break;
        case 4: rig.screen.put(pick(0, rows - 1), pick(0, cols - 1), U"\u250C\u2500x", kInverseColour); break;
        case 5: rig.screen.type(text()); break;
        case 6: rig.screen.set_cursor_visible(pick(0, 3) != 0); break;
        case 7: saved = rig.screen.cells(); break;
        case 8: rig.screen.restore_cells(saved); break;
        case 9: rig.screen.set_cursor(pick(0, rows - 1), pick(0, cols - 1)); break;
      }
      ASSERT_LE(rig.term.write_count(), writes + 1) << "op " << op;
      rig.sync();
      ASSERT_TRUE(shows_grid(rig.vt, rig.screen.cells())) << rows << "x" << cols << " step " << step << " op " << op;
      const bool on = rig.screen.cursor_row() >= 0 && rig.screen.cursor_row() < rows && rig.screen.cursor_col() >= 0 &&
                      rig.screen.cursor_col() < cols;
      const bool visible = on && rig.screen.cursor_visible();
      ASSERT_EQ(rig.vt.cursor_visible(), visible) << rows << "x" << cols << " step " << step << " op " << op;
      if (visible) {
        ASSERT_EQ(rig.vt.cursor_row(), rig.screen.cursor_row()) << " step " << step << " op " << op;
        ASSERT_EQ(rig.vt.cursor_col(), rig.screen.cursor_col()) << " step " << step << " op " << op;
      }
    }
  }
}

}  // namespace
}  // namespace vestra
