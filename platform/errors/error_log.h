#pragma once
// The failure log "error.log": what it holds, where its identification lines come from, and how
// it is written.
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/failure.h"
#include "platform/runtime/call_stack.h"
#include "platform/settings/settings.h"
#include "platform/terminal/cell_grid.h"

namespace vestra {

inline constexpr const char* kErrorLogName = "error.log";

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The identification lines, each as it is written after its label.
struct SystemInfo {
  std::string program;
  std::string workstation;
  std::string available_memory;
  std::string current_directory;
  std::string free_disk_space;
  std::string operating_system;
  std::string platform;
};

// The computer's local clock.
LocalTime local_time_now();
// Read from the system: the host name, MemAvailable of /proc/meminfo, the current directory, the
// space free to this user on its file system, and uname.
SystemInfo current_system_info();

struct ErrorLogContent {
  const Failure& failure;
  const Settings& settings;
  const std::vector<Frame>& place;   // innermost first
  const CellGrid& screen;
  LocalTime time;
  SystemInfo system;
};

// The whole log, every line ended by CR LF.
std::string error_log_text(const ErrorLogContent& content);

// Creates the file anew at path and writes the text. A symbolic link, a directory or anything else
// that is not a plain file, or a file whose mode has no write bit at all, counts as a log that
// cannot be created. Returns false when nothing (or not all) could be written; the caller says
// nothing either way.
bool write_error_log(const std::string& path, std::string_view text);

}  // namespace vestra
