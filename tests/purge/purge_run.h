#pragma once
// Helpers of the end-to-end tests: each case makes its own directory with its own table files,
// runs the built program there on a real pseudo-terminal and reads back what a user would see:
// the screen cell by cell, the alerts, the exit code, the files and the error output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal/cell_grid.h"
#include "tests/support/fixture/table_builder.h"
#include "tests/support/pty/pty_run.h"
#include "tests/support/pty/screen_match.h"

namespace vestra::e2e {

using namespace std::chrono_literals;
using testing::PtyOptions;
using testing::PtyRun;

// Every wait is generous: the suite also runs under AddressSanitizer, several times slower.
inline constexpr std::chrono::milliseconds kWait = 120s;

// A fresh, empty directory for the running test case (and an optional tag within it).
inline std::string case_dir(const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string base = std::string(info->test_suite_name()) + "." + info->name();
  if (!tag.empty()) base += "." + tag;
  for (char& c : base)
    if (c == '/') c = '_';
  const auto path = std::filesystem::path(VESTRA_TEST_SCRATCH) / "purge" / base;
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path);
  return path.string();
}

// The program in dir, on a terminal of the given size, its error output kept in a file beside
// the table (so that the cancel notice and the start-up failure text can be read back).
inline PtyOptions program_in(const std::string& dir, int rows = 25, int cols = 80) {
  PtyOptions o;
  o.program = VESTRA_BINARY;
  o.cwd = dir;
  o.rows = rows;
  o.cols = cols;
  o.stderr_file = dir + "/../" + std::filesystem::path(dir).filename().string() + ".stderr";
  std::filesystem::remove(o.stderr_file);
  // The pack's temporary file goes into a directory of the case, so that its removal shows.
  const std::string tmp = dir + ".tmp";
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directories(tmp);
  o.env.emplace_back("TMPDIR", tmp);
  return o;
}

inline std::string slurp(const std::string& path) { return PtyRun::read_file(path); }

inline bool dir_is_empty(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

// What a shell could have left on the terminal: coloured text on every row and the cursor in the
// middle. The program's clear must blank all of it.
inline std::string shell_leftovers(int rows, int cols) {
  std::string s;
  for (int r = 0; r < rows; ++r)
    s += "\x1b[" + std::to_string(r + 1) + ";1H\x1b[33;44m" + std::string(static_cast<std::size_t>(cols), '%');
  return s + "\x1b[0m\x1b[5;7H";
}

// The count line for count c: "lendo..: " and c right-aligned in nine characters.
inline std::string count_line(std::uint64_t c) {
  std::string digits = std::to_string(c);
  if (digits.size() > 9) digits = std::string(9, '*');
  return "lendo..: " + std::string(9 - digits.size(), ' ') + digits;
}

// The screen of a run that ended normally: the last count line (when a record was reached) and
// "Final ...", blank in light grey on black everywhere else.
inline CellGrid final_screen(int rows, int cols, std::uint64_t reached) {
  CellGrid want(rows, cols, Cell{U' ', kStandardColour});
  if (reached > 0) testing::put_text(want, 12, 10, count_line(reached));
  testing::put_text(want, 18, 10, "Final ...");
  return want;
}

// Day of the local calendar as the header's bytes 1 to 3 hold it.
inline std::string header_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::string{static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
}

// The local date as "DD/MM/YYYY".
inline std::string log_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
  return buf;
}

// Compares a table file that a pack has rewritten with the expected one. The date bytes 1 to 3
// must be the day of the pack; the expected file carries a date of its own choosing there.
inline ::testing::AssertionResult packed_today(const std::string& got, std::string want,
                                                const std::string& date_before) {
  if (got.size() < 4) return ::testing::AssertionFailure() << "table file of " << got.size() << " bytes";
  const std::string date = got.substr(1, 3);
  if (date != date_before && date != header_date_now())
    return ::testing::AssertionFailure() << "header date bytes are not today's";
  want.replace(1, 3, date);
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "files differ from byte " << i << " (got " << got.size()
                                       << " bytes, want " << want.size() << ")";
}

// Compares two byte strings, telling where they part.
inline ::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "bytes differ from offset " << i << " (got " << got.size()
                                       << " bytes, want " << want.size() << ")";
}

// A failure alert as the screen shows it: its frame, its message rows (trimmed) and its buttons
// in order from left to right, each with whether it shows highlighted.
struct AlertView {
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<std::string> lines;
  std::vector<std::string> buttons;
  std::vector<bool> highlighted;
  // The message rows joined again (a long line is split behind a blank).
  std::string joined() const {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
  }
  std::string highlighted_button() const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
      if (highlighted[i]) return buttons[i];
    return "";
  }
};

inline std::string trim(std::string s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

inline std::optional<AlertView> find_alert(const testing::VtScreen& s) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) {
      if (s.cell(r, c).ch != U'\u250C') continue;
      AlertView a;
      a.top = r;
      a.left = c;
      a.right = c + 1;
      while (a.right < s.cols() && s.cell(r, a.right).ch != U'\u2510') ++a.right;
      a.bottom = r + 1;
      while (a.bottom < s.rows() && s.cell(a.bottom, c).ch != U'\u2514') ++a.bottom;
      if (a.right >= s.cols() || a.bottom >= s.rows()) return std::nullopt;
      const int width = a.right - a.left - 1;
      const int button_row = a.bottom - 1;
      for (int row = a.top + 1; row < button_row; ++row) {
        std::string t = trim(s.text(row, a.left + 1, width));
        if (!t.empty()) a.lines.push_back(t);
      }
      // Buttons: runs of letters on the last inner row, each read with its highlight.
      for (int col = a.left + 1; col < a.right; ++col) {
        const char32_t ch = s.cell(button_row, col).ch;
        if (ch == U' ') continue;
        const int start = col;
        while (col < a.right && s.cell(button_row, col).ch != U' ') ++col;
        a.buttons.push_back(s.text(button_row, start, col - start));
        a.highlighted.push_back(s.cell(button_row, start).inverse());
      }
      return a;
    }
  return std::nullopt;
}

// Waits until an alert shows whose first message row begins with `first` and whose highlighted
// button is `highlighted` (any, when empty). Enough to know where the keys will go; the alert
// may still be drawing.
inline std::optional<AlertView> wait_alert(PtyRun& run, const std::string& first, const std::string& highlighted = "") {
  std::optional<AlertView> seen;
  const auto fits = [&] {
    return seen && !seen->lines.empty() && seen->lines[0].rfind(first, 0) == 0 &&
           (highlighted.empty() || seen->highlighted_button() == highlighted);
  };
  run.wait_for(
      [&] {
        seen = find_alert(run.screen());
        return fits();
      },
      kWait);
  return fits() ? seen : std::nullopt;
}

// Waits until the alert stands whole, exactly with these message rows (joined again where a long
// line was split) and these buttons, Quit highlighted. The screen is read as it comes, so an
// alert is only compared once all of it has arrived.
inline ::testing::AssertionResult wait_whole_alert(PtyRun& run, const std::string& message,
                                                   const std::vector<std::string>& buttons) {
  std::optional<AlertView> seen;
  const auto whole = [&] {
    return seen && seen->joined() == message && seen->buttons == buttons && seen->highlighted_button() == "Quit";
  };
  run.wait_for(
      [&] {
        seen = find_alert(run.screen());
        return whole();
      },
      kWait);
  if (whole()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no alert \"" << message << "\" with its buttons; the screen:\n"
                                       << run.dump();
}

// The lines of a file whose every line must end in CR LF; false when one does not.
inline bool crlf_lines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    const auto nl = text.find('\n', at);
    if (nl == std::string::npos || nl == at || text[nl - 1] != '\r') return false;
    lines.push_back(text.substr(at, nl - 1 - at));
    at = nl + 1;
  }
  return true;
}

// Index of the first line equal to `line`, or -1.
inline int line_index(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line) return static_cast<int>(i);
  return -1;
}

// Types text on an expected grid as the console report and the cancel notice are typed: a line
// break goes to column 0 of the next row, a line wider than the screen goes on in the next row,
// and at the bottom row the screen scrolls up.
struct Typist {
  CellGrid grid;
  int row = 0;
  int col = 0;
  bool wrap_pending = false;

  Typist(CellGrid g, int r, int c) : grid(std::move(g)), row(r), col(c) {}
  void next_row() {
    if (row == grid.rows() - 1) {
      grid.scroll_up();
    } else {
      ++row;
    }
  }
  void type(const std::string& text) {
    for (char ch : text) {
      if (ch == '\n') {
        wrap_pending = false;
        col = 0;
        next_row();
        continue;
      }
      if (wrap_pending) {
        wrap_pending = false;
        col = 0;
        next_row();
      }
      grid.at(row, col) = Cell{static_cast<unsigned char>(ch), kStandardColour};
      if (col == grid.cols() - 1) {
        wrap_pending = true;
      } else {
        ++col;
      }
    }
  }
  std::pair<int, int> cursor() const { return {row, col}; }
};

// The console report of a Quit: every line after a line break; the screen as the failure log
// dumps it is `before_break`, and one more line break follows.
struct TypedReport {
  CellGrid before_break;
  CellGrid after;
  std::pair<int, int> cursor;
};

inline TypedReport type_report(CellGrid screen, std::pair<int, int> cursor, const std::vector<std::string>& lines) {
  Typist t(std::move(screen), cursor.first, cursor.second);
  for (const auto& l : lines) t.type("\n" + l);
  TypedReport r{t.grid, {}, {}};
  t.type("\n");
  r.after = t.grid;
  r.cursor = t.cursor();
  return r;
}

// The failure's details and place as "error.log" must hold them.
struct LogWant {
  std::string subsystem;
  int subcode = 0;
  bool can_default = false;
  std::string description;
  std::optional<std::string> operation;   // none: not checked
  std::string arguments;
  std::string file;
  int dos = 0;
  std::vector<std::string> trace;         // the call trace lines, innermost first
};

// One call-trace line: the routine left-aligned in 21 characters, " : ", the line number
// right-aligned in 7, " in Module: " and the module.
inline std::string trace_line(const std::string& routine, int line, const std::string& module) {
  std::string name = routine;
  name.resize(std::max<std::size_t>(21, name.size()), ' ');
  std::string number = std::to_string(line);
  number.insert(0, 7 - number.size(), ' ');
  return name + " : " + number + " in Module: " + module;
}

inline void expect_log(const std::string& path, const LogWant& w, const CellGrid& dump) {
  const std::string text = slurp(path);
  std::vector<std::string> lines;
  ASSERT_TRUE(crlf_lines(text, lines)) << "a line of error.log does not end in CR LF:\n" << text;

  const int first = line_index(lines, "Subsystem Call ....: " + w.subsystem);
  ASSERT_GE(first, 0) << text;
  ASSERT_LT(static_cast<std::size_t>(first + 7), lines.size()) << text;
  const auto at = [&](int i) { return lines[static_cast<std::size_t>(first + i)]; };
  EXPECT_EQ(at(1), "System Code .......: " + std::to_string(w.subcode));
  EXPECT_EQ(at(2), std::string("Default Status ....: ") + (w.can_default ? ".T." : ".F."));
  EXPECT_EQ(at(3), "Description .......: " + w.description);
  if (w.operation) {
    EXPECT_EQ(at(4), "Operation .........: " + *w.operation);
  } else {
    EXPECT_EQ(at(4).rfind("Operation .........: ", 0), 0u) << at(4);
  }
  EXPECT_EQ(at(5), "Arguments .........: " + w.arguments);
  EXPECT_EQ(at(6), "Involved File .....: " + w.file);
  EXPECT_EQ(at(7), "Dos Error Code ....: " + std::to_string(w.dos));

  // The call trace, the routine where the failure arose first, and nothing more of it.
  ASSERT_FALSE(w.trace.empty());
  const int t = line_index(lines, w.trace[0]);
  ASSERT_GE(t, 0) << "no trace line \"" << w.trace[0] << "\" in:\n" << text;
  for (std::size_t i = 1; i < w.trace.size(); ++i) {
    ASSERT_LT(t + i, lines.size());
    EXPECT_EQ(lines[t + i], w.trace[i]);
  }
  const std::size_t behind = t + w.trace.size();
  if (behind < lines.size()) {
    EXPECT_EQ(lines[behind].find(" in Module: "), std::string::npos) << "an extra trace line: " << lines[behind];
  }

  // The run settings as the procedure left them, and the date in that format.
  bool four_digit_format = false, device = false, decimals = false, date = false;
  for (const auto& l : lines) {
    const auto ends = [&](const std::string& tail) {
      return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
    };
    four_digit_format |= ends(": DD/MM/YYYY");
    device |= ends(": SCREEN");
    decimals |= ends(": 5");
    date |= l.find(log_date_now()) != std::string::npos;
  }
  EXPECT_TRUE(four_digit_format && device && decimals) << "settings as left by the run:\n" << text;
  EXPECT_TRUE(date) << "no date " << log_date_now() << " in:\n" << text;

  // The screen dump, framed, row by row.
  const std::string edge = "+" + std::string(static_cast<std::size_t>(dump.cols()), '-') + "+";
  const int top = line_index(lines, edge);
  ASSERT_GE(top, 0) << text;
  ASSERT_LT(static_cast<std::size_t>(top + dump.rows() + 1), lines.size()) << text;
  for (int r = 0; r < dump.rows(); ++r) {
    std::string row;
    for (int c = 0; c < dump.cols(); ++c) row += static_cast<char>(dump.at(r, c).ch);
    EXPECT_EQ(lines[static_cast<std::size_t>(top + 1 + r)], "|" + row + "|") << "dump row " << r;
  }
  EXPECT_EQ(lines[static_cast<std::size_t>(top + 1 + dump.rows())], edge);
}

inline CellGrid blank_screen(int rows = 25, int cols = 80) { return CellGrid(rows, cols, Cell{U' ', kStandardColour}); }

// Waits for the end, then checks what every way of ending must leave: the terminal's modes as
// the harness made them.
inline testing::ExitStatus finish(PtyRun& run) {
  const testing::ExitStatus status = run.wait_exit(kWait);
  const auto modes = run.current_modes();
  EXPECT_TRUE(modes && testing::same_modes(*modes, run.initial_modes())) << "terminal modes not restored";
  return status;
}

}  // namespace vestra::e2e
