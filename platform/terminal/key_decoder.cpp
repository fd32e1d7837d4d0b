#include "platform/terminal/key_decoder.h"

namespace vestra {

namespace {

constexpr unsigned char kEsc = 0x1B;
// A control sequence longer than this is not a key of any terminal; it is taken as Other.
constexpr std::size_t kMaxSequence = 32;

DecodedKey make(KeyCode code, char32_t ch, std::size_t used) { return DecodedKey{Key{code, ch, 0}, used, false}; }
DecodedKey need_more() { return DecodedKey{std::nullopt, 0, true}; }

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes that a well-formed UTF-8 character starting with this byte takes (0: not a start byte).
std::size_t utf8_length(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

DecodedKey decode_csi(std::string_view bytes, bool at_end) {
  // ESC [ parameters (0x30-0x3F) intermediates (0x20-0x2F) final (0x40-0x7E)
  std::size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x40 && b <= 0x7E) {
      if (i == 2) {
        switch (b) {
          case 'A': return make(KeyCode::Up, 0, 3);
          case 'B': return make(KeyCode::Down, 0, 3);
          case 'C': return make(KeyCode::Right, 0, 3);
          case 'D': return make(KeyCode::Left, 0, 3);
          case 'Z': return make(KeyCode::BackTab, 0, 3);
          default: break;
        }
      }
      return make(KeyCode::Other, kEsc, i + 1);
    }
    if (b < 0x20 || b > 0x3F) return make(KeyCode::Other, kEsc, i);  // not part of a sequence
    ++i;
  }
  if (i >= kMaxSequence) return make(KeyCode::Other, kEsc, i);
  if (!at_end) return need_more();
  return make(KeyCode::Other, kEsc, bytes.size());
}

DecodedKey decode_escape(std::string_view bytes, bool at_end) {
  if (bytes.size() < 2) return at_end ? make(KeyCode::Esc, kEsc, 1) : need_more();
  const auto b = static_cast<unsigned char>(bytes[1]);
  switch (b) {
    case '[': return decode_csi(bytes, at_end);
    case 'O': {
      if (bytes.size() < 3) return at_end ? make(KeyCode::Other, kEsc, 2) : need_more();
      switch (bytes[2]) {
        case 'A': return make(KeyCode::Up, 0, 3);
        case 'B': return make(KeyCode::Down, 0, 3);
        case 'C': return make(KeyCode::Right, 0, 3);
        case 'D': return make(KeyCode::Left, 0, 3);
        default: return make(KeyCode::Other, kEsc, 3);
      }
    }
    case 'c':
    case 'C': return make(KeyCode::AltC, 0, 2);
    case 'd':
    case 'D': return make(KeyCode::AltD, 0, 2);
    case kEsc: return make(KeyCode::Esc, kEsc, 1);  // Esc pressed twice: the second starts anew
    default: return make(KeyCode::Other, kEsc, 2);   // Meta with another key
  }
}

// A byte of 0x80 or more: a whole UTF-8 character is one Other key; the eight-bit meta forms of
// Alt+C (0xE3, 0xC3) count as Alt+C only when they do not start such a character, so typing an
// accented letter on a UTF-8 terminal cannot cancel the run.
DecodedKey decode_high(std::string_view bytes, bool at_end) {
  const auto b = static_cast<unsigned char>(bytes[0]);
  const bool meta_c = b == 0xE3 || b == 0xC3;
  const std::size_t len = utf8_length(b);
  if (len > 0) {
    std::size_t i = 1;
    while (i < len && i < bytes.size() && continuation(static_cast<unsigned char>(bytes[i]))) ++i;
    if (i == len) return make(KeyCode::Other, b, len);
    if (i == bytes.size() && !at_end) return need_more();
  }
  return make(meta_c ? KeyCode::AltC : KeyCode::Other, b, 1);
}

}  // namespace

DecodedKey decode_key(std::string_view bytes, bool at_end) {
  if (bytes.empty()) return DecodedKey{};
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b == kEsc) return decode_escape(bytes, at_end);
  if (b == '\r' || b == '\n') return make(KeyCode::Enter, b, 1);
  if (b == '\t') return make(KeyCode::Tab, b, 1);
  if (b >= 0x20 && b <= 0x7E) return make(KeyCode::Char, b, 1);
  if (b >= 0x80) return decode_high(bytes, at_end);
  return make(KeyCode::Other, b, 1);  // control bytes, Ctrl+C among them, and DEL
}

const char* key_code_name(KeyCode code) {
  switch (code) {
    case KeyCode::Char: return "Char";
    case KeyCode::Enter: return "Enter";
    case KeyCode::Esc: return "Esc";
    case KeyCode::Tab: return "Tab";
    case KeyCode::BackTab: return "BackTab";
    case KeyCode::Left: return "Left";
    case KeyCode::Right: return "Right";
    case KeyCode::Up: return "Up";
    case KeyCode::Down: return "Down";
    case KeyCode::AltC: return "AltC";
    case KeyCode::AltD: return "AltD";
    case KeyCode::CtrlBreak: return "CtrlBreak";
    case KeyCode::Other: return "Other";
  }
  return "?";
}

}  // namespace vestra
