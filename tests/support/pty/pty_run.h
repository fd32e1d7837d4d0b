#pragma once
// Runs a program on a real pseudo-terminal of a chosen size and reads its screen back through a
// terminal emulator: the harness of every end-to-end test. Keys are written to the terminal as a
// user types them. Every wait has a timeout, and the child is killed when the run is destroyed,
// so no test can hang on it.
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/pty/vt_screen.h"

namespace vestra::testing {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDefaultTimeout = 20s;

struct PtyOptions {
  std::string program;                 // path of the executable
  std::vector<std::string> args;       // arguments after the program name
  std::string cwd;                     // working directory; empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // added to (or replacing in) the test's
  int rows = 25;
  int cols = 80;
  std::string stdout_file;             // when set, the child's standard output goes to this file
  std::string stderr_file;             // likewise for the error output
  bool close_stdin = false;            // start the child with standard input closed
  std::string prefill;                 // bytes the emulator shows before the program starts
};

struct ExitStatus {
  bool timed_out = false;  // the child did not end in time (it has been killed)
  bool signalled = false;
  int code = -1;           // exit code when it exited
  int signal = 0;          // the signal that ended it
  bool exited(int expected) const { return !timed_out && !signalled && code == expected; }
};
std::string describe(const ExitStatus& status);

class PtyRun {
 public:
  explicit PtyRun(PtyOptions options);
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // False (with the reason in start_error()) when the terminal or the child could not be made.
  bool started() const { return pid_ > 0; }
  const std::string& start_error() const { return start_error_; }
  pid_t pid() const { return pid_; }

  // The screen as the emulator shows it, after the output read so far.
  const VtScreen& screen() const { return screen_; }
  VtCell cell(int row, int col) const { return screen_.cell(row, col); }
  std::string text(int row, int col, int len) const { return screen_.text(row, col, len); }
  std::string row_text(int row) const { return screen_.row_text(row); }
  std::pair<int, int> cursor() const { return {screen_.cursor_row(), screen_.cursor_col()}; }
  bool cursor_visible() const { return screen_.cursor_visible(); }
  std::string dump() const { return screen_.dump(); }

  // Writes bytes to the terminal as typed keys.
  bool send(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultTimeout);
  bool signal(int sig);

  // Reads output into the emulator until the predicate holds (true) or the timeout passes (false).
  bool wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Waits until text stands at (row, col).
  bool wait_for_text(int row, int col, std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads all output until the child has closed the terminal, then reaps it. A child still
  // running at the timeout is killed.
  ExitStatus wait_exit(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Output bytes the child sent to the terminal, and all of them as they came.
  std::size_t bytes_received() const { return bytes_received_; }
  const std::string& output() const { return output_; }
  // Marks a point: bytes_since_mark() counts from here.
  void mark() { mark_ = bytes_received_; }
  std::size_t bytes_since_mark() const { return bytes_received_ - mark_; }

  // The terminal's modes as the harness made it, and as they stand now (read from the master
  // side, which shares them with the child's side).
  const struct termios& initial_modes() const { return initial_modes_; }
  std::optional<struct termios> current_modes() const;

  // Contents of a file the child's output went to (empty when it does not exist).
  static std::string read_file(const std::string& path);

 private:
  // Reads what is there within timeout into the emulator; false at end of output.
  bool pump(int timeout_ms);
  void kill_child();

  PtyOptions options_;
  VtScreen screen_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool eof_ = false;
  bool reaped_ = false;
  int wait_status_ = 0;
  std::string start_error_;
  std::size_t bytes_received_ = 0;
  std::size_t mark_ = 0;
  std::string output_;
  struct termios initial_modes_ {};
};

// Modes that matter to a user's shell, compared field by field: true when they agree.
bool same_modes(const struct termios& a, const struct termios& b);

}  // namespace vestra::testing
