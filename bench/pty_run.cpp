// Runs a command on a fresh pseudo-terminal (80 x 25) whose other end is drained as fast as
// possible, and appends one line about the run to a stats file: the exit status, the bytes the
// command sent to the terminal, and its peak resident memory.
//
//   vestra_bench_pty [--cd DIR] [--stdout FILE] [--stats FILE] -- COMMAND [ARG...]
//
// Exits with the command's exit code (128 + n when signal n ended it).
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  std::string cd, out, stats;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) break;
    if (a == "--cd") cd = argv[++i];
    else if (a == "--stdout") out = argv[++i];
    else if (a == "--stats") stats = argv[++i];
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: %s [--cd DIR] [--stdout FILE] [--stats FILE] -- COMMAND [ARG...]\n", argv[0]);
    return 2;
  }

  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (pid == 0) {
    if (!cd.empty() && ::chdir(cd.c_str()) != 0) {
      std::perror(cd.c_str());
      _exit(126);
    }
    if (!out.empty()) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) _exit(126);
      ::close(fd);
    }
    ::execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(127);
  }

  // Drain until every holder of the terminal's other end has closed it.
  static char buf[1 << 16];
  unsigned long long bytes = 0;
  for (;;) {
    const ssize_t r = ::read(master, buf, sizeof buf);
    if (r > 0) {
      bytes += static_cast<unsigned long long>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the terminal is closed on the other side
    }
  }
  int status = 0;
  rusage ru{};
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!stats.empty()) {
    if (std::FILE* f = std::fopen(stats.c_str(), "a")) {
      std::fprintf(f, "exit=%d bytes=%llu maxrss_kib=%ld\n", code, bytes, ru.ru_maxrss);
      std::fclose(f);
    }
  }
  return code;
}
