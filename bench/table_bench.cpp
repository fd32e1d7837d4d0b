// The table engine's whole road on a generated table of a million records: open, scan marking
// every record whose C108 begins with "002", pack, close. Once without a memo file, once with a
// .dbt memo file (a memo on every eighth record) and once with an .fpt memo file of 64-byte
// blocks (a memo on every record). A pristine copy of the files is put back before each
// iteration, outside the timed part; all of them are deleted at the end.
//
//   build/bench/table_bench [--benchmark_filter=Fpt]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/settings/settings.h"
#include "platform/table/file_system.h"
#include "platform/table/memo_store.h"
#include "platform/table/work_areas.h"
#include "tests/support/fixture/table_builder.h"

namespace {

using namespace vestra;
using namespace vestra::fixture;
namespace fs = std::filesystem;

constexpr int kRecords = 1'000'000;

class QuitHandler final : public ErrorHandler {
 public:
  Answer handle(const Failure&) override { return Answer::Quit; }
};

const fs::path& bench_root() {
  static const fs::path root = fs::temp_directory_path() / ("vestra-table-bench-" + std::to_string(::getpid()));
  return root;
}

// Makes the pristine files once per memo kind, in a directory of their own.
fs::path pristine(MemoKind kind) {
  const fs::path dir = bench_root() / std::to_string(static_cast<int>(kind));
  if (fs::exists(dir / "k417.dbf")) return dir;
  fs::create_directories(dir);
  const std::uint8_t version = kind == MemoKind::Dbt ? 0x83 : kind == MemoKind::Fpt ? 0xF5 : 0x03;
  TableBuilder t(version);
  t.field("C108", 'C', 10).field("NAME", 'C', 40).field("AMOUNT", 'N', 12, 2).field("DAY", 'D', 8).field("OK", 'L', 1);
  if (kind != MemoKind::None) t.field("NOTE", 'M', 10);
  MemoBuilder m(kind == MemoKind::None ? MemoKind::Fpt : kind, 64);
  for (int i = 0; i < kRecords; ++i) {
    const char* key = i % 10 == 0 ? "002" : (i % 100 == 7 ? " 002" : "100");
    std::string ref;
    if (kind == MemoKind::Fpt || (kind == MemoKind::Dbt && i % 8 == 0))
      ref = digits_ref(m.add("note of record " + std::to_string(i)));
    t.record({key + std::to_string(i), "a customer name", "     1234.56", "20240309", "T", ref}, i % 100 == 1);
  }
  t.write((dir / "k417.dbf").string());
  if (kind != MemoKind::None) m.write((dir / (std::string("k417") + memo_extension(kind))).string());
  return dir;
}

void run_purge(benchmark::State& state, MemoKind kind) {
  const fs::path source = pristine(kind);
  const fs::path work = source.string() + "-run";
  fs::create_directories(work);
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  auto files = make_posix_file_system();
  QuitHandler handler;
  Settings settings;
  settings.set(Setting::DeletedHidden, "ON");
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& e : fs::directory_iterator(source))
      fs::copy_file(e.path(), work / e.path().filename(), fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    WorkAreas areas(*files, handler, settings, [] { return Date{2024, 3, 9}; });
    areas.select("0");
    areas.use("k417", "es");
    areas.select("es");
    areas.go_top();
    std::int64_t reached = 0;
    while (!areas.eof()) {
      ++reached;
      const auto v = areas.field("C108");
      if (v->text().compare(0, 3, "002") == 0) {
        areas.select("es");
        areas.mark_deleted();
      }
      areas.select("es");
      areas.skip();
    }
    areas.select("es");
    areas.pack();
    areas.close_all();
    benchmark::DoNotOptimize(reached);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  fs::current_path(previous);
}

void BM_PurgeNoMemo(benchmark::State& state) { run_purge(state, MemoKind::None); }
void BM_PurgeDbt(benchmark::State& state) { run_purge(state, MemoKind::Dbt); }
void BM_PurgeFpt(benchmark::State& state) { run_purge(state, MemoKind::Fpt); }

BENCHMARK(BM_PurgeNoMemo)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PurgeDbt)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PurgeFpt)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_root(), ec);
  return 0;
}
