// Opening a table on real files: the lookup of its name, exclusive use, the memo file, every
// failure of the open with the answers Retry, Default and Quit, and the work areas' aliases.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/table/engine_fixture.h"

namespace vestra::testing {
namespace {

void plain_table(const std::string& path = "k417.dbf", std::uint8_t version = 0x03) {
  TableBuilder t(version);
  t.field("C108", 'C', 3).record({"002"}).record({"abc"});
  t.write(path);
}

// Holds a file the way another program does: its own handle, with an exclusive lock.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) { ::flock(fd_, LOCK_EX); }
  ~OtherHolder() { ::close(fd_); }

 private:
  int fd_;
};

TEST(Open, MissingTableDefaultThenAliasFailure) {
  ScratchDir dir("open-missing");
  Engine e;
  e.handler.then(Answer::Default).then(Answer::Retry);   // then Quit
  EXPECT_FALSE(e.open());
  EXPECT_EQ(e.areas.current(), nullptr);
  EXPECT_THROW(e.areas.select("es"), RunEnd);
  ASSERT_EQ(e.handler.seen.size(), 3u);
  expect_failure(e.handler.seen[0], "DBF", 1001, "Open error", "k417.dbf", 2, true, true, "OPEN_TABLE");
  for (int i : {1, 2}) {
    const Failure& f = e.handler.seen[static_cast<std::size_t>(i)];
    expect_failure(f, "BASE", 1002, "Alias does not exist", "", 0, true, false, "SELECT_AREA");
    EXPECT_EQ(f.operation, "es");
  }
  EXPECT_FALSE(file_exists("k417.dbf")) << "never created";
}

TEST(Open, RetryOnceTheFileIsThere) {
  ScratchDir dir("open-retry");
  Engine e;
  e.handler.then(Answer::Retry);
  e.handler.on_failure = [](const Failure&) { plain_table(); };
  EXPECT_TRUE(e.open());
  EXPECT_EQ(e.handler.seen.size(), 1u);
  e.areas.select("es");
  e.areas.go_top();
  EXPECT_EQ(e.areas.field("C108")->text(), "002");
}

TEST(Open, SharingViolationsAreCode32) {
  struct Case {
    const char* label;
    std::function<std::unique_ptr<OtherHolder>()> set_up;
    std::uint8_t version;
    const char* file;
    int subcode;
  };
  const Case cases[] = {
      {"read-only table", [] { ::chmod("k417.dbf", 0444); return nullptr; }, 0x03, "k417.dbf", 1001},
      {"table held by another program", [] { return std::make_unique<OtherHolder>("k417.dbf"); }, 0x03, "k417.dbf", 1001},
      {"read-only memo", [] { ::chmod("k417.dbt", 0444); return nullptr; }, 0x83, "k417.dbt", 1002},
      {"memo held by another program", [] { return std::make_unique<OtherHolder>("k417.dbt"); }, 0x83, "k417.dbt", 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("open-32");
    plain_table("k417.dbf", c.version);
    write_file("k417.dbt", std::string(512, '\0'));
    const auto holder = c.set_up();
    Engine e;
    e.handler.then(Answer::Default);
    EXPECT_FALSE(e.open());
    ASSERT_EQ(e.handler.seen.size(), 1u);
    expect_failure(e.handler.seen[0], "DBF", c.subcode, "Open error", c.file, 32, true, true, "OPEN_TABLE");
    EXPECT_EQ(e.count(FsOp::Write), 0);
    // The table file was let go: another handle can take it now.
    const int fd = ::open("k417.dbf", O_RDONLY);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), c.subcode == 1001 && holder ? -1 : 0);
    ::close(fd);
  }
}

TEST(Open, OtherRefusalsGiveTheSystemsCode) {
  ScratchDir dir("open-dir");
  std::filesystem::create_directory("k417.dbf");
  Engine e;
  e.handler.then(Answer::Default);
  EXPECT_FALSE(e.open());
  expect_failure(e.handler.seen.at(0), "DBF", 1001, "Open error", "k417.dbf", EISDIR, true, true, "OPEN_TABLE");
}

TEST(Open, HoldsBothFilesExclusivelyWhileOpen) {
  ScratchDir dir("open-excl");
  plain_table("k417.dbf", 0x83);
  write_file("k417.dbt", std::string(512, '\0'));
  Engine e;
  ASSERT_TRUE(e.open());
  for (const char* name : {"k417.dbf", "k417.dbt"}) {
    const int fd = ::open(name, O_RDONLY);
    EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), -1) << name;
    ::close(fd);
  }
  Engine second;
  second.handler.then(Answer::Default);
  EXPECT_FALSE(second.open());
  EXPECT_EQ(second.handler.seen.at(0).os_code, 32);
}

TEST(Open, NameFoundWithoutRegardToCaseAndShownAsFormed) {
  ScratchDir dir("open-case");
  TableBuilder t(0x83);
  t.field("C108", 'C', 3).field("M", 'M', 10).record({"abc", ""});
  t.write("K417.DBF");
  Engine e;
  e.handler.then(Answer::Retry);
  e.handler.on_failure = [](const Failure&) { write_file("K417.Dbt", std::string(512, '\0')); };
  EXPECT_TRUE(e.open());
  ASSERT_EQ(e.handler.seen.size(), 1u);
  expect_failure(e.handler.seen[0], "DBF", 1002, "Open error", "k417.dbt", 2, true, true, "OPEN_TABLE");
  EXPECT_EQ(e.areas.current()->file_name(), "k417.dbf");
}

TEST(Open, SeveralCaseMatchesTakeTheFirstInByteOrder) {
  ScratchDir dir("open-order");
  write_file("k417.DBF", "damaged");
  plain_table("K417.dbf");
  Engine e;
  EXPECT_TRUE(e.open()) << "K417.dbf comes before k417.DBF";
  plain_table("k417.dbf");
  write_file("K417.dbf", "damaged");
  Engine exact;
  EXPECT_TRUE(exact.open()) << "an exact match wins";
}

TEST(Open, OnlyTheMemoFileTheVersionByteCallsFor) {
  struct Case {
    std::uint8_t version;
    std::uint8_t byte28;
    int memo_opens;
  };
  for (const Case& c : {Case{0x03, 0x01, 0}, Case{0x30, 0x01, 0}, Case{0x30, 0x02, 1}}) {
    ScratchDir dir("open-memo");
    TableBuilder t(c.version);
    t.field("C108", 'C', 3).header_byte(28, c.byte28).record({"abc"});
    t.write("k417.dbf");
    for (const char* other : {"k417.dbt", "k417.fpt", "k417.smt", "k417.cdx", "k417.mdx", "k417.ntx"})
      write_file(other, std::string(512, '\0') + "x");
    std::string fpt = read_file("k417.fpt");
    fpt[7] = 64;
    write_file("k417.fpt", fpt);
    Engine e;
    EXPECT_TRUE(e.open());
    EXPECT_EQ(e.count(FsOp::Open), 1 + c.memo_opens) << "no index file, whatever byte 28 says";
  }
}

TEST(Open, DamagedHeaderRetryReadsItAgain) {
  ScratchDir dir("open-damaged");
  write_file("k417.dbf", "short");
  Engine e;
  e.handler.then(Answer::Retry).then(Answer::Retry);
  int seen = 0;
  e.handler.on_failure = [&](const Failure&) {
    if (++seen == 2) plain_table();
  };
  EXPECT_TRUE(e.open());
  ASSERT_EQ(e.handler.seen.size(), 2u);
  expect_failure(e.handler.seen[0], "DBF", 1012, "Corruption detected", "k417.dbf", 0, true, true, "OPEN_TABLE");
  EXPECT_EQ(e.count(FsOp::Open), 1) << "Retry reads the header again, with the file still open";
}

TEST(Open, DamageAnswers) {
  struct Case {
    const char* label;
    std::string bytes;
    bool retry;   // whether the row offers Retry
  };
  TableBuilder bad_field(0x03);
  bad_field.field("C108", 'C', 3).field("X", 'D', 7);
  TableBuilder memo_without_file(0x03);
  memo_without_file.field("M", 'M', 10);
  std::string v8b = TableBuilder(0x03).field("C", 'C', 1).bytes();
  v8b[0] = static_cast<char>(0x8B);
  const Case cases[] = {
      {"version 0x8B", v8b, true},
      {"short", "\x03\x01", true},
      {"date field of width 7", bad_field.bytes(), false},
      {"memo field in a table without memo file", memo_without_file.bytes(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir("open-dmg");
    write_file("k417.dbf", c.bytes);
    Engine e;
    e.handler.then(Answer::Default);
    EXPECT_FALSE(e.open());
    expect_failure(e.handler.seen.at(0), "DBF", 1012, "Corruption detected", "k417.dbf", 0, c.retry, true, "OPEN_TABLE");
    EXPECT_EQ(read_file("k417.dbf"), c.bytes);
    Engine quit;
    EXPECT_THROW(quit.open(), RunEnd);
  }
}

TEST(Open, MemoHeaderWithoutBlockSizeQuitsAlone) {
  struct Case {
    std::uint8_t version;
    const char* memo;
    std::string bytes;
  };
  std::string smt_zero(512, '\0');
  std::string fpt_zero(600, '\0');
  for (const Case& c : {Case{0xF5, "k417.fpt", ""}, Case{0xF5, "k417.fpt", std::string(511, '\x40')},
                        Case{0xF5, "k417.fpt", fpt_zero}, Case{0xE5, "k417.smt", smt_zero}}) {
    SCOPED_TRACE(std::string(c.memo) + " of " + std::to_string(c.bytes.size()));
    ScratchDir dir("open-bs");
    plain_table("k417.dbf", c.version);
    write_file(c.memo, c.bytes);
    Engine e;
    EXPECT_THROW(e.open(), RunEnd);
    expect_failure(e.handler.seen.at(0), "DBF", 1012, "Corruption detected", c.memo, 0, false, false, "OPEN_TABLE");
  }
}

TEST(Open, RecordsCountedFromTheFileLength) {
  ScratchDir dir("open-count");
  TableBuilder t(0x03);
  t.field("C108", 'C', 4).stored_count(1000).record({"a"}).record({"b"}).record({"c"}).trailer("\x1A" "xyz");
  t.write("k417.dbf");
  Engine e;
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.areas.current()->record_count(), 3u);
}

TEST(Open, UseClosesTheTableTheAreaHeld) {
  ScratchDir dir("open-reuse");
  plain_table();
  plain_table("other.dbf");
  Engine e;
  ASSERT_TRUE(e.open());
  e.areas.go_top();
  e.areas.mark_deleted();
  ASSERT_TRUE(e.areas.use("other", "o"));
  EXPECT_EQ(read_file("k417.dbf")[TableBuilder(0x03).field("C108", 'C', 3).header_size()], '*')
      << "the change was written when the table closed";
  EXPECT_EQ(e.count(FsOp::Sync, "k417.dbf"), 1);
  e.handler.then(Answer::Quit);
  EXPECT_THROW(e.areas.select("es"), RunEnd);
}

TEST(WorkAreas, SelectionByNumberAndAlias) {
  ScratchDir dir("areas");
  plain_table();
  plain_table("two.dbf");
  Engine e;
  e.areas.select("0");
  EXPECT_EQ(e.areas.current_area(), 1);
  ASSERT_TRUE(e.areas.use("k417", "es"));
  e.areas.select("0");
  EXPECT_EQ(e.areas.current_area(), 2) << "the lowest free area";
  ASSERT_TRUE(e.areas.use("two.dbf", "Two"));
  for (const char* alias : {"es", "ES", "  eS", "es rest"}) {
    e.areas.select("two");
    e.areas.select(alias);
    EXPECT_EQ(e.areas.current_area(), 1) << alias;
  }
  e.areas.select("7");
  EXPECT_EQ(e.areas.current_area(), 7);
  EXPECT_EQ(e.areas.current(), nullptr);
  EXPECT_TRUE(e.areas.eof());
  EXPECT_FALSE(e.areas.field("C108"));
  e.handler.then(Answer::Retry);
  EXPECT_THROW(e.areas.select("e"), RunEnd);
  EXPECT_EQ(e.areas.current_area(), 7) << "a failed selection leaves the current area";
  EXPECT_EQ(e.handler.seen.size(), 2u);
}

}  // namespace
}  // namespace vestra::testing
