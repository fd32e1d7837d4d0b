#include "platform/terminal/stop_signals.h"

#include <atomic>
#include <csignal>

namespace vestra {

namespace {

std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the stop flag is set from a signal handler");

extern "C" void on_stop_signal(int signal_number) { g_stop_signal.store(signal_number, std::memory_order_relaxed); }

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait for a key wakes up
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
  // A terminal or pipe that went away makes writes fail; it must not kill the run.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int pending_stop_signal() { return g_stop_signal.load(std::memory_order_relaxed); }

int take_stop_signal() { return g_stop_signal.exchange(0, std::memory_order_relaxed); }

int stop_exit_code(int signal_number) {
  if (signal_number == SIGINT || signal_number == SIGQUIT) return 0;
  return 128 + signal_number;
}

}  // namespace vestra
