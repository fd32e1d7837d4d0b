#pragma once
// The layout of one fuzz input: a table file and a memo file in one byte string.
//   bytes 0-3   the table file's length L, little-endian (cut to what the input holds)
//   next L      the table file, k417.dbf
//   the rest    the memo file, put beside the table under each memo file name
#include <cstddef>
#include <cstdint>
#include <string>

namespace vestra::fuzz {

struct TableFiles {
  std::string dbf;
  std::string memo;
};

inline TableFiles split_input(const std::uint8_t* data, std::size_t size) {
  TableFiles out;
  if (size < 4) return out;
  std::size_t length = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8) |
                       (static_cast<std::size_t>(data[2]) << 16) | (static_cast<std::size_t>(data[3]) << 24);
  if (length > size - 4) length = size - 4;
  out.dbf.assign(reinterpret_cast<const char*>(data + 4), length);
  out.memo.assign(reinterpret_cast<const char*>(data + 4 + length), size - 4 - length);
  return out;
}

inline std::string join_input(const std::string& dbf, const std::string& memo) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>((dbf.size() >> (8 * i)) & 0xFF);
  return out + dbf + memo;
}

}  // namespace vestra::fuzz
