// Moving through a table, reading fields and marking: what reaches the file and when, how many
// system calls the scan costs, the values each field type reads as, and the failures of a move.
#include "tests/table/engine_fixture.h"

namespace vestra::testing {
namespace {

// Seven records: 1 and 5 are marked when built, and C108 is six wide, so "002" is stored as "002"
// plus three blanks. Record n (counting from 1) starts at header_size + (n - 1) * record_length,
// and its first byte is the mark byte that later lines set to '*'.
TEST(Scan, PassesOverMarkedRecordsAndWritesEachMarkOnceAtTheSkip) {
  ScratchDir dir("scan");
  TableBuilder t(0x03);
  t.field("C108", 'C', 6).field("N", 'N', 4);
  t.record({"002", "1"}, true).record({"0021", "2"}).record({"00", "3"}).record({"002   ", "4"}).record({"x", "5"}, true);
  t.record({" 002", "6"}).record({"0002", "7"});
  t.write("k417.dbf");
  const std::string before = read_file("k417.dbf");
  const std::size_t hl = t.header_size(), rl = t.record_length();

  Engine e;
  e.open();
  e.areas.select("es");
  e.areas.go_top();
  // go_top passes over the marked record 1, so the first record it stops on has N = 2.
  EXPECT_EQ(e.areas.field("N")->number(), 2) << "the first record not marked";
  e.areas.mark_deleted();
  EXPECT_EQ(read_file("k417.dbf"), before) << "the mark waits in the record buffer";
  EXPECT_EQ(e.areas.field("C108")->text(), "0021  ") << "the same record, as the buffer holds it";
  e.areas.skip();
  std::string want = before;
  // Record 2 is the second record, so its mark byte sits at hl + 1 * rl.
  want[hl + rl] = '*';
  EXPECT_EQ(read_file("k417.dbf"), want) << "written whole when the skip leaves it";
  // The single write is record 2's mark; mark_deleted alone wrote nothing.
  EXPECT_EQ(e.count(FsOp::Write), 1);

  // The scan passes over records 1, 2 and 5 because they are marked, and counts the other four. Of
  // those, only record 4 ("002" padded with blanks) gets a new mark. " 002" with a leading blank
  // and "0002" do not, so the table gains one mark and one write.
  EXPECT_EQ(e.scan(), 4) << "records 3, 4, 6 and 7; record 2 is marked now";
  want[hl + 3 * rl] = '*';
  EXPECT_EQ(read_file("k417.dbf"), want);
  EXPECT_EQ(e.count(FsOp::Write), 2);
  // Marks are written without a sync until the close.
  EXPECT_EQ(e.count(FsOp::Sync), 0);
  e.areas.close_all();
  EXPECT_EQ(e.count(FsOp::Sync, "k417.dbf"), 1) << "committed once, at the close";
  EXPECT_EQ(read_file("k417.dbf"), want) << "the header is never touched by marks";
}

// The setting is changed before open, so go_top stops on the marked record 1 instead of passing
// over it.
TEST(Scan, MarkedRecordsVisibleWhileTheSettingIsOff) {
  ScratchDir dir("scan-visible");
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"a"}, true).record({"b"});
  t.write("k417.dbf");
  Engine e;
  e.settings.set(Setting::DeletedHidden, "OFF");
  e.open();
  e.areas.go_top();
  EXPECT_EQ(e.areas.field("C108")->text(), "a  ");
  Reporter rep(e.handler, "TEST");
  EXPECT_TRUE(e.areas.current()->marked(rep));
}

TEST(Scan, EmptyAndAllMarkedTablesEndAtOnce) {
  // The same checks run on a table with no records and on one where every record is marked.
  for (const bool all_marked : {false, true}) {
    ScratchDir dir("scan-empty");
    TableBuilder t(0x03);
    t.field("OTHER", 'N', 3);   // no C108 at all: it is never read
    if (all_marked) t.record({"1"}, true).record({"2"}, true);
    t.write("k417.dbf");
    Engine e;
    // purge runs without a separate open, removes nothing it can count, and reports no failure.
    EXPECT_EQ(e.purge(), 0);
    EXPECT_TRUE(e.handler.seen.empty());
    const std::string after = read_file("k417.dbf");
    // In both cases the table ends with no records, only the header and one byte.
    EXPECT_EQ(after.size(), t.header_size() + 1);
    // When every record was marked, the file is rewritten to match a builder with no records whose
    // header date is 2024-03-09. A table that was already empty is left byte for byte as written.
    EXPECT_EQ(after, all_marked ? TableBuilder(0x03).field("OTHER", 'N', 3).date(2024, 3, 9).bytes() : t.bytes());
  }
}

TEST(Scan, ReadsAheadInsteadOfOneCallPerRecord) {
  ScratchDir dir("scan-ahead");
  TableBuilder t(0x03);
  t.field("C108", 'C', 10).field("NAME", 'C', 30);
  const int n = 20000;
  // Every tenth record holds "002", and the records with i % 100 == 1 are marked. Those never fall
  // on a multiple of ten, so the scan counts 20000 - 200 = 19800 records and marks 2000.
  for (int i = 0; i < n; ++i) t.record({i % 10 == 0 ? "002" : "100", "name"}, i % 100 == 1);
  t.write("k417.dbf");
  Engine e;
  e.open();
  const int reads_at_open = e.count(FsOp::Read);
  EXPECT_EQ(e.scan(), n - n / 100);
  const int reads = e.count(FsOp::Read) - reads_at_open;
  // Example: if record_length is 41 (the mark byte plus 10 and 30), the bound is 820000 / 65536 =
  // 12 reads, plus 2, so 14.
  EXPECT_LE(reads, static_cast<int>(n * t.record_length() / (64 * 1024)) + 2) << "each record read once, in large pieces";
  EXPECT_EQ(e.count(FsOp::Write), n / 10) << "one write per marked record";
}

TEST(Fields, ValuesByType) {
  ScratchDir dir("fields");
  MemoBuilder m(MemoKind::Fpt, 64);
  const auto memo = m.add("002 memo text");
  TableBuilder t(0x30);
  t.header_byte(28, 0x02);
  t.field("c108", 'C', 5).field("N", 'N', 7, 2).field("D", 'D', 8).field("L", 'L', 1).field("M", 'M', 4);
  t.field("I", 'I', 4).field("Y", 'Y', 8).field("T", 'T', 8).field("EMPTYM", 'M', 4);
  std::string currency(8, '\0');
  currency[0] = static_cast<char>(0x10);
  currency[1] = 0x27;   // 10000: one unit
  std::string datetime(8, '\0');
  const std::uint32_t jd = 2460379;   // 2024-03-09
  // The day number goes into the first four bytes, low byte first. The other four bytes stay zero.
  for (int i = 0; i < 4; ++i) datetime[static_cast<std::size_t>(i)] = static_cast<char>((jd >> (8 * i)) & 0xFF);
  t.record({"ab", "  -3.25", "20240309", "T", binary_ref(static_cast<std::uint32_t>(memo)), std::string("\xFF\xFF\xFF\xFF", 4), currency, datetime, binary_ref(0)});
  t.write("k417.dbf");
  m.write("k417.fpt");

  Engine e;
  e.open();
  e.areas.go_top();
  // The table names the field "c108" and the lookup asks for "C108", so names match regardless of
  // case.
  const auto c = e.areas.field("C108");
  EXPECT_EQ(*c, Value::character("ab   ")) << "stored bytes, trailing blanks kept";
  EXPECT_EQ(*e.areas.field("n"), Value::number(-3.25, 2));
  EXPECT_EQ(*e.areas.field("D"), Value::date({2024, 3, 9}));
  EXPECT_EQ(*e.areas.field("L"), Value::logical(true));
  EXPECT_EQ(*e.areas.field("M"), Value::memo("002 memo text"));
  EXPECT_EQ(*e.areas.field("I"), Value::number(-1, 0));
  EXPECT_EQ(*e.areas.field("Y"), Value::number(1, 4));
  EXPECT_EQ(*e.areas.field("T"), Value::date({2024, 3, 9}));
  EXPECT_EQ(*e.areas.field("EMPTYM"), Value::memo(""));
  // A lookup matches only the whole name: a prefix or a trailing blank finds nothing.
  EXPECT_FALSE(e.areas.field("C10"));
  EXPECT_FALSE(e.areas.field("C108 "));
  e.areas.skip();
  ASSERT_TRUE(e.areas.eof());
  // Past the last record, a character field reads as blanks as wide as the field.
  EXPECT_EQ(*e.areas.field("C108"), Value::character("     ")) << "the end position reads blank";
  EXPECT_EQ(*e.areas.field("M"), Value::memo(""));
}

TEST(Fields, DbtAndSmtMemoTexts) {
  {
    ScratchDir dir("fields-dbt");
    MemoBuilder m(MemoKind::Dbt);
    const auto b = m.add(std::string(700, 'q') + "end");
    TableBuilder t(0x83);
    // A 'M' field named C108 is still read as memo text, returned in full however long it is.
    t.field("C108", 'M', 10).record({digits_ref(b)});
    t.write("k417.dbf");
    m.write("k417.dbt");
    Engine e;
    e.open();
    e.areas.go_top();
    EXPECT_EQ(e.areas.field("C108")->text(), std::string(700, 'q') + "end");
  }
  {
    ScratchDir dir("fields-smt");
    MemoBuilder m(MemoKind::Smt, 32);
    const auto b = m.add("0025 smt");
    TableBuilder t(0xE5);
    // The reference gives a length of 4, so only the first four bytes of the stored text come
    // back.
    t.field("C108", 'M', 10).record({smt_ref(4, static_cast<std::uint32_t>(b))});
    t.write("k417.dbf");
    m.write("k417.smt");
    Engine e;
    e.open();
    e.areas.go_top();
    EXPECT_EQ(e.areas.field("C108")->text(), "0025") << "as many bytes as the reference gives";
  }
}

TEST(Fields, NarrowC108NeverMatches) {
  ScratchDir dir("fields-narrow");
  TableBuilder t(0x03);
  t.field("C108", 'C', 2).record({"00"}).record({"00"}, true).record({"02"});
  t.write("k417.dbf");
  Engine e;
  e.open();
  e.areas.go_top();
  EXPECT_EQ(e.areas.field("C108")->text(), "00") << "exactly as long as the field is wide";
  // The two unmarked records are counted, but a field two wide can never hold "002", so the scan
  // marks nothing.
  EXPECT_EQ(e.scan(), 2);
  e.areas.pack();
  e.areas.close_all();
  TableBuilder want(0x03);
  want.field("C108", 'C', 2).date(2024, 3, 9).record({"00"}).record({"02"});
  EXPECT_EQ(read_file("k417.dbf"), want.bytes()) << "only the record marked before is removed";
}

TEST(Fields, MemoThatCannotBeRead) {
  ScratchDir dir("fields-memo");
  MemoBuilder m(MemoKind::Fpt, 64);
  const auto b = m.add("0025 and more");
  TableBuilder t(0xF5);
  t.field("C108", 'M', 10).record({digits_ref(b)}).record({"12x"});
  t.write("k417.dbf");
  const std::string memo = m.bytes();
  // The memo file loses its last two bytes, so record 1's memo text cannot be read in full.
  write_file("k417.fpt", memo.substr(0, memo.size() - 2));
  Engine e;
  e.open();
  e.areas.go_top();
  // The failure is reported to the handler first, and then the run ends with RunEnd.
  EXPECT_THROW(e.areas.field("C108"), RunEnd);
  expect_failure(e.handler.seen.at(0), "DBF", 1010, "Read error", "k417.fpt", 0, false, false, "FIELD_GET");
  // Record 2's reference "12x" is not all digits. With Default as the answer, the field reads as
  // an empty memo instead of ending the run.
  e.handler.then(Answer::Default);
  e.areas.skip();
  EXPECT_EQ(*e.areas.field("C108"), Value::memo("")) << "a corrupt reference given up with Default";
  expect_failure(e.handler.seen.at(1), "DBF", 1012, "Corruption detected", "k417.dbf", 0, false, true, "FIELD_GET");
}

TEST(MoveFailures, ReadErrorOnAMoveQuitsAndKeepsEarlierMarks) {
  ScratchDir dir("move-read");
  TableBuilder t(0x03);
  t.field("C108", 'C', 100);
  // 2000 records of over 100 bytes each fill more than one piece of read-ahead, so record 1 has
  // been marked before the failing read comes.
  for (int i = 0; i < 2000; ++i) t.record({"002"});
  t.write("k417.dbf");
  Engine e;
  e.open();
  e.fs.inject({FsOp::Read, 2, "k417.dbf", EIO});   // the second piece of read-ahead
  EXPECT_THROW(e.scan(), RunEnd);
  expect_failure(e.handler.seen.at(0), "DBF", 1010, "Read error", "k417.dbf", EIO, false, false, "SKIP");
  e.areas.close_all();
  const std::string after = read_file("k417.dbf");
  // Record 1's mark, made before the failure, still reaches the file at the close.
  EXPECT_EQ(after[t.header_size()], '*');
  EXPECT_EQ(e.count(FsOp::Sync, "k417.dbf"), 1);
}

TEST(MoveFailures, RecordCutShortIsAReadError) {
  ScratchDir dir("move-short");
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"abc"}).record({"def"});
  t.write("k417.dbf");
  Engine e;
  e.open();
  ::truncate("k417.dbf", static_cast<off_t>(t.header_size() + 2));   // the file shrinks behind the engine's back
  EXPECT_THROW(e.areas.go_top(), RunEnd);
  // The read itself succeeds but comes back short, so the error number is 0.
  expect_failure(e.handler.seen.at(0), "DBF", 1010, "Read error", "k417.dbf", 0, false, false, "GO_TOP");
}

TEST(MoveFailures, MarkThatCannotBeWrittenBack) {
  ScratchDir dir("move-write");
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"002"}).record({"abc"});
  t.write("k417.dbf");
  Engine e;
  // The failure is set up before open, and it hits the first write: record 1's mark as the scan
  // leaves it.
  e.fs.inject({FsOp::Write, 1, "k417.dbf", ENOSPC, true});
  e.open();
  EXPECT_THROW(e.scan(), RunEnd);
  expect_failure(e.handler.seen.at(0), "DBF", 1011, "Write error", "k417.dbf", ENOSPC, false, false, "SKIP");
}

TEST(Close, CommitsOnlyFilesWrittenAndReportsAFailingCommit) {
  ScratchDir dir("close");
  MemoBuilder m(MemoKind::Dbt);
  TableBuilder t(0x83);
  t.field("C108", 'C', 3).field("M", 'M', 10).record({"002", ""}).record({"abc", ""});
  t.write("k417.dbf");
  m.write("k417.dbt");
  {
    Engine e;
    e.open();
    // The scan marks record 1, and nothing is written to the memo file.
    e.scan();
    e.areas.close_all();
    EXPECT_EQ(e.count(FsOp::Sync, "k417.dbf"), 1);
    EXPECT_EQ(e.count(FsOp::Sync, "k417.dbt"), 0) << "the memo file was not written";
    // The table and its memo file are closed.
    EXPECT_EQ(e.count(FsOp::Close), 2);
  }
  {
    Engine e;
    e.open();
    e.areas.go_top();         // record 2: the first run marked record 1
    e.areas.mark_deleted();   // written by the close
    e.fs.inject({FsOp::Sync, 1, "k417.dbf", EIO});
    // The mark was written before the sync failed, so the failure comes only from the commit.
    EXPECT_THROW(e.areas.close_all(), RunEnd);
    expect_failure(e.handler.seen.at(0), "DBF", 1011, "Write error", "k417.dbf", EIO, false, false, "CLOSE_ALL");
    EXPECT_EQ(e.count(FsOp::Close), 2) << "both files closed all the same";
    EXPECT_EQ(read_file("k417.dbf")[t.header_size() + t.record_length()], '*');
    // The areas are gone even though close_all failed.
    EXPECT_EQ(e.areas.current(), nullptr);
  }
}

TEST(Shared, PackNeedsExclusiveUseAndMarksALock) {
  ScratchDir dir("shared");
  TableBuilder t(0x03);
  t.field("C108", 'C', 3).record({"002"});
  t.write("k417.dbf");
  Engine e;
  // With Exclusive OFF, open still succeeds, but marking asks for a lock and pack asks for
  // exclusive use. Neither report names a file.
  e.settings.set(Setting::Exclusive, "OFF");
  ASSERT_TRUE(e.open());
  e.areas.go_top();
  EXPECT_THROW(e.areas.mark_deleted(), RunEnd);
  EXPECT_THROW(e.areas.pack(), RunEnd);
  ASSERT_EQ(e.handler.seen.size(), 2u);
  expect_failure(e.handler.seen[0], "DBF", 1022, "Lock required", "", 0, false, false, "MARK_DELETED");
  expect_failure(e.handler.seen[1], "DBF", 1023, "Exclusive required", "", 0, false, false, "PACK");
}

}  // namespace
}  // namespace vestra::testing
