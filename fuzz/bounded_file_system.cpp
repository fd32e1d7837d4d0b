/*
 * Wraps each file the inner file system opens or creates as a temporary in a BoundedFile with the
 * same limit. Writes and truncates that would end past the limit fail with ENOSPC, reads, size,
 * sync and close pass straight through, and remove goes to the inner file system unchanged.
 */
#include "fuzz/bounded_file_system.h"

#include <cerrno>
#include <memory>

namespace vestra::fuzz {

namespace {

class BoundedFile final : public File {
 public:
  BoundedFile(std::unique_ptr<File> inner, std::uint64_t limit) : inner_(std::move(inner)), limit_(limit) {}

  IoResult read_at(std::uint64_t offset, void* data, std::size_t size) override { return inner_->read_at(offset, data, size); }
  IoResult write_at(std::uint64_t offset, const void* data, std::size_t size) override {
    // Written as size > limit_ - offset so that offset + size cannot overflow: with limit 100 and
    // offset 90, size 20 gives 20 > 10 and fails, while size 10 ends exactly at the limit and
    // passes.
    if (offset > limit_ || size > limit_ - offset) return {0, ENOSPC};
    return inner_->write_at(offset, data, size);
  }
  int size(std::uint64_t& length) override { return inner_->size(length); }
  int truncate(std::uint64_t length) override { return length > limit_ ? ENOSPC : inner_->truncate(length); }
  int sync() override { return inner_->sync(); }
  int close() override { return inner_->close(); }

 private:
  std::unique_ptr<File> inner_;
  std::uint64_t limit_;
};

}  // namespace

OpenResult BoundedFileSystem::open(std::string_view name, bool exclusive) {
  OpenResult r = inner_.open(name, exclusive);
  if (r.file) r.file = std::make_unique<BoundedFile>(std::move(r.file), limit_);
  return r;
}

TempResult BoundedFileSystem::create_temp() {
  TempResult r = inner_.create_temp();
  if (r.file) r.file = std::make_unique<BoundedFile>(std::move(r.file), limit_);
  return r;
}

}  // namespace vestra::fuzz
