#pragma once
// A memo field's reference into the memo file, read from and written into the record's bytes in
// the form the field has (see RefForm).
#include <cstdint>

#include "platform/table/table_header.h"

namespace vestra {

struct MemoRef {
  enum class State {
    Empty,     // no memo: blanks, or block number 0
    Corrupt,   // ten digits form holding a byte other than a digit or a blank, or a blank
               // behind its first non-zero digit
    Valid,
  };
  State state = State::Empty;
  std::uint64_t block = 0;
  std::uint32_t length = 0;   // the Smt form's memo length; 0 for the other forms
};

// Reads the reference held in `bytes` (the field's width of them).
MemoRef read_ref(RefForm form, const char* bytes);

// Writes `block` into the reference in place; the Smt form keeps its type and length.
void write_ref(RefForm form, char* bytes, std::uint64_t block);

// Makes the reference empty: ten blanks for the digits form, zero bytes for the binary forms.
void blank_ref(RefForm form, char* bytes);

// The highest block number that the form can hold.
std::uint64_t max_block(RefForm form);

}  // namespace vestra
