#pragma once
// Buffered record input and output: the read-ahead that lets a scan take record after record
// without a system call each, and the write buffer that gathers neighbouring writes into one.
#include <cstdint>
#include <vector>

#include "platform/table/file_system.h"

namespace vestra {

// Where a table's records lie in its file.
struct RecordLayout {
  std::uint64_t header_length = 0;
  std::uint32_t record_length = 1;
  std::uint64_t count = 0;   // the records the open counted
  std::uint64_t offset(std::uint64_t recno) const { return header_length + (recno - 1) * record_length; }
};

// Reads records ahead in chunks of about `buffer_bytes`, each record from the file once while the
// reads go forward.
class RecordReader {
 public:
  explicit RecordReader(std::size_t buffer_bytes) : buffer_bytes_(buffer_bytes) {}

  // The bytes of record `recno` (1 to layout.count), or null when it cannot be read in full; the
  // system's error code, if any, goes to `error`.
  const char* get(File& file, const RecordLayout& layout, std::uint64_t recno, int& error);

  // Keeps a record that was written back in step with the file.
  void update(const RecordLayout& layout, std::uint64_t recno, const char* bytes);

  void reset() { have_ = 0; }

 private:
  std::size_t buffer_bytes_;
  std::vector<char> buffer_;
  std::uint64_t first_ = 0;   // the record number at the buffer's start
  std::uint64_t have_ = 0;    // whole records in the buffer
};

// Gathers writes that follow one another in a file and writes them in large pieces.
class WriteBuffer {
 public:
  WriteBuffer(File& file, std::size_t capacity) : file_(file), capacity_(capacity) { data_.reserve(capacity); }

  // Each call returns false when a write failed; error() then gives the system's code (0 when it
  // gave none).
  // Adds bytes that belong at `offset`; a write elsewhere than at the end of what is gathered
  // writes the gathered bytes first.
  bool put(std::uint64_t offset, const char* data, std::size_t size);
  // Adds bytes right behind what was put last.
  bool append(const char* data, std::size_t size) { return put(end(), data, size); }
  // Adds zero bytes up to `offset`.
  bool pad_to(std::uint64_t offset);
  // Writes what is gathered.
  bool flush();
  int error() const { return error_; }
  // The file offset just behind the last byte put.
  std::uint64_t end() const { return start_ + data_.size(); }
  // Whether any byte has reached the file, a write that failed part-way included.
  bool wrote() const { return wrote_; }

 private:
  File& file_;
  std::size_t capacity_;
  std::vector<char> data_;
  std::uint64_t start_ = 0;
  bool wrote_ = false;
  int error_ = 0;
};

// Reads a file from its start in large pieces, a given number of bytes at a time.
class SequentialReader {
 public:
  SequentialReader(File& file, std::size_t capacity) : file_(file), capacity_(capacity) {}
  // Copies the next `size` bytes to `out`; false when they are not all there (error in `error`).
  bool read(char* out, std::size_t size, int& error);

 private:
  File& file_;
  std::size_t capacity_;
  std::vector<char> buffer_;
  std::uint64_t next_ = 0;   // file offset of the buffer's end
  std::size_t at_ = 0;
  std::size_t have_ = 0;
};

}  // namespace vestra
