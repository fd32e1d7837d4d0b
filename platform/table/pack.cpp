// The pack: removes every marked record from the table file, in place, and rebuilds the memo file
// with the memos of the kept records only.
//
// It runs in passes ordered so that, whichever step fails, every record without the mark still
// refers to a complete copy of each of its memos:
//   1. memo image: every kept record's memos are copied into a temporary file (a fresh memo
//      file, header included), and each kept record's renumbered references go to a second
//      temporary file; neither the table nor the memo file is written yet;
//   2. staging: the image is copied behind the memo file's end, beyond everything it holds;
//   3. compaction: the kept records move up to close the gaps, their references pointing into
//      the staged copy;
//   4. the image is copied over the memo file from its first byte (the staged copy lies beyond
//      it and stays intact);
//   5. the kept records' references are set to their final block numbers;
//   6. the memo file is cut to the image's length, which drops the staged copy.
// A failure in pass 1 (a memo that cannot be read, a corrupt reference answered with Quit, a full
// temporary directory) therefore leaves both files as they were. After the table file has begun
// to change, the image is also kept in the temporary directory should a later failure stop the
// pack.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/table/memo_reference.h"
#include "platform/table/table.h"

namespace vestra {

namespace {

constexpr std::size_t kPackBuffer = 512 * 1024;
constexpr std::size_t kRefsBuffer = 256 * 1024;

// A temporary file of the pack: deleted when the pack is done with it, unless kept.
class TempFile {
 public:
  TempFile(FileSystem& fs, TempResult made) : fs_(fs), file_(std::move(made.file)), path_(std::move(made.path)) {}
  ~TempFile() {
    if (!file_) return;
    file_->close();
    if (!keep_) fs_.remove(path_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool made() const { return file_ != nullptr; }
  File& file() { return *file_; }
  const std::string& path() const { return path_; }
  void keep(bool keep) { keep_ = keep; }

 private:
  FileSystem& fs_;
  std::unique_ptr<File> file_;
  std::string path_;
  bool keep_ = false;
};

std::uint64_t round_up(std::uint64_t n, std::uint64_t block) { return (n + block - 1) / block * block; }

// Until the table file is first written, a failure must leave the memo file as it was: this cuts
// off the staged copy again when the pack is left by a failure before that point.
class StagingUndo {
 public:
  StagingUndo(File& memo, std::uint64_t old_size) : memo_(memo), old_size_(old_size) {}
  ~StagingUndo() {
    if (armed_) memo_.truncate(old_size_);
  }
  StagingUndo(const StagingUndo&) = delete;
  StagingUndo& operator=(const StagingUndo&) = delete;
  void dismiss() { armed_ = false; }

 private:
  File& memo_;
  std::uint64_t old_size_;
  bool armed_ = true;
};

}  // namespace

void Table::pack(Reporter& rep, FileSystem& fs, Date today) {
  if (!exclusive_) rep.quit(kExclusiveRequired, "Exclusive required", "", 0);
  flush(rep);
  loaded_ = false;

  const TableHeader& h = header_;
  const std::uint32_t rl = layout_.record_length;
  const std::uint64_t count = layout_.count;

  // A kept record's entry in the references file: for each memo field, in field order, a byte
  // saying what became of its reference, then the reference's new bytes.
  enum RefChange : char { kUnchanged = 0, kCopied = 1, kBlanked = 2 };
  std::size_t entry_size = 0;
  for (const std::size_t i : h.memo_fields) entry_size += 1 + h.fields[i].width;
  std::vector<char> entry(entry_size);
  // Lays the entry's references over a record's bytes: the final ones, or those of the staged
  // copy, `shift` blocks further on. Returns whether any reference changed.
  auto apply_entry = [&](char* rec, std::uint64_t shift, bool copied_only) {
    bool any = false;
    std::size_t at = 0;
    for (const std::size_t i : h.memo_fields) {
      const Field& f = h.fields[i];
      const char change = entry[at];
      const char* bytes = entry.data() + at + 1;
      at += 1 + f.width;
      if (change == kUnchanged || (copied_only && change != kCopied)) continue;
      any = true;
      std::memcpy(rec + f.offset, bytes, f.width);
      if (change == kCopied && shift != 0) write_ref(f.ref, rec + f.offset, read_ref(f.ref, bytes).block + shift);
    }
    return any;
  };
  // Copies `length` bytes of the image into the memo file at `to`.
  auto copy_image = [&](TempFile& image_file, std::uint64_t to, std::uint64_t length) {
    std::vector<char> buffer(kPackBuffer);
    for (std::uint64_t at = 0; at < length;) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
      const IoResult got = image_file.file().read_at(at, buffer.data(), want);
      if (got.bytes < want) rep.read_error(image_file.path(), got.error);
      const IoResult put = memo_->file().write_at(to + at, buffer.data(), want);
      if (put.bytes < want) rep.write_error(memo_->name(), put.error);
      at += want;
    }
  };

  // Without a temporary file the memo file cannot be rebuilt: the table is packed alone and
  // the kept records keep their references.
  std::optional<TempFile> image;
  std::optional<TempFile> refs;
  if (memo_) {
    image.emplace(fs, fs.create_temp());
    if (image->made() && !h.memo_fields.empty()) refs.emplace(fs, fs.create_temp());
    if (!image->made() || (refs && !refs->made())) {
      refs.reset();
      image.reset();
    }
  }

  RecordReader in(kPackBuffer);
  int error = 0;
  std::uint64_t image_length = 0;
  std::uint64_t shift = 0;           // blocks from a memo's final place to its staged copy
  std::uint64_t highest_block = 0;   // the highest final block number a reference received
  std::uint64_t ref_limit = UINT64_MAX;
  std::optional<StagingUndo> undo_staging;

  // Pass 1: the memo image and the new references.
  if (image) {
    const std::uint64_t block_size = memo_->block_size();
    const std::string& memo_name = memo_->name();
    WriteBuffer out(image->file(), kPackBuffer);
    const auto fresh = memo_->fresh_header(0);
    if (!out.append(reinterpret_cast<const char*>(fresh.data()), fresh.size()) || !out.flush())
      rep.write_error(image->path(), out.error());

    if (refs) {
      WriteBuffer refs_out(refs->file(), kRefsBuffer);
      for (std::uint64_t n = 1; n <= count; ++n) {
        const char* rec = in.get(*file_, layout_, n, error);
        if (!rec) rep.read_error(name_, error);
        if (rec[0] == '*') continue;
        std::size_t at = 0;
        for (const std::size_t i : h.memo_fields) {
          const Field& f = h.fields[i];
          char& change = entry[at];
          char* ref_bytes = entry.data() + at + 1;
          at += 1 + f.width;
          change = kUnchanged;
          std::memcpy(ref_bytes, rec + f.offset, f.width);
          const MemoRef ref = read_ref(f.ref, ref_bytes);
          if (ref.state == MemoRef::State::Empty) continue;
          if (ref.state == MemoRef::State::Corrupt) {
            rep.report(kCorruption, "Corruption detected", name_, 0, Offers::Default);
            continue;   // Default: the field stays as it is and no memo is copied for it
          }
          const std::uint64_t start = round_up(out.end(), block_size);
          bool started = false;
          const MemoStore::Result r = memo_->stream(ref, true, [&](const char* data, std::size_t size) {
            if (!started) {
              started = true;
              if (!out.pad_to(start)) return false;
            }
            return out.append(data, size);
          });
          switch (r.outcome) {
            case MemoStore::Outcome::Copied:
              if (start / block_size > max_block(f.ref)) rep.write_error(memo_name, EFBIG);
              write_ref(f.ref, ref_bytes, start / block_size);
              change = kCopied;
              highest_block = std::max(highest_block, start / block_size);
              ref_limit = std::min(ref_limit, max_block(f.ref));
              break;
            case MemoStore::Outcome::Dropped:
              blank_ref(f.ref, ref_bytes);
              change = kBlanked;
              break;
            case MemoStore::Outcome::ReadFailed: rep.read_error(memo_name, r.error);
            case MemoStore::Outcome::SinkFailed: rep.write_error(memo_name, out.error());
          }
        }
        if (!refs_out.append(entry.data(), entry.size())) rep.write_error(memo_name, refs_out.error());
      }
      if (!refs_out.flush()) rep.write_error(memo_name, refs_out.error());
    }
    image_length = out.end();
    if (!out.flush()) rep.write_error(memo_name, out.error());
    const std::uint64_t next_free = (image_length + block_size - 1) / block_size;
    if (next_free > 0xFFFFFFFFu) rep.write_error(memo_name, EFBIG);
    const auto head = memo_->fresh_header(next_free);
    const IoResult io = image->file().write_at(0, head.data(), head.size());
    if (io.bytes < head.size()) rep.write_error(memo_name, io.error);

    // Pass 2: the image staged behind everything the memo file holds, so that the old memos and
    // the new ones are both there while the table changes.
    const std::uint64_t staged_at = round_up(std::max(memo_->size(), image_length), block_size);
    shift = staged_at / block_size;
    if (highest_block > 0 && (shift > ref_limit || highest_block > ref_limit - shift))
      rep.write_error(memo_name, EFBIG);
    memo_->written = true;
    undo_staging.emplace(memo_->file(), memo_->size());
    copy_image(*image, staged_at, image_length);
  }

  // Pass 3: the kept records close up, in place, referring to the staged memos.
  in.reset();
  std::optional<SequentialReader> refs_in;
  if (refs) refs_in.emplace(refs->file(), kRefsBuffer);
  std::vector<char> changed(rl);
  WriteBuffer out(*file_, kPackBuffer);
  std::uint64_t kept = 0;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const char* rec = in.get(*file_, layout_, n, error);
    if (!rec) rep.read_error(name_, error);
    if (rec[0] == '*') continue;
    ++kept;
    bool set = false;
    if (refs_in) {
      if (!refs_in->read(entry.data(), entry.size(), error)) rep.read_error(refs->path(), error);
      std::memcpy(changed.data(), rec, rl);
      set = apply_entry(changed.data(), shift, false);
      if (set) rec = changed.data();
    }
    if (kept == n && !set) continue;
    if (image) image->keep(true);   // a copy of the new memos, should a later step fail
    written_ = true;
    const bool put = out.put(layout_.offset(kept), rec, rl);
    // Once the table file may hold references to the staged memos, they must stay.
    if (undo_staging && out.wrote()) undo_staging->dismiss();
    if (!put) rep.write_error(name_, out.error());
  }
  const bool flushed = out.flush();
  if (undo_staging && out.wrote()) undo_staging->dismiss();
  if (!flushed) rep.write_error(name_, out.error());

  if (kept != count) {
    written_ = true;
    header_.head = h.packed_head(kept, today);
    IoResult io = file_->write_at(0, header_.head.data(), header_.head.size());
    if (io.bytes < header_.head.size()) rep.write_error(name_, io.error);
    const char end_of_file = 0x1A;
    const std::uint64_t end = layout_.offset(kept + 1);
    io = file_->write_at(end, &end_of_file, 1);
    if (io.bytes < 1) rep.write_error(name_, io.error);
    if (const int e = file_->truncate(end + 1)) rep.write_error(name_, e);
  }
  layout_.count = kept;

  // Pass 4: the image over the memo file, from its first byte.
  if (image) {
    if (undo_staging) undo_staging->dismiss();
    copy_image(*image, 0, image_length);

    // Pass 5: the kept records' references set to their final block numbers.
    if (refs && highest_block > 0) {
      in.reset();
      SequentialReader again(refs->file(), kRefsBuffer);
      WriteBuffer final_out(*file_, kPackBuffer);
      for (std::uint64_t n = 1; n <= kept; ++n) {
        if (!again.read(entry.data(), entry.size(), error)) rep.read_error(refs->path(), error);
        const char* rec = in.get(*file_, layout_, n, error);
        if (!rec) rep.read_error(name_, error);
        std::memcpy(changed.data(), rec, rl);
        if (!apply_entry(changed.data(), 0, true)) continue;
        if (!final_out.put(layout_.offset(n), changed.data(), rl)) rep.write_error(name_, final_out.error());
      }
      if (!final_out.flush()) rep.write_error(name_, final_out.error());
    }

    // Pass 6: the staged copy cut off.
    if (const int e = memo_->file().truncate(image_length)) rep.write_error(memo_->name(), e);
    memo_->set_size(image_length);
    memo_->forget();
    image->keep(false);
  }

  // The table stays open, on its first record.
  reader_.reset();
  changed_ = false;
  recno_ = 1;
  load(rep);
}

}  // namespace vestra
