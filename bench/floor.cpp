// The floor: the least that any program doing vestra_k47's job must do, as a yardstick for it.
// Run in the table's directory, it reads k417.dbf once in large chunks, compacts the records
// that stay in place, rebuilds the memo file through a temporary file, commits both files, and
// makes one write() per record reached, of the count digits that changed, to the terminal.
// Tables as vestra_make_table writes them (0x03, 0x83 or 0xF5, ten-digit memo references).
//
// With --cursor-write it also puts the cursor back to the start of the count line in a write of
// its own before each count, as a screen layer that sends every operation at once must.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 20;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void write_all(int fd, const void* p, std::size_t n, off_t at) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, c, n, at);
    if (w <= 0) die("write");
    c += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
}

std::size_t read_full(int fd, void* p, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, static_cast<char*>(p) + got, n - got, at + static_cast<off_t>(got));
    if (r < 0) die("read");
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Reads the old memo file through a window that moves forward in large steps.
struct MemoReader {
  int fd = -1;
  std::vector<char> buf;
  std::uint64_t start = 0, len = 0;
  // Makes [at, at + n) available where the file has it; returns how much of it there is.
  std::size_t get(std::uint64_t at, std::size_t n, const char*& p) {
    if (at < start || at + n > start + len) {
      if (buf.size() < n + kChunk) buf.resize(n + kChunk);
      start = at;
      len = read_full(fd, buf.data(), buf.size(), static_cast<off_t>(at));
    }
    p = buf.data() + (at - start);
    const std::uint64_t have = start + len - at;
    return have < n ? static_cast<std::size_t>(have) : n;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bool cursor_write = argc > 1 && std::strcmp(argv[1], "--cursor-write") == 0;
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    std::fputs("Can't allocate console\n", stderr);
    return 1;
  }
  const int dbf = ::open("k417.dbf", O_RDWR | O_CLOEXEC);
  if (dbf < 0 || ::flock(dbf, LOCK_EX | LOCK_NB) != 0) die("k417.dbf");

  unsigned char head[32];
  if (read_full(dbf, head, 32, 0) != 32) die("header");
  const unsigned hl = head[8] | (head[9] << 8);
  std::vector<unsigned char> desc(hl);
  if (read_full(dbf, desc.data(), hl, 0) != hl) die("header");
  unsigned rl = 1, c108 = 0, c108_width = 0;
  std::vector<unsigned> memo_fields;
  for (unsigned d = 32; d + 32 <= hl && desc[d] != 0x0D; d += 32) {
    if (std::memcmp(&desc[d], "C108", 5) == 0) c108 = rl, c108_width = desc[d + 16];
    if (desc[d + 11] == 'M') memo_fields.push_back(rl);
    rl += desc[d + 16];
  }
  const off_t size = ::lseek(dbf, 0, SEEK_END);
  const std::uint64_t records = (static_cast<std::uint64_t>(size) - hl) / rl;

  // The memo file, the temporary file its new content goes to, and their block size.
  const bool memo = head[0] == 0x83 || head[0] == 0xF5;
  const bool dbt = head[0] == 0x83;
  const std::string memo_name = dbt ? "k417.dbt" : "k417.fpt";
  MemoReader old_memo;
  int tmp = -1;
  unsigned block = 512;
  std::vector<char> memo_out;  // what goes to the temporary file next
  std::uint64_t tmp_len = 512;  // the new memo file's length so far
  if (memo) {
    old_memo.fd = ::open(memo_name.c_str(), O_RDWR | O_CLOEXEC);
    if (old_memo.fd < 0 || ::flock(old_memo.fd, LOCK_EX | LOCK_NB) != 0) die(memo_name.c_str());
    if (!dbt) {
      unsigned char mh[8];
      if (read_full(old_memo.fd, mh, 8, 0) != 8) die("memo header");
      block = (mh[6] << 8) | mh[7];
    }
    const char* t = std::getenv("TMPDIR");
    std::string path = std::string(t && *t ? t : "/tmp") + "/vestra_floorXXXXXX";
    tmp = ::mkstemp(path.data());
    if (tmp < 0) die("temporary file");
    ::unlink(path.c_str());
    memo_out.reserve(kChunk + 4 * kChunk / 64);
    memo_out.assign(512, '\0');
  }

  // The count line: drawn once whole, then only the digits that change.
  if (::write(tty, "\x1b[H\x1b[2J", 7) != 7) die("terminal");
  char line[32];
  int n = std::snprintf(line, sizeof line, "\x1b[13;11Hlendo..:         1");
  char digits[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '1'};
  bool first = true;

  std::vector<unsigned char> in(kChunk / rl * rl + rl), out(in.size());
  std::uint64_t kept = 0;
  off_t w = hl;  // where the next kept record goes
  bool moved = false;
  for (std::uint64_t done = 0; done < records;) {
    const std::uint64_t take = std::min<std::uint64_t>(records - done, in.size() / rl);
    const off_t r = hl + static_cast<off_t>(done * rl);
    if (read_full(dbf, in.data(), take * rl, r) != take * rl) die("read");
    std::size_t out_len = 0;
    off_t out_at = w;
    for (std::uint64_t i = 0; i < take; ++i) {
      unsigned char* rec = in.data() + i * rl;
      if (rec[0] == '*') {
        moved = true;
        continue;
      }
      if (!first) {  // one more record reached: step the count and send what changed
        int k = 8;
        while (digits[k] == '9') digits[k--] = '0';
        digits[k] = digits[k] == ' ' ? '1' : static_cast<char>(digits[k] + 1);
        n = 0;
        if (cursor_write) {
          if (::write(tty, "\x1b[11G", 5) != 5) die("terminal");
          n = std::snprintf(line, sizeof line, "\x1b[%dG", 20 + k);
        } else {
          for (int b = k; b < 9; ++b) line[n++] = '\b';
        }
        for (int b = k; b < 9; ++b) line[n++] = digits[b];
      }
      first = false;
      if (::write(tty, line, static_cast<std::size_t>(n)) != n) die("terminal");
      if (c108_width >= 3 && std::memcmp(rec + c108, "002", 3) == 0) {
        moved = true;
        continue;
      }
      ++kept;
      for (unsigned f : memo_fields) {  // copy the memo to the new file, renumber the reference
        unsigned char* ref = rec + f;
        std::uint64_t old_block = 0;
        bool any = false;
        for (int b = 0; b < 10; ++b)
          if (ref[b] >= '0' && ref[b] <= '9') old_block = old_block * 10 + (ref[b] - '0'), any = true;
        const char* p = nullptr;
        std::size_t len = 0;
        if (any) {
          const std::uint64_t at = old_block * block;
          if (dbt) {
            for (std::size_t want = 512;; want *= 2) {
              const std::size_t have = old_memo.get(at, want, p);
              const void* end = std::memchr(p, 0x1A, have);
              if (end) {
                len = static_cast<std::size_t>(static_cast<const char*>(end) - p + 1);
                break;
              }
              if (have < want) {
                len = have;
                break;
              }
            }
            if (len == 1) len = 0;  // an empty memo is dropped
          } else if (old_memo.get(at, 8, p) == 8) {
            const auto* h = reinterpret_cast<const unsigned char*>(p);
            const std::size_t want = 8 + ((std::size_t{h[4]} << 24) | (h[5] << 16) | (h[6] << 8) | h[7]);
            len = old_memo.get(at, want, p);
          }
        }
        if (len == 0) {
          std::memset(ref, ' ', 10);
          continue;
        }
        const std::uint64_t new_block = (tmp_len + block - 1) / block;
        memo_out.resize(memo_out.size() + (new_block * block - tmp_len), '\0');
        memo_out.insert(memo_out.end(), p, p + len);
        tmp_len = new_block * block + len;
        char num[16];
        std::snprintf(num, sizeof num, "%10llu", static_cast<unsigned long long>(new_block));
        std::memcpy(ref, num, 10);
        if (memo_out.size() >= kChunk) {
          if (::write(tmp, memo_out.data(), memo_out.size()) != static_cast<ssize_t>(memo_out.size()))
            die("temporary file");
          memo_out.clear();
        }
      }
      if (moved || memo) {  // a record still in its place and unchanged is not written
        if (out_len == 0) out_at = w;
        std::memcpy(out.data() + out_len, rec, rl);
        out_len += rl;
      }
      w += rl;
    }
    if (out_len > 0) write_all(dbf, out.data(), out_len, out_at);
    done += take;
  }

  if (kept != records) {  // new count and date, the end-of-file byte, and the file cut behind it
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    head[0] = memo ? (dbt ? 0x83 : 0xF5) : 0x03;
    head[1] = static_cast<unsigned char>(tm.tm_year);
    head[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    head[3] = static_cast<unsigned char>(tm.tm_mday);
    for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<unsigned char>(kept >> (8 * b));
    head[28] &= 1;
    write_all(dbf, head, 32, 0);
    const off_t end = hl + static_cast<off_t>(kept * rl);
    write_all(dbf, "\x1a", 1, end);
    if (::ftruncate(dbf, end + 1) != 0) die("truncate");
  }
  if (memo) {  // finish the temporary file, then copy it over the memo file from its first byte
    if (::write(tmp, memo_out.data(), memo_out.size()) != static_cast<ssize_t>(memo_out.size()))
      die("temporary file");
    unsigned char mh[16] = {};
    const std::uint64_t next_free = (tmp_len + block - 1) / block;
    for (int b = 0; b < 4; ++b)
      mh[b] = static_cast<unsigned char>(dbt ? next_free >> (8 * b) : next_free >> (8 * (3 - b)));
    if (dbt) mh[5] = 2;  // 512, little-endian
    else mh[6] = static_cast<unsigned char>(block >> 8), mh[7] = static_cast<unsigned char>(block);
    std::memcpy(mh + 8, "VESTRA  ", 8);
    write_all(tmp, mh, 16, 0);
    for (off_t at = 0; at < static_cast<off_t>(tmp_len);) {
      const std::size_t got = read_full(tmp, in.data(), in.size(), at);
      if (got == 0) die("temporary file");
      write_all(old_memo.fd, in.data(), got, at);
      at += static_cast<off_t>(got);
    }
    if (::ftruncate(old_memo.fd, static_cast<off_t>(tmp_len)) != 0) die("truncate");
    ::close(tmp);
    if (::fsync(old_memo.fd) != 0) die("fsync");
  }
  if ((kept != records || memo) && ::fsync(dbf) != 0) die("fsync");
  if (::write(tty, "\x1b[19;11HFinal ...", 17) != 17) die("terminal");
  return 0;
}
