#pragma once
// An in-memory terminal for unit tests: a chosen size, every byte the screen sends kept together
// with the number of writes, and input served from a queue of bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_device.h"

namespace vestra {

class MemoryTerminal final : public TerminalDevice {
 public:
  MemoryTerminal(int rows = 25, int cols = 80);

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void write(std::string_view bytes) override;
  // Serves queued bytes. With nothing queued: 0 for a read that does not wait, and -1 (the input
  // has ended, as when a terminal hangs up) for one that would wait, so no test can block.
  int read(char* buf, int n, int timeout_ms) override;
  // Counts the calls; sends nothing.
  void restore() override { ++restore_count_; }

  // Bytes the next reads serve, after those already queued (keys as a user types them).
  void queue_input(std::string_view bytes) { input_.append(bytes); }
  std::size_t input_left() const { return input_.size() - input_pos_; }

  // Everything written since the start or the last forget_output().
  const std::string& output() const { return output_; }
  std::size_t write_count() const { return write_count_; }
  // The bytes of the most recent write (empty before the first).
  std::string_view last_write() const;
  void forget_output();

  int restore_count() const { return restore_count_; }

 private:
  int rows_;
  int cols_;
  std::string output_;
  std::size_t write_count_ = 0;
  std::size_t last_offset_ = 0;
  std::size_t last_size_ = 0;
  std::string input_;
  std::size_t input_pos_ = 0;
  int restore_count_ = 0;
};

}  // namespace vestra
