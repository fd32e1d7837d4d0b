#pragma once
// One open table: its file and memo file, the header, the current record held in a record
// buffer, moving through the records, reading fields, marking, packing and closing.
//
// The current record is read when a move reaches it; a mark changes the buffer only and is
// written back, the whole record at once, when the table leaves the record (the next move, the
// pack, the close). The scan reads records through a read-ahead buffer, each once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/driver_failure.h"
#include "platform/table/file_system.h"
#include "platform/table/memo_store.h"
#include "platform/table/record_io.h"
#include "platform/table/table_header.h"
#include "platform/values/value.h"

namespace vestra {

// The table file's name as the engine forms it: ".dbf" added when the name has no extension.
std::string table_file_name(std::string_view name);
// The memo file's name: the table file's name with the memo kind's extension in its place.
std::string memo_file_name(std::string_view table_file, MemoKind kind);

class Table {
 public:
  // Opens the table `name` (extension ".dbf" added when it has none) and its memo file where the
  // version byte calls for one. Failures go through `rep`; returns null when an answer Default
  // gave the open up (its files are closed then).
  static std::unique_ptr<Table> open(FileSystem& fs, Reporter& rep, std::string_view name,
                                     bool exclusive);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& file_name() const { return name_; }
  const TableHeader& header() const { return header_; }
  MemoStore* memo() { return memo_.get(); }
  bool exclusive() const { return exclusive_; }

  std::uint64_t record_count() const { return layout_.count; }
  // The current record's number; record_count() + 1 at the end position.
  std::uint64_t recno() const { return recno_; }
  bool eof() const { return recno_ > layout_.count; }

  // Goes to record 1 / the next record, passing over marked records when `hide_marked`.
  void go_top(Reporter& rep, bool hide_marked);
  void skip(Reporter& rep, bool hide_marked);

  // The named field's value in the current record, or nullopt when the table has no such field.
  std::optional<Value> field(Reporter& rep, std::string_view name);

  // Sets the current record's deletion mark (nothing at the end position).
  void mark_deleted(Reporter& rep);
  bool marked(Reporter& rep);

  // Removes every marked record and rebuilds the memo file; `today` goes into the header.
  void pack(Reporter& rep, FileSystem& fs, Date today);

  // Writes a changed record back.
  void flush(Reporter& rep);
  // Writes a changed record, commits the files written since the last commit, and closes them.
  void close(Reporter& rep);

 private:
  Table(std::unique_ptr<File> file, std::string name, TableHeader header, bool exclusive);
  void load(Reporter& rep);               // reads the current record into the buffer
  void settle(Reporter& rep, bool hide_marked);
  void write_record(Reporter& rep, std::uint64_t recno, const char* bytes);
  Value value_of(Reporter& rep, const Field& f);

  std::unique_ptr<File> file_;
  std::string name_;
  TableHeader header_;
  std::unique_ptr<MemoStore> memo_;
  bool exclusive_;
  RecordLayout layout_;
  RecordReader reader_;
  std::vector<char> record_;   // the current record
  std::uint64_t recno_ = 1;
  bool loaded_ = false;
  bool changed_ = false;
  bool written_ = false;       // the table file was written since the last commit
};

}  // namespace vestra
