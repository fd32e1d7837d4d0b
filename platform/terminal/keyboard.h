#pragma once
// Keys from the terminal, decoded from the bytes it sends, and the type-ahead buffer.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "platform/terminal/terminal_device.h"

namespace vestra {

enum class KeyCode {
  Char,        // a printable character, in ch
  Enter,
  Esc,
  Tab,
  BackTab,
  Left,
  Right,
  Up,
  Down,
  AltC,        // Meta-c: ESC c, ESC C, or the eight-bit meta byte
  AltD,
  CtrlBreak,   // a stop signal (SIGINT, SIGQUIT, SIGTERM, SIGHUP) taken as the key; signal in stop_signal
  Other,       // any other key or control byte (Ctrl+C among them), raw byte in ch
};

struct Key {
  KeyCode code = KeyCode::Other;
  char32_t ch = 0;
  int stop_signal = 0;
};

class Keyboard {
 public:
  static constexpr std::size_t kTypeAheadSize = 50;

  explicit Keyboard(TerminalDevice& device);
  // Takes one key if one is waiting, without blocking (a lone ESC waits a short moment for the
  // bytes of a sequence). A pending stop signal comes first, as CtrlBreak, and is cleared.
  std::optional<Key> poll();
  // Waits until a key comes in or a stop signal arrives. When the terminal's input has ended (it
  // hung up, or a memory terminal ran out of queued bytes), it returns CtrlBreak with SIGHUP, as
  // the signal of a terminal that went away would.
  Key wait();
  // Keeps a key that nobody asked for; when the buffer is full the key is dropped.
  void type_ahead(const Key& key);
  std::size_t type_ahead_count() const { return type_ahead_.size(); }

 private:
  std::optional<Key> decode_pending(bool may_wait);
  int read_more(int timeout_ms);

  TerminalDevice& device_;
  std::string pending_;
  std::deque<Key> type_ahead_;
};

}  // namespace vestra
