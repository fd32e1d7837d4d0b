#include "platform/terminal/keyboard.h"

#include <csignal>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/stop_signals.h"

namespace vestra {

namespace {

// How long the rest of an escape sequence may take to arrive after its first byte.
constexpr int kSequenceDelayMs = 30;
// A wait looks at the stop flag at least this often.
constexpr int kWaitSliceMs = 100;

Key stop_key(int signal_number) { return Key{KeyCode::CtrlBreak, 0, signal_number}; }

}  // namespace

Keyboard::Keyboard(TerminalDevice& device) : device_(device) {}

int Keyboard::read_more(int timeout_ms) {
  char buf[64];
  const int n = device_.read(buf, static_cast<int>(sizeof buf), timeout_ms);
  if (n > 0) pending_.append(buf, static_cast<std::size_t>(n));
  return n;
}

std::optional<Key> Keyboard::decode_pending(bool may_wait) {
  for (;;) {
    DecodedKey d = decode_key(pending_, false);
    if (d.incomplete) {
      if (may_wait && read_more(kSequenceDelayMs) > 0) continue;
      d = decode_key(pending_, true);
    }
    if (!d.key) return std::nullopt;
    pending_.erase(0, d.used);
    return d.key;
  }
}

std::optional<Key> Keyboard::poll() {
  if (const int s = take_stop_signal()) return stop_key(s);
  DecodedKey d = decode_key(pending_, false);
  if (!d.key) read_more(0);
  return decode_pending(true);
}

Key Keyboard::wait() {
  for (;;) {
    if (const int s = take_stop_signal()) return stop_key(s);
    if (!pending_.empty()) {
      if (auto key = decode_pending(true)) return *key;
    }
    // An input that has ended never brings a key: the terminal went away.
    if (read_more(kWaitSliceMs) < 0 && pending_.empty()) {
      if (const int s = take_stop_signal()) return stop_key(s);
      return stop_key(SIGHUP);
    }
  }
}

void Keyboard::type_ahead(const Key& key) {
  if (type_ahead_.size() < kTypeAheadSize) type_ahead_.push_back(key);
}

}  // namespace vestra
