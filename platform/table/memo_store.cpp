/*
 * Reads memos out of the three kinds of memo file through a read-ahead window, and builds fresh
 * memo headers. stream first checks the reference against the file's size. It then feeds a Sink
 * through stream_dbt, which reads text up to 0x1A, or through stream_range, which reads a known
 * length. Both pull their bytes through view, which refills the window on a miss. read_text is
 * stream with a sink that appends to a string.
 */
#include "platform/table/memo_store.h"

#include <algorithm>
#include <cstring>

namespace vestra {

namespace {

constexpr std::size_t kWindowMin = 4 * 1024;
constexpr std::size_t kWindowMax = 256 * 1024;
constexpr std::size_t kFptBlockHeader = 8;

std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

const char* memo_extension(MemoKind kind) {
  switch (kind) {
    case MemoKind::Dbt: return ".dbt";
    case MemoKind::Fpt: return ".fpt";
    case MemoKind::Smt: return ".smt";
    case MemoKind::None: break;
  }
  return "";
}

std::uint32_t header_block_size(MemoKind kind, const std::uint8_t* header) {
  switch (kind) {
    case MemoKind::Dbt: return kDbtBlockSize;
    // Fpt keeps the block size big-endian at bytes 6-7 and Smt little-endian at bytes 4-5; for
    // example, Fpt bytes 0x00 0x40 give 64.
    case MemoKind::Fpt: return static_cast<std::uint32_t>((header[6] << 8) | header[7]);
    case MemoKind::Smt: return static_cast<std::uint32_t>(header[4] | (header[5] << 8));
    case MemoKind::None: break;
  }
  return 0;
}

MemoStore::MemoStore(MemoKind kind, std::unique_ptr<File> file, std::string name,
                     std::uint32_t block_size, std::uint64_t size)
    : kind_(kind), file_(std::move(file)), name_(std::move(name)), block_size_(block_size), size_(size) {}

const char* MemoStore::view(std::uint64_t offset, std::size_t want, std::size_t& got, int& error) {
  error = 0;
  const std::uint64_t window_end = window_start_ + window_length_;
  if (offset < window_start_ || offset >= window_end) {
    // A miss from the window's start up to 256 KiB past its end counts as reading forward and
    // fetches 256 KiB; any other miss fetches 4 KiB. With a window of 0-4096, offset 5000 is
    // forward.
    const bool forward = window_length_ > 0 && offset >= window_start_ && offset < window_end + kWindowMax;
    const std::size_t size = forward ? kWindowMax : kWindowMin;
    window_.resize(kWindowMax);
    const IoResult io = file_->read_at(offset, window_.data(), size);
    window_start_ = offset;
    window_length_ = io.bytes;
    // A short read keeps whatever it got; only zero bytes means the end of the file or an error.
    if (io.bytes == 0) {
      got = 0;
      error = io.error;
      return nullptr;
    }
  }
  const std::size_t at = static_cast<std::size_t>(offset - window_start_);
  // Never hands out more than the window holds past offset, so callers loop for the rest.
  got = std::min(want, window_length_ - at);
  return window_.data() + at;
}

MemoStore::Result MemoStore::stream_range(std::uint64_t offset, std::uint64_t length, const Sink& sink) {
  Result r{Outcome::Copied, 0, 0};
  while (r.length < length) {
    std::size_t got = 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowMax, length - r.length));
    const char* p = view(offset + r.length, want, got, r.error);
    // got is zero only at the file's end or on an error, so a memo cut short reports ReadFailed
    // along with the bytes already sent.
    if (got == 0) return {Outcome::ReadFailed, r.length, r.error};
    if (!sink(p, got)) return {Outcome::SinkFailed, r.length, 0};
    r.length += got;
  }
  return r;
}

MemoStore::Result MemoStore::stream_dbt(std::uint64_t offset, bool stored, const Sink& sink) {
  Result r{Outcome::Copied, 0, 0};
  for (;;) {
    std::size_t got = 0;
    const char* p = view(offset + r.length, kWindowMax, got, r.error);
    if (got == 0) return {Outcome::ReadFailed, r.length, r.error};
    const char* end = static_cast<const char*>(std::memchr(p, 0x1A, got));
    if (end == p && r.length == 0) return {Outcome::Dropped, 0, 0};
    // With stored, the 0x1A goes into the piece: "ab" followed by 0x1A gives 2 bytes, or 3 when
    // stored.
    const std::size_t piece = end ? static_cast<std::size_t>(end - p) + (stored ? 1 : 0) : got;
    if (piece > 0 && !sink(p, piece)) return {Outcome::SinkFailed, r.length, 0};
    r.length += piece;
    if (end) return r;
  }
}

MemoStore::Result MemoStore::stream(const MemoRef& ref, bool stored, const Sink& sink) {
  if (ref.state != MemoRef::State::Valid) return {Outcome::Dropped, 0, 0};
  const std::uint64_t offset = ref.block * block_size_;
  switch (kind_) {
    case MemoKind::Dbt:
      if (offset >= size_) return {Outcome::Dropped, 0, 0};
      return stream_dbt(offset, stored, sink);
    case MemoKind::Fpt: {
      if (offset >= size_) return {Outcome::Dropped, 0, 0};
      std::uint8_t head[kFptBlockHeader];
      std::size_t have = 0;
      // view can return fewer than eight bytes when the block header crosses the window's end, so
      // this loops.
      while (have < sizeof head) {
        std::size_t got = 0;
        int error = 0;
        const char* p = view(offset + have, sizeof head - have, got, error);
        if (got == 0) return {Outcome::ReadFailed, 0, error};
        std::memcpy(head + have, p, got);
        have += got;
      }
      const std::uint64_t length = be32(head + 4);
      if (length == 0) return {Outcome::Dropped, 0, 0};
      // A length that runs past the file's end is ReadFailed with error 0, before any byte reaches
      // the sink.
      if (offset + kFptBlockHeader + length > size_) return {Outcome::ReadFailed, 0, 0};
      if (!stored) return stream_range(offset + kFptBlockHeader, length, sink);
      return stream_range(offset, kFptBlockHeader + length, sink);
    }
    case MemoKind::Smt:
      if (ref.length == 0) return {Outcome::Dropped, 0, 0};
      if (offset + ref.length > size_) return {Outcome::ReadFailed, 0, 0};
      return stream_range(offset, ref.length, sink);
    case MemoKind::None:
      break;
  }
  return {Outcome::Dropped, 0, 0};
}

MemoStore::Result MemoStore::read_text(const MemoRef& ref, std::string& text) {
  text.clear();
  return stream(ref, false, [&](const char* data, std::size_t size) {
    text.append(data, size);
    return true;
  });
}

std::array<std::uint8_t, kMemoHeaderSize> MemoStore::fresh_header(std::uint64_t next_free) const {
  std::array<std::uint8_t, kMemoHeaderSize> h{};
  // next_free is cut to 32 bits. Fpt stores it big-endian at bytes 0-3 with the block size at
  // bytes 6-7; the other kinds store both little-endian, at bytes 0-3 and 4-7.
  const auto n = static_cast<std::uint32_t>(next_free);
  if (kind_ == MemoKind::Fpt) {
    for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    h[6] = static_cast<std::uint8_t>(block_size_ >> 8);
    h[7] = static_cast<std::uint8_t>(block_size_);
  } else {
    for (int i = 0; i < 4; ++i) {
      h[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
      h[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(block_size_ >> (8 * i));
    }
  }
  std::memcpy(h.data() + 8, kMemoSignature, 8);
  return h;
}

}  // namespace vestra
