/*
 * Checks run_alert, which draws a framed box over the middle of the screen, reads keys until one
 * settles it, and then puts back every cell, colour and the cursor. Keys are queued on a
 * ViewTerminal before the call. The Fixture hooks on_wait, so seen[i] is the screen as it stood
 * when the alert waited for its i-th key. The cases cover the box layout and colours, the keys
 * that choose, move, escape or cancel, splitting on narrow screens, screens too small for the box,
 * and the cursor's return.
 */
#include "platform/errors/alert.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "tests/errors/view_terminal.h"

namespace vestra {
namespace {

using testing::ViewSnapshot;
using testing::ViewTerminal;

constexpr int kGrey = 7;
constexpr int kBlack = 0;

const std::string kOpenMessage = "Error DBF/1001  Open error: k417.dbf Arguments: ()";
const std::vector<Answer> kAll{Answer::Quit, Answer::Retry, Answer::Default};

// A screen with something on every row, and the cursor where a count line leaves it.
void fill_background(Screen& screen) {
  screen.clear();
  for (int r = 0; r < screen.rows(); ++r) {
    // Each row holds its own letter, 'a' for row 0 up to 'z' and then round again, so a row's text
    // tells which background row shows beside the box.
    screen.put(r, 0, std::string(static_cast<std::size_t>(screen.cols()), static_cast<char>('a' + r % 26)),
               kStandardColour);
  }
  // Writes a word in a colour other than the standard one, so putting back the background must
  // restore colours as well as characters.
  screen.put(3, 2, "blue", 0x1E);
  // Row 12, column 28 is where a count line written at column 10 ends, since that line is 18
  // characters long.
  screen.set_cursor(12, 28);
}

// What the user sees is the same: every cell and colour, and the cursor when it shows.
::testing::AssertionResult same_view(const ViewSnapshot& a, const ViewSnapshot& b) {
  if (a.cells != b.cells) return ::testing::AssertionFailure() << "cells differ";
  if (a.cursor_visible != b.cursor_visible) return ::testing::AssertionFailure() << "cursor shown differs";
  // The cursor's place matters only while it shows, so two hidden cursors at different positions
  // count as the same.
  if (a.cursor_visible && (a.cursor_row != b.cursor_row || a.cursor_col != b.cursor_col)) {
    return ::testing::AssertionFailure() << "cursor at " << a.cursor_row << "," << a.cursor_col
                                         << " not " << b.cursor_row << "," << b.cursor_col;
  }
  return ::testing::AssertionSuccess();
}

std::u32string repeat(char32_t ch, int n) { return std::u32string(static_cast<std::size_t>(n), ch); }
std::u32string ascii(const std::string& s) { return {s.begin(), s.end()}; }

struct Fixture {
  explicit Fixture(int rows = 25, int cols = 80) : terminal(rows, cols), screen(terminal), keyboard(terminal) {
    terminal.on_wait = [this] { seen.push_back(terminal.view().snapshot()); };
  }
  ViewTerminal terminal;
  Screen screen;
  Keyboard keyboard;
  std::vector<ViewSnapshot> seen;   // the terminal each time a key was pressed
};

TEST(Alert, DrawnFramedInTheMiddleAndPutBack) {
  Fixture f;
  fill_background(f.screen);
  const ViewSnapshot before = f.terminal.view().snapshot();
  f.terminal.type_keys({"\t", "\t", "q"});

  const AlertResult result = run_alert(f.screen, f.keyboard, {kOpenMessage, "(DOS Error 2)"}, kAll);
  EXPECT_EQ(result.kind, AlertResult::Kind::Chosen);
  EXPECT_EQ(result.answer, Answer::Quit);
  ASSERT_EQ(f.seen.size(), 3u);

  // 54 columns wide (the message, a blank and the frame on either side), 6 rows high, centred.
  const ViewSnapshot& shown = f.seen[0];
  // A box 54 wide and 6 high on an 80 by 25 screen gives left = (80 - 54) / 2 = 13 and top = (25 -
  // 6) / 2 = 9, rounding down.
  const int top = 9;
  const int left = 13;
  auto framed_row = [&](int row, std::u32string inner) {
    const std::u32string side = repeat(static_cast<char32_t>('a' + row % 26), left);
    return side + U"\u2502" + inner + U"\u2502" + side;
  };
  // Row 9 of the background is 'a' + 9 = 'j', and the bottom frame on row 14 has 'o' beside it.
  const std::u32string side = repeat(U'j', left);
  EXPECT_EQ(shown.row_text(top), side + U"\u250C" + repeat(U'\u2500', 52) + U"\u2510" + side);
  EXPECT_EQ(shown.row_text(top + 1), framed_row(top + 1, U" " + ascii(kOpenMessage) + U" "));
  // The 13-character code leaves 39 blanks in the 52 columns inside the frame, and the odd one
  // goes to the right: 19 before, 20 after.
  EXPECT_EQ(shown.row_text(top + 2),
            framed_row(top + 2, repeat(U' ', 19) + U"(DOS Error 2)" + repeat(U' ', 20)));
  EXPECT_EQ(shown.row_text(top + 3), framed_row(top + 3, repeat(U' ', 52)));
  EXPECT_EQ(shown.row_text(top + 4),
            framed_row(top + 4, repeat(U' ', 13) + U" Quit    Retry    Default " + repeat(U' ', 13)));
  const std::u32string bottom_side = repeat(U'o', left);
  EXPECT_EQ(shown.row_text(top + 5),
            bottom_side + U"\u2514" + repeat(U'\u2500', 52) + U"\u2518" + bottom_side);
  EXPECT_EQ(shown.row_text(top - 1), before.row_text(top - 1));
  EXPECT_EQ(shown.row_text(top + 6), before.row_text(top + 6));
  EXPECT_FALSE(shown.cursor_visible);

  // The frame and text in the standard colour; the highlighted button in inverse, blanks included.
  EXPECT_EQ(shown.at(top, left).fg, kGrey);
  EXPECT_EQ(shown.at(top, left).bg, kBlack);
  EXPECT_EQ(shown.at(top + 1, left + 2).fg, kGrey);
  struct Button { int col; int width; };
  // Start columns inside the box: 13 blanks into the inner row for Quit, then 8 and 9 columns
  // further on for Retry and Default.
  const Button buttons[] = {{left + 1 + 13, 6}, {left + 1 + 21, 7}, {left + 1 + 30, 9}};
  // With keys tab, tab, q, the snapshots before each key show the highlight on Quit, then Retry,
  // then Default, because each tab moves it one button right; q then chooses Quit whatever is
  // highlighted.
  for (std::size_t step = 0; step < 3; ++step) {
    for (std::size_t b = 0; b < 3; ++b) {
      for (int c = buttons[b].col; c < buttons[b].col + buttons[b].width; ++c) {
        const testing::ViewCell& cell = f.seen[step].at(top + 4, c);
        EXPECT_EQ(cell.bg, b == step ? kGrey : kBlack) << "step " << step << " button " << b;
        EXPECT_EQ(cell.fg, b == step ? kBlack : kGrey) << "step " << step << " button " << b;
      }
    }
  }

  // Closed: every cell, colour and the cursor as before.
  EXPECT_TRUE(same_view(f.terminal.view().snapshot(), before));
  // The cursor is back where fill_background left it, and it shows again even though the alert hid
  // it.
  EXPECT_EQ(f.screen.cursor_row(), 12);
  EXPECT_EQ(f.screen.cursor_col(), 28);
  EXPECT_TRUE(f.screen.cursor_visible());
}

struct KeyCase {
  const char* name;
  std::vector<Answer> buttons;
  std::vector<std::string> keys;
  AlertResult::Kind kind;
  Answer answer;
};
// Names the case in test listings.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class AlertKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AlertKeys, CloseAsTheKeysSay) {
  const KeyCase& c = GetParam();
  Fixture f;
  fill_background(f.screen);
  const ViewSnapshot before = f.terminal.view().snapshot();
  for (const std::string& k : c.keys) f.terminal.type_keys({k});

  const AlertResult result = run_alert(f.screen, f.keyboard, {"Something failed"}, c.buttons);
  EXPECT_EQ(result.kind, c.kind);
  // The answer is compared only for a chosen result; the escaped and cancelled cases list Quit,
  // but that value is not checked.
  if (c.kind == AlertResult::Kind::Chosen) {
    EXPECT_EQ(result.answer, c.answer);
  }
  // Every queued key must be used: a case fails here if its last key is not the one that closes
  // the alert, or if the alert closes early.
  EXPECT_EQ(f.terminal.keys_left(), 0u) << "the alert closed before its last key";
  EXPECT_TRUE(same_view(f.terminal.view().snapshot(), before));
}

const std::vector<Answer> kQuitRetry{Answer::Quit, Answer::Retry};
const std::vector<Answer> kQuitDefault{Answer::Quit, Answer::Default};
const std::vector<Answer> kQuitOnly{Answer::Quit};
constexpr auto kChosen = AlertResult::Kind::Chosen;

// Enter and space take the highlighted button, which starts on the first one. A letter takes its
// button at once, but only if that button is offered. Tab and the right arrow, in CSI or SS3 form,
// move right; shift-tab and the left arrow move left. Movement wraps at both ends and covers only
// the offered buttons. Esc alone gives Escaped, Esc followed by c or C gives Cancelled, and other
// keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlertKeys,
    ::testing::Values(
        KeyCase{"enter_takes_quit", kAll, {"\r"}, kChosen, Answer::Quit},
        KeyCase{"space_takes_highlighted", kAll, {"\t", " "}, kChosen, Answer::Retry},
        KeyCase{"small_q", kAll, {"q"}, kChosen, Answer::Quit},
        KeyCase{"capital_q", kAll, {"Q"}, kChosen, Answer::Quit},
        KeyCase{"small_r", kAll, {"r"}, kChosen, Answer::Retry},
        KeyCase{"capital_r_whatever_is_highlighted", kAll, {"\t", "\t", "R"}, kChosen, Answer::Retry},
        KeyCase{"small_d", kAll, {"d"}, kChosen, Answer::Default},
        KeyCase{"capital_d", kAll, {"D"}, kChosen, Answer::Default},
        KeyCase{"right_arrow", kAll, {"\x1b[C", "\x1b[C", "\r"}, kChosen, Answer::Default},
        KeyCase{"right_arrow_ss3", kAll, {"\x1bOC", "\r"}, kChosen, Answer::Retry},
        KeyCase{"next_wraps_to_first", kAll, {"\t", "\t", "\t", "\r"}, kChosen, Answer::Quit},
        KeyCase{"left_wraps_to_last", kAll, {"\x1b[D", "\r"}, kChosen, Answer::Default},
        KeyCase{"shift_tab", kAll, {"\t", "\t", "\x1b[Z", "\r"}, kChosen, Answer::Retry},
        KeyCase{"letters_of_missing_buttons_ignored", kQuitRetry, {"d", "D", "r"}, kChosen,
                Answer::Retry},
        KeyCase{"only_offered_buttons_reachable", kQuitRetry, {"\x1b[D", "\r"}, kChosen,
                Answer::Retry},
        KeyCase{"quit_and_default", kQuitDefault, {"r", "\t", "\r"}, kChosen, Answer::Default},
        KeyCase{"quit_alone", kQuitOnly, {"r", "d", "\t", "\r"}, kChosen, Answer::Quit},
        KeyCase{"other_keys_ignored", kAll, {"x", "\x1b[A", "\x03", "\x1b[B", "\x1bx", "1", "r"},
                kChosen, Answer::Retry},
        KeyCase{"esc_closes_without_choice", kAll, {"\t", "\x1b"}, AlertResult::Kind::Escaped,
                Answer::Quit},
        KeyCase{"alt_c_cancels", kAll, {"\t", "\x1b" "c"}, AlertResult::Kind::Cancelled,
                Answer::Quit},
        KeyCase{"alt_capital_c_cancels", kAll, {"\x1b" "C"}, AlertResult::Kind::Cancelled,
                Answer::Quit}),
    [](const auto& test) { return std::string(test.param.name); });

// A cancel hands back the key that caused it, decoded as AltC from Esc followed by c.
TEST(Alert, CancelReportsTheKey) {
  Fixture f;
  fill_background(f.screen);
  f.terminal.type_keys({"\x1b" "c"});
  const AlertResult result = run_alert(f.screen, f.keyboard, {"x"}, kAll);
  EXPECT_EQ(result.kind, AlertResult::Kind::Cancelled);
  EXPECT_EQ(result.key.code, KeyCode::AltC);
}

TEST(Alert, LongMessageSplitOnANarrowScreen) {
  // On 12 rows by 20 columns the box takes all 20 columns, leaving 16 for text between the blanks
  // beside the frame.
  Fixture f(12, 20);
  fill_background(f.screen);
  const ViewSnapshot before = f.terminal.view().snapshot();
  f.terminal.type_keys({"q"});
  const std::string message = "Error BASE/1003  Variable does not exist: C108 Arguments: ()";
  run_alert(f.screen, f.keyboard, {message, "(DOS Error 2)"}, kAll);
  ASSERT_EQ(f.seen.size(), 1u);
  const ViewSnapshot& shown = f.seen[0];

  // The whole width: frame, blank, 16 characters, blank, frame. The message is split behind
  // blanks over four rows, the code takes one, then an empty row and the buttons, two on a row.
  EXPECT_EQ(shown.row_text(0), before.row_text(0));
  EXPECT_EQ(shown.row_text(1), U"\u250C" + repeat(U'\u2500', 18) + U"\u2510");
  // Each text row is centred in 16 columns with the odd blank on the right; for example, "Variable
  // does" is 13 long and gets 1 blank before and 2 after. Quit and Retry need 6 + 2 + 7 = 15, so
  // Default takes a row of its own. The 10-row box starts at row (12 - 10) / 2 = 1.
  const std::u32string rows[] = {
      U"\u2502 Error BASE/1003  \u2502", U"\u2502  Variable does   \u2502",
      U"\u2502 not exist: C108  \u2502", U"\u2502  Arguments: ()   \u2502",
      U"\u2502  (DOS Error 2)   \u2502", U"\u2502                  \u2502",
      U"\u2502  Quit    Retry   \u2502", U"\u2502     Default      \u2502",
  };
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shown.row_text(2 + i), rows[i]) << "row " << 2 + i;
  EXPECT_EQ(shown.row_text(10), U"\u2514" + repeat(U'\u2500', 18) + U"\u2518");
  EXPECT_EQ(shown.row_text(11), before.row_text(11));
  EXPECT_TRUE(same_view(f.terminal.view().snapshot(), before));
}

TEST(Alert, ScreensTooSmallStayInBounds) {
  // At each of these sizes the box cannot fit whole, yet something must still be drawn, the key
  // must still be read and the screen must come back exactly.
  for (const auto& [rows, cols] : {std::pair{1, 1}, {2, 3}, {3, 4}, {4, 12}, {5, 80}}) {
    Fixture f(rows, cols);
    fill_background(f.screen);
    const ViewSnapshot before = f.terminal.view().snapshot();
    f.terminal.type_keys({"d"});
    const AlertResult result =
        run_alert(f.screen, f.keyboard, {std::string(200, 'm'), "(DOS Error 5)"}, kAll);
    EXPECT_EQ(result.answer, Answer::Default);
    ASSERT_EQ(f.seen.size(), 1u);
    EXPECT_FALSE(same_view(f.seen[0], before)) << rows << "x" << cols;
    EXPECT_TRUE(same_view(f.terminal.view().snapshot(), before)) << rows << "x" << cols;
  }
  // With room for the buttons only, they still show.
  Fixture f(5, 80);
  fill_background(f.screen);
  f.terminal.type_keys({"q"});
  run_alert(f.screen, f.keyboard, {"one", "two", "three"}, kAll);
  // Five rows leave three between the frames, holding "two" on row 2 and the buttons on row 3,
  // with "three" and the empty row left out. The buttons set the width to 26 columns of text, so
  // the box runs from column 25 and its text from column 27.
  EXPECT_EQ(f.seen[0].row_text(2).substr(27, 26), U"           two            ");
  EXPECT_EQ(f.seen[0].row_text(3).substr(27, 26), U" Quit    Retry    Default ");
}

TEST(Alert, CursorStateComesBack) {
  Fixture f;
  fill_background(f.screen);
  // The alert hides the cursor while it shows, and a cursor hidden beforehand stays hidden
  // afterwards.
  f.screen.set_cursor_visible(false);
  f.screen.set_cursor(3, 7);
  f.terminal.type_keys({"q"});
  run_alert(f.screen, f.keyboard, {"x"}, kAll);
  EXPECT_FALSE(f.screen.cursor_visible());
  EXPECT_EQ(f.screen.cursor_row(), 3);
  EXPECT_EQ(f.screen.cursor_col(), 7);

  // A cursor beyond the last column, as a count line cut at the edge leaves it.
  Fixture g(25, 20);
  fill_background(g.screen);
  // Column 28 lies beyond the 20 columns. The Screen keeps that position and its shown flag, while
  // the terminal shows no cursor there.
  g.screen.set_cursor(12, 28);
  g.terminal.type_keys({"q"});
  run_alert(g.screen, g.keyboard, {"x"}, kAll);
  EXPECT_TRUE(g.screen.cursor_visible());
  EXPECT_EQ(g.screen.cursor_col(), 28);
  EXPECT_FALSE(g.terminal.view().cursor_visible());
}

}  // namespace
}  // namespace vestra
