/*
 * For each sample table, runs a purge on an in-memory file system that records every call, then
 * prints each call numbered from 1 under the phase in which it falls. The phase callback notes
 * each phase with the call count at its start, and the records are captured as the pack begins for
 * comparison with the table that remains.
 */
#include <gtest/gtest.h>
#include <iostream>
#include "tests/reliability/sample_tables.h"
#include "tests/support/fixture/faulty_file_system.h"
#include "tests/support/fixture/purge_run.h"
#include "platform/table/table.h"
namespace vestra::testing {
TEST(Explore, Calls) {
  for (const auto& c : table_cases()) {
    MemoryFileSystem mem;
    sample_table(c).put(mem);
    FaultyFileSystem fs(mem);
    AnsweringHandler h;
    std::vector<std::pair<RunPhase, size_t>> marks;
    TableView before;
    auto out = run_purge(fs, h, kPackDay, [&](RunPhase p, WorkAreas& a) { marks.push_back({p, fs.calls().size()});
      if (p == RunPhase::Pack) before = view_records(*mem.get("k417.dbf"), a.current()->header(), a.current()->record_count(), a.current()->memo()); });
    std::cout << c.label << " exit " << out.exit_code << " alerts " << h.alerts.size() << "\n";
    size_t k = 0;
    for (size_t i = 0; i < fs.calls().size(); ++i) {
      // A loop, not an if, since several phases can start at the same call index.
      while (k < marks.size() && marks[k].second == i) { std::cout << "  -- " << phase_name(marks[k].first) << "\n"; ++k; }
      std::cout << "  " << i + 1 << " " << op_name(fs.calls()[i].op) << " " << fs.calls()[i].file << "\n";
    }
    auto v = view_table(mem);
    std::cout << " records after: " << v.records.size() << " cmp: " << compare_kept(before, v) << "\n";
    // Each memo shows as its state number and text length.
    for (auto& r : before.records) { std::cout << "   " << r.recno << (r.marked?" * ":"   ") << r.plain.substr(0,10); for (auto& m : r.memos) std::cout << " [" << int(m.state) << " " << m.text.size() << "]"; std::cout << "\n"; }
  }
}
}
