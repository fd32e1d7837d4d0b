#include "platform/errors/report.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "platform/errors/place.h"
#include "tests/errors/view_terminal.h"

namespace vestra {
namespace {

using testing::ViewTerminal;

// A failed table open with an OS code, Retry and Default allowed, raised inside a named routine;
// the routine makes the report begin there rather than at the procedure.
Failure open_failure() {
  Failure f;
  f.subsystem = "DBF";
  f.subcode = 1001;
  f.description = "Open error";
  f.file = "k417.dbf";
  f.os_code = 2;
  f.can_retry = f.can_default = true;
  f.routine = "OPEN_TABLE";
  return f;
}

// A missing-variable failure with no file and no routine, so its report places the error in the
// innermost procedure.
Failure missing_field() {
  Failure f;
  f.subsystem = "BASE";
  f.subcode = 1003;
  f.description = "Variable does not exist";
  f.operation = "C108";
  f.can_retry = true;
  return f;
}

// Pushes the frames in vector order and sets each one's line right after its push; the cases
// expect the last frame to be reported first.
CallStack stack_of(std::vector<Frame> outermost_first) {
  CallStack s;
  for (const Frame& fr : outermost_first) {
    s.push(fr.routine, fr.module);
    s.set_line(fr.line);
  }
  return s;
}

struct LinesCase {
  const char* name;
  Failure failure;
  std::vector<Frame> stack;   // outermost first
  std::vector<std::string> lines;
};
// Names the case in test listings.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class ReportLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(ReportLines, NameThePlace) {
  const LinesCase& c = GetParam();
  EXPECT_EQ(report_lines(c.failure, failure_place(c.failure, stack_of(c.stack))), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLines,
    ::testing::Values(
        LinesCase{"inside_a_platform_operation",
                  open_failure(),
                  {{"MAIN", 41, "VESTRA_K47"}},
                  {"Error DBF/1001  Open error: k417.dbf Arguments: () (DOS Error 2)", "",
                   "Error at ...: OPEN_TABLE(0) in Module: ",
                   "Called from : MAIN(41) in Module: VESTRA_K47"}},
        LinesCase{"in_the_procedure_itself",
                  missing_field(),
                  {{"MAIN", 52, "VESTRA_K47"}},
                  {"Error BASE/1003  Variable does not exist: C108 Arguments: ()", "",
                   "Error at ...: MAIN(52) in Module: VESTRA_K47"}},
        LinesCase{"nested_procedures_innermost_first",
                  missing_field(),
                  {{"MAIN", 41, "VESTRA_K47"}, {"INNER", 7, "OTHER"}},
                  {"Error BASE/1003  Variable does not exist: C108 Arguments: ()", "",
                   "Error at ...: INNER(7) in Module: OTHER",
                   "Called from : MAIN(41) in Module: VESTRA_K47"}}),
    [](const auto& test) { return std::string(test.param.name); });

// Pads a row to the terminal width to match ascii_row, which keeps trailing blanks; callers keep
// width at least s.size().
std::string padded(const std::string& s, int width) {
  return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

TEST(Report, BeginsBelowTheCountLine) {
  ViewTerminal terminal(25, 80);
  Screen screen(terminal);
  screen.clear();
  // The count line starts at row 12, column 10; after writing its 18 characters the cursor stands
  // at column 28.
  screen.set_cursor(12, 10);
  screen.write("lendo..:         1");

  const Failure f = missing_field();
  write_report(screen, report_lines(f, failure_place(f, stack_of({{"MAIN", 52, "VESTRA_K47"}}))));

  const auto& view = terminal.view();
  // The ten leading blanks are the columns before the count line; the report itself starts on the
  // next row at column 0.
  EXPECT_EQ(view.ascii_row(12), padded("          lendo..:         1", 80));
  EXPECT_EQ(view.ascii_row(13),
            padded("Error BASE/1003  Variable does not exist: C108 Arguments: ()", 80));
  EXPECT_EQ(view.ascii_row(14), padded("", 80));
  // The empty report line becomes the blank row 14 between the message and the place.
  EXPECT_EQ(view.ascii_row(15), padded("Error at ...: MAIN(52) in Module: VESTRA_K47", 80));
  EXPECT_EQ(view.ascii_row(16), padded("", 80));
  // The cursor stays at the end of the last line, after its 44 characters, so no line break
  // follows the report.
  EXPECT_EQ(view.cursor_row(), 15);
  EXPECT_EQ(view.cursor_col(), 44);
  // The message is drawn in palette colour 7 on 0, not in the terminal's default colours, which
  // would read as -1.
  EXPECT_EQ(view.cell(13, 0).fg, 7);
  EXPECT_EQ(view.cell(13, 0).bg, 0);
}

TEST(Report, WrapsAndScrollsAtTheBottom) {
  ViewTerminal terminal(6, 20);
  Screen screen(terminal);
  screen.clear();
  // "top" on row 0 is among the rows the scroll pushes off.
  screen.put(0, 0, "top", kStandardColour);
  // With the cursor on row 4 the report starts on row 5, the screen's last row, so every further
  // row scrolls.
  screen.set_cursor(4, 5);

  const Failure f = missing_field();
  write_report(screen, report_lines(f, failure_place(f, stack_of({{"MAIN", 52, "VESTRA_K47"}}))));

  // Seven rows of report from row 5 on push the six rows before them up and out.
  const std::string message = "Error BASE/1003  Variable does not exist: C108 Arguments: ()";
  const std::string place = "Error at ...: MAIN(52) in Module: VESTRA_K47";
  // The 60-character message fills three rows of 20 and the 44-character place line fills three
  // (20, 20, 4); after the scroll only the message's last two rows remain.
  const std::vector<std::string> rows = {message.substr(20, 20), message.substr(40, 20), "",
                                         place.substr(0, 20),    place.substr(20, 20),
                                         place.substr(40)};
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(terminal.view().ascii_row(r), padded(rows[static_cast<std::size_t>(r)], 20)) << r;
  }
  EXPECT_EQ(terminal.view().cursor_row(), 5);
  // Column 4 is the place line's 44 characters less the 40 on the two rows above it.
  EXPECT_EQ(terminal.view().cursor_col(), 4);
}

}  // namespace
}  // namespace vestra
