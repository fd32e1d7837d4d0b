// Every file operation of a whole run, made to fail in turn: a short read, EIO, ENOSPC (and at an
// open, a file held elsewhere). A fault-free run is recorded first; then for each of its calls and
// each way that call can fail, the run is made again with only that call failing, answered Quit.
// Each run must end in the alert that its failure gives (or none, where the failure is to pass
// silently) with exit code 1, and the files must keep what they held:
//   - a fault before the pack's first write to the table file leaves both files as they were,
//     apart from marks set by the scan on matching records;
//   - a later fault loses no record that carried no mark when the pack began, nor any memo of
//     such a record: each is still in the table, unmarked, with its bytes and memo texts;
//   - a run that ends without an alert leaves exactly what the fault-free run leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <sstream>

#include "tests/reliability/sample_tables.h"
#include "tests/support/fixture/faulty_file_system.h"
#include "tests/support/fixture/purge_run.h"

namespace vestra::testing {
namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

struct FaultKind {
  const char* label;
  int error;
  bool short_io;
};

// The ways each kind of call is made to fail.
std::vector<FaultKind> kinds_for(FsOp op) {
  switch (op) {
    case FsOp::Read: return {{"short read", 0, true}, {"EIO", EIO, false}};
    case FsOp::Write: return {{"short write, ENOSPC", ENOSPC, true}, {"ENOSPC", ENOSPC, false}, {"EIO", EIO, false}};
    case FsOp::Open: return {{"EIO", EIO, false}, {"held elsewhere", kSharingViolation, false}};
    case FsOp::Size:
    case FsOp::Remove: return {{"EIO", EIO, false}};
    default: return {{"EIO", EIO, false}, {"ENOSPC", ENOSPC, false}};
  }
}

// The fault-free run: its calls, where each phase begins, and what it leaves.
struct Reference {
  std::vector<FsCall> calls;
  std::vector<std::pair<RunPhase, std::size_t>> starts;   // phase, index of its first call
  std::string dbf_after, memo_after;
  TableView before_pack;                 // every record as the pack began
  std::size_t first_pack_table_write = kNever;   // 1-based call number
  std::string image_path, refs_path;     // the pack's temporary files

  RunPhase phase_of(std::size_t n) const {   // n: 1-based call number
    RunPhase p = RunPhase::Open;
    for (const auto& [phase, first] : starts)
      if (first < n) p = phase;
    return p;
  }
};

// What a failing call must lead to.
struct Expected {
  // Alert: the alert of `f`; NoAlert: none, the run completes; Either: the alert of `f`, or none
  // and the run completes; Unstated: nothing is laid down beyond what the files must hold.
  enum class End { Alert, NoAlert, Either, Unstated } end = End::Alert;
  bool buttons_given = true;   // whether the answers offered are laid down for this failure
  Failure f;
};

Expected driver_alert(int subcode, const char* description, const std::string& file, int os_code, bool retry,
                      bool deflt, const char* routine) {
  Expected e;
  e.f.subsystem = "DBF";
  e.f.subcode = subcode;
  e.f.description = description;
  e.f.file = file;
  e.f.os_code = os_code;
  e.f.can_retry = retry;
  e.f.can_default = deflt;
  e.f.routine = routine;
  return e;
}

Expected alias_alert() {
  Expected e;
  e.f.subsystem = "BASE";
  e.f.subcode = 1002;
  e.f.description = "Alias does not exist";
  e.f.operation = "es";
  e.f.can_retry = true;
  e.f.routine = "SELECT_AREA";
  return e;
}

Expected expect_for(const Reference& ref, const std::string& memo_name, std::size_t n, const FaultKind& k) {
  const FsCall& call = ref.calls[n - 1];
  const RunPhase phase = ref.phase_of(n);
  const std::string& file = call.file;
  const bool table = file == "k417.dbf";
  const int code = k.error;
  Expected e;
  switch (phase) {
    case RunPhase::Open:
      if (call.op == FsOp::Open) {
        if (code == kSharingViolation) return alias_alert();   // no alert at the open itself
        return table ? driver_alert(1001, "Open error", file, code, true, true, "OPEN_TABLE")
                     : driver_alert(1002, "Open error", file, code, true, true, "OPEN_TABLE");
      }
      if (k.short_io) {   // the header ends early: a damaged one, unless all the engine needs is in
        e = table ? driver_alert(1012, "Corruption detected", file, 0, true, true, "OPEN_TABLE")
                  : driver_alert(1012, "Corruption detected", file, 0, false, false, "OPEN_TABLE");
        if (table) e.end = Expected::End::Either;   // e.g. cut inside the area behind the descriptors
        return e;
      }
      e = driver_alert(1010, "Read error", file, code, false, false, "OPEN_TABLE");
      e.buttons_given = false;
      return e;
    case RunPhase::Scan: {
      const char* routine = n == ref.starts[1].second + 1 ? "GO_TOP" : "SKIP";
      if (call.op == FsOp::Write) return driver_alert(1011, "Write error", file, code, false, false, routine);
      e = driver_alert(1010, "Read error", file, code, false, false, routine);
      if (k.short_io) e.end = Expected::End::Either;   // a further read may complete it
      return e;
    }
    case RunPhase::Pack: {
      switch (call.op) {
        case FsOp::CreateTemp:
          e.end = Expected::End::NoAlert;
          return e;
        case FsOp::Close:
        case FsOp::Remove:   // the temporary files, once the pack is done with them
          e.end = Expected::End::Unstated;
          return e;
        case FsOp::Read:
        case FsOp::Size:
          e = driver_alert(1010, "Read error", file, code, false, false, "PACK");
          if (k.short_io) e.end = Expected::End::Either;
          return e;
        default: {
          // A write to a temporary file names the memo file, except the first one, the fresh header.
          std::string named = file;
          if (file == ref.image_path) {
            std::size_t first = 0;
            while (ref.calls[first].file != ref.image_path || ref.calls[first].op != FsOp::Write) ++first;
            if (first + 1 != n) named = memo_name;
          } else if (file == ref.refs_path) {
            named = memo_name;
          }
          return driver_alert(1011, "Write error", named, code, false, false, "PACK");
        }
      }
    }
    case RunPhase::Close:
    case RunPhase::Done:
      e = driver_alert(1011, "Write error", file, code, false, false, "CLOSE_ALL");
      e.buttons_given = false;
      return e;
  }
  return e;
}

std::string describe(const Failure& f) {
  std::ostringstream s;
  s << f.subsystem << "/" << f.subcode << " \"" << f.description << "\" file \"" << f.file << "\" operation \""
    << f.operation << "\" os " << f.os_code << (f.can_retry ? " retry" : "") << (f.can_default ? " default" : "")
    << " in " << f.routine;
  return s.str();
}

// Checks the alert that the run gave against the expected one; empty when it agrees.
std::string check_alert(const Expected& e, const AnsweringHandler& h, const PurgeOutcome& out) {
  if (e.end == Expected::End::Unstated) return h.alerts.empty() || out.exit_code == 1 ? "" : "an alert without exit code 1";
  if (e.end == Expected::End::NoAlert || (e.end == Expected::End::Either && h.alerts.empty())) {
    if (!h.alerts.empty()) return "an alert where none belongs: " + describe(h.alerts.front());
    if (out.exit_code != 0) return "exit code " + std::to_string(out.exit_code) + " without an alert";
    return {};
  }
  if (h.alerts.empty()) return "no alert; expected " + describe(e.f);
  if (h.alerts.size() != 1) return std::to_string(h.alerts.size()) + " alerts; the second: " + describe(h.alerts[1]);
  const Failure& got = h.alerts.front();
  const bool same = got.subsystem == e.f.subsystem && got.subcode == e.f.subcode && got.description == e.f.description &&
                    got.file == e.f.file && got.operation == e.f.operation && got.os_code == e.f.os_code &&
                    got.routine == e.f.routine && got.severity == Severity::Error &&
                    (!e.buttons_given || (got.can_retry == e.f.can_retry && got.can_default == e.f.can_default));
  if (!same) return "alert " + describe(got) + "; expected " + describe(e.f);
  if (out.exit_code != 1) return "exit code " + std::to_string(out.exit_code) + " after Quit";
  return {};
}

// The table file may differ from `before` only in flag bytes that the scan may have set: those of
// records that `original` holds unmarked and whose C108 begins with "002".
std::string check_unchanged_but_marks(const std::string& before, const std::string& after, const TableView& original) {
  if (after.size() != before.size())
    return "the table file's length changed from " + std::to_string(before.size()) + " to " + std::to_string(after.size());
  std::vector<bool> may_mark(before.size(), false);
  for (const auto& r : original.records) {
    const std::size_t at = original.header.header_length + (r.recno - 1) * original.header.record_length;
    const std::string c108 = r.bytes.substr(5, 3);   // ID is 4 bytes wide, C108 follows
    if (!r.marked && c108 == "002") may_mark[at] = true;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (may_mark[i] && after[i] == '*') continue;
    return "the table file changed at byte " + std::to_string(i);
  }
  return {};
}

Reference record_reference(const SampleTable& sample) {
  MemoryFileSystem mem;
  sample.put(mem);
  FaultyFileSystem fs(mem);
  AnsweringHandler quit;
  Reference ref;
  const PurgeOutcome out = run_purge(fs, quit, kPackDay, [&](RunPhase p, WorkAreas&) {
    ref.starts.emplace_back(p, fs.calls().size());
    if (p == RunPhase::Pack) {
      auto copy = copy_table_files(mem);
      ref.before_pack = view_table(*copy);
    }
  });
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_TRUE(quit.alerts.empty());
  ref.calls = fs.calls();
  ref.dbf_after = *mem.get("k417.dbf");
  if (!sample.memo_name.empty()) ref.memo_after = *mem.get(sample.memo_name);
  for (std::size_t i = 0; i < ref.calls.size(); ++i) {
    const FsCall& c = ref.calls[i];
    if (ref.phase_of(i + 1) != RunPhase::Pack) continue;
    if (c.op == FsOp::Write && c.file == "k417.dbf" && ref.first_pack_table_write == kNever) ref.first_pack_table_write = i + 1;
    if (c.file.rfind("/tmp/", 0) == 0) {
      if (ref.image_path.empty()) ref.image_path = c.file;
      else if (c.file != ref.image_path && ref.refs_path.empty()) ref.refs_path = c.file;
    }
  }
  return ref;
}

class FaultEnumeration : public ::testing::TestWithParam<TableCase> {};

TEST_P(FaultEnumeration, EveryFailingCallEndsAsItsFailureSaysAndLosesNothing) {
  const TableCase& c = GetParam();
  const SampleTable sample = sample_table(c);
  const Reference ref = record_reference(sample);
  MemoryFileSystem original_fs;
  sample.put(original_fs);
  const TableView original = view_table(original_fs);
  ASSERT_NE(ref.first_pack_table_write, kNever) << "the sample's pack must write to the table file";
  ASSERT_EQ(ref.before_pack.records.size(), static_cast<std::size_t>(sample.records));

  std::vector<RecordView> kept;
  for (const auto& r : ref.before_pack.records)
    if (!r.marked) kept.push_back(r);

  int injected = 0, ended_as_stated = 0, files_kept = 0, survived = 0;
  std::vector<std::string> problems;
  std::map<std::string, int> by_op;
  for (std::size_t n = 1; n <= ref.calls.size(); ++n) {
    const FsCall& call = ref.calls[n - 1];
    for (const FaultKind& k : kinds_for(call.op)) {
      MemoryFileSystem mem;
      sample.put(mem);
      FaultyFileSystem fs(mem);
      fs.inject({FsOp::Any, static_cast<int>(n), "", k.error, k.short_io});
      AnsweringHandler quit;
      const PurgeOutcome out = run_purge(fs, quit, kPackDay);
      ++injected;
      ++by_op[op_name(call.op)];
      const std::string what = "call " + std::to_string(n) + " (" + op_name(call.op) + " " + call.file + ", " +
                               phase_name(ref.phase_of(n)) + "), " + k.label + ": ";

      // The injected call is the one the fault-free run made at that point.
      ASSERT_GE(fs.calls().size(), n) << what << "the run stopped before the call";
      ASSERT_TRUE(fs.calls()[n - 1].failed && fs.calls()[n - 1].op == call.op) << what << "the fault met another call";

      const Expected e = expect_for(ref, sample.memo_name, n, k);
      std::string alert_problem = check_alert(e, quit, out);
      if (alert_problem.empty() && mem.open_handles() != 0) alert_problem = "a file was left open";
      if (!alert_problem.empty()) problems.push_back(what + alert_problem);

      // What the files hold now.
      const std::string dbf = *mem.get("k417.dbf");
      const std::string memo = sample.memo_name.empty() ? "" : *mem.get(sample.memo_name);
      std::string file_problem;
      const bool completed = quit.alerts.empty() && out.exit_code == 0;
      if (completed && call.op == FsOp::CreateTemp) {
        // No temporary file: the table is packed alone, the memo file stays as it was.
        if (memo != sample.memo) file_problem = "the memo file changed without a temporary file";
        else file_problem = compare_kept(ref.before_pack, view_table(mem));
      } else if (completed || ref.phase_of(n) == RunPhase::Close) {
        if (dbf != ref.dbf_after || memo != ref.memo_after) file_problem = "the files differ from the fault-free run's";
      } else if (n < ref.first_pack_table_write) {
        if (memo != sample.memo) file_problem = "the memo file changed";
        else file_problem = check_unchanged_but_marks(sample.dbf, dbf, original);
      } else {
        const TableView now = view_table(mem);
        if (!now.opened) {
          file_problem = "the table no longer opens";
        } else {
          const auto missing = missing_records(kept, now);
          if (!missing.empty()) {
            file_problem = std::to_string(missing.size()) + " of " + std::to_string(kept.size()) +
                           " kept records lost or changed (their memos included), the first: record " +
                           std::to_string(missing.front());
          }
        }
      }
      if (!file_problem.empty()) problems.push_back(what + file_problem);
      if (alert_problem.empty()) ++ended_as_stated;
      if (file_problem.empty()) ++files_kept;
      if (alert_problem.empty() && file_problem.empty()) ++survived;
    }
  }
  std::ostringstream ops;
  for (const auto& [op, count] : by_op) ops << " " << op << " " << count;
  std::printf("[ faults   ] %s: %d faults injected at %zu calls (%s); %d ended as stated, %d kept the files, %d survived\n",
              c.label, injected, ref.calls.size(), ops.str().c_str() + 1, ended_as_stated, files_kept, survived);
  RecordProperty("faults_injected", injected);
  RecordProperty("faults_survived", survived);
  constexpr std::size_t kShown = 20;
  std::string listing;
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) listing += "\n  " + problems[i];
  if (problems.size() > kShown) listing += "\n  ... and " + std::to_string(problems.size() - kShown) + " more";
  EXPECT_TRUE(problems.empty()) << problems.size() << " faults did not end as stated:" << listing;
}

INSTANTIATE_TEST_SUITE_P(Tables, FaultEnumeration, ::testing::ValuesIn(table_cases()),
                         [](const ::testing::TestParamInfo<TableCase>& p) { return test_name(p.param); });

}  // namespace
}  // namespace vestra::testing
