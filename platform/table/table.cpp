/*
 * Opens a table file and, where its header calls for one, its memo file. It then moves through
 * records one at a time, decodes field bytes into values, marks records as deleted, and commits
 * and closes the files. open reads and parses the header, offering retries through the Reporter,
 * and counts records from the file's length. Each move writes back a changed current record before
 * recno_ changes, then loads the new record through the read-ahead reader; field reads load
 * lazily. Records written back are also handed to the reader so its cached bytes match the file.
 */
#include "platform/table/table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vestra {

namespace {

// Read-ahead size for record scans; the constructor raises it to one record's length when a record
// is longer.
constexpr std::size_t kReadAhead = 128 * 1024;
// Upper bound on the header bytes read, whatever length the header claims.
constexpr std::size_t kMaxHeader = 0xFFFF;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t base_start(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Little-endian: the bytes 0x01 0x02 give 0x0201, that is 513.
std::uint64_t le_uint(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The calendar date of a Julian day number.
Date from_julian_day(std::int64_t jd) {
  std::int64_t a = jd + 32044;
  const std::int64_t b = (4 * a + 3) / 146097;
  const std::int64_t c = a - 146097 * b / 4;
  const std::int64_t d = (4 * c + 3) / 1461;
  const std::int64_t e = c - 1461 * d / 4;
  const std::int64_t m = (5 * e + 2) / 153;
  Date out;
  out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  // m counts months from March, so m values 10 and 11 map to months 1 and 2, and m / 10 moves
  // those into the next year below.
  out.month = static_cast<int>(m + 3 - 12 * (m / 10));
  out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return out;
}

// Reads the first eight characters as four digits of year, two of month and two of day; any
// non-digit, a blank field included, gives the default Date.
Date parse_date(std::string_view s) {
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  std::size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < widths[p]; ++i, ++at) {
      const char c = s[at];
      if (c < '0' || c > '9') return {};
      parts[p] = parts[p] * 10 + (c - '0');
    }
  }
  return {parts[0], parts[1], parts[2]};
}

double parse_number(std::string_view s) {
  // Copied so strtod sees a terminating null; leading blanks are skipped, text without digits
  // gives 0, and an infinite or NaN result becomes 0.
  std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return std::isfinite(v) ? v : 0.0;
}

// Opens one of the table's files, reporting each refusal until it opens or the answer is Default
// (then null).
std::unique_ptr<File> open_file(FileSystem& fs, Reporter& rep, const std::string& name, bool exclusive, int subcode) {
  for (;;) {
    OpenResult r = fs.open(name, exclusive);
    if (r.file) return std::move(r.file);
    // Any answer other than Default tries the open again.
    if (rep.report(subcode, "Open error", name, r.error, Offers::RetryDefault) == Answer::Default) return nullptr;
  }
}

}  // namespace

std::string table_file_name(std::string_view name) {
  std::string out(name);
  // Only a dot after the last slash counts, so "dir.v/tab" becomes "dir.v/tab.dbf".
  if (name.find('.', base_start(name)) == std::string_view::npos) out += ".dbf";
  return out;
}

std::string memo_file_name(std::string_view table_file, MemoKind kind) {
  const auto dot = table_file.rfind('.');
  // A dot before the last slash is ignored: "a.b/tab" keeps its whole name and gains the
  // extension, while "a/tab.dbf" drops ".dbf" first.
  const std::size_t cut = (dot == std::string_view::npos || dot < base_start(table_file)) ? table_file.size() : dot;
  return std::string(table_file.substr(0, cut)) + memo_extension(kind);
}

Table::Table(std::unique_ptr<File> file, std::string name, TableHeader header, bool exclusive)
    : file_(std::move(file)),
      name_(std::move(name)),
      header_(std::move(header)),
      exclusive_(exclusive),
      reader_(std::max<std::size_t>(kReadAhead, header_.record_length)) {
  layout_.header_length = header_.header_length;
  layout_.record_length = header_.record_length;
  // Starts as blanks, the form the end position reads as.
  record_.assign(header_.record_length, ' ');
}

Table::~Table() = default;

std::unique_ptr<Table> Table::open(FileSystem& fs, Reporter& rep, std::string_view name, bool exclusive) {
  const std::string file_name = table_file_name(name);

  // The table file: opened for reading and writing, never created.
  std::unique_ptr<File> file = open_file(fs, rep, file_name, exclusive, kOpenErrorTable);
  if (!file) return nullptr;
  // Closes the table file on each early return once the file is open.
  const auto give_up = [&] {
    file->close();
    return std::unique_ptr<Table>();
  };

  // The header, read again on every Retry.
  std::uint64_t size = 0;
  ParsedHeader parsed;
  for (;;) {
    std::vector<std::uint8_t> bytes(32);
    IoResult io{};
    int error = file->size(size);
    if (error == 0) {
      io = file->read_at(0, bytes.data(), bytes.size());
      error = io.error;
      if (error == 0 && io.bytes == 32) {
        // The stored header length decides how much more to read, at least the 32 bytes already
        // read and at most kMaxHeader; io.bytes then totals both reads for parse_header.
        bytes.resize(std::max<std::size_t>(32, stored_header_length(bytes.data())));
        bytes.resize(std::min(bytes.size(), kMaxHeader));
        const IoResult rest = file->read_at(32, bytes.data() + 32, bytes.size() - 32);
        error = rest.error;
        io.bytes += rest.bytes;
      }
    }
    Answer answer = Answer::Retry;
    if (error != 0) {
      answer = rep.report(kReadError, "Read error", file_name, error, Offers::RetryDefault);
    } else {
      parsed = parse_header(bytes.data(), io.bytes, size);
      if (parsed.problem == HeaderProblem::None) break;
      // A damaged header may be read again; any other problem is offered only Default.
      answer = rep.report(kCorruption, "Corruption detected", file_name, 0,
                          parsed.problem == HeaderProblem::Damaged ? Offers::RetryDefault : Offers::Default);
    }
    // Retry goes around the loop, reading the size and header again.
    if (answer == Answer::Default) return give_up();
  }

  auto table = std::unique_ptr<Table>(new Table(std::move(file), file_name, std::move(parsed.header), exclusive));
  const TableHeader& h = table->header_;

  // The memo file, where the version byte calls for one.
  if (h.memo != MemoKind::None) {
    const std::string memo_name = memo_file_name(file_name, h.memo);
    std::unique_ptr<File> memo = open_file(fs, rep, memo_name, exclusive, kOpenErrorMemo);
    if (!memo) {
      table->file_->close();
      return nullptr;
    }
    std::uint64_t memo_size = 0;
    if (const int e = memo->size(memo_size)) rep.read_error(memo_name, e);
    std::uint32_t block_size = kDbtBlockSize;
    // Dbt memo files use a fixed block size; the other kinds take theirs from the memo header, and
    // a short header read or a zero size is reported as corruption.
    if (h.memo != MemoKind::Dbt) {
      std::uint8_t head[kMemoHeaderSize];
      const IoResult io = memo->read_at(0, head, sizeof head);
      if (io.error != 0) rep.read_error(memo_name, io.error);
      block_size = io.bytes == sizeof head ? header_block_size(h.memo, head) : 0;
      if (block_size == 0) rep.quit(kCorruption, "Corruption detected", memo_name, 0);
    }
    table->memo_ = std::make_unique<MemoStore>(h.memo, std::move(memo), memo_name, block_size, memo_size);
  }

  // The records, counted from the file's length.
  table->layout_.count = size > h.header_length ? (size - h.header_length) / h.record_length : 0;
  return table;
}

void Table::load(Reporter& rep) {
  loaded_ = true;
  // At the end position there is no record to read; a blank buffer makes the fields read as empty
  // values.
  if (eof()) {
    std::fill(record_.begin(), record_.end(), ' ');
    return;
  }
  int error = 0;
  // recno_ lies between 1 and count here, the range get needs.
  const char* bytes = reader_.get(*file_, layout_, recno_, error);
  if (!bytes) rep.read_error(name_, error);
  std::memcpy(record_.data(), bytes, record_.size());
}

void Table::settle(Reporter& rep, bool hide_marked) {
  for (;;) {
    load(rep);
    // Passes over marked records one by one; reaching the end position always stops the loop.
    if (eof() || !hide_marked || record_[0] != '*') return;
    ++recno_;
  }
}

void Table::go_top(Reporter& rep, bool hide_marked) {
  // Written back before recno_ changes, since flush writes the buffer at the current recno_.
  flush(rep);
  recno_ = 1;
  settle(rep, hide_marked);
}

void Table::skip(Reporter& rep, bool hide_marked) {
  flush(rep);
  // At the end position recno_ stays at count + 1.
  if (!eof()) ++recno_;
  settle(rep, hide_marked);
}

void Table::write_record(Reporter& rep, std::uint64_t recno, const char* bytes) {
  // Set before the write so close commits the file even after a partial write.
  written_ = true;
  const IoResult io = file_->write_at(layout_.offset(recno), bytes, layout_.record_length);
  if (io.bytes < layout_.record_length) rep.write_error(name_, io.error);
  // Keeps the read-ahead copy current, or a later move back to this record would return the old
  // bytes.
  reader_.update(layout_, recno, bytes);
}

void Table::flush(Reporter& rep) {
  if (!changed_) return;
  // Cleared first, so a failed write is not tried again by the next move.
  changed_ = false;
  write_record(rep, recno_, record_.data());
}

bool Table::marked(Reporter& rep) {
  if (!loaded_) load(rep);
  return !eof() && record_[0] == '*';
}

void Table::mark_deleted(Reporter& rep) {
  // Marking needs the table opened exclusive.
  if (!exclusive_) rep.quit(kLockRequired, "Lock required", "", 0);
  if (!loaded_) load(rep);
  if (eof()) return;
  // The first record byte is the deletion mark; the change stays in the buffer until a move, flush
  // or close writes it.
  record_[0] = '*';
  changed_ = true;
}

std::optional<Value> Table::field(Reporter& rep, std::string_view name) {
  std::string key(name);
  // Field names are uppercased when the header is parsed, so lookup ignores case.
  std::transform(key.begin(), key.end(), key.begin(), upper);
  const Field* f = header_.find(key);
  if (!f) return std::nullopt;
  if (!loaded_) load(rep);
  return value_of(rep, *f);
}

Value Table::value_of(Reporter& rep, const Field& f) {
  const char* p = record_.data() + f.offset;
  const std::string_view raw(p, f.width);
  // Binary and timestamp fields are given as zero and no date here, since the blank buffer holds
  // spaces, not zero bytes; other types decode the spaces as usual, to 0, a default date, false or
  // blanks.
  if (eof()) {   // the end position reads as a blank record
    switch (f.type) {
      case 'I': case 'Y': case 'B': return Value::number(0, f.type == 'Y' ? 4 : f.decimals);
      case 'T': return Value::date({});
      default: break;
    }
  }
  if (f.ref != RefForm::None) {
    std::string text;
    if (eof() || !memo_) return Value::memo(text);
    const MemoRef ref = read_ref(f.ref, p);
    if (ref.state == MemoRef::State::Corrupt) {
      rep.report(kCorruption, "Corruption detected", name_, 0, Offers::Default);
      // After the report, a corrupt reference reads as empty text.
      return Value::memo(text);
    }
    const MemoStore::Result r = memo_->read_text(ref, text);
    if (r.outcome == MemoStore::Outcome::ReadFailed) rep.read_error(memo_->name(), r.error);
    return Value::memo(std::move(text));
  }
  switch (f.type) {
    case 'N':
    case 'F': return Value::number(parse_number(raw), f.decimals);
    case 'D': return Value::date(parse_date(raw));
    case 'L': return Value::logical(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    // The cast keeps the sign: the bytes FF FF FF FF give -1.
    case 'I': return Value::number(static_cast<double>(static_cast<std::int32_t>(le_uint(p, 4))), 0);
    // Currency is stored as an integer in ten-thousandths: 12345 reads as 1.2345.
    case 'Y': return Value::number(static_cast<double>(static_cast<std::int64_t>(le_uint(p, 8))) / 10000.0, 4);
    case 'B': {
      double d = 0;
      const std::uint64_t bits = le_uint(p, 8);
      // The eight bytes are the double's bit pattern; infinities and NaN read as 0.
      std::memcpy(&d, &bits, sizeof d);
      return Value::number(std::isfinite(d) ? d : 0.0, f.decimals);
    }
    case 'T': {
      // The four bytes hold a Julian day number; 0 means no date.
      const auto day = static_cast<std::int64_t>(le_uint(p, 4));
      return Value::date(day == 0 ? Date{} : from_julian_day(day));
    }
    default: return Value::character(std::string(raw));
  }
}

void Table::close(Reporter& rep) {
  // Every step is taken even after one fails, so that the files are committed and closed as far
  // as they can be; the first failure is reported once all is done.
  std::string failed_file;
  int failed_error = 0;
  bool failed = false;
  // Keeps only the first failure's file and code.
  const auto note = [&](bool bad, const std::string& file, int error) {
    if (bad && !failed) {
      failed = true;
      failed_file = file;
      failed_error = error;
    }
  };
  if (changed_) {
    changed_ = false;
    written_ = true;
    // Written directly rather than through write_record, so a failure is noted, not reported,
    // until the files are closed.
    const IoResult io = file_->write_at(layout_.offset(recno_), record_.data(), layout_.record_length);
    note(io.bytes < layout_.record_length, name_, io.error);
  }
  if (written_) {
    written_ = false;
    // Commits only when the table file was written since the last commit.
    const int e = file_->sync();
    note(e != 0, name_, e);
  }
  if (memo_ && memo_->written) {
    memo_->written = false;
    const int e = memo_->file().sync();
    note(e != 0, memo_->name(), e);
  }
  const int e = file_->close();
  note(e != 0, name_, e);
  if (memo_) {
    const int m = memo_->file().close();
    note(m != 0, memo_->name(), m);
  }
  // Both handles are dropped whether or not their closes succeeded.
  file_.reset();
  memo_.reset();
  if (failed) rep.write_error(failed_file, failed_error);
}

}  // namespace vestra
