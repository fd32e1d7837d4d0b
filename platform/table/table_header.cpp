/*
 * Turns the raw header bytes of a table file into a TableHeader, and turns a TableHeader back into
 * the 32-byte head written on pack. Through version_info, the version byte decides whether the
 * file is known, Visual FoxPro or enciphered, and which memo kind it has; version_for picks the
 * byte again from those flags. parse_header walks the 32-byte field descriptors, checks each
 * against the types and widths the engine takes, and gives each field its offset in the record.
 */
#include "platform/table/table_header.h"

#include <algorithm>

namespace vestra {

namespace {

struct VersionInfo {
  bool known = false;
  bool visual_foxpro = false;
  bool enciphered = false;
  MemoKind memo = MemoKind::None;
};

VersionInfo version_info(std::uint8_t version, std::uint8_t flags28) {
  switch (version) {
    case 0x03: return {true, false, false, MemoKind::None};
    case 0x83: return {true, false, false, MemoKind::Dbt};
    case 0xF5: return {true, false, false, MemoKind::Fpt};
    case 0xE5: return {true, false, false, MemoKind::Smt};
    case 0x06: return {true, false, true, MemoKind::None};
    case 0x86: return {true, false, true, MemoKind::Dbt};
    case 0xF6: return {true, false, true, MemoKind::Fpt};
    case 0xE6: return {true, false, true, MemoKind::Smt};
    case 0x30:
    // Visual FoxPro versions take the memo kind from bit 0x02 of byte 28, not from the version
    // byte.
    case 0x31: return {true, true, false, (flags28 & 0x02) ? MemoKind::Fpt : MemoKind::None};
    default: return {};
  }
}

std::uint8_t version_for(const TableHeader& h) {
  // 0x31 marks a table with an autoincrement field.
  if (h.visual_foxpro) return h.has_autoincrement ? 0x31 : 0x30;
  switch (h.memo) {
    case MemoKind::None: return h.enciphered ? 0x06 : 0x03;
    case MemoKind::Dbt: return h.enciphered ? 0x86 : 0x83;
    case MemoKind::Fpt: return h.enciphered ? 0xF6 : 0xF5;
    case MemoKind::Smt: return h.enciphered ? 0xE6 : 0xE5;
  }
  return 0x03;
}

// Whether the engine takes a descriptor, and how a memo field holds its reference.
bool accept_field(Field& f, const TableHeader& h) {
  const bool vfp = h.visual_foxpro;
  const bool has_memo = h.memo != MemoKind::None;
  // Width 10 means a reference stored as text, width 4 (only where four_allowed) a binary one; any
  // other width, or a table without a memo file, is refused.
  const auto memo_ref = [&](bool four_allowed) {
    if (!has_memo) return false;
    if (f.width == 10) {
      f.ref = h.memo == MemoKind::Smt ? RefForm::Smt : RefForm::Digits;
      return true;
    }
    if (f.width == 4 && four_allowed) {
      f.ref = RefForm::Binary;
      return true;
    }
    return false;
  };
  switch (f.type) {
    case 'C': return f.width >= 1 && f.width <= 254 && f.decimals == 0;
    case 'N':
    case 'F': return f.width >= 1 && f.width <= 20 && f.decimals < f.width;
    case 'D': return f.width == 8;
    case 'L': return f.width == 1;
    case 'M':
    case 'G':
    case 'P': return memo_ref(vfp);
    default: break;
  }
  // The remaining types are taken only in Visual FoxPro tables.
  if (!vfp) return false;
  switch (f.type) {
    case 'W': return f.width == 4 && memo_ref(true);
    case 'I': return f.width == 4;
    case 'Y':
    case 'B':
    case 'T': return f.width == 8;
    case 'V':
    case 'Q': return f.width >= 1 && f.width <= 254;
    case '0': return f.width >= 1;
    default: return false;
  }
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

const Field* TableHeader::find(std::string_view name) const {
  for (const auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

std::array<std::uint8_t, 32> TableHeader::packed_head(std::uint64_t count, Date day) const {
  auto h = head;
  h[0] = version_for(*this);
  // The year is stored as an offset from 1900, clamped to one byte.
  h[1] = static_cast<std::uint8_t>(std::clamp(day.year - 1900, 0, 255));
  h[2] = static_cast<std::uint8_t>(day.month);
  h[3] = static_cast<std::uint8_t>(day.day);
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0xFFFFFFFFu));
  // The count goes in little-endian order: 300 gives 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  // Of byte 28 only bit 0x01 carries over; bit 0x02 is set again from the memo kind.
  h[28] = static_cast<std::uint8_t>(h[28] & 0x01);
  if (visual_foxpro) {
    if (memo == MemoKind::Fpt) h[28] |= 0x02;
    h[29] = kCodePageMark;
  }
  return h;
}

ParsedHeader parse_header(const std::uint8_t* data, std::size_t size, std::uint64_t file_size) {
  ParsedHeader out;
  auto& h = out.header;
  if (file_size < 32 || size < 32) {
    out.problem = HeaderProblem::Damaged;
    return out;
  }
  std::copy(data, data + 32, h.head.begin());
  const VersionInfo v = version_info(data[0], data[28]);
  if (!v.known) {
    out.problem = HeaderProblem::Damaged;
    return out;
  }
  h.visual_foxpro = v.visual_foxpro;
  h.enciphered = v.enciphered;
  h.memo = v.memo;
  h.header_length = stored_header_length(data);

  // Offsets start at 1 because byte 0 of a record is the deletion mark: widths 10 and 8 give
  // offsets 1 and 11 and a record length of 19.
  std::uint32_t offset = 1;
  bool bad_field = false;
  for (std::size_t pos = 32; pos < h.header_length; pos += 32) {
    if (pos >= size) {   // the file ends inside the descriptors
      out.problem = HeaderProblem::Damaged;
      return out;
    }
    // 0x0D ends the descriptors before the stored header length is reached.
    if (data[pos] == 0x0D) break;
    // A descriptor must lie wholly inside both the stated header and the bytes read.
    if (pos + 32 > h.header_length || pos + 32 > size) {
      out.problem = HeaderProblem::Damaged;
      return out;
    }
    const std::uint8_t* d = data + pos;
    Field f;
    // Names take at most 11 bytes, end at the first zero byte and lose trailing blanks.
    const auto name_end = std::find(d, d + 11, 0);
    f.name.assign(reinterpret_cast<const char*>(d), static_cast<std::size_t>(name_end - d));
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    std::transform(f.name.begin(), f.name.end(), f.name.begin(), upper);
    f.type = static_cast<char>(d[11]);
    f.width = d[16];
    f.decimals = d[17];
    f.flags = d[18];
    f.offset = offset;
    // A refused field does not stop parsing; BadField is returned only after all descriptors are
    // read with no Damaged problem.
    if (!accept_field(f, h)) bad_field = true;
    // Flag bits 0x0C on a Visual FoxPro integer field mark autoincrement.
    if (h.visual_foxpro && f.type == 'I' && (f.flags & 0x0C) == 0x0C) h.has_autoincrement = true;
    offset += f.width;
    // memo_fields holds indices into fields, taken before the push so each one names this field.
    if (f.ref != RefForm::None) h.memo_fields.push_back(h.fields.size());
    h.fields.push_back(std::move(f));
  }
  if (h.fields.empty()) {
    out.problem = HeaderProblem::Damaged;
    return out;
  }
  h.record_length = offset;
  if (bad_field) out.problem = HeaderProblem::BadField;
  return out;
}

}  // namespace vestra
