/*
 * Keeps file access in large pieces. RecordReader caches a run of whole records read from one
 * offset and serves later requests in that run from memory. WriteBuffer gathers contiguous writes
 * and sends them on when full, or when a write goes elsewhere. SequentialReader refills a fixed
 * buffer from the file's start onward. Code that writes records to the file directly must pass
 * them to RecordReader::update so the cache keeps matching the file.
 */
#include "platform/table/record_io.h"

#include <algorithm>
#include <cstring>

namespace vestra {

const char* RecordReader::get(File& file, const RecordLayout& layout, std::uint64_t recno, int& error) {
  error = 0;
  const std::uint32_t rl = layout.record_length;
  // A hit returns a pointer into the buffer, which stays valid only until the next miss resizes
  // and refills it.
  if (recno >= first_ && recno < first_ + have_) return buffer_.data() + (recno - first_) * rl;
  const std::uint64_t fit = std::max<std::uint64_t>(1, buffer_bytes_ / rl);
  // Reads no further than the last counted record: with count 10 and recno 8, at most 3 records
  // are asked for even if more would fit.
  const std::uint64_t want = std::min(fit, layout.count - recno + 1);
  buffer_.resize(static_cast<std::size_t>(want * rl));
  const IoResult io = file.read_at(layout.offset(recno), buffer_.data(), buffer_.size());
  first_ = recno;
  // A short read keeps only whole records, so a trailing partial record is read again from the
  // file at the next miss.
  have_ = io.bytes / rl;
  if (have_ == 0) {
    error = io.error;
    return nullptr;
  }
  return buffer_.data();
}

void RecordReader::update(const RecordLayout& layout, std::uint64_t recno, const char* bytes) {
  if (recno >= first_ && recno < first_ + have_)
    std::memcpy(buffer_.data() + (recno - first_) * layout.record_length, bytes, layout.record_length);
}

bool WriteBuffer::put(std::uint64_t offset, const char* data, std::size_t size) {
  // The gathered bytes are written first so that the gathered bytes and the new bytes each stay
  // one contiguous run; after that flush data_ is empty, so start_ moves to offset.
  if (offset != end() && !data_.empty() && !flush()) return false;
  if (data_.empty()) start_ = offset;
  while (size > 0) {
    const std::size_t room = capacity_ - data_.size();
    const std::size_t n = std::min(room, size);
    data_.insert(data_.end(), data, data + n);
    data += n;
    size -= n;
    if (data_.size() >= capacity_ && !flush()) return false;
  }
  return true;
}

bool WriteBuffer::pad_to(std::uint64_t offset) {
  static const char zeros[512] = {};
  while (end() < offset) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof zeros, offset - end()));
    if (!append(zeros, n)) return false;
  }
  return true;
}

bool WriteBuffer::flush() {
  if (data_.empty()) return true;
  const IoResult io = file_.write_at(start_, data_.data(), data_.size());
  if (io.bytes > 0) wrote_ = true;
  // On a short write the gathered bytes and start_ are kept, so a later flush writes them again in
  // full.
  if (io.bytes < data_.size()) {
    error_ = io.error;
    return false;
  }
  start_ += data_.size();
  data_.clear();
  return true;
}

bool SequentialReader::read(char* out, std::size_t size, int& error) {
  error = 0;
  while (size > 0) {
    if (at_ == have_) {
      buffer_.resize(capacity_);
      const IoResult io = file_.read_at(next_, buffer_.data(), capacity_);
      if (io.bytes == 0) {
        error = io.error;
        return false;
      }
      next_ += io.bytes;
      at_ = 0;
      have_ = io.bytes;
    }
    const std::size_t n = std::min(size, have_ - at_);
    std::memcpy(out, buffer_.data() + at_, n);
    out += n;
    at_ += n;
    size -= n;
  }
  return true;
}

}  // namespace vestra
