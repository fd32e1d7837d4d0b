#pragma once
// A terminal device for tests: what the screen layer sends goes into a terminal emulator that the
// test reads back, and keys are served one by one from a script, as a user types them. Before a
// key is handed to a read that waits for one, the test's observer sees the terminal as it stands.
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/terminal/terminal_device.h"
#include "tests/errors/terminal_view.h"

namespace vestra::testing {

class ViewTerminal final : public TerminalDevice {
 public:
  ViewTerminal(int rows, int cols) : view_(rows, cols) {}

  int rows() const override { return view_.rows(); }
  int cols() const override { return view_.cols(); }
  void write(std::string_view bytes) override { view_.feed(bytes); }
  void restore() override {}

  // Serves the script one key at a time: once a key's bytes are used up, the next read finds
  // nothing (so a lone ESC stays a lone ESC), and only a read after that, one that may wait, gets
  // the next key. With the script at its end a waiting read reports the input as ended.
  int read(char* buf, int n, int timeout_ms) override {
    if (current_.empty()) {
      if (gap_owed_ || timeout_ms == 0) {
        gap_owed_ = false;
        return 0;
      }
      if (keys_.empty()) return -1;
      if (on_wait) on_wait();
      current_ = keys_.front();
      keys_.pop_front();
      ++keys_served_;
    }
    const std::size_t count = std::min(current_.size(), static_cast<std::size_t>(n));
    std::memcpy(buf, current_.data(), count);
    current_.erase(0, count);
    if (current_.empty()) gap_owed_ = true;
    return static_cast<int>(count);
  }

  void type_keys(std::initializer_list<std::string> keys) { keys_.insert(keys_.end(), keys); }
  std::size_t keys_left() const { return keys_.size() + (current_.empty() ? 0 : 1); }
  int keys_served() const { return keys_served_; }

  const TerminalView& view() const { return view_; }

  std::function<void()> on_wait;

 private:
  TerminalView view_;
  std::deque<std::string> keys_;
  std::string current_;
  bool gap_owed_ = false;
  int keys_served_ = 0;
};

}  // namespace vestra::testing
