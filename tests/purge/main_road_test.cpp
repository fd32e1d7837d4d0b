// The purge run from start to end on a real terminal: which records leave the table, the table
// files byte by byte afterwards (header date = the day of the pack), and the screen at the end
// cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/purge/purge_run.h"

namespace vestra::e2e {
namespace {

using fixture::FieldSpec;
using fixture::MemoBuilder;
using fixture::TableBuilder;

// One record of a case: its C108 bytes, whether it carries the mark before the run, and whether
// the run must mark it (a match).
struct Rec {
  std::string c108;
  bool premarked = false;
  bool match = false;
};

struct RoadCase {
  std::string name;
  std::vector<FieldSpec> fields;   // C108 is the field named c108 in either case, if any
  std::vector<Rec> recs;
  std::optional<std::uint32_t> stored_count = std::nullopt;
  std::string trailer = "\x1A";
  std::string file = "k417.dbf";
  std::uint8_t version = 0x03;
  std::optional<std::pair<std::uint8_t, std::uint8_t>> byte28 = std::nullopt;   // before, after the pack
  std::vector<std::string> strays = {};   // files beside the table that the run must not open
};

// A memo file or index beside the table: a valid .dbt/.fpt header with a memo behind it, so that
// a pack that had opened it would have rebuilt it.
std::string stray_bytes(const std::string& name) {
  if (name.ends_with(".dbt")) {
    MemoBuilder m(MemoKind::Dbt);
    m.add("never referred to");
    return m.bytes();
  }
  if (name.ends_with(".fpt")) {
    MemoBuilder m(MemoKind::Fpt, 64);
    m.add("never referred to");
    return m.bytes();
  }
  return "an index file's bytes " + name;
}

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

std::vector<Rec> alternating(int n) {
  std::vector<Rec> recs;
  for (int i = 0; i < n; ++i) recs.push_back(i % 2 == 0 ? Rec{"0025", false, true} : Rec{"1234"});
  return recs;
}

const RoadCase kRoad[] = {
    // The match rule on values of one width each: a prefix test on the raw bytes, nothing trimmed.
    {"Width3", {{"NAME", 'C', 5}, {"C108", 'C', 3}},
     {{"002", false, true}, {"00 "}, {"001"}, {"200"}, {"111", true}, {"002", false, true}, {"020"}}},
    {"Width4", {{"C108", 'C', 4}, {"NAME", 'C', 3}},
     {{"0021", false, true}, {" 002"}, {"0002"}, {"00 2"}, {"0020", false, true}}},
    {"Width5", {{"C108", 'C', 5}}, {{"002AB", false, true}, {"02AB "}, {"002 B", false, true}, {"\xB0" "02AB"}}},
    {"Width6", {{"C108", 'C', 6}},
     {{"002   ", false, true}, {"002abc", false, true}, {" 002  "}, {"00    "}, {"      "}}},
    // Too narrow ever to match: only the records marked before the run leave.
    {"Width2", {{"C108", 'C', 2}, {"NAME", 'C', 4}}, {{"00"}, {"02"}, {"00", true}, {"  "}}},
    {"Width1", {{"C108", 'C', 1}}, {{"0"}, {"2"}}},
    // Field names are found in any letter case.
    {"LowerCaseFieldName", {{"c108", 'C', 4}}, {{"002x", false, true}, {"x002"}}},
    {"NothingMatches", {{"C108", 'C', 4}, {"NAME", 'C', 6}}, {{"1002"}, {"0012"}, {"99"}}},
    {"PremarkedAmongUnmarked", {{"C108", 'C', 3}},
     {{"002", true}, {"111"}, {"002", false, true}, {"333", true}, {"444"}}},
    {"EveryRecordPremarked", {{"C108", 'C', 3}}, {{"002", true}, {"111", true}, {"222", true}}},
    {"EveryRecordMatches", {{"C108", 'C', 3}}, {{"002", false, true}, {"002", false, true}}},
    {"EmptyTable", {{"C108", 'C', 3}}, {}},
    // A scan that reaches no record never reads C108, whatever it is.
    {"EmptyTableWithoutC108", {{"NAME", 'C', 3}}, {}},
    {"EmptyTableWithNumericC108", {{"C108", 'N', 5}}, {}},
    {"AllPremarkedWithoutC108", {{"NAME", 'C', 3}}, {{"a", true}, {"b", true}}},
    // The stored record count is not what the file holds: the file's length decides.
    {"StoredCountTooHigh", {{"C108", 'C', 3}}, {{"002", false, true}, {"111"}, {"222"}}, 99},
    {"StoredCountTooLowNothingRemoved", {{"C108", 'C', 3}}, {{"111"}, {"222"}, {"333"}}, 1},
    // A part record behind the last whole one is no record.
    {"PartRecordAtTheEnd", {{"C108", 'C', 3}}, {{"111"}, {"002", false, true}}, std::nullopt, "\x1A" "00"},
    {"PartRecordNothingRemoved", {{"C108", 'C', 3}}, {{"111"}}, std::nullopt, "002"},
    {"UpperCaseFileName", {{"C108", 'C', 3}}, {{"002", false, true}, {"111"}}, std::nullopt, "\x1A", "K417.DBF"},
    {"OneRecord", {{"C108", 'C', 3}}, {{"002", false, true}}},
    // Memo files and index files that the header does not call for are not opened.
    {"PlainTableWithDbtBeside", {{"C108", 'C', 3}}, {{"002", false, true}, {"111"}}, std::nullopt, "\x1A", "k417.dbf",
     0x03, std::nullopt, {"k417.dbt"}},
    {"VisualFoxProWithoutMemoFlagAndFptBeside", {{"C108", 'C', 3}}, {{"111"}, {"222"}}, std::nullopt, "\x1A",
     "k417.dbf", 0x30, std::pair<std::uint8_t, std::uint8_t>{0x00, 0x00}, {"k417.fpt"}},
    {"ProductionIndexFlagWithIndexesBeside", {{"C108", 'C', 3}}, {{"002", false, true}, {"111"}}, std::nullopt,
     "\x1A", "k417.dbf", 0x03, std::pair<std::uint8_t, std::uint8_t>{0x01, 0x01}, {"k417.mdx", "k417.cdx", "k417.ntx"}},
    // Byte 28 keeps only its lowest bit when the pack writes the header.
    {"Byte28KeepsItsLowestBit", {{"C108", 'C', 3}}, {{"002", false, true}, {"111"}}, std::nullopt, "\x1A", "k417.dbf",
     0x03, std::pair<std::uint8_t, std::uint8_t>{0x07, 0x01}},
    // The count line of a four-digit count.
    {"Count1234", {{"C108", 'C', 4}}, alternating(1234)},
};

// The value of every field of record i: C108 from the case, the others a filler.
std::vector<std::string> values_of(const RoadCase& c, std::size_t i) {
  std::vector<std::string> v;
  for (const auto& f : c.fields) {
    if (f.name == "C108" || f.name == "c108") {
      v.push_back(c.recs[i].c108);
    } else {
      v.push_back(f.type == 'N' ? std::to_string(i) : "r" + std::to_string(i));
    }
  }
  return v;
}

TableBuilder builder_for(const RoadCase& c, bool packed) {
  TableBuilder t(c.version);
  for (const auto& f : c.fields) t.field(f.name, f.type, f.width);
  if (c.byte28) t.header_byte(28, packed ? c.byte28->second : c.byte28->first);
  return t;
}

class MainRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(MainRoad, MarksMatchesPacksAndShowsTheCountAndFinal) {
  const RoadCase& c = GetParam();
  const std::string dir = case_dir();
  TableBuilder before = builder_for(c, false);
  TableBuilder after = builder_for(c, true);
  std::uint64_t reached = 0;
  std::size_t removed = 0;
  for (std::size_t i = 0; i < c.recs.size(); ++i) {
    before.record(values_of(c, i), c.recs[i].premarked);
    if (!c.recs[i].premarked) ++reached;
    if (c.recs[i].premarked || c.recs[i].match) {
      ++removed;
    } else {
      after.record(values_of(c, i));
    }
  }
  if (c.stored_count) before.stored_count(*c.stored_count);
  before.trailer(c.trailer);
  before.write(dir + "/" + c.file);
  const std::string original = slurp(dir + "/" + c.file);
  for (const auto& name : c.strays) fixture::write_file(dir + "/" + name, stray_bytes(name));
  const std::string date_before = header_date_now();

  PtyOptions o = program_in(dir);
  o.prefill = shell_leftovers(o.rows, o.cols);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(0)) << describe(status) << "\n" << run.dump();

  // The screen: the last count line (the number of records reached), "Final ...", blank else.
  EXPECT_TRUE(testing::shows_grid(run.screen(), final_screen(o.rows, o.cols, reached)));
  EXPECT_TRUE(run.cursor_visible());
  EXPECT_EQ(run.cursor(), std::make_pair(18, 19));
  EXPECT_EQ(slurp(o.stderr_file), "");

  const std::string got = slurp(dir + "/" + c.file);
  if (removed == 0) {
    // Nothing removed: the table file is not written at all.
    EXPECT_TRUE(same_bytes(got, original));
  } else {
    EXPECT_TRUE(packed_today(got, after.bytes(), date_before));
  }
  // The table keeps its name on disk, nothing else appears beside it, and the files beside it
  // are as they were.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::vector<std::string> want_names = c.strays;
  want_names.push_back(c.file);
  std::sort(names.begin(), names.end());
  std::sort(want_names.begin(), want_names.end());
  EXPECT_EQ(names, want_names);
  for (const auto& name : c.strays) EXPECT_EQ(slurp(dir + "/" + name), stray_bytes(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Tables, MainRoad, ::testing::ValuesIn(kRoad),
                         [](const auto& p) { return p.param.name; });

// ---- tables with memo files ----

enum class Kind { Dbt, Fpt, Smt };

struct MemoRec {
  std::string c108;
  std::optional<std::string> memo;   // none: an empty reference
  bool premarked = false;
  bool match = false;
};

struct MemoCase {
  std::string name;
  Kind kind;
  std::uint32_t block_size;
  std::vector<MemoRec> recs;
  bool orphan_block = false;          // a memo that no record refers to, in the middle of the file
  bool c108_is_memo = false;          // C108 itself is the memo field
};

void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

const std::string kLong(700, 'L');   // spans two 512-byte blocks

std::vector<MemoRec> mixed(bool empty_refs) {
  std::vector<MemoRec> r = {
      {"002a", std::string("first, matches"), false, true},
      {"1111", std::string("kept one")},
      {"3333", std::string("marked before"), true},
      {"0029", kLong, false, true},
      {"4444", kLong + "x"},
      {"5555", std::string("last kept")},
  };
  if (empty_refs) r.insert(r.begin() + 2, MemoRec{"2222", std::nullopt});
  return r;
}

// A .dbt memo that begins with 0x1A reads as empty: it is dropped and its reference blanked.
std::vector<MemoRec> mixed_dbt() {
  std::vector<MemoRec> r = mixed(true);
  r.insert(r.begin() + 4, MemoRec{"6666", std::string()});
  return r;
}

const MemoCase kMemo[] = {
    {"Dbt", Kind::Dbt, 512, mixed_dbt()},
    {"Fpt64", Kind::Fpt, 64, mixed(true)},
    {"Fpt512", Kind::Fpt, 512, mixed(true)},
    {"Smt64", Kind::Smt, 64, mixed(false)},
    // No record leaves: the table keeps its header, only the memo references move, and the memo
    // file loses the block that no record refers to.
    {"DbtNothingRemovedOrphanDropped", Kind::Dbt, 512, {{"1111", std::string("a")}, {"2222", std::string("b")}}, true},
    {"FptNothingRemovedOrphanDropped", Kind::Fpt, 64, {{"1111", std::string("a")}, {"2222", std::string("b")}}, true},
    // Every record leaves: the memo file is its header alone.
    {"DbtEveryRecordMarked", Kind::Dbt, 512, {{"002", std::string("x"), false, true}, {"1", std::string("y"), true}}},
    {"Fpt64EveryRecordMarked", Kind::Fpt, 64, {{"002", std::string("x"), false, true}, {"1", std::string("y"), true}}},
    {"Fpt512EveryRecordMarked", Kind::Fpt, 512, {{"002", std::string("x"), false, true}}},
    // C108 as a memo: its text is the value compared.
    {"C108IsAMemo", Kind::Dbt, 512,
     {{"", std::string("002 begins the text"), false, true},
      {"", std::string("text with 002 inside")},
      {"", std::nullopt},
      {"", std::string("00")},
      {"", std::string("0021\r\nsecond line"), false, true},
      {"", std::string(" 002")},
      {"", std::string()}},
     false, true},
};

std::uint8_t version_of(Kind k) { return k == Kind::Dbt ? 0x83 : k == Kind::Fpt ? 0xF5 : 0xE5; }
std::string extension_of(Kind k) { return k == Kind::Dbt ? "dbt" : k == Kind::Fpt ? "fpt" : "smt"; }
MemoKind memo_kind(Kind k) { return k == Kind::Dbt ? MemoKind::Dbt : k == Kind::Fpt ? MemoKind::Fpt : MemoKind::Smt; }

std::string reference(Kind k, const std::string& text, std::uint64_t block) {
  if (k == Kind::Smt) return fixture::smt_ref(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(block));
  return fixture::digits_ref(block);
}

// The memo as the rebuilt file holds it: a .dbt text ends at its first 0x1A.
std::uint64_t add_copied(MemoBuilder& m, Kind k, const std::string& text) {
  if (k == Kind::Dbt) return m.add_raw(text + "\x1A");
  return m.add(text);
}

class MemoRoad : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoRoad, PackRebuildsTheMemoFileAndRenumbersTheReferences) {
  const MemoCase& c = GetParam();
  const std::string dir = case_dir();
  const std::string memo_name = "k417." + extension_of(c.kind);

  auto table = [&] {
    TableBuilder t(version_of(c.kind));
    if (c.c108_is_memo) {
      t.field("C108", 'M', 10).field("NAME", 'C', 4);
    } else {
      t.field("C108", 'C', 4).field("NOTE", 'M', 10);
    }
    return t;
  };
  auto values = [&](const MemoRec& r, const std::string& ref, std::size_t i) {
    if (c.c108_is_memo) return std::vector<std::string>{ref, "n" + std::to_string(i)};
    return std::vector<std::string>{r.c108, ref};
  };

  TableBuilder before = table();
  TableBuilder after = table();
  MemoBuilder old_memo(memo_kind(c.kind), c.block_size);
  MemoBuilder new_memo(memo_kind(c.kind), c.block_size);
  std::size_t removed = 0;
  for (std::size_t i = 0; i < c.recs.size(); ++i) {
    const MemoRec& r = c.recs[i];
    if (c.orphan_block && i == 1) old_memo.add("nobody refers to this one");
    std::string old_ref;
    if (r.memo) old_ref = reference(c.kind, *r.memo, old_memo.add(*r.memo));
    before.record(values(r, old_ref, i), r.premarked);
    if (r.premarked || r.match) {
      ++removed;
      continue;
    }
    std::string new_ref;
    const bool reads_empty = c.kind == Kind::Dbt && r.memo && r.memo->empty();
    if (r.memo && !reads_empty) new_ref = reference(c.kind, *r.memo, add_copied(new_memo, c.kind, *r.memo));
    after.record(values(r, new_ref, i));
  }
  before.write(dir + "/k417.dbf");
  old_memo.write(dir + "/" + memo_name);
  const std::string original = slurp(dir + "/k417.dbf");
  const std::string date_before = header_date_now();

  PtyOptions o = program_in(dir);
  PtyRun run(o);
  ASSERT_TRUE(run.started()) << run.start_error();
  const auto status = finish(run);
  EXPECT_TRUE(status.exited(0)) << describe(status) << "\n" << run.dump();
  std::uint64_t reached = 0;
  for (const auto& r : c.recs) reached += r.premarked ? 0 : 1;
  EXPECT_TRUE(testing::shows_grid(run.screen(), final_screen(o.rows, o.cols, reached)));
  EXPECT_EQ(slurp(o.stderr_file), "");

  const std::string got = slurp(dir + "/k417.dbf");
  if (removed == 0) {
    // Header and length as they were; only the references changed, in place.
    std::string want = after.bytes();
    EXPECT_TRUE(same_bytes(got, want));
    EXPECT_EQ(got.substr(0, 32), original.substr(0, 32));
  } else {
    EXPECT_TRUE(packed_today(got, after.bytes(), date_before));
  }

  // The memo file: a fresh header (next free block, block size; bytes 8 to 15 are the engine's
  // own signature), then the kept memos in record order, each at a block boundary.
  const std::string memo = slurp(dir + "/" + memo_name);
  std::string want = new_memo.bytes();
  if (c.kind == Kind::Dbt) want.replace(4, 4, std::string("\x00\x02\x00\x00", 4));
  ASSERT_GE(memo.size(), 16u);
  want.replace(8, 8, memo.substr(8, 8));
  EXPECT_TRUE(same_bytes(memo, want));
  // The pack's temporary file is gone again.
  EXPECT_TRUE(dir_is_empty(dir + ".tmp"));
}

INSTANTIATE_TEST_SUITE_P(Tables, MemoRoad, ::testing::ValuesIn(kMemo),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace vestra::e2e
