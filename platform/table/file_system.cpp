/*
 * Gives the engine its file access on POSIX. PosixFileSystem opens a table by its exact name, or
 * else by a case-insensitive match in its directory. It then checks the file's type and write bits
 * and takes a non-blocking flock. The PosixFile it returns reads and writes at given offsets and
 * retries calls that EINTR interrupts. Temporary files come from mkostemp.
 */
#include "platform/table/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vestra {

namespace {

// Folds only ASCII capitals, so any byte outside A-Z compares as it is.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// The error codes the engine reports for a refused open.
int open_error(int e) {
  // ENOENT becomes kMissingFile and the four refusal codes become kSharingViolation; any other
  // code passes through unchanged.
  switch (e) {
    case ENOENT: return kMissingFile;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kSharingViolation;
    default: return e;
  }
}

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  IoResult read_at(std::uint64_t offset, void* data, std::size_t size) override {
    IoResult r;
    auto* p = static_cast<char*>(data);
    // pread may return fewer bytes than asked, so this loops; a return of 0 is the file's end,
    // which ends the loop with a short count and error 0.
    while (r.bytes < size) {
      const ssize_t n = ::pread(fd_, p + r.bytes, size - r.bytes, static_cast<off_t>(offset + r.bytes));
      if (n < 0) {
        if (errno == EINTR) continue;
        r.error = errno;
        break;
      }
      if (n == 0) break;
      r.bytes += static_cast<std::size_t>(n);
    }
    return r;
  }

  IoResult write_at(std::uint64_t offset, const void* data, std::size_t size) override {
    IoResult r;
    const auto* p = static_cast<const char*>(data);
    while (r.bytes < size) {
      const ssize_t n = ::pwrite(fd_, p + r.bytes, size - r.bytes, static_cast<off_t>(offset + r.bytes));
      if (n < 0) {
        if (errno == EINTR) continue;
        r.error = errno;
        break;
      }
      // A pwrite that returns 0 makes no progress, so it is reported as ENOSPC rather than
      // retried.
      if (n == 0) {
        r.error = ENOSPC;
        break;
      }
      r.bytes += static_cast<std::size_t>(n);
    }
    return r;
  }

  int size(std::uint64_t& length) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    length = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int truncate(std::uint64_t length) override {
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }

  int close() override {
    // fd_ becomes -1 before the close, so the destructor never closes the descriptor a second
    // time, even when close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// The directory part of a name ("." when it has none) and the entry name within it.
std::pair<std::string, std::string> split_name(std::string_view name) {
  const auto slash = name.rfind('/');
  // For example "data/Orders.dbf" gives ("data", "Orders.dbf"), "/x" gives ("/", "x") and "x"
  // gives (".", "x").
  if (slash == std::string_view::npos) return {".", std::string(name)};
  return {slash == 0 ? std::string("/") : std::string(name.substr(0, slash)),
          std::string(name.substr(slash + 1))};
}

std::vector<std::string> list_directory(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened yields no names, which the caller treats as no match.
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  return names;
}

class PosixFileSystem final : public FileSystem {
 public:
  OpenResult open(std::string_view name, bool exclusive) override {
    std::string path(name);
    int fd = open_path(path);
    // The case-insensitive lookup runs only when the exact name is missing; any other open error
    // is reported as it is.
    if (fd < 0 && errno == ENOENT) {
      auto [dir, entry] = split_name(name);
      const auto names = list_directory(dir);
      const std::string found = match_entry(entry, names);
      if (found.empty()) return {nullptr, kMissingFile};
      // Rebuilds the path from the matched entry: a bare name when no directory was given, and no
      // doubled slash at the root.
      path = dir == "." ? found : (dir == "/" ? "/" + found : dir + "/" + found);
      fd = open_path(path);
    }
    if (fd < 0) return {nullptr, open_error(errno)};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(fd, errno);
    if (S_ISDIR(st.st_mode)) return fail(fd, EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(fd, EINVAL);
    // A mode without any write bit is the read-only attribute: refused even where the system
    // would let this process write (as root).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return fail(fd, kSharingViolation);
    const int flags = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK was wanted only for the open, so it is cleared and later reads and writes block
    // normally.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, which is reported as
    // kSharingViolation, instead of waiting.
    while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return fail(fd, errno == EWOULDBLOCK ? kSharingViolation : errno);
    }
    return {std::make_unique<PosixFile>(fd), 0};
  }

  TempResult create_temp() override {
    const char* env = std::getenv("TMPDIR");
    std::string path = (env && *env) ? env : "/tmp";
    if (path.back() != '/') path += '/';
    path += "vestra-pack-XXXXXX";
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    // mkostemp replaces the six X characters in place, so the template sits in a writable,
    // null-terminated buffer and the final name is read back from it.
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return {nullptr, {}, errno};
    return {std::make_unique<PosixFile>(fd), std::string(buf.data()), 0};
  }

  int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

 private:
  // Non-blocking, so that a FIFO of the table's name cannot hang the open.
  static int open_path(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  }
  static OpenResult fail(int fd, int error) {
    ::close(fd);
    return {nullptr, error};
  }
};

}  // namespace

// An exact match returns at once; otherwise the least case-folded match in byte order wins. For
// "b.dbf", the entries "b.DBF" and "B.dbf" give "B.dbf", because 'B' sorts before 'b'.
std::string match_entry(std::string_view name, std::span<const std::string> entries) {
  const std::string* best = nullptr;
  for (const auto& e : entries) {
    if (e == name) return e;
    if (same_but_case(e, name) && (!best || e < *best)) best = &e;
  }
  return best ? *best : std::string();
}

std::unique_ptr<FileSystem> make_posix_file_system() { return std::make_unique<PosixFileSystem>(); }

}  // namespace vestra
