/*
 * Gives each test a private directory under VESTRA_TEST_SCRATCH, with byte-exact helpers to read
 * and write files in it.
 */
#pragma once
// A fresh directory of its own for each test, removed with everything in it afterwards.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace vestra::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::filesystem::create_directories(VESTRA_TEST_SCRATCH);
    std::string pattern = std::string(VESTRA_TEST_SCRATCH) + "/errors-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern holds the created name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    // Owner permissions come back first so remove_all can get through a tree a test made
    // read-only; the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vestra::testing
