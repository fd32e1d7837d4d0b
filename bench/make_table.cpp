// Writes a sample or benchmark table k417.dbf (with k417.dbt or k417.fpt when asked) into a
// directory: C108 C(10), NAME C(40), AMOUNT N(12,2), DUE D, ACTIVE L, and NOTES M with a memo file.
// About 10% of the records begin C108 with "002", about 1% are marked as deleted beforehand and
// about 1% are near misses (" 002", "0002", "00 2", "02"); with a memo file every record has a
// memo and about 1% of them span several blocks. The same arguments always give the same bytes.
//
//   vestra_make_table DIR RECORDS [none|dbt|fpt] [BLOCK_SIZE]
#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A fixed-seed shift-and-xor generator, so every run with the same arguments draws the same
// sequence; a state of zero would stay zero forever, so the seed must be nonzero.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Reduces by modulo, so n must be nonzero; the small bias toward low values does not matter for
  // sample data.
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

struct FieldDef {
  const char* name;
  char type;
  unsigned width;
  unsigned decimals;
};

// Fully buffered binary writer that ends the process with status 2 when opening, writing or
// closing fails; the destructor flushes and closes.
class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (!f_) {
      std::perror(path.c_str());
      std::exit(2);
    }
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
  }
  ~Out() {
    if (std::fclose(f_) != 0) {
      std::perror("close");
      std::exit(2);
    }
  }
  void put(const void* p, std::size_t n) {
    if (std::fwrite(p, 1, n, f_) != n) {
      std::perror("write");
      std::exit(2);
    }
    pos_ += n;
  }
  void put(const std::string& s) { put(s.data(), s.size()); }
  // Writes in pieces of at most 4096 bytes; for example, n = 5000 puts 4096 bytes, then 904.
  void zeros(std::size_t n) {
    static const char z[4096] = {};
    while (n > 0) {
      const std::size_t k = n < sizeof z ? n : sizeof z;
      put(z, k);
      n -= k;
    }
  }
  std::uint64_t pos() const { return pos_; }
  void seek_start() { std::fseek(f_, 0, SEEK_SET); }

 private:
  std::FILE* f_;
  std::uint64_t pos_ = 0;
};

void le16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void le32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void be32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}

// Cuts longer strings as well as padding shorter ones with blanks, so the field width always
// holds.
std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DIR RECORDS [none|dbt|fpt] [BLOCK_SIZE]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::uint64_t records = std::strtoull(argv[2], nullptr, 10);
  const std::string memo = argc > 3 ? argv[3] : "none";
  if (memo != "none" && memo != "dbt" && memo != "fpt") {
    std::fprintf(stderr, "memo kind must be none, dbt or fpt\n");
    return 2;
  }
  // A .dbt file always uses 512-byte blocks and ignores BLOCK_SIZE; a non-numeric BLOCK_SIZE reads
  // as 0 and fails the range check below.
  const unsigned block = memo == "dbt" ? 512 : (argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 64);
  if (block < 32 || block > 65535) {
    std::fprintf(stderr, "block size must be 32 to 65535\n");
    return 2;
  }

  std::vector<FieldDef> fields = {{"C108", 'C', 10, 0},  {"NAME", 'C', 40, 0}, {"AMOUNT", 'N', 12, 2},
                                  {"DUE", 'D', 8, 0},    {"ACTIVE", 'L', 1, 0}};
  if (memo != "none") fields.push_back({"NOTES", 'M', 10, 0});
  // Starts at 1 for the deletion flag byte; with NOTES the length is 1+10+40+12+8+1+10 = 82,
  // without it 72.
  unsigned record_length = 1;
  for (const auto& f : fields) record_length += f.width;
  // 32-byte file header, one 32-byte descriptor per field, and the 0x0D terminator; six fields
  // give 225.
  const unsigned header_length = 32 + 32 * static_cast<unsigned>(fields.size()) + 1;

  Out dbf(dir + "/k417.dbf");
  unsigned char head[32] = {};
  head[0] = memo == "none" ? 0x03 : (memo == "dbt" ? 0x83 : 0xF5);
  head[1] = 126;  // 2026-12-01
  head[2] = 12;
  head[3] = 1;
  // Only the low 32 bits of the record count fit the header.
  le32(head + 4, static_cast<std::uint32_t>(records));
  le16(head + 8, header_length);
  le16(head + 10, record_length);
  dbf.put(head, 32);
  for (const auto& f : fields) {
    unsigned char d[32] = {};
    std::memcpy(d, f.name, std::strlen(f.name));
    d[11] = static_cast<unsigned char>(f.type);
    d[16] = static_cast<unsigned char>(f.width);
    d[17] = static_cast<unsigned char>(f.decimals);
    dbf.put(d, 32);
  }
  const unsigned char cr = 0x0D;
  dbf.put(&cr, 1);

  std::unique_ptr<Out> memo_out;
  std::uint32_t next_block = 0;
  if (memo != "none") {
    memo_out = std::make_unique<Out>(dir + "/k417." + memo);
    // Reserves the 512-byte memo header as zeros; its real content is written after every memo.
    memo_out->zeros(512);
    // First block past the header: 512/64 gives 8, a block of 100 gives 6, and .dbt gives 1.
    next_block = 512 / block + (512 % block ? 1 : 0);
  }

  static const char* const kNearMisses[] = {" 002", "0002", "00 2", "02"};
  Rng rng{0x9E3779B97F4A7C15ull};
  std::string rec;
  rec.reserve(record_length);
  for (std::uint64_t i = 0; i < records; ++i) {
    // Below 10 means a "002" key (about 10%), exactly 10 means a near miss (about 1%), and the
    // rest start with 100 to 999, so they never begin with "002".
    const unsigned roll = rng.below(100);
    char c108[16];
    if (roll < 10) {
      std::snprintf(c108, sizeof c108, "002%07u", static_cast<unsigned>(rng.below(10000000)));
    } else if (roll == 10) {
      std::snprintf(c108, sizeof c108, "%s", kNearMisses[rng.below(4)]);
    } else {
      std::snprintf(c108, sizeof c108, "%03u%07u", 100 + rng.below(900), static_cast<unsigned>(rng.below(10000000)));
    }
    // Drawn separately from the key, so a pre-marked record can also carry a "002" key.
    const bool premarked = rng.below(100) == 0;
    rec.assign(1, premarked ? '*' : ' ');
    rec += pad(c108, 10);
    rec += pad("Customer " + std::to_string(i + 1), 40);
    char amount[32];
    // Cents from 0 to 99999.99; "%12.2f" fills the 12-character width exactly.
    std::snprintf(amount, sizeof amount, "%12.2f", static_cast<double>(rng.below(10000000)) / 100.0);
    rec += amount;
    char due[16];
    // Days stop at 28 so every month gives a valid date.
    std::snprintf(due, sizeof due, "%04u%02u%02u", 2000 + rng.below(27), 1 + rng.below(12), 1 + rng.below(28));
    rec += due;
    rec += rng.below(2) ? 'T' : 'F';
    if (memo_out) {
      std::string text = "Notes for record " + std::to_string(i + 1) + ", C108 " + c108;
      // Adds three blocks of 'x' so the memo spans at least four blocks.
      if (rng.below(100) == 0) text += std::string(3 * block, 'x');
      char ref[16];
      std::snprintf(ref, sizeof ref, "%10u", next_block);
      rec += ref;
      std::uint64_t used;
      if (memo == "dbt") {
        // Each .dbt memo ends with two 0x1A bytes.
        text += "\x1a\x1a";
        memo_out->put(text);
        used = text.size();
      } else {
        unsigned char bh[8];
        // Big-endian block header: type 1, then the length of the text.
        be32(bh, 1);
        be32(bh + 4, static_cast<std::uint32_t>(text.size()));
        memo_out->put(bh, 8);
        memo_out->put(text);
        used = 8 + text.size();
      }
      // Rounds up to whole blocks and pads with zeros so the next memo starts on a block boundary;
      // for example, 70 bytes in 64-byte blocks take 2 blocks and 58 zero bytes.
      const std::uint64_t blocks = (used + block - 1) / block;
      memo_out->zeros(blocks * block - used);
      next_block += static_cast<std::uint32_t>(blocks);
    }
    dbf.put(rec);
  }
  const unsigned char eof = 0x1A;
  dbf.put(&eof, 1);

  if (memo_out) {
    // The next free block goes into the memo header once every memo is written.
    memo_out.reset();
    std::FILE* f = std::fopen((dir + "/k417." + memo).c_str(), "r+b");
    unsigned char mh[8] = {};
    // A .dbt header holds the next free block in little-endian order; an .fpt header holds it in
    // big-endian order, with the block size big-endian in bytes 6 and 7.
    if (memo == "dbt") {
      le32(mh, next_block);
    } else {
      be32(mh, next_block);
      mh[6] = static_cast<unsigned char>(block >> 8);
      mh[7] = static_cast<unsigned char>(block);
    }
    if (!f || std::fwrite(mh, 1, 8, f) != 8 || std::fclose(f) != 0) {
      std::perror("memo header");
      return 2;
    }
  }
  return 0;
}
