/*
 * Builds and writes the failure log. local_time_now and current_system_info gather the date, time
 * and identification values. error_log_text lays these out together with the run settings, the
 * failure's fields, the call trace and a framed dump of the screen cells. write_error_log then
 * puts the finished text into the file. Every label is filled out to one dotted width, and every
 * free-text value passes through printable, so each entry keeps to a single line.
 */
#include "platform/errors/error_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/errors/message.h"
#include "platform/terminal/utf8.h"
#include "platform/values/date_text.h"

namespace vestra {

namespace {

constexpr const char* kTitle = "vestra_k47 failure log";
constexpr const char* kPlatform = "vestra console platform for Linux terminals";
// The label, its blank and its dots fill 19 characters, so the colons line up; a label of 18
// characters or more gets no dots.
constexpr std::size_t kLabelWidth = 19;

// "Label .....: value": the label, a blank and dots filled out to a common width.
std::string labelled(std::string_view label, std::string_view value) {
  std::string out(label);
  out += ' ';
  // "Date" becomes "Date", a blank and 14 dots; "Current directory" gets one dot.
  if (out.size() < kLabelWidth) out.append(kLabelWidth - out.size(), '.');
  out += ": ";
  out += printable(value);
  return out;
}

// The line number right-aligned in seven characters, a comma before each group of thousands.
std::string grouped_line(int line) {
  // A negative line number is written as 0.
  const std::string digits = std::to_string(line < 0 ? 0 : line);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: 1234567 gives
    // "1,234,567", and 1234 gives "1,234", which is then padded to "  1,234".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  if (grouped.size() < 7) grouped.insert(0, 7 - grouped.size(), ' ');
  return grouped;
}

// The routine is padded to 21 columns, then the grouped line number and the module follow, so the
// trace columns line up; a longer routine name pushes the rest to the right.
std::string trace_line(const Frame& frame) {
  std::string out = printable(frame.routine);
  if (out.size() < 21) out.append(21 - out.size(), ' ');
  out += " : ";
  out += grouped_line(frame.line);
  out += " in Module: ";
  out += printable(frame.module);
  return out;
}

// A cell of the screen dump: control characters and values that are no character become a blank
// or '?', the rest goes out as UTF-8.
void append_dump_char(std::string& out, char32_t ch) {
  // C0 controls and DEL, all below 0x80, become a blank; surrogate halves and values past
  // U+10FFFF, which UTF-8 cannot carry, become '?'.
  if (ch < 0x20 || ch == 0x7F || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) {
    out += ch < 0x80 ? ' ' : '?';
  } else {
    append_utf8(out, ch);
  }
}

std::string two_digits(int n) {
  char buf[16];
  // %02d pads a one-digit value with a zero: 7 becomes "07".
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::string read_mem_available() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::string amount;
  std::string unit;
  // Each line reads as a key, an amount and the rest of the line as the unit; "MemAvailable:
  // 123456 kB" yields "123456 kB".
  while (in >> key >> amount) {
    std::getline(in, unit);
    if (key == "MemAvailable:") {
      const auto first = unit.find_first_not_of(' ');
      return amount + (first == std::string::npos ? "" : " " + unit.substr(first));
    }
  }
  // A missing MemAvailable line or an unreadable file gives "unknown".
  return "unknown";
}

}  // namespace

LocalTime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm counts years from 1900 and months from 0, hence the offsets.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

SystemInfo current_system_info() {
  SystemInfo info;

  char path[PATH_MAX + 1] = {};
  // readlink does not add a terminating null, so only the n bytes it returned are used, and only
  // the part after the last '/' is kept.
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n > 0) {
    const std::string exe(path, static_cast<std::size_t>(n));
    info.program = exe.substr(exe.find_last_of('/') + 1);
  } else {
    info.program = "vestra_k47";
  }

  char host[HOST_NAME_MAX + 1] = {};
  info.workstation = gethostname(host, HOST_NAME_MAX) == 0 ? host : "unknown";

  info.available_memory = read_mem_available();

  char cwd[PATH_MAX + 1] = {};
  info.current_directory = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "unknown";

  struct statvfs fs {};
  if (statvfs(".", &fs) == 0) {
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize; the product is
    // formed in unsigned long long.
    const unsigned long long bytes =
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_frsize);
    info.free_disk_space = std::to_string(bytes) + " bytes";
  } else {
    info.free_disk_space = "unknown";
  }

  struct utsname uts {};
  if (uname(&uts) == 0) {
    info.operating_system = std::string(uts.sysname) + " " + uts.release + " " + uts.version +
                            " " + uts.machine;
  } else {
    info.operating_system = "unknown";
  }
  info.platform = kPlatform;
  return info;
}

std::string error_log_text(const ErrorLogContent& c) {
  std::vector<std::string> lines;
  lines.emplace_back(kTitle);
  lines.emplace_back();
  // The date is written in the run's date format setting.
  lines.push_back(labelled("Date", date_text(Date{c.time.year, c.time.month, c.time.day},
                                             c.settings.date_format())));
  lines.push_back(labelled("Time", two_digits(c.time.hour) + ":" + two_digits(c.time.minute) +
                                       ":" + two_digits(c.time.second)));
  lines.push_back(labelled("Program", c.system.program));
  lines.push_back(labelled("Workstation", c.system.workstation));
  lines.push_back(labelled("Available memory", c.system.available_memory));
  lines.push_back(labelled("Current directory", c.system.current_directory));
  lines.push_back(labelled("Free disk space", c.system.free_disk_space));
  lines.push_back(labelled("Operating system", c.system.operating_system));
  lines.push_back(labelled("Platform", c.system.platform));
  lines.emplace_back();

  lines.emplace_back("Run settings:");
  for (const auto& [name, value] : c.settings.listing()) lines.push_back(labelled(name, value));
  lines.emplace_back();

  const Failure& f = c.failure;
  lines.emplace_back("Failure:");
  lines.push_back(labelled("Subsystem Call", f.subsystem));
  lines.push_back(labelled("System Code", std::to_string(f.subcode)));
  lines.push_back(labelled("Default Status", f.can_default ? ".T." : ".F."));
  lines.push_back(labelled("Description", f.description));
  lines.push_back(labelled("Operation", f.operation));
  lines.push_back(labelled("Arguments", argument_list(f)));
  lines.push_back(labelled("Involved File", f.file));
  lines.push_back(labelled("Dos Error Code", std::to_string(f.os_code)));
  lines.emplace_back();

  lines.emplace_back("Call trace:");
  for (const Frame& frame : c.place) lines.push_back(trace_line(frame));
  lines.emplace_back();

  lines.emplace_back("Screen:");
  // The dump is framed: an edge of '-' as wide as the grid, with each row between '|' characters,
  // so an 80-column grid gives 82-character edges.
  const std::string edge = "+" + std::string(static_cast<std::size_t>(c.screen.cols()), '-') + "+";
  lines.push_back(edge);
  for (int row = 0; row < c.screen.rows(); ++row) {
    std::string line = "|";
    for (int col = 0; col < c.screen.cols(); ++col) append_dump_char(line, c.screen.at(row, col).ch);
    line += '|';
    lines.push_back(std::move(line));
  }
  lines.push_back(edge);

  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool write_error_log(const std::string& path, std::string_view text) {
  // Opened without truncating so that a file that may not be written is left as it is; emptied
  // once it has proved to be a plain file with a write bit. O_NONBLOCK keeps a FIFO of that name
  // from holding the run up.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                        0644);
  if (fd < 0) return false;
  struct stat st {};
  // The mode test asks for any write bit at all, not for this process's own right; because &&
  // stops at the first failed test, ftruncate runs only after every check has passed.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0 &&
            ::ftruncate(fd, 0) == 0;
  std::size_t done = 0;
  // write may take only part of the text, so the loop resumes at the first unwritten byte; an
  // interrupted call is retried, and any other error stops the loop with false.
  while (ok && done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += static_cast<std::size_t>(w);
    }
  }
  ::close(fd);
  // The descriptor is closed whether or not the writing succeeded.
  return ok;
}

}  // namespace vestra
