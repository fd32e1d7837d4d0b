/*
 * Checks the failure log. error_log_text turns an ErrorLogContent into CR LF text in fixed
 * sections; the content is made of the Failure, the run settings, the call frames, the screen
 * cells, the local time and the system values. current_system_info reads the system values from
 * the running host. write_error_log creates or replaces the log file and returns false where it
 * will not write.
 */
#include "platform/errors/error_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/errors/scratch_dir.h"

namespace vestra {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The settings as the procedure leaves them.
Settings procedure_settings() {
  // The same values MAIN sets, in the same order, with DateFormat given as MAIN chooses it when
  // Century starts OFF.
  Settings s;
  const std::pair<Setting, const char*> calls[] = {
      {Setting::Console, "ON"},   {Setting::DeletedHidden, "ON"}, {Setting::Wrap, "ON"},
      {Setting::Intensity, "ON"}, {Setting::Escape, "ON"},        {Setting::Scoreboard, "OFF"},
      {Setting::Bell, "OFF"},     {Setting::Exact, "OFF"},        {Setting::Device, "SCREEN"},
      {Setting::Printer, "OFF"},  {Setting::Confirm, "OFF"},      {Setting::Decimals, "5"},
      {Setting::DateFormat, "dd/mm/yy"}, {Setting::Century, "ON"}, {Setting::Delimiters, "OFF"},
  };
  for (const auto& [setting, value] : calls) s.set(setting, value);
  return s;
}

SystemInfo fixed_system() {
  return SystemInfo{"vestra_k47", "bench7", "123456 kB", "/srv/data", "987654321 bytes",
                    "Linux 6.1.0 #1 SMP x86_64", "test platform"};
}

TEST(ErrorLog, TextByteForByte) {
  Failure f;
  f.subsystem = "DBF";
  f.subcode = 1001;
  f.description = "Open error";
  f.file = "k417.dbf";
  f.os_code = 2;
  f.can_retry = true;
  f.can_default = true;
  f.routine = "OPEN_TABLE";
  // Frames run innermost first. The last one has a name longer than the name column and a line
  // number wider than its field.
  const std::vector<Frame> place{{"OPEN_TABLE", 0, ""}, {"MAIN", 41, "VESTRA_K47"},
                                 {"A_VERY_LONG_ROUTINE_NAME", 1234567, "M"}};
  // A 3 by 6 grid: the dump frames its 3 rows of 6 cells and shows blanks wherever nothing was
  // put.
  CellGrid screen(3, 6);
  screen.at(0, 0).ch = U'a';
  screen.at(1, 5).ch = U'\u2500';   // box drawing, written as UTF-8
  screen.at(2, 2).ch = U'\x1b';     // a control character shows as a blank
  const Settings settings = procedure_settings();

  const std::string text = error_log_text(ErrorLogContent{
      f, settings, place, screen, LocalTime{2025, 3, 7, 9, 5, 4}, fixed_system()});

  // Century ON turns the stored dd/mm/yy into DD/MM/YYYY in the log and gives a four-digit year in
  // the date. The last four settings are not set by procedure_settings, so they show the Settings'
  // own values. Default Status is .T. because can_default is true, while Operation and Arguments
  // are empty. Names are padded to a common column, and a name too long for it gets a single blank
  // before the colon. Line numbers are right-aligned and grouped with commas, and the grouping
  // widens the field.
  const std::string expected =
      "vestra_k47 failure log\r\n"
      "\r\n"
      "Date ..............: 07/03/2025\r\n"
      "Time ..............: 09:05:04\r\n"
      "Program ...........: vestra_k47\r\n"
      "Workstation .......: bench7\r\n"
      "Available memory ..: 123456 kB\r\n"
      "Current directory .: /srv/data\r\n"
      "Free disk space ...: 987654321 bytes\r\n"
      "Operating system ..: Linux 6.1.0 #1 SMP x86_64\r\n"
      "Platform ..........: test platform\r\n"
      "\r\n"
      "Run settings:\r\n"
      "Console ...........: ON\r\n"
      "Deleted ...........: ON\r\n"
      "Wrap ..............: ON\r\n"
      "Intensity .........: ON\r\n"
      "Escape ............: ON\r\n"
      "Scoreboard ........: OFF\r\n"
      "Bell ..............: OFF\r\n"
      "Exact .............: OFF\r\n"
      "Device ............: SCREEN\r\n"
      "Printer ...........: OFF\r\n"
      "Confirm ...........: OFF\r\n"
      "Decimals ..........: 5\r\n"
      "DateFormat ........: DD/MM/YYYY\r\n"
      "Century ...........: ON\r\n"
      "Delimiters ........: OFF\r\n"
      "Exclusive .........: ON\r\n"
      "CommitOnClose .....: ON\r\n"
      "CancelKeys ........: ON\r\n"
      "DebugKey ..........: ON\r\n"
      "\r\n"
      "Failure:\r\n"
      "Subsystem Call ....: DBF\r\n"
      "System Code .......: 1001\r\n"
      "Default Status ....: .T.\r\n"
      "Description .......: Open error\r\n"
      "Operation .........: \r\n"
      "Arguments .........: \r\n"
      "Involved File .....: k417.dbf\r\n"
      "Dos Error Code ....: 2\r\n"
      "\r\n"
      "Call trace:\r\n"
      "OPEN_TABLE            :       0 in Module: \r\n"
      "MAIN                  :      41 in Module: VESTRA_K47\r\n"
      "A_VERY_LONG_ROUTINE_NAME : 1,234,567 in Module: M\r\n"
      "\r\n"
      "Screen:\r\n"
      "+------+\r\n"
      "|a     |\r\n"
      "|     \xE2\x94\x80|\r\n"
      "|      |\r\n"
      "+------+\r\n";
  EXPECT_EQ(text, expected);
}

TEST(ErrorLog, ArgumentsAndNoDefault) {
  Failure f;
  f.subsystem = "BASE";
  f.subcode = 1071;
  f.description = "Argument error";
  f.operation = "=";
  // Each argument is logged as its index in a bracketed field of two, its type letter N or C, and
  // its value.
  f.arguments = {Value::number(12), Value::character("002")};
  const std::vector<Frame> place{{"MAIN", 52, "VESTRA_K47"}};
  const CellGrid screen(1, 1);
  const Settings settings = procedure_settings();
  const std::string text = error_log_text(
      ErrorLogContent{f, settings, place, screen, LocalTime{1999, 12, 31, 23, 59, 58},
                      fixed_system()});
  for (const char* line : {"\r\nDate ..............: 31/12/1999\r\n",
                           "\r\nTime ..............: 23:59:58\r\n",
                           "\r\nDefault Status ....: .F.\r\n",
                           "\r\nOperation .........: =\r\n",
                           "\r\nArguments .........:  [ 1] = Type: N Val: 12 [ 2] = Type: C Val: 002\r\n",
                           "\r\nInvolved File .....: \r\n",
                           "\r\nDos Error Code ....: 0\r\n",
                           "\r\nCall trace:\r\nMAIN                  :      52 in Module: VESTRA_K47\r\n\r\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // Every line ends in CR LF; no lone LF.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at " << i;
    }
  }
}

TEST(ErrorLog, SystemInfoFromTheSystem) {
  const SystemInfo info = current_system_info();
  char host[256] = {};
  // gethostname may leave a truncated name unterminated, so the last byte of the buffer is kept
  // zero.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(info.workstation, host);
  EXPECT_EQ(info.current_directory, std::filesystem::current_path().string());
  EXPECT_NE(info.available_memory.find("kB"), std::string::npos);
  EXPECT_NE(info.free_disk_space.find("bytes"), std::string::npos);
  EXPECT_EQ(info.operating_system.rfind("Linux ", 0), 0u);
  // The program value is the name of the running test binary.
  EXPECT_EQ(info.program, "errors_tests");
}

TEST(ErrorLogFile, CreatedAnewReplacingAnEarlierOne) {
  ScratchDir dir;
  const std::string path = dir.file("error.log");
  write_file(path, std::string(5000, 'x'));
  // The earlier 5000-byte file is replaced, not just written over at its start.
  ASSERT_TRUE(write_error_log(path, "new\r\n"));
  EXPECT_EQ(read_file(path), "new\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);

  const std::string fresh = dir.file("fresh.log");
  ASSERT_TRUE(write_error_log(fresh, "a\r\n"));
  EXPECT_EQ(read_file(fresh), "a\r\n");
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  // A new file gets no permission bits beyond 0644: read and write for the owner, read for
  // everyone else.
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);
}

TEST(ErrorLogFile, WhatCannotBeCreatedGetsNoLog) {
  ScratchDir dir;

  const std::string read_only = dir.file("read_only.log");
  write_file(read_only, "old");
  ASSERT_EQ(chmod(read_only.c_str(), 0444), 0);
  EXPECT_FALSE(write_error_log(read_only, "new"));
  EXPECT_EQ(read_file(read_only), "old");   // not even emptied, also when run as root

  const std::string directory = dir.file("directory.log");
  std::filesystem::create_directory(directory);
  EXPECT_FALSE(write_error_log(directory, "new"));
  EXPECT_TRUE(std::filesystem::is_directory(directory));

  const std::string target = dir.file("target");
  write_file(target, "kept");
  const std::string link = dir.file("link.log");
  std::filesystem::create_symlink(target, link);
  // A symbolic link is never followed: the target keeps its text, and a dangling link's target is
  // not created.
  EXPECT_FALSE(write_error_log(link, "new"));
  EXPECT_EQ(read_file(target), "kept");
  const std::string dangling = dir.file("dangling.log");
  std::filesystem::create_symlink(dir.file("nowhere"), dangling);
  EXPECT_FALSE(write_error_log(dangling, "new"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));

  const std::string fifo = dir.file("fifo.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_FALSE(write_error_log(fifo, "new"));   // returns at once, no reader needed
}

}  // namespace
}  // namespace vestra
