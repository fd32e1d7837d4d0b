#pragma once
// Large tables written on the fly, record by record, whose every byte follows from the record
// number, so that a test can check a purged table of any size against what it must hold without
// keeping either in memory.
//
// Record i (from 1): ID the number in ten digits; C108 "002" plus a letter for every tenth record
// from the third on (3, 13, 23, ...), a near miss " 002" for 7, 17, ..., else "1234"; FILL a
// pattern; with a .dbt memo file, NOTE refers to a memo of one block for every memo_every-th
// record (1, 1 + memo_every, ...). Every 97th record is marked beforehand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixture/table_builder.h"

namespace vestra::testing {

class GeneratedTable {
 public:
  GeneratedTable(std::uint64_t records, bool with_memo, std::uint64_t memo_every = 50)
      : records_(records), memo_(with_memo), memo_every_(memo_every) {
    fixture::TableBuilder t(memo_ ? 0x83 : 0x03);
    t.field("ID", 'C', 10).field("C108", 'C', 4).field("FILL", 'C', 12);
    if (memo_) t.field("NOTE", 'M', 10);
    t.stored_count(static_cast<std::uint32_t>(records_));
    header_ = t.header();
    record_length_ = t.record_length();
  }

  std::uint64_t records() const { return records_; }
  bool with_memo() const { return memo_; }
  const std::string& header() const { return header_; }
  std::uint64_t header_length() const { return header_.size(); }
  std::uint64_t record_length() const { return record_length_; }
  std::uint64_t table_length() const { return header_length() + records_ * record_length_ + 1; }

  static bool matches(std::uint64_t i) { return i % 10 == 3; }
  static bool premarked(std::uint64_t i) { return i % 97 == 0; }
  static bool kept(std::uint64_t i) { return !matches(i) && !premarked(i); }
  bool has_memo(std::uint64_t i) const { return memo_ && (i - 1) % memo_every_ == 0; }
  // The memo's block in the generated memo file.
  std::uint64_t memo_block(std::uint64_t i) const { return 1 + (i - 1) / memo_every_; }
  static std::string memo_text(std::uint64_t i) { return "memo of record " + std::to_string(i); }

  // Record i's bytes, flag included, with its memo reference `block` (0: as generated).
  std::string record(std::uint64_t i, std::uint64_t block = 0) const {
    std::string r;
    r.reserve(record_length_);
    r += premarked(i) ? '*' : ' ';
    char id[16];
    std::snprintf(id, sizeof id, "%010llu", static_cast<unsigned long long>(i));
    r += id;
    r += matches(i) ? std::string("002") + static_cast<char>('A' + i % 26) : (i % 10 == 7 ? " 002" : "1234");
    static const char pattern[] = "abcdefghijklmnopqrstuvwxyz";
    for (int k = 0; k < 12; ++k) r += pattern[(i + static_cast<std::uint64_t>(k)) % 26];
    if (memo_) r += has_memo(i) ? fixture::digits_ref(block ? block : memo_block(i)) : std::string(10, ' ');
    return r;
  }

  // Writes k417.dbf (and k417.dbt) into `dir`, in large pieces.
  void write(const std::string& dir) const {
    Writer dbf(dir + "/k417.dbf");
    dbf.put(header_);
    for (std::uint64_t i = 1; i <= records_; ++i) dbf.put(record(i));
    dbf.put("\x1A");
    if (!memo_) return;
    Writer dbt(dir + "/k417.dbt");
    const std::uint64_t memos = records_ == 0 ? 0 : (records_ - 1) / memo_every_ + 1;
    std::string head(512, '\0');
    const std::uint64_t next_free = memos + 1;
    for (int k = 0; k < 4; ++k) head[static_cast<std::size_t>(k)] = static_cast<char>((next_free >> (8 * k)) & 0xFF);
    dbt.put(head);
    for (std::uint64_t j = 0; j < memos; ++j) {
      std::string block = memo_text(1 + j * memo_every_) + "\x1A\x1A";
      if (j + 1 < memos) block.resize(512, '\0');
      dbt.put(block);
    }
  }

 private:
  class Writer {
   public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
      if (!f_) ADD_FAILURE() << "cannot write " << path;
      buffer_.reserve(1 << 20);
    }
    ~Writer() {
      flush();
      if (f_ && std::fclose(f_) != 0) ADD_FAILURE() << "cannot close a generated file";
    }
    void put(const std::string& s) {
      buffer_ += s;
      if (buffer_.size() >= (1 << 20)) flush();
    }

   private:
    void flush() {
      if (f_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) != buffer_.size())
        ADD_FAILURE() << "a generated file could not be written whole";
      buffer_.clear();
    }
    std::FILE* f_;
    std::string buffer_;
  };

  std::uint64_t records_;
  bool memo_;
  std::uint64_t memo_every_;
  std::string header_;
  std::uint64_t record_length_;
};

// Reads a file from its start in large pieces.
class PieceReader {
 public:
  explicit PieceReader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) { buffer_.resize(1 << 20); }
  ~PieceReader() {
    if (f_) std::fclose(f_);
  }
  bool ok() const { return f_ != nullptr; }
  // The next n bytes, or fewer at the end of the file.
  std::string take(std::size_t n) {
    std::string out;
    while (out.size() < n && f_) {
      if (at_ == have_) {
        have_ = std::fread(buffer_.data(), 1, buffer_.size(), f_);
        at_ = 0;
        if (have_ == 0) break;
      }
      const std::size_t k = std::min(n - out.size(), have_ - at_);
      out.append(buffer_.data() + at_, k);
      at_ += k;
    }
    return out;
  }

 private:
  std::FILE* f_;
  std::vector<char> buffer_;
  std::size_t at_ = 0, have_ = 0;
};

// Checks a purged generated table in `dir` byte by byte: the kept records in their order with
// their memo references renumbered, the new header, the end-of-file byte, the rebuilt memo file.
// `day`, when given, is the date the header must carry. Returns the first difference, or empty.
inline std::string check_purged(const GeneratedTable& g, const std::string& dir, const Date* day = nullptr) {
  PieceReader in(dir + "/k417.dbf");
  if (!in.ok()) return "the table file cannot be read";
  const std::string head = in.take(g.header_length());
  if (head.size() != g.header_length()) return "the table file is shorter than its header";
  std::uint64_t kept = 0, memos = 0;
  for (std::uint64_t i = 1; i <= g.records(); ++i) {
    if (!GeneratedTable::kept(i)) continue;
    ++kept;
    const std::string got = in.take(g.record_length());
    const std::string want = g.record(i, g.has_memo(i) ? 1 + memos : 0);
    if (g.has_memo(i)) ++memos;
    if (got != want)
      return "kept record " + std::to_string(kept) + " (record " + std::to_string(i) + " before) differs";
  }
  if (in.take(1) != "\x1A") return "no end-of-file byte behind the last kept record";
  if (!in.take(1).empty()) return "the table file goes on behind its end-of-file byte";
  if (fixture::le32_at(head, 4) != kept)
    return "the header counts " + std::to_string(fixture::le32_at(head, 4)) + " records, not " + std::to_string(kept);
  if (static_cast<unsigned char>(head[0]) != (g.with_memo() ? 0x83 : 0x03)) return "the version byte changed";
  if (day && (head[1] != static_cast<char>(day->year - 1900) || head[2] != day->month || head[3] != day->day))
    return "the header does not carry the day of the pack";
  if (!g.with_memo()) return {};

  PieceReader memo(dir + "/k417.dbt");
  const std::string mh = memo.take(512);
  if (mh.size() != 512) return "the memo file is shorter than its header";
  if (fixture::le32_at(mh, 0) != memos + 1) return "the memo header's next free block is wrong";
  if (fixture::le32_at(mh, 4) != 512) return "the memo header's block size is wrong";
  std::uint64_t k = 0;
  for (std::uint64_t i = 1; i <= g.records(); ++i) {
    if (!GeneratedTable::kept(i) || !g.has_memo(i)) continue;
    const std::string text = GeneratedTable::memo_text(i) + "\x1A";
    const std::string got = memo.take(++k == memos ? text.size() : 512);
    if (got.compare(0, text.size(), text) != 0) return "memo " + std::to_string(k) + " (of record " + std::to_string(i) + ") differs";
  }
  if (!memo.take(1).empty()) return "the memo file goes on behind its last memo";
  return {};
}

}  // namespace vestra::testing
