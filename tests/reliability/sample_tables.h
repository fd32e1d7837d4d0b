#pragma once
// The small tables that the reliability tests break on purpose: one of each memo kind and one
// without a memo file, each with records that match, near misses, records marked beforehand,
// memos of one block, of many blocks and of none, and one memo longer than the engine's read
// pieces.
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/table/memo_store.h"
#include "tests/support/fixture/memory_file_system.h"
#include "tests/support/fixture/table_builder.h"

namespace vestra::testing {

using namespace vestra::fixture;

inline constexpr Date kPackDay{2024, 3, 9};

struct TableCase {
  const char* label;
  std::uint8_t version;
  MemoKind kind;
  std::uint32_t block_size;
  bool binary_refs = false;   // four-byte memo references (the Visual FoxPro variant)
  int records = 30;
  int fill = 0;               // the width of two wide filler fields, when not 0
};

inline const std::vector<TableCase>& table_cases() {
  static const std::vector<TableCase> cases = {
      {"no memo file", 0x03, MemoKind::None, 0},
      {"dbt", 0x83, MemoKind::Dbt, 512},
      {"fpt block 64", 0xF5, MemoKind::Fpt, 64},
      {"smt block 32", 0xE5, MemoKind::Smt, 32},
      {"visual fpt block 64, binary references", 0x30, MemoKind::Fpt, 64, true},
      // Wide enough that the scan and the pack read the table in several pieces.
      {"dbt, 300 wide records", 0x83, MemoKind::Dbt, 512, false, 300, 254},
  };
  return cases;
}

inline void PrintTo(const TableCase& c, std::ostream* os) { *os << c.label; }

inline std::string test_name(const TableCase& c) {
  std::string s;
  for (const char ch : std::string(c.label)) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return s;
}

struct SampleTable {
  std::string dbf;
  std::string memo;        // empty without a memo file
  std::string memo_name;   // "k417.dbt" ... or empty
  int records = 0;

  void put(MemoryFileSystem& fs) const {
    fs.put("k417.dbf", dbf);
    if (!memo_name.empty()) fs.put(memo_name, memo);
  }
};

// Whether record i (from 1) of the sample matches, and whether it was marked beforehand.
inline bool sample_matches(int i) { return i % 4 == 1; }
inline bool sample_premarked(int i) { return i % 7 == 0; }

inline SampleTable sample_table(const TableCase& c) {
  SampleTable out;
  const int records = c.records;
  out.records = records;
  const bool memo = c.kind != MemoKind::None;
  const int ref_width = c.binary_refs ? 4 : 10;
  TableBuilder t(c.version);
  t.field("ID", 'C', 4).field("C108", 'C', 6).field("NAME", 'C', 20);
  if (memo) t.field("NOTE", 'M', ref_width);
  t.field("AMT", 'N', 8, 2);
  if (memo) t.field("MORE", 'M', ref_width);
  if (c.fill) t.field("FILL1", 'C', c.fill).field("FILL2", 'C', c.fill);
  if (c.version == 0x30) t.header_byte(28, 0x02);

  MemoBuilder m(c.kind == MemoKind::None ? MemoKind::Dbt : c.kind, c.block_size);
  const auto ref = [&](const std::string& text) -> std::string {
    if (text.empty()) return c.binary_refs ? std::string(4, '\0') : std::string(10, c.kind == MemoKind::Smt ? '\0' : ' ');
    const auto block = m.add(text);
    if (c.kind == MemoKind::Smt) return smt_ref(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(block));
    if (c.binary_refs) return binary_ref(static_cast<std::uint32_t>(block));
    return digits_ref(block);
  };
  for (int i = 1; i <= records; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%04d", i);
    std::string c108 = sample_matches(i) ? "002" + std::to_string(i % 100) : "1" + std::to_string(i);
    if (i == 6) c108 = " 002";
    if (i == 10) c108 = "0002";
    if (i == 14) c108 = "00";
    std::vector<std::string> values = {id, c108, "name of " + std::string(id)};
    if (memo) {
      std::string note;
      if (i == 8) note = std::string(70000, 'L') + "end of the long memo";
      else if (i % 3 != 0) note = "note of record " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 7), '.');
      values.push_back(ref(note));
    }
    values.push_back(std::to_string(i * 3) + ".25");
    if (memo) values.push_back(ref(i % 5 == 2 ? "more about " + std::string(id) : ""));
    if (c.fill) {
      values.push_back(std::string(static_cast<std::size_t>(c.fill), static_cast<char>('a' + i % 26)));
      values.push_back(std::string(static_cast<std::size_t>(c.fill), static_cast<char>('A' + i % 26)));
    }
    t.record(values, sample_premarked(i));
  }
  out.dbf = t.bytes();
  if (memo) {
    out.memo = m.bytes();
    out.memo_name = std::string("k417") + memo_extension(c.kind);
  }
  return out;
}

}  // namespace vestra::testing
