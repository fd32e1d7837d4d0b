/*
 * Decodes and encodes a memo field's block reference in each RefForm. The forms are ten
 * right-aligned ASCII digits, a four-byte little-endian block number, or the Smt form's ten bytes,
 * with the length at byte 2 and the block at byte 6.
 */
#include "platform/table/memo_reference.h"

#include <algorithm>
#include <cstring>

namespace vestra {

namespace {

std::uint32_t le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
         (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

void put_le32(char* p, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr int kDigitsWidth = 10;
constexpr int kSmtWidth = 10;

}  // namespace

MemoRef read_ref(RefForm form, const char* bytes) {
  MemoRef r;
  switch (form) {
    case RefForm::None:
      break;
    case RefForm::Digits: {
      // Leading blanks and zeros are allowed, but a blank after any non-zero digit makes the
      // reference Corrupt: "      0012" reads as 12, while "   12 3   " fails.
      bool significant = false;
      std::uint64_t value = 0;
      for (int i = 0; i < kDigitsWidth; ++i) {
        const char c = bytes[i];
        if (c == ' ') {
          if (significant) return {MemoRef::State::Corrupt, 0, 0};
        } else if (c >= '0' && c <= '9') {
          if (c != '0') significant = true;
          value = value * 10 + static_cast<std::uint64_t>(c - '0');
        } else {
          return {MemoRef::State::Corrupt, 0, 0};
        }
      }
      // A reference that is all blanks or all zeros leaves r Empty.
      if (value != 0) r = {MemoRef::State::Valid, value, 0};
      break;
    }
    case RefForm::Binary: {
      const std::uint32_t block = le32(bytes);
      if (block != 0) r = {MemoRef::State::Valid, block, 0};
      break;
    }
    case RefForm::Smt: {
      // Ten blanks make an empty Smt reference; a zero block also stays Empty, whatever length it
      // holds.
      if (std::all_of(bytes, bytes + kSmtWidth, [](char c) { return c == ' '; })) break;
      const std::uint32_t block = le32(bytes + 6);
      if (block != 0) r = {MemoRef::State::Valid, block, le32(bytes + 2)};
      break;
    }
  }
  return r;
}

void write_ref(RefForm form, char* bytes, std::uint64_t block) {
  switch (form) {
    case RefForm::None:
      break;
    case RefForm::Digits: {
      std::memset(bytes, ' ', kDigitsWidth);
      // Writes the digits from right to left; the second condition writes a single '0' for block
      // 0. For example, 345 gives seven blanks and then "345".
      for (int i = kDigitsWidth - 1; i >= 0 && (block != 0 || i == kDigitsWidth - 1); --i) {
        bytes[i] = static_cast<char>('0' + block % 10);
        block /= 10;
      }
      break;
    }
    case RefForm::Binary:
      put_le32(bytes, block);
      break;
    case RefForm::Smt:
      put_le32(bytes + 6, block);
      break;
  }
}

void blank_ref(RefForm form, char* bytes) {
  switch (form) {
    case RefForm::None: break;
    case RefForm::Digits: std::memset(bytes, ' ', kDigitsWidth); break;
    case RefForm::Binary: std::memset(bytes, 0, 4); break;
    case RefForm::Smt: std::memset(bytes, 0, kSmtWidth); break;
  }
}

std::uint64_t max_block(RefForm form) {
  // Ten decimal digits reach 9,999,999,999, while the binary forms are bounded by their 32-bit
  // field.
  return form == RefForm::Digits ? 9'999'999'999ULL : 0xFFFFFFFFULL;
}

}  // namespace vestra
