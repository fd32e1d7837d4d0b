// Writes the fuzzer's seed corpus: tables made with the test fixture builder, sound ones of every
// memo kind and damaged ones (header lengths, field counts, record lengths of zero, huge widths,
// memo references past the file's end, memos that overlap or point at the header, unknown
// version bytes, memo headers without block size).
//
//   vestra_fuzz_seeds DIR      writes DIR/seed-NN files in the layout of fuzz_input.h
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "tests/support/fixture/table_builder.h"

namespace {

using namespace vestra;
using namespace vestra::fixture;

struct Seed {
  std::string dbf;
  std::string memo;
};

// A small sound table: matches, near misses, records marked beforehand, memos and empty ones.
struct Plan {
  std::uint8_t version = 0x83;
  MemoKind kind = MemoKind::Dbt;
  std::uint32_t block = 512;
  int ref_width = 10;
  int records = 8;
};

std::string ref_for(const Plan& p, MemoBuilder& m, const std::string& text) {
  if (text.empty()) return p.kind == MemoKind::Smt || p.ref_width == 4 ? std::string(static_cast<std::size_t>(p.ref_width), '\0')
                                                                       : std::string(10, ' ');
  const auto block = m.add(text);
  if (p.kind == MemoKind::Smt) return smt_ref(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(block));
  if (p.ref_width == 4) return binary_ref(static_cast<std::uint32_t>(block));
  return digits_ref(block);
}

TableBuilder fields_for(const Plan& p) {
  TableBuilder t(p.version);
  t.field("C108", 'C', 5).field("NAME", 'C', 6);
  if (p.kind != MemoKind::None) t.field("NOTE", 'M', p.ref_width);
  t.field("AMT", 'N', 5, 1).field("DUE", 'D', 8).field("OK", 'L', 1);
  if (p.version == 0x30 || p.version == 0x31) t.header_byte(28, p.kind == MemoKind::Fpt ? 0x02 : 0x00);
  return t;
}

Seed sound(const Plan& p, const std::function<void(TableBuilder&, MemoBuilder&)>& damage = {}) {
  TableBuilder t = fields_for(p);
  MemoBuilder m(p.kind == MemoKind::None ? MemoKind::Dbt : p.kind, p.block);
  for (int i = 1; i <= p.records; ++i) {
    std::vector<std::string> v = {i % 3 == 1 ? "002" + std::to_string(i) : (i == 2 ? "0002" : "1" + std::to_string(i)),
                                  "n" + std::to_string(i)};
    if (p.kind != MemoKind::None) v.push_back(ref_for(p, m, i % 4 == 0 ? "" : "memo " + std::to_string(i)));
    v.push_back(std::to_string(i) + ".5");
    v.push_back("20240309");
    v.push_back(i % 2 ? "T" : "F");
    t.record(v, i == 5);
  }
  if (damage) damage(t, m);
  return {t.bytes(), p.kind == MemoKind::None ? std::string() : m.bytes()};
}

std::vector<Seed> seeds() {
  std::vector<Seed> out;
  const Plan none{0x03, MemoKind::None, 0, 10};
  const Plan dbt{0x83, MemoKind::Dbt, 512, 10};
  const Plan fpt{0xF5, MemoKind::Fpt, 64, 10};
  const Plan fpt32{0xF5, MemoKind::Fpt, 32, 10};
  const Plan smt{0xE5, MemoKind::Smt, 32, 10};
  const Plan vfp{0x30, MemoKind::Fpt, 64, 4};
  const Plan vfp_plain{0x30, MemoKind::None, 0, 4};

  // Sound tables of every kind.
  for (const Plan& p : {none, dbt, fpt, fpt32, smt, vfp, vfp_plain}) out.push_back(sound(p));
  for (const int v : {0x06, 0x86, 0xF6, 0xE6}) {   // enciphered forms pass the open
    Plan p = v == 0x06 ? none : v == 0x86 ? dbt : v == 0xF6 ? fpt : smt;
    p.version = static_cast<std::uint8_t>(v);
    out.push_back(sound(p));
  }
  {
    Plan empty = dbt;
    empty.records = 0;
    out.push_back(sound(empty));
  }

  // Damaged headers.
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder&) { t.header_length(0); }));
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder&) { t.header_length(31); }));
  {   // a header length far past the file's end (patched in, so the seed stays small)
    Seed s = sound(dbt);
    s.dbf[8] = s.dbf[9] = '\xff';
    out.push_back(s);
  }
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder&) { t.header_length(100); }));   // inside a descriptor
  out.push_back(sound(none, [](TableBuilder& t, MemoBuilder&) { t.no_terminator(); }));
  out.push_back(sound(none, [](TableBuilder& t, MemoBuilder&) { t.stored_count(0xFFFFFFFF); }));
  out.push_back(sound(none, [](TableBuilder& t, MemoBuilder&) { t.header_byte(10, 0).header_byte(11, 0); }));   // record length 0
  out.push_back(sound(none, [](TableBuilder& t, MemoBuilder&) { t.header_byte(0, 0x04); }));
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder&) { t.header_byte(0, 0x8B); }));
  out.push_back(sound(vfp, [](TableBuilder& t, MemoBuilder&) { t.header_byte(28, 0x00); }));   // memo fields, no memo flag
  out.push_back({std::string("\x03\x7c\x01\x01", 4), ""});   // shorter than 32 bytes

  // Field lists: none, many, widths of zero and huge ones, types the engine refuses.
  {
    TableBuilder t(0x03);
    t.header_length(33);
    out.push_back({t.bytes(), ""});
  }
  {
    TableBuilder t(0x03);
    for (int i = 0; i < 120; ++i) t.field("F" + std::to_string(i), 'C', 1);
    t.field("C108", 'C', 3);
    t.record({"a", "b"}).record(std::vector<std::string>(121, "0"));
    out.push_back({t.bytes(), ""});
  }
  for (const auto& [type, width, decimals] : std::vector<std::tuple<char, int, int>>{
           {'C', 0, 0}, {'C', 255, 0}, {'C', 255, 255}, {'N', 255, 0}, {'N', 5, 9}, {'D', 3, 0}, {'L', 9, 0},
           {'M', 7, 0}, {'X', 4, 0}, {'I', 4, 0}, {'T', 8, 0}}) {
    TableBuilder t(0x03);
    t.field("C108", 'C', 4).field("ODD", type, width, decimals);
    t.record({"0021", std::string(static_cast<std::size_t>(width), '7')}).record({"1234", ""});
    out.push_back({t.bytes(), ""});
  }
  {   // C108 of other types, and no C108 at all
    for (char type : {'N', 'D', 'L', 'M'}) {
      TableBuilder t(type == 'M' ? 0x83 : 0x03);
      MemoBuilder m(MemoKind::Dbt);
      const int width = type == 'N' ? 6 : type == 'D' ? 8 : type == 'L' ? 1 : 10;
      t.field("c108", type, width);
      const std::string value = type == 'M' ? digits_ref(m.add("002 in a memo")) : std::string(static_cast<std::size_t>(width), '1');
      t.record({value}).record({value}, true);
      out.push_back({t.bytes(), type == 'M' ? m.bytes() : ""});
    }
    TableBuilder t(0x03);
    t.field("OTHER", 'C', 3).record({"002"});
    out.push_back({t.bytes(), ""});
  }

  // Memo references past the end, at the header, overlapping, unterminated, corrupt.
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder&) {
    t.record({"0029", "far", digits_ref(999999)}).record({"1111", "bad", "  12a     "}).record({"1112", "gap", "1 2       "});
  }));
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder& m) {
    const auto b = m.add_raw("no end mark, runs to the end of the file");
    t.record({"0030", "open", digits_ref(b)});
  }));
  out.push_back(sound(dbt, [](TableBuilder& t, MemoBuilder& m) {
    const auto b = m.add("shared");
    t.record({"1", "x", digits_ref(b)}).record({"2", "y", digits_ref(b)}).record({"3", "z", "0000000000"});
  }));
  out.push_back(sound(fpt, [](TableBuilder& t, MemoBuilder& m) {
    std::string huge(8, '\0');
    huge[3] = 1;
    huge[4] = '\x7f';
    huge[5] = huge[6] = huge[7] = '\xff';
    const auto b = m.add_raw(huge + "tiny");
    t.record({"0031", "huge", digits_ref(b)}).record({"0032", "head", digits_ref(0)}).record({"0033", "past", digits_ref(1u << 30)});
  }));
  out.push_back(sound(fpt, [](TableBuilder& t, MemoBuilder& m) {
    // a memo whose length reaches over the next one's block, and one that starts inside it
    std::string head(8, '\0');
    head[3] = 1;
    head[7] = 100;
    const auto b = m.add_raw(head + "first");
    m.add("second");
    t.record({"0034", "over", digits_ref(b)}).record({"0035", "inside", digits_ref(b + 1)});
  }));
  out.push_back(sound(fpt, [](TableBuilder&, MemoBuilder& m) { m.header_block_size(0); }));
  out.push_back(sound(smt, [](TableBuilder& t, MemoBuilder& m) {
    const auto b = m.add("short");
    t.record({"0036", "long", smt_ref(0xFFFFFFF0u, static_cast<std::uint32_t>(b))})
        .record({"0037", "zero", smt_ref(0, static_cast<std::uint32_t>(b))})
        .record({"0038", "blank", std::string(10, ' ')});
  }));
  out.push_back(sound(vfp, [](TableBuilder& t, MemoBuilder&) { t.record({"0039", "far", binary_ref(0xFFFFFFFFu)}); }));
  {   // an .fpt memo file shorter than its header
    Seed s = sound(fpt);
    s.memo.resize(100);
    out.push_back(s);
  }
  {   // a table cut inside its last record, and one with bytes behind the end-of-file mark
    Seed s = sound(dbt);
    s.dbf.resize(s.dbf.size() - 7);
    out.push_back(s);
    Seed t = sound(none);
    t.dbf += "trailing bytes";
    out.push_back(t);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const Seed& s : seeds()) {
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%02d", ++n);
    write_file(dir + name, vestra::fuzz::join_input(s.dbf, s.memo));
  }
  std::printf("%d seeds written to %s\n", n, dir.c_str());
  return 0;
}
