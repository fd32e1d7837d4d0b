#pragma once
// The byte-level connection to the terminal: where the screen's output goes and keys come from.
// The real one is the process's controlling terminal; tests use the in-memory one.
#include <memory>
#include <string>
#include <string_view>

namespace vestra {

class TerminalDevice {
 public:
  virtual ~TerminalDevice() = default;
  // The size read once when the device was opened.
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Sends all of the bytes before returning.
  virtual void write(std::string_view bytes) = 0;
  // Reads up to n bytes, waiting at most timeout_ms (0: do not wait, -1: wait without limit).
  // Returns the count read, 0 when nothing came in time or a stop signal interrupted the wait,
  // and -1 when the input has ended (the terminal hung up) so that waiting is pointless.
  virtual int read(char* buf, int n, int timeout_ms) = 0;
  // Puts the terminal back as it was found (modes), resets the drawing colour and shows the
  // cursor. Cells and cursor position stay as they are. Doing it twice does no harm.
  virtual void restore() = 0;
};

// Why the controlling terminal could not be taken over; the text that "Can't allocate console"
// shows. Empty on success.
struct ConsoleOpenError {
  std::string text;   // "Can't allocate console", "Can't allocate console (output)", "... (input)"
};

// Opens /dev/tty, reads its size, switches its input to raw mode and arranges for its modes to be
// restored on every way out, fatal signals included. Returns null and fills error on failure.
std::unique_ptr<TerminalDevice> open_controlling_terminal(ConsoleOpenError& error);

}  // namespace vestra
