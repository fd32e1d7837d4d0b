#pragma once
// Turns the bytes a terminal sends for a key press into keys. A pure function over a buffer, so
// the keyboard can feed it what has come in so far and ask again when more has arrived.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/terminal/keyboard.h"

namespace vestra {

struct DecodedKey {
  std::optional<Key> key;   // the first key of the buffer, when it is complete
  std::size_t used = 0;     // bytes it took
  bool incomplete = false;  // the buffer ends inside a key: wait a moment for the rest
};

// Decodes the first key in bytes. With at_end set, no further bytes will follow the buffer (the
// short wait for them has passed), so what stands there is taken as it is: a lone ESC is the Esc
// key, a cut sequence is Other. An empty buffer gives no key and is not incomplete.
DecodedKey decode_key(std::string_view bytes, bool at_end);

// The key code's name ("Enter", "AltC", ...), for test programs and diagnostics.
const char* key_code_name(KeyCode code);

}  // namespace vestra
