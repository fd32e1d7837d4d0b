// The header rules: which version bytes open which memo file, which field descriptors the engine
// takes, and what a damaged header is.
#include "tests/table/engine_fixture.h"

namespace vestra::testing {
namespace {

ParsedHeader parse(const std::string& bytes) {
  return parse_header(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), bytes.size());
}

TEST(Header, VersionByteGivesTheMemoKind) {
  struct Case {
    std::uint8_t version;
    std::uint8_t byte28;
    MemoKind memo;
  };
  const Case cases[] = {
      {0x03, 0, MemoKind::None}, {0x83, 0, MemoKind::Dbt}, {0xF5, 0, MemoKind::Fpt}, {0xE5, 0, MemoKind::Smt},
      {0x06, 0, MemoKind::None}, {0x86, 0, MemoKind::Dbt}, {0xF6, 0, MemoKind::Fpt}, {0xE6, 0, MemoKind::Smt},
      {0x30, 0, MemoKind::None}, {0x30, 2, MemoKind::Fpt}, {0x31, 3, MemoKind::Fpt}, {0x31, 1, MemoKind::None},
      {0x03, 2, MemoKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.version));
    TableBuilder t(c.version);
    t.field("C108", 'C', 3).header_byte(28, c.byte28);
    const ParsedHeader p = parse(t.bytes());
    ASSERT_EQ(p.problem, HeaderProblem::None);
    EXPECT_EQ(p.header.memo, c.memo);
  }
}

TEST(Header, DamagedHeaders) {
  struct Case {
    const char* label;
    std::string bytes;
  };
  TableBuilder good(0x03);
  good.field("C108", 'C', 3).field("B", 'N', 5);
  const std::string g = good.bytes();
  std::string v04 = g, v8b = g, v32 = g;
  v04[0] = 0x04;
  v8b[0] = static_cast<char>(0x8B);
  v32[0] = 0x32;
  TableBuilder no_fields(0x03);
  TableBuilder long_header(0x03);
  long_header.field("C108", 'C', 3).no_terminator().header_length(32 + 32 + 20);
  const Case cases[] = {
      {"empty file", ""},
      {"31 bytes", g.substr(0, 31)},
      {"version 0x04", v04},
      {"version 0x8B", v8b},
      {"version 0x32", v32},
      {"ends inside the descriptors", g.substr(0, 32 + 40)},
      {"ends before the terminator", g.substr(0, 32 + 64)},
      {"no field", no_fields.bytes()},
      {"a descriptor cut by the header length", long_header.bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse(c.bytes).problem, HeaderProblem::Damaged);
  }
}

TEST(Header, DescriptorsUpToTheTerminatorOrTheHeaderLength) {
  TableBuilder t(0x03);
  t.field("c108 ", 'C', 3).field("AMOUNT", 'N', 10, 2).no_terminator().header_length(96);
  const ParsedHeader p = parse(t.bytes());
  ASSERT_EQ(p.problem, HeaderProblem::None);
  ASSERT_EQ(p.header.fields.size(), 2u);
  EXPECT_EQ(p.header.fields[0].name, "C108") << "held in capitals without trailing blanks";
  EXPECT_EQ(p.header.fields[1].offset, 4u);
  EXPECT_EQ(p.header.record_length, 14u);
  EXPECT_EQ(p.header.header_length, 96u);
}

TEST(Header, FieldTypesTheEngineTakes) {
  struct Case {
    std::uint8_t version;
    char type;
    int width;
    int decimals;
    bool accepted;
  };
  const Case cases[] = {
      {0x03, 'C', 1, 0, true},    {0x03, 'C', 254, 0, true},  {0x03, 'C', 255, 0, false},
      {0x03, 'C', 0, 0, false},   {0x03, 'C', 10, 1, false},  {0x03, 'N', 20, 19, true},
      {0x03, 'N', 21, 0, false},  {0x03, 'N', 5, 5, false},   {0x03, 'F', 8, 3, true},
      {0x03, 'D', 8, 0, true},    {0x03, 'D', 6, 0, false},   {0x03, 'L', 1, 0, true},
      {0x03, 'L', 2, 0, false},   {0x03, 'M', 10, 0, false},  {0x83, 'M', 10, 0, true},
      {0x83, 'M', 4, 0, false},   {0xF5, 'G', 10, 0, true},   {0xF5, 'P', 10, 0, true},
      {0xE5, 'M', 10, 0, true},   {0x03, 'I', 4, 0, false},   {0x03, 'X', 1, 0, false},
      {0x03, 'c', 3, 0, false},   {0x32 - 2, 'I', 4, 0, true}, {0x30, 'Y', 8, 4, true},
      {0x30, 'B', 8, 2, true},    {0x30, 'T', 8, 0, true},    {0x30, 'V', 20, 0, true},
      {0x30, 'Q', 20, 0, true},   {0x30, '0', 1, 0, true},    {0x30, 'I', 8, 0, false},
      {0x30, 'M', 4, 0, false},   {0x30, '+', 4, 0, false},   {0x03, '@', 8, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + std::to_string(c.width) + " in " + std::to_string(c.version));
    TableBuilder t(c.version);
    t.field("A", 'C', 2).field("X", c.type, c.width, c.decimals);
    const ParsedHeader p = parse(t.bytes());
    EXPECT_EQ(p.problem, c.accepted ? HeaderProblem::None : HeaderProblem::BadField);
  }
  // Memo fields of the Visual FoxPro variant need its memo flag.
  TableBuilder vfp(0x30);
  vfp.field("M", 'M', 4).field("W", 'W', 4).header_byte(28, 0x02);
  const ParsedHeader p = parse(vfp.bytes());
  ASSERT_EQ(p.problem, HeaderProblem::None);
  EXPECT_EQ(p.header.fields[0].ref, RefForm::Binary);
  EXPECT_EQ(p.header.memo_fields.size(), 2u);
}

}  // namespace
}  // namespace vestra::testing
