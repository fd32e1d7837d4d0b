#pragma once
// Helpers of the end-to-end tests: each case makes its own directory with its own table files,
// runs the built program there on a real pseudo-terminal and reads back what a user would see:
// the screen cell by cell, the alerts, the exit code, the files and the error output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Waits until an alert shows whose first message row is `first` (and, when given, whose
// highlighted button is `highlighted`).
inline std::optional<AlertView> wait_alert(PtyRun& run, const std::string& first, const std::string& highlighted = "") {
  std::optional<AlertView> seen;
  run.wait_for(
      [&] {
        seen = find_alert(run.screen());
        return seen && !seen->lines.empty() && seen->lines[0].rfind(first, 0) == 0 &&
               (highlighted.empty() || seen->highlighted_button() == highlighted);
      },
      kWait);
  if (seen && !seen->lines.empty() && seen->lines[0].rfind(first, 0) == 0 &&
      (highlighted.empty() || seen->highlighted_button() == highlighted))
    return seen;
  return std::nullopt;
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

// Waits for the end, then checks what every way of ending must leave: the terminal's modes as
// the harness made them.
inline testing::ExitStatus finish(PtyRun& run) {
  const testing::ExitStatus status = run.wait_exit(kWait);
  const auto modes = run.current_modes();
  EXPECT_TRUE(modes && testing::same_modes(*modes, run.initial_modes())) << "terminal modes not restored";
  return status;
}

}  // namespace vestra::e2e
