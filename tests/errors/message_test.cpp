/*
 * Checks how a failure record becomes text: the one-line message, the separate OS error line, the
 * argument list and the replacement of unprintable bytes. Each parameterized case builds a Failure
 * through the helper, then compares failure_message and os_error_text against fixed strings, and
 * two plain tests cover position widths and byte replacement. The cases show that the message
 * takes the file name when one is set and the operation otherwise, and drops the colon when both
 * are empty.
 */
#include "platform/errors/message.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace vestra {
namespace {

// Builds a Failure from its parts so each case fits in a few lines; os_code defaults to 0, and
// every case left at 0 expects an empty OS line.
Failure failure(std::string subsystem, int subcode, std::string description, std::string file,
                std::string operation, int os_code = 0, std::vector<Value> arguments = {}) {
  Failure f;
  f.subsystem = std::move(subsystem);
  f.subcode = subcode;
  f.description = std::move(description);
  f.file = std::move(file);
  f.operation = std::move(operation);
  f.os_code = os_code;
  f.arguments = std::move(arguments);
  return f;
}

// One row of the table: the failure, the message expected, and the OS line expected, which is
// empty when no OS code is set.
struct MessageCase {
  const char* name;
  Failure failure;
  const char* message;
  const char* os_line;
};
// Names the case in test listings.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class Message : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Message, IsBuiltFromItsParts) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(failure_message(c.failure), c.message);
  EXPECT_EQ(os_error_text(c.failure), c.os_line);
}

// The final lambda names each instantiated case after its name field, so a failing case is listed
// by name rather than by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, Message,
    ::testing::Values(
        MessageCase{"open_error", failure("DBF", 1001, "Open error", "k417.dbf", "", 2),
                    "Error DBF/1001  Open error: k417.dbf Arguments: ()", "(DOS Error 2)"},
        MessageCase{"file_before_operation",
                    failure("DBF", 1002, "Open error", "k417.dbt", "USE", 13),
                    "Error DBF/1002  Open error: k417.dbt Arguments: ()", "(DOS Error 13)"},
        MessageCase{"alias", failure("BASE", 1002, "Alias does not exist", "", "es"),
                    "Error BASE/1002  Alias does not exist: es Arguments: ()", ""},
        MessageCase{"variable", failure("BASE", 1003, "Variable does not exist", "", "C108"),
                    "Error BASE/1003  Variable does not exist: C108 Arguments: ()", ""},
        MessageCase{"neither_file_nor_operation", failure("DBF", 1012, "Corruption detected", "", ""),
                    "Error DBF/1012  Corruption detected Arguments: ()", ""},
        MessageCase{"number_argument",
                    failure("BASE", 1071, "Argument error", "", "=", 0,
                            {Value::number(12), Value::character("002")}),
                    "Error BASE/1071  Argument error: = Arguments: ( [ 1] = Type: N Val: 12 [ 2] = "
                    "Type: C Val: 002)",
                    ""},
        MessageCase{"number_with_decimals",
                    failure("BASE", 1071, "Argument error", "", "=", 0,
                            {Value::number(-3.5, 2), Value::character("002")}),
                    "Error BASE/1071  Argument error: = Arguments: ( [ 1] = Type: N Val: -3.50 [ 2] "
                    "= Type: C Val: 002)",
                    ""},
        MessageCase{"date_argument",
                    failure("BASE", 1071, "Argument error", "", "=", 0,
                            {Value::date(Date{2024, 3, 7}), Value::character("002")}),
                    "Error BASE/1071  Argument error: = Arguments: ( [ 1] = Type: D Val: 20240307 "
                    "[ 2] = Type: C Val: 002)",
                    ""},
        MessageCase{"logical_and_memo",
                    failure("BASE", 1071, "Argument error", "", "=", 0,
                            {Value::logical(false), Value::memo("x")}),
                    "Error BASE/1071  Argument error: = Arguments: ( [ 1] = Type: L Val: .F. [ 2] = "
                    "Type: M Val: x)",
                    ""}),
    [](const auto& test) { return std::string(test.param.name); });

// Positions are right-aligned in a field at least two wide that grows as needed: 1 gives "[ 1]",
// 10 gives "[10]" and 100 gives "[100]", each entry led by one space.
TEST(Message, PositionsWidenPastTwoDigits) {
  std::vector<Value> args(100, Value::logical(true));
  const std::string list = argument_list(failure("BASE", 1, "x", "", "", 0, args));
  // The 26 characters are the whole first entry plus " [", showing that entries are joined by a
  // single space with no comma.
  EXPECT_EQ(list.substr(0, 26), " [ 1] = Type: L Val: .T. [");
  EXPECT_NE(list.find(" [ 9] = Type: L Val: .T. [10] = "), std::string::npos);
  // The last 25 characters are exactly the hundredth entry, so nothing follows it.
  EXPECT_EQ(list.substr(list.size() - 25), " [100] = Type: L Val: .T.");
}

TEST(Message, ControlBytesBecomeQuestionMarks) {
  // The length 8 is passed so the embedded NUL is kept; CR, LF, ESC, DEL and NUL each become '?',
  // while the byte 0xE9 passes through unchanged.
  EXPECT_EQ(printable(std::string("a\r\nb\x1b\x7f\0\xe9", 8)), std::string("a??b???\xe9"));
}

}  // namespace
}  // namespace vestra
