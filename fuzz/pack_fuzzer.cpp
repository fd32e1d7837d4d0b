// libFuzzer target: a table file and a memo file (layout in fuzz_input.h) go through a whole purge
// on an in-memory file system (open, scan with marks, pack, close), every alert answered Default
// where it allows that and Quit otherwise. Built with AddressSanitizer and UBSan, so that a crash,
// an access out of bounds or an undefined operation stops the fuzzer; the fuzzer's own limits
// catch hangs and runaway allocations.
//
// Whenever the pack completes, the packed table is opened again and must hold exactly the records
// that carried no mark when the pack began, in their order, with the same bytes (memo references
// aside) and the same memo texts. Every run must also close every file it opened, and a pack that
// completes leaves no temporary file behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/bounded_file_system.h"
#include "fuzz/fuzz_input.h"
#include "tests/support/fixture/memory_file_system.h"
#include "tests/support/fixture/purge_run.h"

namespace {

// A memory disk larger than any memo file a fuzz input can hold, but small next to the memory a
// table whose memos are referred to many times over could otherwise take.
constexpr std::uint64_t kDiskLimit = 32u << 20;

[[noreturn]] void broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "invariant broken: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestra;
  using namespace vestra::fixture;
  const fuzz::TableFiles files = fuzz::split_input(data, size);
  if (files.dbf.empty()) return 0;

  MemoryFileSystem mem;
  mem.put("k417.dbf", files.dbf);
  for (const char* memo_name : {"k417.dbt", "k417.fpt", "k417.smt"}) mem.put(memo_name, files.memo);
  fuzz::BoundedFileSystem disk(mem, kDiskLimit);

  AnsweringHandler handler(AnsweringHandler::Style::DefaultElseQuit);
  TableView before;
  const PurgeOutcome out = run_purge(disk, handler, Date{2024, 3, 9}, [&](RunPhase phase, WorkAreas&) {
    if (phase != RunPhase::Pack) return;
    // The records as the pack begins, viewed on a copy so that the run's own files stay untouched.
    const auto copy = copy_table_files(mem);
    before = view_table(*copy);
    if (!before.opened) broken("the table that the run holds open does not open again", "");
  });

  if (mem.open_handles() != 0) broken("a file is still open after the run", "");
  if (out.packed) {
    if (!mem.temp_files().empty()) broken("a temporary file stayed behind after a complete pack", "");
    const TableView after = view_table(mem);
    const std::string difference = compare_kept(before, after);
    if (!difference.empty()) broken("the packed table does not hold exactly the records without mark", difference);
  }
  return 0;
}
