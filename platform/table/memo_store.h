#pragma once
// A table's memo file: the three kinds, their headers and block sizes, and the memos in them.
//   .dbt  blocks of 512 bytes; a memo is text ended by its first 0x1A byte
//   .fpt  block size big-endian in header bytes 6-7; a memo is an eight-byte block header (type
//         and length, big-endian) followed by its data
//   .smt  block size little-endian in header bytes 4-5; a memo is as many bytes as the record's
//         reference gives, with no header of its own
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/table/file_system.h"
#include "platform/table/memo_reference.h"
#include "platform/table/table_header.h"

namespace vestra {

inline constexpr std::size_t kMemoHeaderSize = 512;
inline constexpr std::uint32_t kDbtBlockSize = 512;
// Bytes 8 to 15 of every memo header that a pack writes.
inline constexpr char kMemoSignature[9] = "VESTRA47";

// The memo file's extension for its kind: ".dbt", ".fpt" or ".smt".
const char* memo_extension(MemoKind kind);

// The block size that a memo file's first 512 bytes give (0 when they give none). A .dbt file's
// header is not read: its block size is always 512.
std::uint32_t header_block_size(MemoKind kind, const std::uint8_t* header);

class MemoStore {
 public:
  MemoStore(MemoKind kind, std::unique_ptr<File> file, std::string name, std::uint32_t block_size,
            std::uint64_t size);

  MemoKind kind() const { return kind_; }
  std::uint32_t block_size() const { return block_size_; }
  const std::string& name() const { return name_; }
  File& file() { return *file_; }
  // Forgets what the read-ahead holds (after the file was written).
  void forget() { window_length_ = 0; }
  std::uint64_t size() const { return size_; }
  void set_size(std::uint64_t size) { size_ = size; }

  enum class Outcome {
    Copied,       // the memo's bytes went to the sink
    Dropped,      // a memo of length zero, or one whose first block lies wholly past the file's end
    ReadFailed,   // it runs past the file's end, or a read failed (error holds the system's code)
    SinkFailed,   // the sink refused a piece
  };
  struct Result {
    Outcome outcome = Outcome::Dropped;
    std::uint64_t length = 0;   // bytes given to the sink
    int error = 0;
  };
  // Receives the memo piece by piece; returns false to stop (it keeps its own error).
  using Sink = std::function<bool(const char* data, std::size_t size)>;

  // Streams the memo that `ref` points at. With `stored`, the bytes exactly as a pack copies them
  // (.dbt text with its first 0x1A, .fpt block header and data, .smt bytes); else only the text.
  Result stream(const MemoRef& ref, bool stored, const Sink& sink);

  // Reads the memo's text whole (for a field read).
  Result read_text(const MemoRef& ref, std::string& text);

  // A fresh header for a memo file of this kind and block size.
  std::array<std::uint8_t, kMemoHeaderSize> fresh_header(std::uint64_t next_free) const;

  // Whether the file was written since its last commit.
  bool written = false;

 private:
  Result stream_range(std::uint64_t offset, std::uint64_t length, const Sink& sink);
  Result stream_dbt(std::uint64_t offset, bool stored, const Sink& sink);
  // Up to `want` bytes from `offset`, served from the read-ahead window: `got` says how many
  // (0 at the file's end or on an error, whose code goes to `error`).
  const char* view(std::uint64_t offset, std::size_t want, std::size_t& got, int& error);

  MemoKind kind_;
  std::unique_ptr<File> file_;
  std::string name_;
  std::uint32_t block_size_;
  std::uint64_t size_;
  // Memos are mostly read in the order they lie in the file: the window grows while the reads
  // go forward and shrinks to one page when they jump.
  std::vector<char> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_length_ = 0;
};

}  // namespace vestra
