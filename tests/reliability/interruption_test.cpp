// The real program interrupted on a pseudo-terminal: killed outright at random moments of a long
// scan, stopped by Alt+C and by the stop signals during the scan and while an alert waits, and
// met by a second copy of itself while it holds the table.
//
// VESTRA_KILL_ITERATIONS sets how many times the kill test kills a run (default 4), and
// VESTRA_KILL_SEED fixes its random moments (by default a new seed each time, printed).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>
#include <string>

#include "platform/settings/settings.h"
#include "platform/table/file_system.h"
#include "platform/table/work_areas.h"
#include "tests/reliability/generated_table.h"
#include "tests/support/fixture/purge_run.h"
#include "tests/support/fixture/scratch_dir.h"
#include "tests/support/pty/pty_run.h"

namespace vestra::testing {
namespace {

using namespace std::chrono_literals;
using fixture::read_file;
using fixture::ScratchDir;

// Generous: the sanitizer build runs several times slower.
constexpr auto kRunTimeout = 240s;

PtyOptions options_in(const ScratchDir& dir) {
  PtyOptions o;
  o.program = VESTRA_BINARY;
  o.cwd = dir.path();
  o.stderr_file = dir.file("stderr.txt");
  return o;
}

// The count that row 12 shows, or 0 before the first count line.
long count_shown(const PtyRun& run) {
  const std::string text = run.text(12, 19, 9);
  return std::strtol(text.c_str(), nullptr, 10);
}

// The number of matching records among the first `reached` records that the scan reaches.
std::uint64_t matches_reached(std::uint64_t reached) {
  std::uint64_t seen = 0, matches = 0;
  for (std::uint64_t i = 1; seen < reached; ++i) {
    if (GeneratedTable::premarked(i)) continue;
    ++seen;
    if (GeneratedTable::matches(i)) ++matches;
  }
  return matches;
}

// Checks a table file against the one generated: the same length, and every record either as it
// was or carrying a new mark, set only on records that match, and all of them before the first
// matching record that is left unmarked. Returns the first difference (empty when none) and
// counts the new marks.
std::string check_only_new_marks(const GeneratedTable& g, const std::string& path, std::uint64_t& marks) {
  marks = 0;
  PieceReader in(path);
  if (in.take(g.header_length()) != g.header()) return "the table's header changed";
  bool unmarked_match_seen = false;
  for (std::uint64_t i = 1; i <= g.records(); ++i) {
    const std::string got = in.take(g.record_length());
    std::string want = g.record(i);
    if (got == want) {
      if (GeneratedTable::matches(i) && !GeneratedTable::premarked(i)) unmarked_match_seen = true;
      continue;
    }
    want[0] = '*';
    if (got != want || !GeneratedTable::matches(i) || GeneratedTable::premarked(i))
      return "record " + std::to_string(i) + " changed otherwise than by a mark on a matching record";
    if (unmarked_match_seen) return "record " + std::to_string(i) + " is marked behind a matching record left unmarked";
    ++marks;
  }
  if (in.take(2) != "\x1A") return "the table file's length changed";
  return {};
}

// Opens the table with the engine, as a later run would, and counts its records.
std::string check_opens(const std::string& dir, std::uint64_t records) {
  auto fs = make_posix_file_system();
  fixture::AnsweringHandler quit;
  Settings settings;
  WorkAreas areas(*fs, quit, settings, [] { return Date{2024, 1, 1}; });
  std::uint64_t n = 0;
  try {
    areas.select("0");
    if (!areas.use(dir + "/k417", "es")) return "the table does not open";
    areas.go_top();
    while (!areas.eof()) {
      ++n;
      areas.skip();
    }
    areas.close_all();
  } catch (const RunEnd&) {
    return "the table cannot be read: " + (quit.alerts.empty() ? std::string("?") : quit.alerts.back().description);
  }
  if (n != records) return "the table opens with " + std::to_string(n) + " records, not " + std::to_string(records);
  return {};
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

TEST(Kill, AtRandomMomentsOfTheScanLeavesOnlyNewMarksAndASecondRunCompletesThePurge) {
  const GeneratedTable g(150'000, true);
  const std::uint64_t iterations = env_number("VESTRA_KILL_ITERATIONS", 4);
  const std::uint64_t seed = env_number("VESTRA_KILL_SEED", std::random_device{}());
  std::mt19937_64 random(seed);
  std::printf("[ kill     ] seed %llu (VESTRA_KILL_SEED repeats it)\n", static_cast<unsigned long long>(seed));
  int killed = 0;
  for (std::uint64_t k = 0; k < iterations; ++k) {
    SCOPED_TRACE("iteration " + std::to_string(k + 1) + ", seed " + std::to_string(seed));
    ScratchDir dir("kill");
    g.write(dir.path());
    const std::string memo_before = read_file(dir.file("k417.dbt"));
    const long target = std::uniform_int_distribution<long>(1, 140'000)(random);
    {
      PtyRun run(options_in(dir));
      ASSERT_TRUE(run.started()) << run.start_error();
      ASSERT_TRUE(run.wait_for([&] { return count_shown(run) >= target; }, kRunTimeout)) << run.dump();
      ASSERT_TRUE(run.signal(SIGKILL));
      const ExitStatus st = run.wait_exit(kRunTimeout);
      ASSERT_TRUE(st.signalled && st.signal == SIGKILL) << describe(st);
      ++killed;
    }
    std::uint64_t marks = 0;
    EXPECT_EQ(check_only_new_marks(g, dir.file("k417.dbf"), marks), "") << "killed at count " << target;
    EXPECT_EQ(read_file(dir.file("k417.dbt")), memo_before) << "the memo file changed during the scan";
    EXPECT_EQ(check_opens(dir.path(), g.records()), "");

    PtyRun second(options_in(dir));
    ASSERT_TRUE(second.started()) << second.start_error();
    const ExitStatus st = second.wait_exit(kRunTimeout);
    EXPECT_TRUE(st.exited(0)) << describe(st) << "\n" << second.dump();
    EXPECT_EQ(check_purged(g, dir.path()), "") << "after the second run";
  }
  std::printf("[ kill     ] %d runs killed during the scan, each completed by a second run\n", killed);
}

// A stop: Alt+C typed, or a signal sent, and the exit code it gives.
struct Stop {
  const char* label;
  const char* keys;   // typed, when not null
  int signal;         // sent otherwise
  int exit_code;
};

void PrintTo(const Stop& s, std::ostream* os) { *os << s.label; }

const Stop kStops[] = {
    {"AltC", "\x1b" "c", 0, 0},
    {"SIGINT", nullptr, SIGINT, 0},
    {"SIGQUIT", nullptr, SIGQUIT, 0},
    {"SIGTERM", nullptr, SIGTERM, 143},
    {"SIGHUP", nullptr, SIGHUP, 129},
};

bool deliver(PtyRun& run, const Stop& s) { return s.keys ? run.send(s.keys) : run.signal(s.signal); }

// The cancel notice on the error output names MAIN and a line of the scan (50 to 57).
bool notice_names_a_scan_line(const std::string& err) {
  const auto at = err.find("Cancelled at: MAIN (");
  if (at == std::string::npos) return false;
  const int line = std::atoi(err.c_str() + at + 20);
  return line >= 50 && line <= 57;
}

class StopDuringScan : public ::testing::TestWithParam<Stop> {};

TEST_P(StopDuringScan, StopsInOrderWithTheMarksWrittenAndTheTableNotPacked) {
  const Stop& s = GetParam();
  const GeneratedTable g(60'000, true);
  ScratchDir dir("stop");
  g.write(dir.path());
  const std::string memo_before = read_file(dir.file("k417.dbt"));
  PtyRun run(options_in(dir));
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(run.wait_for([&] { return count_shown(run) >= 3000; }, kRunTimeout)) << run.dump();
  const long reached = count_shown(run);
  ASSERT_TRUE(deliver(run, s));
  const ExitStatus st = run.wait_exit(kRunTimeout);
  EXPECT_TRUE(st.exited(s.exit_code)) << describe(st);

  const auto modes = run.current_modes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(same_modes(run.initial_modes(), *modes)) << "the terminal's modes were not restored";
  EXPECT_TRUE(notice_names_a_scan_line(read_file(dir.file("stderr.txt")))) << read_file(dir.file("stderr.txt"));
  EXPECT_EQ(run.text(18, 10, 9), "         ") << "\"Final ...\" after a stop";

  std::uint64_t marks = 0;
  EXPECT_EQ(check_only_new_marks(g, dir.file("k417.dbf"), marks), "");
  EXPECT_GE(marks, matches_reached(static_cast<std::uint64_t>(reached) - 1)) << "marks made before the stop are missing";
  EXPECT_LT(marks, matches_reached(g.records() - g.records() / 97)) << "the scan went on to the end";
  EXPECT_EQ(read_file(dir.file("k417.dbt")), memo_before) << "the memo file changed: the table was packed";
  EXPECT_FALSE(fixture::file_exists(dir.file("error.log")));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringScan, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& p) { return std::string(p.param.label); });

// A table whose C108 is a memo field: the first records match and are marked, then a record whose
// memo reference is damaged makes the field read wait in the "Corruption detected" alert.
constexpr int kMarkedBeforeAlert = 5;

void write_alert_table(const ScratchDir& dir) {
  fixture::TableBuilder t(0x83);
  t.field("ID", 'C', 4).field("C108", 'M', 10);
  fixture::MemoBuilder m(MemoKind::Dbt);
  for (int i = 1; i <= kMarkedBeforeAlert; ++i) t.record({std::to_string(i), fixture::digits_ref(m.add("002 memo " + std::to_string(i)))});
  t.record({"bad", "  12a     "});
  t.record({"last", fixture::digits_ref(m.add("002 after"))});
  t.write(dir.file("k417.dbf"));
  m.write(dir.file("k417.dbt"));
}

class StopWhileAlertWaits : public ::testing::TestWithParam<Stop> {};

TEST_P(StopWhileAlertWaits, EndsAsAStopWithTheMarksWrittenAndNoFailureLog) {
  const Stop& s = GetParam();
  ScratchDir dir("alert");
  write_alert_table(dir);
  const std::string dbf_before = read_file(dir.file("k417.dbf"));
  const std::string memo_before = read_file(dir.file("k417.dbt"));
  PtyRun run(options_in(dir));
  ASSERT_TRUE(run.started()) << run.start_error();
  ASSERT_TRUE(run.wait_for([&] { return run.dump().find("Corruption detected") != std::string::npos; }, kRunTimeout))
      << run.dump();
  ASSERT_TRUE(deliver(run, s));
  const ExitStatus st = run.wait_exit(kRunTimeout);
  EXPECT_TRUE(st.exited(s.exit_code)) << describe(st) << "\n" << run.dump();

  const auto modes = run.current_modes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(same_modes(run.initial_modes(), *modes)) << "the terminal's modes were not restored";
  EXPECT_FALSE(fixture::file_exists(dir.file("error.log"))) << "a stop writes no failure log";

  // The records before the damaged one are marked, nothing else changed, nothing was packed.
  const std::string dbf = read_file(dir.file("k417.dbf"));
  ASSERT_EQ(dbf.size(), dbf_before.size());
  std::string want = dbf_before;
  const std::size_t hl = fixture::le16_at(dbf_before, 8), rl = fixture::le16_at(dbf_before, 10);
  for (int i = 0; i < kMarkedBeforeAlert; ++i) want[hl + static_cast<std::size_t>(i) * rl] = '*';
  EXPECT_EQ(dbf, want);
  EXPECT_EQ(read_file(dir.file("k417.dbt")), memo_before);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopWhileAlertWaits, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<Stop>& p) { return std::string(p.param.label); });

TEST(SecondCopy, MeetsTheAliasFailureAndLeavesTheFirstRunUnaffected) {
  const GeneratedTable g(60'000, true);
  ScratchDir dir("second");
  g.write(dir.path());
  PtyRun first(options_in(dir));
  ASSERT_TRUE(first.started()) << first.start_error();
  ASSERT_TRUE(first.wait_for([&] { return count_shown(first) >= 1000; }, kRunTimeout)) << first.dump();
  // While the second copy runs, nothing reads the first one's terminal: it waits in the scan,
  // holding the table.
  {
    PtyOptions o = options_in(dir);
    o.stderr_file = dir.file("stderr-second.txt");
    PtyRun second(o);
    ASSERT_TRUE(second.started()) << second.start_error();
    ASSERT_TRUE(second.wait_for([&] { return second.dump().find("Alias does not exist") != std::string::npos; }, kRunTimeout))
        << second.dump();
    EXPECT_EQ(second.dump().find("Open error"), std::string::npos) << "the held table must fail its open silently";
    ASSERT_TRUE(second.send("q"));
    const ExitStatus st = second.wait_exit(kRunTimeout);
    EXPECT_TRUE(st.exited(1)) << describe(st);
  }
  const ExitStatus st = first.wait_exit(kRunTimeout);
  EXPECT_TRUE(st.exited(0)) << describe(st);
  EXPECT_EQ(first.text(18, 10, 9), "Final ...");
  EXPECT_EQ(check_purged(g, dir.path()), "");
}

}  // namespace
}  // namespace vestra::testing
