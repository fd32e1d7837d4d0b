/*
 * Keeps every write in one growing string, with the offset and size of the latest write so
 * last_write can slice it out. Input is one string read forward from input_pos_.
 */
#include "platform/terminal/memory_terminal.h"

#include <algorithm>
#include <cstring>

namespace vestra {

MemoryTerminal::MemoryTerminal(int rows, int cols) : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)) {}

void MemoryTerminal::write(std::string_view bytes) {
  last_offset_ = output_.size();
  last_size_ = bytes.size();
  output_.append(bytes);
  ++write_count_;
}

int MemoryTerminal::read(char* buf, int n, int timeout_ms) {
  const std::size_t left = input_left();
  if (left == 0) return timeout_ms == 0 ? 0 : -1;
  if (n <= 0) return 0;
  const std::size_t take = std::min(left, static_cast<std::size_t>(n));
  std::memcpy(buf, input_.data() + input_pos_, take);
  input_pos_ += take;
  // Once every queued byte has been served the queue resets, so the input string does not keep
  // growing across queue_input calls.
  if (input_pos_ == input_.size()) {
    input_.clear();
    input_pos_ = 0;
  }
  return static_cast<int>(take);
}

std::string_view MemoryTerminal::last_write() const {
  return std::string_view(output_).substr(std::min(last_offset_, output_.size()), last_size_);
}

void MemoryTerminal::forget_output() {
  output_.clear();
  write_count_ = 0;
  last_offset_ = 0;
  last_size_ = 0;
}

}  // namespace vestra
