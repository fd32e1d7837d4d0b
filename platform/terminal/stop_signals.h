#pragma once
// The control handler: SIGINT, SIGQUIT, SIGTERM and SIGHUP only raise a flag, which the next look
// at the keyboard reads as the Ctrl+Break key.
namespace vestra {

void install_stop_handlers();
// The signal that arrived last and has not been taken yet, or 0.
int pending_stop_signal();
// Returns and clears it.
int take_stop_signal();
// The exit code a stop by this signal ends the run with: 0 for SIGINT and SIGQUIT (Ctrl+Break),
// 128 + the signal for SIGTERM and SIGHUP.
int stop_exit_code(int signal_number);

}  // namespace vestra
