#pragma once
// The one narrow door through which the table engine reaches files. The engine never calls the
// operating system itself: it asks a FileSystem to open a table's files and then reads, writes,
// truncates and commits through the File it got. Tests put another FileSystem in its place to
// hold files in memory or to make a chosen call fail.
//
// Error codes are the operating system's (errno values), with two codes of the engine's own
// meaning: kMissingFile (2) for a file that is not there and kSharingViolation (32) for a file
// that another handle holds or that cannot be opened for writing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vestra {

inline constexpr int kMissingFile = 2;
inline constexpr int kSharingViolation = 32;

// The outcome of a read or a write: how many bytes moved, and the error that stopped it (0 when
// none). A read that meets the end of the file stops short with error 0.
struct IoResult {
  std::size_t bytes = 0;
  int error = 0;
};

class File {
 public:
  virtual ~File() = default;   // closes the file if close() was not called

  // Reads up to `size` bytes from `offset`, as many as there are before the end of the file.
  virtual IoResult read_at(std::uint64_t offset, void* data, std::size_t size) = 0;
  // Writes all `size` bytes at `offset`, or stops at the first error.
  virtual IoResult write_at(std::uint64_t offset, const void* data, std::size_t size) = 0;
  // The file's length in bytes; returns 0 or an error code.
  virtual int size(std::uint64_t& length) = 0;
  // Cuts (or extends) the file to `length` bytes; returns 0 or an error code.
  virtual int truncate(std::uint64_t length) = 0;
  // Asks that everything written reach the disk; returns 0 or an error code.
  virtual int sync() = 0;
  // Closes the file; returns 0 or an error code. Nothing may be done with the file afterwards.
  virtual int close() = 0;
};

struct OpenResult {
  std::unique_ptr<File> file;   // null when the open failed
  int error = 0;
};

struct TempResult {
  std::unique_ptr<File> file;   // null when no temporary file could be made
  std::string path;             // the new file's full name
  int error = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing, never creating it. `name` is looked up in
  // the current directory: the entry of exactly that name, else the one entry that matches it
  // without regard to letter case (the first in byte order when several do). With `exclusive`
  // the file is held against every other handle, else shared with other shared handles.
  // Errors: kMissingFile when no entry matches; kSharingViolation when another handle holds it,
  // when it cannot be opened for writing, or when its mode has no write bit at all; otherwise
  // the system's error code.
  virtual OpenResult open(std::string_view name, bool exclusive) = 0;

  // Creates a new, uniquely named file for exclusive read-write use in the temporary directory.
  virtual TempResult create_temp() = 0;

  // Deletes a file by the full name that create_temp gave; returns 0 or an error code.
  virtual int remove(const std::string& path) = 0;
};

// The file system of the machine: the current directory, `flock` for exclusive use, `fsync` for
// commits, and temporary files made with `mkstemp` in $TMPDIR (when set and not empty) or /tmp.
std::unique_ptr<FileSystem> make_posix_file_system();

// The directory entry that `name` finds among `entries` by the lookup rule above, or empty.
// Shared by every FileSystem so that they find files alike.
std::string match_entry(std::string_view name, std::span<const std::string> entries);

}  // namespace vestra
