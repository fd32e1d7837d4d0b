/*
 * Starts a program on a fresh pseudo-terminal and drives it. The constructor builds argv and the
 * environment, opens the pty at the requested size, and forks a child that makes the slave its
 * controlling terminal before exec. The parent keeps the nonblocking master: pump reads whatever
 * is there into output_ and the VtScreen, and send, wait_for and wait_exit all loop on pump under
 * a deadline. Replies the emulator makes to queries are written back to the master. kill_child and
 * the destructor make sure the child is killed and reaped at most once.
 */
#include "tests/support/pty/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vestra::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Floors at 0 so poll never receives a negative timeout, which would mean waiting forever.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string describe(const ExitStatus& s) {
  if (s.timed_out) return "timed out (killed)";
  if (s.signalled) return "ended by signal " + std::to_string(s.signal);
  return "exited with code " + std::to_string(s.code);
}

PtyRun::PtyRun(PtyOptions options) : options_(std::move(options)), screen_(options_.rows, options_.cols) {
  // Replies such as cursor position reports go back to the child as input; they are dropped while
  // no master is open.
  screen_.on_reply([this](std::string_view reply) {
    if (master_ >= 0) (void)::write(master_, reply.data(), reply.size());
  });
  // The prefill is fed before the child exists, so it is on the screen the program starts from.
  screen_.feed(options_.prefill);

  // Everything the child needs is made before the fork: after it, only plain system calls.
  std::vector<std::string> argv_store{options_.program};
  argv_store.insert(argv_store.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  // TERM defaults to xterm unless the options set it; any option key replaces an inherited entry
  // of the same name, and the rest of the test's environment passes through unchanged.
  std::vector<std::pair<std::string, std::string>> extra = options_.env;
  bool has_term = false;
  for (auto& [k, v] : extra) has_term = has_term || k == "TERM";
  if (!has_term) extra.emplace_back("TERM", "xterm");
  std::vector<std::string> env_store;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    const std::string_view key = entry.substr(0, eq);
    bool replaced = false;
    for (auto& [k, v] : extra) replaced = replaced || k == key;
    if (!replaced) env_store.emplace_back(entry);
  }
  for (auto& [k, v] : extra) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(options_.rows);
  ws.ws_col = static_cast<unsigned short>(options_.cols);
  int slave = -1;
  // The slave is given rows by cols at creation, so the child's terminal has that size before it
  // runs.
  if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
    start_error_ = std::string("openpty: ") + std::strerror(errno);
    master_ = -1;
    return;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(master_, &initial_modes_);

  // Taken before the fork so the child can tell whether the parent died before the death signal
  // was armed.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    start_error_ = std::string("fork: ") + std::strerror(errno);
    ::close(slave);
    return;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // PR_SET_PDEATHSIG covers only a parent dying after the call; a changed parent pid means it
    // already died, so the child quits.
    if (::getppid() != parent) ::_exit(126);
    ::close(master_);
    // login_tty starts a new session and makes the slave the controlling terminal and descriptors
    // 0 to 2. Exit code 126 marks a failed setup step, 127 a failed execve.
    if (::login_tty(slave) != 0) ::_exit(126);
    // The test process may ignore or block signals; the child starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would stay ignored across exec, so each handler is reset to its default.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    if (!options_.cwd.empty() && ::chdir(options_.cwd.c_str()) != 0) ::_exit(126);
    // Replaces the pty on descriptor 1 or 2 with a truncated file, so that stream stays off the
    // screen.
    auto redirect = [](const std::string& path, int fd) {
      const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (f < 0 || ::dup2(f, fd) < 0) ::_exit(126);
      ::close(f);
    };
    if (!options_.stdout_file.empty()) redirect(options_.stdout_file, 1);
    if (!options_.stderr_file.empty()) redirect(options_.stderr_file, 2);
    if (options_.close_stdin) ::close(0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // Only the parent gets here. Closing its copy of the slave matters: read on the master reports
  // the end only once every slave descriptor is closed. The nonblocking master lets pump drain
  // until EAGAIN.
  pid_ = pid;
  ::close(slave);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyRun::~PtyRun() {
  kill_child();
  if (master_ >= 0) ::close(master_);
}

// Does nothing before a successful fork or after a reap; waitpid is retried on EINTR so an
// interrupted wait does not leave the child unreaped.
void PtyRun::kill_child() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

// True when nothing came within the timeout or the master was drained to EAGAIN; false once the
// end of output was seen. After the first poll it reads without waiting until nothing is left.
bool PtyRun::pump(int timeout_ms) {
  if (eof_ || master_ < 0) return false;
  struct pollfd p {master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return true;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      bytes_received_ += static_cast<std::size_t>(n);
      output_.append(buf, static_cast<std::size_t>(n));
      screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    eof_ = true;  // EIO: every descriptor of the child's side is closed
    return false;
  }
}

// Partial writes shrink the view; on EAGAIN it pumps output for up to 10 ms and retries, giving up
// at the deadline or on any other write error.
bool PtyRun::send(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The input side is full: keep reading output so the child is not stuck writing.
    if (remaining_ms(deadline) == 0) return false;
    pump(10);
  }
  return true;
}

// False once the child is reaped, so it does not signal a pid that may have been reused.
bool PtyRun::signal(int sig) { return pid_ > 0 && !reaped_ && ::kill(pid_, sig) == 0; }

// Checks the predicate before each read and reads in slices of at most 50 ms. At end of output no
// more bytes can change the screen, so the predicate gets one last check.
bool PtyRun::wait_for(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    const int left = remaining_ms(deadline);
    if (left == 0) return false;
    if (!pump(std::min(left, 50))) return predicate();
  }
}

bool PtyRun::wait_for_text(int row, int col, std::string_view text, std::chrono::milliseconds timeout) {
  return wait_for([&] { return screen_.text(row, col, static_cast<int>(text.size())) == text; }, timeout);
}

// Without a child it reports timed_out at once.
ExitStatus PtyRun::wait_exit(std::chrono::milliseconds timeout) {
  ExitStatus status;
  if (pid_ <= 0) {
    status.timed_out = true;
    return status;
  }
  // The end of output comes when the child's side of the terminal is closed, after the last byte
  // the child wrote. Something the child left running may keep it open: then, once the child is
  // reaped, the output is taken for a short while more.
  constexpr auto kGrace = 1s;
  const auto deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> grace_end;
  // Leaves the loop once output has ended and the child is reaped, or one grace second after the
  // reap, or by killing an unreaped child at the deadline. After the reap only the grace period
  // bounds the wait.
  while (!eof_ || !reaped_) {
    if (!reaped_) {
      const pid_t r = ::waitpid(pid_, &wait_status_, WNOHANG);
      // ECHILD also counts as reaped; wait_status_ then keeps whatever it last held.
      if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
    }
    if (reaped_ && !grace_end) grace_end = Clock::now() + kGrace;
    if (grace_end && Clock::now() >= *grace_end) break;
    if (!reaped_ && remaining_ms(deadline) == 0) {
      kill_child();
      status.timed_out = true;
      return status;
    }
    if (!eof_) {
      pump(20);
    } else {
      struct pollfd none {};
      ::poll(&none, 0, 10);  // output has ended; the child is about to be reaped
    }
  }
  // exit(3) gives code 3; a child ended by SIGKILL gives signalled with signal 9.
  if (WIFEXITED(wait_status_)) {
    status.code = WEXITSTATUS(wait_status_);
  } else if (WIFSIGNALED(wait_status_)) {
    status.signalled = true;
    status.signal = WTERMSIG(wait_status_);
  }
  return status;
}

// Read from the master, which shares its modes with the slave, so a raw mode the child set shows
// here; nullopt when no terminal was opened or tcgetattr fails.
std::optional<struct termios> PtyRun::current_modes() const {
  struct termios t {};
  if (master_ < 0 || ::tcgetattr(master_, &t) != 0) return std::nullopt;
  return t;
}

std::string PtyRun::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares the four flag words and the listed control characters only; the other c_cc entries and
// the line speeds are not compared.
bool same_modes(const struct termios& a, const struct termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag) return false;
  for (int i : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VMIN, VTIME})
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return true;
}

}  // namespace vestra::testing
