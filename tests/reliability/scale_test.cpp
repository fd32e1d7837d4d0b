// A large table, generated on the fly, purged completely through the engine on real files and
// checked byte by byte: record counts and file offsets must hold past 2^31 bytes and beyond.
//
// By default a bounded variant of about 50 MB runs (CI). The full one is opt-in:
//   VESTRA_LARGE_TESTS=1            a table of about 2.2 GiB (some 64 million records)
//   VESTRA_LARGE_TESTS_MB=N         a table of about N MB instead (e.g. 4500 to pass 2^32 bytes)
// It needs about twice the table's size on disk, in the build tree's scratch directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/reliability/generated_table.h"
#include "tests/support/fixture/purge_run.h"
#include "tests/support/fixture/scratch_dir.h"

namespace vestra::testing {
namespace {

std::uint64_t table_megabytes() {
  if (const char* mb = std::getenv("VESTRA_LARGE_TESTS_MB"); mb && *mb) return std::strtoull(mb, nullptr, 10);
  if (const char* on = std::getenv("VESTRA_LARGE_TESTS"); on && *on && std::string(on) != "0") return 2250;
  return 50;
}

TEST(Scale, LargeTableIsPurgedCompletelyWithCountsAndOffsetsIntact) {
  const std::uint64_t megabytes = table_megabytes();
  const std::uint64_t record_length = GeneratedTable(1, true).record_length();
  const std::uint64_t records = megabytes * 1'000'000 / record_length;
  const GeneratedTable g(records, true, std::max<std::uint64_t>(50, records / 50'000));

  fixture::ScratchDir dir("scale");
  std::filesystem::create_directories(dir.file("tmp"));
  ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  g.write(dir.path());
  ASSERT_EQ(std::filesystem::file_size(dir.file("k417.dbf")), g.table_length());
  const auto generated = std::chrono::steady_clock::now();

  const Date day{2024, 3, 9};
  auto fs = make_posix_file_system();
  fixture::AnsweringHandler quit;
  const fixture::PurgeOutcome out = fixture::run_purge(*fs, quit, day);
  ::unsetenv("TMPDIR");
  const auto purged = std::chrono::steady_clock::now();
  ASSERT_TRUE(quit.alerts.empty()) << quit.alerts.front().description << " " << quit.alerts.front().file;
  ASSERT_EQ(out.exit_code, 0);
  ASSERT_TRUE(out.packed);

  EXPECT_EQ(check_purged(g, dir.path(), &day), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp"))) << "the pack left a temporary file behind";

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  std::printf("[ scale    ] %llu records, table %.1f MB: generated in %.1f s, purged in %.1f s; peak memory %ld MB\n",
              static_cast<unsigned long long>(records), static_cast<double>(g.table_length()) / 1e6,
              seconds(started, generated), seconds(generated, purged), usage.ru_maxrss / 1024);
}

}  // namespace
}  // namespace vestra::testing
