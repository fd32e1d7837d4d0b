// The pack, checked byte by byte on real files: the table compacted in place with its new header,
// the memo file rebuilt for each memo kind and block size, and every failure of the pack with
// both files as the failure leaves them.
#include <dirent.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/table/engine_fixture.h"

namespace vestra::testing {
namespace {

struct MemoCase {
  const char* label;
  std::uint8_t version;
  MemoKind kind;
  std::uint32_t block_size;
};

// A memo stored as the pack copies it.
std::string stored(MemoKind kind, const std::string& text) {
  if (kind == MemoKind::Dbt) return text + "\x1A";
  if (kind == MemoKind::Smt) return text;
  std::string h(8, '\0');
  h[3] = 1;
  for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(4 + i)] = static_cast<char>(text.size() >> (24 - 8 * i));
  return h + text;
}

class TempDir {
 public:
  explicit TempDir(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path_);
    const char* old = ::getenv("TMPDIR");
    if (old) old_ = old;
    had_ = old != nullptr;
    ::setenv("TMPDIR", path_.c_str(), 1);
  }
  ~TempDir() {
    if (had_) ::setenv("TMPDIR", old_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::size_t entries() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }

 private:
  std::string path_;
  std::string old_;
  bool had_ = false;
};

void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.label; }

class PackMemo : public ::testing::TestWithParam<MemoCase> {
 protected:
  ScratchDir dir{"pack"};
  TempDir tmp{dir.file("tmp")};
  std::string ref(std::uint64_t block, const std::string& text) const {
    return GetParam().kind == MemoKind::Smt ? smt_ref(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(block))
                                            : digits_ref(block);
  }
  std::string memo_name() const { return std::string("k417") + memo_extension(GetParam().kind); }
  TableBuilder table() const {
    TableBuilder t(GetParam().version);
    t.field("C108", 'C', 6).field("note", 'M', 10).field("AMT", 'N', 8, 2).field("MORE", 'M', 10);
    t.header_byte(28, 0x03);
    return t;
  }
};

TEST_P(PackMemo, KeepsUnmarkedRecordsAndRebuildsTheMemoFileByteForByte) {
  const MemoCase c = GetParam();
  const std::string long_text(3 * c.block_size + 17, 'x');
  MemoBuilder m(c.kind, c.block_size);
  const auto b_one = m.add("one");
  m.add("unreferenced block");
  const auto b_long = m.add(long_text);
  const auto b_four = m.add("four");
  const auto b_five = m.add("five");
  const auto b_six = m.add("six");
  TableBuilder t = table();
  t.record({"002abc", ref(b_one, "one"), "    1.00", ""});             // matches: removed
  t.record({"111", ref(b_long, long_text), "    2.00", ref(b_six, "six")});
  t.record({"   ", "", "    3.00", ""});                                // no memo
  t.record({"555", ref(b_four, "four"), "    4.00", ""}, true);        // marked before: removed
  t.record({"0002", ref(b_five, "five"), "    5.00", ""});
  t.record({"002", "", "    6.00", ""});                               // matches: removed
  t.write("k417.dbf");
  m.write(memo_name());
  const std::string before = read_file("k417.dbf");

  Engine e;
  EXPECT_EQ(e.purge(), 5);
  EXPECT_TRUE(e.handler.seen.empty());

  // The memo file: fresh header, then the kept memos in record and field order.
  std::string memo = std::string(512, '\0');
  std::vector<std::uint64_t> blocks;
  for (const auto& text : {long_text, std::string("six"), std::string("five")}) {
    memo.resize((memo.size() + c.block_size - 1) / c.block_size * c.block_size, '\0');
    blocks.push_back(memo.size() / c.block_size);
    memo += stored(c.kind, text);
  }
  const auto next_free = static_cast<std::uint32_t>((memo.size() + c.block_size - 1) / c.block_size);
  memo.replace(0, 512, fresh_memo_header(c.kind, next_free, c.block_size));
  EXPECT_EQ(read_file(memo_name()), memo);

  // The table: header date, count, version and byte 28 rewritten; records in order, new references.
  TableBuilder want = table();
  want.date(2024, 3, 9).header_byte(28, 0x01);
  want.record({"111", ref(blocks[0], long_text), "    2.00", ref(blocks[1], "six")});
  want.record({"   ", "", "    3.00", ""});
  want.record({"0002", ref(blocks[2], "five"), "    5.00", ""});
  const std::string after = read_file("k417.dbf");
  EXPECT_EQ(after, want.bytes());
  EXPECT_EQ(after.size(), t.header_size() + 3 * t.record_length() + 1);
  EXPECT_EQ(after.substr(32, t.header_size() - 32), before.substr(32, t.header_size() - 32));  // descriptors kept

  EXPECT_EQ(tmp.entries(), 0u) << "the temporary files are deleted";
  EXPECT_EQ(e.count(FsOp::Sync, "k417.dbf"), 1);
  EXPECT_EQ(e.count(FsOp::Sync, memo_name()), 1);
}

TEST_P(PackMemo, EveryRecordMarkedLeavesTheHeaderAloneInBothFiles) {
  const MemoCase c = GetParam();
  MemoBuilder m(c.kind, c.block_size);
  const auto b = m.add("gone");
  TableBuilder t = table();
  t.record({"002", ref(b, "gone"), "", ""}, true).record({"0021", "", "", ""});
  t.write("k417.dbf");
  m.write(memo_name());

  Engine e;
  EXPECT_EQ(e.purge(), 1);
  const std::uint32_t next_free = (512 + c.block_size - 1) / c.block_size;
  EXPECT_EQ(read_file(memo_name()), fresh_memo_header(c.kind, next_free, c.block_size));
  TableBuilder want = table();
  want.date(2024, 3, 9).header_byte(28, 0x01);
  EXPECT_EQ(read_file("k417.dbf"), want.bytes());
  EXPECT_EQ(read_file("k417.dbf").size(), t.header_size() + 1);
}

TEST_P(PackMemo, NothingMarkedRewritesOnlyRecordsThatReferToAMemo) {
  const MemoCase c = GetParam();
  MemoBuilder m(c.kind, c.block_size);
  m.add("unreferenced");
  const auto b = m.add("kept");
  TableBuilder t = table();
  t.stored_count(40).date(2001, 2, 3);
  t.record({"111", "", "", ""}).record({"222", ref(b, "kept"), "", ""}).record({"333", "", "", ""});
  t.trailer("\x1A" "half");
  t.write("k417.dbf");
  m.write(memo_name());
  const std::string before = read_file("k417.dbf");

  Engine e;
  EXPECT_EQ(e.purge(), 3);
  const std::string after = read_file("k417.dbf");
  ASSERT_EQ(after.size(), before.size());
  const std::uint64_t first = (512 + c.block_size - 1) / c.block_size;
  std::string want = before;
  want.replace(t.header_size() + t.record_length() + 7, 10, ref(first, "kept"));
  EXPECT_EQ(after, want) << "header, count, date and the trailing bytes kept";
  EXPECT_EQ(e.count(FsOp::Write, "k417.dbf"), 2)
      << "one record written in place, first referring to the staged memo, then to its final block";
  std::string memo(first * c.block_size, '\0');
  memo += stored(c.kind, "kept");
  memo.replace(0, 512, fresh_memo_header(c.kind, static_cast<std::uint32_t>((memo.size() + c.block_size - 1) / c.block_size), c.block_size));
  EXPECT_EQ(read_file(memo_name()), memo);
}

// Memos larger than the memo file's read-ahead, and one memo that two fields refer to, are copied
// whole, each once per reference.
TEST_P(PackMemo, MemosLongerThanTheReadAheadAreCopiedWhole) {
  const MemoCase c = GetParam();
  std::string big(300 * 1024, 'b');
  big[256 * 1024 - 1] = 'E';
  big[256 * 1024] = 'F';
  MemoBuilder m(c.kind, c.block_size);
  const auto gone = m.add("gone");
  const auto b_big = m.add(big);
  const auto b_bigger = m.add(big + "+");
  TableBuilder t = table();
  t.record({"002", ref(gone, "gone"), "", ""});
  t.record({"111", ref(b_big, big), "", ref(b_big, big)});
  t.record({"222", ref(b_bigger, big + "+"), "", ""});
  t.write("k417.dbf");
  m.write(memo_name());

  Engine e;
  EXPECT_EQ(e.purge(), 3);
  ASSERT_TRUE(e.handler.seen.empty());
  std::string memo(512, '\0');
  std::vector<std::uint64_t> blocks;
  for (const std::string& text : {big, big, big + "+"}) {
    memo.resize((memo.size() + c.block_size - 1) / c.block_size * c.block_size, '\0');
    blocks.push_back(memo.size() / c.block_size);
    memo += stored(c.kind, text);
  }
  memo.replace(0, 512, fresh_memo_header(c.kind, static_cast<std::uint32_t>((memo.size() + c.block_size - 1) / c.block_size), c.block_size));
  EXPECT_EQ(read_file(memo_name()), memo);
  TableBuilder want = table();
  want.date(2024, 3, 9).header_byte(28, 0x01);
  want.record({"111", ref(blocks[0], big), "", ref(blocks[1], big)});
  want.record({"222", ref(blocks[2], big + "+"), "", ""});
  EXPECT_EQ(read_file("k417.dbf"), want.bytes());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackMemo,
                         ::testing::Values(MemoCase{"dbt", 0x83, MemoKind::Dbt, 512},
                                           MemoCase{"fpt64", 0xF5, MemoKind::Fpt, 64},
                                           MemoCase{"fpt32", 0xF5, MemoKind::Fpt, 32},
                                           MemoCase{"fpt512", 0xF5, MemoKind::Fpt, 512},
                                           MemoCase{"fpt1024", 0xF5, MemoKind::Fpt, 1024},
                                           MemoCase{"smt64", 0xE5, MemoKind::Smt, 64},
                                           MemoCase{"smt2048", 0xE5, MemoKind::Smt, 2048}),
                         [](const ::testing::TestParamInfo<MemoCase>& p) { return std::string(p.param.label); });

TEST(Pack, TableWithoutMemoFile) {
  ScratchDir dir("pack-plain");
  TableBuilder t(0x03);
  t.field("C108", 'C', 4).field("D", 'D', 8).field("L", 'L', 1).header_byte(28, 0x01).header_byte(29, 0x57);
  t.stored_count(7).trailer("\x1A" "part");   // less than a record: not counted
  t.record({"002 ", "20200101", "T"}).record({"abc ", "20210202", "F"}).record({"x", "", "?"}, true).record({"zz", "", ""});
  t.write("k417.dbf");

  Engine e;
  EXPECT_EQ(e.purge(), 3);
  TableBuilder want(0x03);
  want.field("C108", 'C', 4).field("D", 'D', 8).field("L", 'L', 1).header_byte(28, 0x01).header_byte(29, 0x57);
  want.date(2024, 3, 9).record({"abc ", "20210202", "F"}).record({"zz", "", ""});
  EXPECT_EQ(read_file("k417.dbf"), want.bytes()) << "true count written, the file cut behind one 0x1A";
}

TEST(Pack, NothingToRemoveWithoutMemoWritesNothing) {
  ScratchDir dir("pack-none");
  TableBuilder t(0x03);
  t.field("C108", 'C', 2).stored_count(1).record({"00"}).record({"01"}).trailer("");
  t.write("k417.dbf");
  const std::string before = read_file("k417.dbf");
  Engine e;
  EXPECT_EQ(e.purge(), 2);
  EXPECT_EQ(read_file("k417.dbf"), before);
  EXPECT_EQ(e.count(FsOp::Write), 0);
  EXPECT_EQ(e.count(FsOp::Truncate), 0);
  EXPECT_EQ(e.count(FsOp::Sync), 0) << "nothing written, nothing committed";
}

TEST(Pack, EmptyTable) {
  ScratchDir dir("pack-empty");
  TableBuilder t(0x83);
  t.field("C108", 'N', 3).field("M", 'M', 10).trailer("");
  t.write("k417.dbf");
  write_file("k417.dbt", std::string(512, '\0') + "stale memo\x1A");
  const std::string before = read_file("k417.dbf");
  Engine e;
  EXPECT_EQ(e.purge(), 0) << "a numeric C108 is never read";
  EXPECT_EQ(read_file("k417.dbf"), before);
  EXPECT_EQ(read_file("k417.dbt"), fresh_memo_header(MemoKind::Dbt, 1, 512));
}

// The Visual FoxPro variant: binary references, version byte from the auto-increment field,
// byte 28 keeps bit 0 and gets bit 1, byte 29 the platform's code page mark.
TEST(Pack, VisualFoxProTable) {
  ScratchDir dir("pack-vfp");
  const auto build = [](TableBuilder& t) {
    t.field("ID", 'I', 4, 0, 0x0C).field("C108", 'C', 3).field("NOTE", 'M', 4).field("PIC", 'G', 4);
  };
  MemoBuilder m(MemoKind::Fpt, 64);
  const auto a = m.add("alpha");
  const auto b = m.add("beta");
  const auto g = m.add("general");
  TableBuilder t(0x30);
  build(t);
  t.header_byte(28, 0x07).header_byte(29, 0xC9);
  t.record({std::string("\x01\0\0\0", 4), "002", binary_ref(static_cast<std::uint32_t>(a)), binary_ref(0)});
  t.record({std::string("\x02\0\0\0", 4), "abc", binary_ref(static_cast<std::uint32_t>(b)), binary_ref(static_cast<std::uint32_t>(g))});
  t.write("k417.dbf");
  m.write("k417.fpt");

  Engine e;
  EXPECT_EQ(e.purge(), 2);
  TableBuilder want(0x31);
  build(want);
  want.header_byte(28, 0x03).header_byte(29, kCodePageMark).date(2024, 3, 9);
  want.record({std::string("\x02\0\0\0", 4), "abc", binary_ref(8), binary_ref(9)});
  EXPECT_EQ(read_file("k417.dbf"), want.bytes());
  std::string memo = fresh_memo_header(MemoKind::Fpt, 10, 64) + stored(MemoKind::Fpt, "beta");
  memo.resize(9 * 64, '\0');
  memo += stored(MemoKind::Fpt, "general");
  EXPECT_EQ(read_file("k417.fpt"), memo);
}

TEST(Pack, EncipheredVersionByteKeepsItsForm) {
  ScratchDir dir("pack-enc");
  TableBuilder t(0x06);
  t.field("C108", 'C', 3).record({"002"}).record({"abc"});
  t.write("k417.dbf");
  Engine e;
  e.purge();
  EXPECT_EQ(static_cast<unsigned char>(read_file("k417.dbf")[0]), 0x06);
}

// A pack that removes records rewrites only bytes 0 to 7, 28 and (in the Visual FoxPro variant)
// 29 of the header; every other byte, the reserved ones included, keeps its value.
TEST(Pack, HeaderRewriteKeepsEveryOtherByte) {
  struct Case {
    const char* label;
    std::uint8_t version;
    std::uint8_t byte28;
    bool autoincrement;
    std::uint8_t want_version;
    std::uint8_t want_byte28;
    bool code_page_mark;
  };
  const Case cases[] = {
      {"plain, no memo file", 0x03, 0xFD, false, 0x03, 0x01, false},
      {"plain with .fpt", 0xF5, 0xFE, false, 0xF5, 0x00, false},
      {"visual, no memo file, no auto-increment", 0x31, 0xFD, false, 0x30, 0x01, true},
      {"visual with .fpt and auto-increment", 0x30, 0xFE, true, 0x31, 0x02, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("pack-head");
    TableBuilder t(c.version);
    t.field("C108", 'C', 3).field("ID", c.autoincrement ? 'I' : 'N', 4, 0, c.autoincrement ? 0x0C : 0);
    for (std::size_t i = 12; i < 32; ++i) t.header_byte(i, static_cast<std::uint8_t>(0x80 + i));
    t.header_byte(28, c.byte28);
    t.record({"002", ""}).record({"abc", ""});
    t.write("k417.dbf");
    const bool memo = c.version == 0xF5 || (c.byte28 & 0x02) != 0;
    if (memo) MemoBuilder(MemoKind::Fpt, 64).write("k417.fpt");
    const std::string before = read_file("k417.dbf");

    Engine e;
    EXPECT_EQ(e.purge(), 2);
    ASSERT_TRUE(e.handler.seen.empty());
    const std::string after = read_file("k417.dbf");
    std::string want = before.substr(0, t.header_size());
    want[0] = static_cast<char>(c.want_version);
    want.replace(1, 7, std::string("\x7C\x03\x09\x01\x00\x00\x00", 7));
    want[28] = static_cast<char>(c.want_byte28);
    if (c.code_page_mark) want[29] = static_cast<char>(kCodePageMark);
    EXPECT_EQ(after.substr(0, t.header_size()), want);
    EXPECT_EQ(after.size(), t.header_size() + t.record_length() + 1);
  }
}

// Memos that read as empty are dropped and their references blanked; the rest are copied.
TEST(Pack, DroppedMemos) {
  ScratchDir dir("pack-drop");
  MemoBuilder m(MemoKind::Dbt);
  const auto empty = m.add_raw("\x1A\x1A");
  const auto text = m.add("text");
  TableBuilder t(0x83);
  t.field("C108", 'C', 3).field("M", 'M', 10);
  t.record({"a", digits_ref(empty)}).record({"b", digits_ref(text)}).record({"c", digits_ref(50)}).record({"d", "0000000000"});
  t.write("k417.dbf");
  m.write("k417.dbt");

  Engine e;
  e.purge();
  const std::string after = read_file("k417.dbf");
  const std::size_t hl = t.header_size(), rl = t.record_length();
  EXPECT_EQ(after.substr(hl + 4, 10), std::string(10, ' ')) << "memo that begins with 0x1A";
  EXPECT_EQ(after.substr(hl + rl + 4, 10), digits_ref(1));
  EXPECT_EQ(after.substr(hl + 2 * rl + 4, 10), std::string(10, ' ')) << "first block wholly past the end";
  EXPECT_EQ(after.substr(hl + 3 * rl + 4, 10), "0000000000") << "an empty reference stays as it is";
  EXPECT_EQ(read_file("k417.dbt"), fresh_memo_header(MemoKind::Dbt, 2, 512) + "text\x1A");
}

TEST(Pack, FptMemoPastTheEndAndOfLengthZeroAreDropped) {
  ScratchDir dir("pack-fdrop");
  MemoBuilder m(MemoKind::Fpt, 64);
  const auto zero = m.add("");
  TableBuilder t(0xF5);
  t.field("C108", 'C', 3).field("M", 'M', 10).record({"a", digits_ref(zero)}).record({"b", digits_ref(99)});
  t.write("k417.dbf");
  m.write("k417.fpt");
  Engine e;
  e.purge();
  const std::string after = read_file("k417.dbf");
  EXPECT_EQ(after.substr(t.header_size() + 4, 10), std::string(10, ' '));
  EXPECT_EQ(after.substr(t.header_size() + t.record_length() + 4, 10), std::string(10, ' '));
  EXPECT_EQ(read_file("k417.fpt"), fresh_memo_header(MemoKind::Fpt, 8, 64));
}

// ---- failures of the pack: the row's description, and both files as the failure leaves them

struct PackFiles {
  ScratchDir dir{"pack-fail"};
  TempDir tmp{dir.file("tmp")};
  std::string table, memo;
  std::size_t hl = 0, rl = 0;

  // Three records, the first matching; memos of each record in a .dbt or .fpt file.
  explicit PackFiles(MemoKind kind = MemoKind::Dbt, const std::string& second_ref = "") {
    MemoBuilder m(kind, 64);
    const auto a = m.add("first memo");
    const auto b = m.add("second memo");
    TableBuilder t(kind == MemoKind::Dbt ? 0x83 : 0xF5);
    t.field("C108", 'C', 3).field("M", 'M', 10);
    t.record({"002", digits_ref(a)}).record({"abc", second_ref.empty() ? digits_ref(b) : second_ref}).record({"def", ""});
    t.write("k417.dbf");
    m.write(memo_name(kind));
    table = read_file("k417.dbf");
    memo = read_file(memo_name(kind));
    hl = t.header_size();
    rl = t.record_length();
  }
  static std::string memo_name(MemoKind k) { return k == MemoKind::Dbt ? "k417.dbt" : "k417.fpt"; }
  // Scans, marking, then packs; returns whether the pack ended the run.
  bool pack(Engine& e) {
    e.open();
    e.scan();
    e.areas.select("es");
    try {
      e.areas.pack();
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, 1);
      e.areas.close_all();
      return true;
    }
    e.areas.close_all();
    return false;
  }
  // Scans, marking, then packs with a fault injected: the pack must end the run.
  void fail_pack(Engine& e, const Fault& fault) {
    e.open();
    e.scan();
    e.fs.inject(fault);
    e.areas.select("es");
    EXPECT_THROW(e.areas.pack(), RunEnd);
    e.areas.close_all();
  }
  // The table as it stands after the scan (the first record marked) and before the pack.
  std::string marked_table() const {
    std::string t = table;
    t[hl] = '*';
    return t;
  }
};

TEST(PackFailure, CorruptReferenceQuitLeavesBothFilesUntouched) {
  for (const std::string& bad : {std::string(" 12 3     "), std::string("     12a  "), std::string("1         "), std::string(10, '\0')}) {
    SCOPED_TRACE(bad);
    PackFiles f(MemoKind::Dbt, bad);
    Engine e;
    EXPECT_TRUE(f.pack(e));
    ASSERT_EQ(e.handler.seen.size(), 1u);
    expect_failure(e.handler.seen[0], "DBF", 1012, "Corruption detected", "k417.dbf", 0, false, true, "PACK");
    EXPECT_EQ(read_file("k417.dbf"), f.marked_table());
    EXPECT_EQ(read_file("k417.dbt"), f.memo);
    EXPECT_EQ(f.tmp.entries(), 0u);
  }
}

TEST(PackFailure, CorruptReferenceDefaultLeavesTheFieldAndCopiesNoMemo) {
  PackFiles f(MemoKind::Dbt, "  0012 3  ");
  Engine e;
  e.handler.then(Answer::Default);
  EXPECT_FALSE(f.pack(e));
  const std::string after = read_file("k417.dbf");
  EXPECT_EQ(after.substr(f.hl, f.rl), std::string(" abc  0012 3  "));
  EXPECT_EQ(after.substr(f.hl + f.rl, f.rl), std::string(" def") + std::string(10, ' '));
  EXPECT_EQ(read_file("k417.dbt"), fresh_memo_header(MemoKind::Dbt, 1, 512));
}

TEST(PackFailure, LeadingZerosAndBlanksBeforeTheFirstDigitAreAReference) {
  PackFiles f(MemoKind::Dbt, "  0 0 02  ");
  Engine e;
  EXPECT_TRUE(f.pack(e)) << "a blank behind the first non-zero digit";
  PackFiles g(MemoKind::Dbt, " 0 0000002");
  Engine e2;
  EXPECT_FALSE(g.pack(e2));
  EXPECT_TRUE(e2.handler.seen.empty());
  EXPECT_EQ(read_file("k417.dbt"), fresh_memo_header(MemoKind::Dbt, 2, 512) + "second memo\x1A");
}

TEST(PackFailure, MemoRunningPastTheEndIsAReadError) {
  for (const MemoKind kind : {MemoKind::Dbt, MemoKind::Fpt}) {
    PackFiles f(kind);
    // Cut the memo file inside the second memo: its first block is there, its end is not.
    const std::string memo = f.memo.substr(0, f.memo.size() - 4);
    write_file(PackFiles::memo_name(kind), memo);
    Engine e;
    EXPECT_TRUE(f.pack(e));
    ASSERT_EQ(e.handler.seen.size(), 1u);
    expect_failure(e.handler.seen[0], "DBF", 1010, "Read error", PackFiles::memo_name(kind), 0, false, false, "PACK");
    EXPECT_EQ(read_file("k417.dbf"), f.marked_table());
    EXPECT_EQ(read_file(PackFiles::memo_name(kind)), memo);
  }
}

// Every failure before the table file is first written leaves both files as they were.
TEST(PackFailure, FaultsBeforeTheFirstTableWriteChangeNeitherFile) {
  struct Case {
    const char* label;
    Fault fault;
    int subcode;
    const char* description;
    const char* file;   // "" for the temporary file's own name
    int os_code;
  };
  const Case cases[] = {
      {"fresh header into the temporary file", {FsOp::Write, 1, "vestra-pack-", ENOSPC}, 1011, "Write error", "", ENOSPC},
      {"memo into a full temporary directory", {FsOp::Write, 2, "vestra-pack-", ENOSPC}, 1011, "Write error", "k417.dbt", ENOSPC},
      {"memo read fails", {FsOp::Read, 1, "k417.dbt", EIO}, 1010, "Read error", "k417.dbt", EIO},
      {"record read for the memo image", {FsOp::Read, 1, "k417.dbf", EIO}, 1010, "Read error", "k417.dbf", EIO},
      {"record read for the compaction", {FsOp::Read, 2, "k417.dbf", EIO}, 1010, "Read error", "k417.dbf", EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackFiles f;
    Engine e;
    f.fail_pack(e, c.fault);
    ASSERT_EQ(e.handler.seen.size(), 1u);
    const Failure& got = e.handler.seen[0];
    std::string file = c.file;
    if (file.empty()) {
      EXPECT_NE(got.file.find(f.dir.file("tmp") + "/vestra-pack-"), std::string::npos) << got.file;
      file = got.file;
    }
    expect_failure(got, "DBF", c.subcode, c.description, file, c.os_code, false, false, "PACK");
    EXPECT_EQ(read_file("k417.dbf"), f.marked_table());
    EXPECT_EQ(read_file("k417.dbt"), f.memo);
    EXPECT_EQ(f.tmp.entries(), 0u);
  }
}

TEST(PackFailure, TableWriteFailureKeepsTheMemoImage) {
  PackFiles f;
  Engine e;
  f.fail_pack(e, {FsOp::Write, 1, "k417.dbf", ENOSPC});
  expect_failure(e.handler.seen.at(0), "DBF", 1011, "Write error", "k417.dbf", ENOSPC, false, false, "PACK");
  EXPECT_EQ(read_file("k417.dbt"), f.memo) << "the staged memos are cut off again while the table is unchanged";
  EXPECT_EQ(f.tmp.entries(), 1u) << "the new memo image stays for recovery";
}

TEST(PackFailure, NoTemporaryFilePacksTheTableAloneAndSilently) {
  PackFiles f;
  Engine e;
  e.fs.inject({FsOp::CreateTemp, 1, "", ENOSPC});
  EXPECT_FALSE(f.pack(e));
  EXPECT_TRUE(e.handler.seen.empty());
  EXPECT_EQ(read_file("k417.dbt"), f.memo);
  const std::string after = read_file("k417.dbf");
  EXPECT_EQ(after.size(), f.hl + 2 * f.rl + 1);
  EXPECT_EQ(after.substr(f.hl, f.rl), f.table.substr(f.hl + f.rl, f.rl)) << "references kept";
}

TEST(PackFailure, MemoCopyFailures) {
  struct Case {
    Fault fault;
    int subcode;
    bool temp_named;
  };
  for (const Case& c : {Case{{FsOp::Write, 1, "k417.dbt", EIO}, 1011, false}, Case{{FsOp::Read, 2, "vestra-pack-", EIO}, 1010, true}}) {
    PackFiles f;
    Engine e;
    f.fail_pack(e, c.fault);
    const Failure& got = e.handler.seen.at(0);
    EXPECT_EQ(got.subcode, c.subcode);
    EXPECT_EQ(got.os_code, EIO);
    EXPECT_EQ(got.file.find("vestra-pack-") != std::string::npos, c.temp_named) << got.file;
    if (!c.temp_named) {
      EXPECT_EQ(got.file, "k417.dbt");
    }
  }
}

TEST(Pack, LeavesTheTableOpenOnItsFirstRecord) {
  ScratchDir dir("pack-pos");
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"002"}).record({"abc"}).record({"def"});
  t.write("k417.dbf");
  Engine e;
  e.open();
  e.scan();
  e.areas.select("es");
  e.areas.pack();
  ASSERT_FALSE(e.areas.eof());
  EXPECT_EQ(e.areas.current()->recno(), 1u);
  EXPECT_EQ(e.areas.field("C108")->text(), "abc");
  e.areas.skip();
  EXPECT_EQ(e.areas.field("c108")->text(), "def");
  e.areas.skip();
  EXPECT_TRUE(e.areas.eof());
}

}  // namespace
}  // namespace vestra::testing
