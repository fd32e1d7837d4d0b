#pragma once
// Wraps another file system and makes it a small disk: a write or a truncate that would make a
// file longer than the limit fails with ENOSPC, as a full disk does. It keeps a damaged table
// whose memos are referred to many times over from filling the fuzzer's memory.
#include <cstdint>

#include "platform/table/file_system.h"

namespace vestra::fuzz {

class BoundedFileSystem final : public FileSystem {
 public:
  BoundedFileSystem(FileSystem& inner, std::uint64_t limit) : inner_(inner), limit_(limit) {}

  OpenResult open(std::string_view name, bool exclusive) override;
  TempResult create_temp() override;
  int remove(const std::string& path) override { return inner_.remove(path); }

 private:
  FileSystem& inner_;
  std::uint64_t limit_;
};

}  // namespace vestra::fuzz
