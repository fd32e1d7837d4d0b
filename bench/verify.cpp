// Checks a purged table against the pristine copy it was made from: the records kept, their bytes,
// their memos, the header, the end of the table file and the rebuilt memo file, all worked out
// afresh from the pristine files (nothing here is shared with the program or the floor).
//
//   vestra_verify PRISTINE_DIR RESULT_DIR [TMPDIR]
//
// Prints "right" and exits 0, or prints "wrong: ..." with the first problem of each kind found and
// exits 1. With TMPDIR it also checks that the pack left no temporary file there.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Mapped {
  const unsigned char* p = nullptr;
  std::size_t n = 0;
  bool ok = false;
};

Mapped map_file(const std::string& path) {
  Mapped m;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return m;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    m.n = static_cast<std::size_t>(st.st_size);
    m.ok = true;
    if (m.n > 0) {
      void* v = ::mmap(nullptr, m.n, PROT_READ, MAP_PRIVATE, fd, 0);
      if (v == MAP_FAILED) {
        m.ok = false;
      } else {
        m.p = static_cast<const unsigned char*>(v);
        ::madvise(v, m.n, MADV_SEQUENTIAL);
      }
    }
  }
  ::close(fd);
  return m;
}

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

enum class Memo { none, dbt, fpt };

struct Layout {
  Memo memo = Memo::none;
  unsigned header_length = 0, record_length = 0;
  unsigned c108_offset = 0, c108_width = 0;
  std::vector<unsigned> memo_offsets;  // 10-byte references, in field order
  std::uint64_t records = 0;
};

bool read_layout(const Mapped& f, Layout& l, std::string& why) {
  if (f.n < 32) return why = "table file shorter than 32 bytes", false;
  switch (f.p[0]) {
    case 0x03: l.memo = Memo::none; break;
    case 0x83: l.memo = Memo::dbt; break;
    case 0xF5: l.memo = Memo::fpt; break;
    default: return why = "version byte not 0x03, 0x83 or 0xF5", false;
  }
  l.header_length = f.p[8] | (f.p[9] << 8);
  if (l.header_length > f.n) return why = "header longer than the file", false;
  unsigned offset = 1;
  for (unsigned d = 32; d + 32 <= l.header_length && f.p[d] != 0x0D; d += 32) {
    char name[12] = {};
    std::memcpy(name, f.p + d, 11);
    const unsigned width = f.p[d + 16];
    const char type = static_cast<char>(f.p[d + 11]);
    if (strcasecmp(name, "C108") == 0 && type == 'C') {
      l.c108_offset = offset;
      l.c108_width = width;
    }
    if (type == 'M' && width == 10) l.memo_offsets.push_back(offset);
    offset += width;
  }
  l.record_length = offset;
  if (l.c108_width == 0) return why = "no character field C108", false;
  l.records = (f.n - l.header_length) / l.record_length;
  return true;
}

// One line per kind of problem, the first occurrence only, the most telling kinds first.
struct Problems {
  static constexpr const char* kOrder[] = {"records kept", "record bytes",    "memo",        "memo reference",
                                           "header",       "end of file",     "memo file",   "memo file layout",
                                           "memo header",  "temporary file"};
  std::vector<std::pair<int, std::string>> kinds;
  void add(const std::string& kind, const std::string& what) {
    int rank = 0;
    while (rank < 10 && kind != kOrder[rank]) ++rank;
    for (const auto& k : kinds)
      if (k.second.compare(0, kind.size() + 1, kind + ":") == 0) return;
    kinds.emplace_back(rank, kind + ": " + what);
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
};

// A 10-byte reference: digits right-aligned behind blanks, or all blank. Returns false when malformed.
bool parse_ref(const unsigned char* p, bool& blank, std::uint64_t& block) {
  unsigned i = 0;
  while (i < 10 && p[i] == ' ') ++i;
  blank = i == 10;
  block = 0;
  for (; i < 10; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    block = block * 10 + (p[i] - '0');
  }
  return true;
}

// The memo as the pack copies it: a .dbt text up to and including its first 0x1A, or an .fpt
// block header with its data. Empty when the memo reads as zero length.
std::string_view memo_bytes(const Mapped& m, Memo kind, unsigned block_size, std::uint64_t block) {
  const std::uint64_t at = block * block_size;
  if (at >= m.n) return {};
  const unsigned char* p = m.p + at;
  const std::size_t left = m.n - at;
  if (kind == Memo::dbt) {
    const void* end = std::memchr(p, 0x1A, left);
    const std::size_t len = end ? static_cast<const unsigned char*>(end) - p + 1 : left;
    if (len == 1 && p[0] == 0x1A) return {};
    return {reinterpret_cast<const char*>(p), len};
  }
  if (left < 8) return {};
  const std::size_t len = 8 + static_cast<std::size_t>(be32(p + 4));
  return {reinterpret_cast<const char*>(p), len < left ? len : left};
}

std::string num(std::uint64_t v) { return std::to_string(v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PRISTINE_DIR RESULT_DIR [TMPDIR]\n", argv[0]);
    return 2;
  }
  const std::string pristine = argv[1], result = argv[2];
  Problems bad;

  const Mapped od = map_file(pristine + "/k417.dbf");
  Layout l;
  std::string why;
  if (!od.ok || !read_layout(od, l, why)) {
    std::printf("wrong: pristine table unusable: %s\n", od.ok ? why.c_str() : "cannot read it");
    return 2;
  }
  const char* ext = l.memo == Memo::dbt ? "dbt" : "fpt";
  Mapped om, nm;
  unsigned block_size = 512;
  if (l.memo != Memo::none) {
    om = map_file(pristine + "/k417." + ext);
    nm = map_file(result + "/k417." + ext);
    if (!om.ok || om.n < 512) {
      std::printf("wrong: pristine memo file unusable\n");
      return 2;
    }
    if (l.memo == Memo::fpt) block_size = (om.p[6] << 8) | om.p[7];
    if (!nm.ok) bad.add("memo file", "missing");
  }
  const Mapped nd = map_file(result + "/k417.dbf");
  if (!nd.ok || nd.n < l.header_length) {
    std::printf("wrong: result table missing or shorter than its header\n");
    return 1;
  }

  // The records that stay: not marked before the run, and C108 not beginning with "002".
  const unsigned hl = l.header_length, rl = l.record_length;
  std::uint64_t kept = 0;
  std::uint64_t memo_end = 512;  // where the rebuilt memo file must end
  const std::uint64_t new_records = nd.n >= hl ? (nd.n - hl) / rl : 0;
  for (std::uint64_t i = 0; i < l.records; ++i) {
    const unsigned char* o = od.p + hl + i * rl;
    if (o[0] == '*') continue;
    if (l.c108_width >= 3 && std::memcmp(o + l.c108_offset, "002", 3) == 0) continue;
    const std::uint64_t k = kept++;
    if (k >= new_records) continue;  // reported below from the counts
    const unsigned char* n = nd.p + hl + k * rl;
    // Bytes outside the memo references must be as they were.
    unsigned from = 0;
    for (std::size_t f = 0; f <= l.memo_offsets.size(); ++f) {
      const unsigned to = f < l.memo_offsets.size() ? l.memo_offsets[f] : rl;
      if (std::memcmp(o + from, n + from, to - from) != 0) {
        bad.add("record bytes", "kept record " + num(k + 1) + " (record " + num(i + 1) + ", C108 '" +
                                    std::string(reinterpret_cast<const char*>(o + l.c108_offset), l.c108_width) +
                                    "') differs");
        break;
      }
      from = to + 10;
    }
    for (unsigned off : l.memo_offsets) {
      bool oblank, nblank;
      std::uint64_t oblock, nblock;
      if (!parse_ref(o + off, oblank, oblock)) continue;  // the pristine tables have none such
      const std::string_view want = oblank ? std::string_view{} : memo_bytes(om, l.memo, block_size, oblock);
      if (!parse_ref(n + off, nblank, nblock)) {
        bad.add("memo reference", "record " + num(k + 1) + " holds a malformed reference");
        continue;
      }
      if (want.empty()) {
        if (!nblank) bad.add("memo reference", "record " + num(k + 1) + " should have a blank reference");
        continue;
      }
      if (nblank) {
        bad.add("memo", "record " + num(k + 1) + " lost its memo");
        continue;
      }
      // The memo must be there, and (memo file layout) exactly at the next block boundary.
      const std::uint64_t expect_block = (memo_end + block_size - 1) / block_size;
      if (nm.ok) {
        const std::uint64_t at = nblock * block_size;
        if (at + want.size() > nm.n || std::memcmp(nm.p + at, want.data(), want.size()) != 0)
          bad.add("memo", "record " + num(k + 1) + ": memo text differs");
      }
      if (nblock != expect_block)
        bad.add("memo file layout", "record " + num(k + 1) + " memo at block " + num(nblock) + ", expected " +
                                        num(expect_block));
      memo_end = expect_block * block_size + want.size();
    }
  }
  if (new_records != kept) bad.add("records kept", num(new_records) + " in the file, expected " + num(kept));

  // Header and end of the table file.
  const bool removed = kept != l.records;
  if (removed) {
    const std::uint64_t want_len = hl + kept * rl + 1;
    if (nd.n != want_len || nd.p[nd.n - 1] != 0x1A)
      bad.add("end of file", "length " + num(nd.n) + ", expected " + num(want_len) + " ending in 0x1A");
    if (le32(nd.p + 4) != kept) bad.add("header", "record count " + num(le32(nd.p + 4)) + ", expected " + num(kept));
    const unsigned char version = l.memo == Memo::none ? 0x03 : (l.memo == Memo::dbt ? 0x83 : 0xF5);
    if (nd.p[0] != version) bad.add("header", "version byte changed");
    if (nd.p[28] != (od.p[28] & 1)) bad.add("header", "byte 28 not reduced to its lowest bit");
    bool date_ok = false;
    for (int back = 0; back < 2 && !date_ok; ++back) {
      const std::time_t t = std::time(nullptr) - back * 86400;
      std::tm tm{};
      localtime_r(&t, &tm);
      date_ok = nd.p[1] == tm.tm_year && nd.p[2] == tm.tm_mon + 1 && nd.p[3] == tm.tm_mday;
    }
    if (!date_ok)
      bad.add("header", "date " + num(1900 + nd.p[1]) + "-" + num(nd.p[2]) + "-" + num(nd.p[3]) + " is not today");
    for (unsigned b = 8; b < hl; ++b)
      if (b != 28 && nd.p[b] != od.p[b]) {
        bad.add("header", "byte " + num(b) + " changed");
        break;
      }
  } else {
    if (nd.n != od.n) bad.add("end of file", "length changed although no record was removed");
    if (std::memcmp(nd.p, od.p, hl) != 0) bad.add("header", "changed although no record was removed");
  }

  // The rebuilt memo file: its header, and nothing behind the last kept memo.
  if (l.memo != Memo::none && nm.ok) {
    if (nm.n != memo_end) bad.add("memo file layout", "length " + num(nm.n) + ", expected " + num(memo_end));
    if (nm.n >= 512) {
      const std::uint64_t next_free = (nm.n + block_size - 1) / block_size;
      const bool head_ok = l.memo == Memo::dbt
                               ? le32(nm.p) == next_free && le32(nm.p + 4) == 512
                               : be32(nm.p) == next_free && nm.p[4] == 0 && nm.p[5] == 0 &&
                                     ((nm.p[6] << 8) | nm.p[7]) == static_cast<int>(block_size);
      bool zeros = true;
      for (unsigned b = 16; b < 512; ++b) zeros = zeros && nm.p[b] == 0;
      if (!head_ok || !zeros) bad.add("memo header", "next free block, block size or zero bytes wrong");
    } else {
      bad.add("memo header", "memo file shorter than 512 bytes");
    }
  }

  if (argc > 3) {
    if (DIR* d = ::opendir(argv[3])) {
      while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          bad.add("temporary file", std::string("left behind: ") + e->d_name);
          break;
        }
      ::closedir(d);
    }
  }

  if (bad.kinds.empty()) {
    std::printf("right\n");
    return 0;
  }
  std::printf("wrong:");
  for (std::size_t i = 0; i < bad.kinds.size(); ++i) std::printf("%s %s", i ? ";" : "", bad.kinds[i].second.c_str());
  std::printf("\n");
  return 1;
}
