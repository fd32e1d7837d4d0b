#pragma once
// The table file's header: its first 32 bytes, the field descriptors behind them, and what
// follows from both (the kind of memo file, the record layout). Parsing is a pure function of the
// bytes, so the open can read the header once and try again on Retry.
//
// The field types the engine accepts (any other descriptor is refused as damage):
//   every table:            C width 1-254 with no decimals; N and F width 1-20 with fewer
//                           decimals than the width; D width 8; L width 1
//   a table with memo file: M, G and P (memo references) width 10; in the Visual FoxPro
//                           variant also width 4
//   Visual FoxPro variant:  W width 4 (memo reference); I width 4; Y, B and T width 8; V and Q
//                           width 1-254; 0 (the null-flags field) any width
// The width decides the size of the record, so a width that the type does not have would make
// every later field and record read from the wrong place.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/values/value.h"

namespace vestra {

enum class MemoKind { None, Dbt, Fpt, Smt };

// How a memo field holds its reference into the memo file.
enum class RefForm {
  None,     // not a memo field
  Digits,   // ten ASCII digits, right-aligned behind blanks
  Binary,   // a four-byte little-endian block number
  Smt,      // ten bytes: type (2), length (4) and block number (4), little-endian
};

struct Field {
  std::string name;            // in capitals, trailing blanks removed
  char type = 'C';
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;
  std::uint8_t flags = 0;      // the Visual FoxPro field flags
  std::uint32_t offset = 0;    // from the start of the record, whose byte 0 is the deletion flag
  RefForm ref = RefForm::None;
};

// The mark that a pack writes into byte 29 of a Visual FoxPro table: the platform's code page.
inline constexpr std::uint8_t kCodePageMark = 0x03;

struct TableHeader {
  std::array<std::uint8_t, 32> head{};   // the first 32 bytes as read
  bool visual_foxpro = false;
  bool enciphered = false;
  MemoKind memo = MemoKind::None;
  std::uint32_t header_length = 0;       // where the records begin
  std::uint32_t record_length = 0;       // the flag byte plus the field widths
  std::vector<Field> fields;
  std::vector<std::size_t> memo_fields;  // indexes into fields, in field order
  bool has_autoincrement = false;

  // The field of that name (in capitals), or null.
  const Field* find(std::string_view name) const;

  // The first 32 bytes that a pack which removed records writes: the new count, the day of the
  // pack, the version byte from the table's kind, byte 28 reduced to its flags that still hold.
  std::array<std::uint8_t, 32> packed_head(std::uint64_t count, Date day) const;
};

enum class HeaderProblem {
  None,
  Damaged,    // too short, unknown version byte, ends inside its descriptors, no field
  BadField,   // a descriptor of a type or width that the engine does not accept
};

struct ParsedHeader {
  HeaderProblem problem = HeaderProblem::None;
  TableHeader header;
};

// Parses a header from the file's first bytes: `data` holds the first `size` bytes of a file
// that is `file_size` bytes long (size may be less than the header length when the file is).
ParsedHeader parse_header(const std::uint8_t* data, std::size_t size, std::uint64_t file_size);

// The header length that bytes 8 and 9 of the first 32 give.
inline std::uint32_t stored_header_length(const std::uint8_t* head) {
  return static_cast<std::uint32_t>(head[8] | (head[9] << 8));
}

}  // namespace vestra
