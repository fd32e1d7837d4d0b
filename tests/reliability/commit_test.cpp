// The commit at the end of a run, on real files: a failing fsync (or close) of the table file or
// of the memo file is reported as a write error naming that file, and the run ends with exit
// code 1, never as a success. The purge itself is complete by then and stays so.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "tests/reliability/sample_tables.h"
#include "tests/support/fixture/faulty_file_system.h"
#include "tests/support/fixture/purge_run.h"
#include "tests/support/fixture/scratch_dir.h"

namespace vestra::testing {
namespace {

struct CommitCase {
  const char* label;
  FsOp op;
  const char* file;
  int error;
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.label; }

class CommitFailure : public ::testing::TestWithParam<CommitCase> {};

TEST_P(CommitFailure, IsReportedAndEndsTheRunWithExitCodeOne) {
  const CommitCase& c = GetParam();
  ScratchDir dir("commit");
  std::filesystem::create_directories(dir.file("tmp"));
  ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
  const SampleTable sample = sample_table(table_cases()[1]);   // with a .dbt memo file
  write_file(dir.file("k417.dbf"), sample.dbf);
  write_file(dir.file(sample.memo_name), sample.memo);

  auto posix = make_posix_file_system();
  FaultyFileSystem fs(*posix);
  AnsweringHandler quit;
  TableView before;
  std::size_t close_starts = 0;
  const PurgeOutcome out = run_purge(fs, quit, kPackDay, [&](RunPhase p, WorkAreas&) {
    if (p == RunPhase::Pack) {   // the records as the pack begins, on a copy of the files
      MemoryFileSystem copy;
      copy.put("k417.dbf", read_file(dir.file("k417.dbf")));
      copy.put(sample.memo_name, read_file(dir.file(sample.memo_name)));
      before = view_table(copy);
    }
    if (p == RunPhase::Close) {   // the fault waits for the end of the run
      close_starts = fs.calls().size();
      fs.inject({c.op, 1, c.file, c.error});
    }
  });
  ::unsetenv("TMPDIR");

  EXPECT_TRUE(out.packed);
  EXPECT_EQ(fs.fired(), 1) << "the run never committed " << c.file;
  ASSERT_EQ(quit.alerts.size(), 1u);
  const Failure& f = quit.alerts.front();
  EXPECT_EQ(f.subsystem, "DBF");
  EXPECT_EQ(f.subcode, 1011);
  EXPECT_EQ(f.description, "Write error");
  EXPECT_EQ(f.file, c.file);
  EXPECT_EQ(f.os_code, c.error);
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(out.ended_in, RunPhase::Close);

  // Both files were committed, each once, and the purge they hold is complete.
  int syncs = 0;
  for (std::size_t i = close_starts; i < fs.calls().size(); ++i) syncs += fs.calls()[i].op == FsOp::Sync ? 1 : 0;
  EXPECT_EQ(syncs, 2);
  auto again = make_posix_file_system();
  EXPECT_EQ(compare_kept(before, view_table(*again)), "");
}

INSTANTIATE_TEST_SUITE_P(AtClose, CommitFailure,
                         ::testing::Values(CommitCase{"fsync_of_the_table_file_EIO", FsOp::Sync, "k417.dbf", EIO},
                                           CommitCase{"fsync_of_the_memo_file_EIO", FsOp::Sync, "k417.dbt", EIO},
                                           CommitCase{"close_of_the_memo_file_EIO", FsOp::Close, "k417.dbt", EIO}),
                         [](const ::testing::TestParamInfo<CommitCase>& p) { return std::string(p.param.label); });

}  // namespace
}  // namespace vestra::testing
