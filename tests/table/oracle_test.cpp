// An independent reader (Python's dbfread, from Debian's packages) reads the packed table and its
// memo file and must see exactly the kept records with their memo texts.
#include <cstdio>
#include <cstdlib>

#include "tests/table/engine_fixture.h"

namespace vestra::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

bool have_dbfread() {
  return std::system((std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0;
}

// One line per live record, "C108|NOTE", and a last line with the number of marked records.
std::string read_with_dbfread(const std::string& table) {
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict')\n"
      "for r in t: print(r['C108'] + '|' + (r['NOTE'] or ''))\n"
      "print('marked', len(list(t.deleted)))\n";
  write_file("oracle.py", script);
  return run(std::string(kPython) + " oracle.py " + table + " 2>&1");
}

struct OracleCase {
  const char* label;
  std::uint8_t version;
  MemoKind kind;
  std::uint32_t block_size;
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.label; }

class Oracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(Oracle, SeesExactlyTheKeptRecordsAndTheirMemos) {
  if (!have_dbfread()) GTEST_SKIP() << "python3-dbfread is not installed";
  const OracleCase c = GetParam();
  ScratchDir dir(std::string("oracle-") + c.label);
  MemoBuilder m(c.kind, c.block_size);
  TableBuilder t(c.version);
  t.field("C108", 'C', 8).field("NOTE", 'M', 10).field("N", 'N', 6);
  std::string want;
  for (int i = 0; i < 300; ++i) {
    const std::string key = (i % 7 == 0 ? "002" : (i % 11 == 0 ? " 002" : "1")) + std::to_string(i);
    const bool marked_before = i % 13 == 5;
    std::string text;
    if (i % 5 != 0) text = "memo " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7 % 900), 'a' + static_cast<char>(i % 26));
    const std::string ref = text.empty() ? "" : digits_ref(m.add(text));
    if (i % 3 == 0) m.add("an unreferenced memo");
    t.record({key, ref, std::to_string(i)}, marked_before);
    if (!marked_before && key.rfind("002", 0) != 0) {
      std::string shown = key;
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      want += shown + "|" + text + "\n";
    }
  }
  t.write("k417.dbf");
  m.write(std::string("k417") + memo_extension(c.kind));
  const auto before = read_file(std::string("k417") + memo_extension(c.kind)).size();

  Engine e;
  e.purge();
  ASSERT_TRUE(e.handler.seen.empty());
  EXPECT_EQ(read_with_dbfread("k417.dbf"), want + "marked 0\n");
  EXPECT_LT(read_file(std::string("k417") + memo_extension(c.kind)).size(), before);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Oracle,
                         ::testing::Values(OracleCase{"dbt", 0x83, MemoKind::Dbt, 512},
                                           OracleCase{"fpt64", 0xF5, MemoKind::Fpt, 64},
                                           OracleCase{"fpt512", 0xF5, MemoKind::Fpt, 512}),
                         [](const ::testing::TestParamInfo<OracleCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace vestra::testing
