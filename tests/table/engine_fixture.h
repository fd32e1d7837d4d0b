#pragma once
// What the table tests share: an engine over the real file system (through the fault-injecting
// wrapper, so tests can count calls and make one fail), a scripted handler, and the purge's road
// through the engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/settings/settings.h"
#include "platform/table/file_system.h"
#include "platform/table/memo_store.h"
#include "platform/table/table.h"
#include "platform/table/work_areas.h"
#include "tests/support/fixture/faulty_file_system.h"
#include "tests/support/fixture/scratch_dir.h"
#include "tests/support/fixture/scripted_handler.h"
#include "tests/support/fixture/table_builder.h"

namespace vestra::testing {

using namespace vestra::fixture;

inline constexpr Date kPackDay{2024, 3, 9};

struct Engine {
  std::unique_ptr<FileSystem> posix = make_posix_file_system();
  FaultyFileSystem fs{*posix};
  ScriptedHandler handler;
  Settings settings;
  WorkAreas areas{fs, handler, settings, [] { return kPackDay; }};

  Engine() { settings.set(Setting::DeletedHidden, "ON"); }

  bool open() {
    areas.select("0");
    return areas.use("k417", "es");
  }

  // The scan: every visible record whose field `name` begins with `prefix` is marked.
  // Returns the number of records reached.
  int scan(const std::string& name = "C108", const std::string& prefix = "002") {
    int reached = 0;
    areas.select("es");
    areas.go_top();
    while (!areas.eof()) {
      ++reached;
      const auto v = areas.field(name);
      if (v && v->is_string() && v->text().compare(0, prefix.size(), prefix) == 0 && v->text().size() >= prefix.size()) {
        areas.select("es");
        areas.mark_deleted();
      }
      areas.select("es");
      areas.skip();
    }
    return reached;
  }

  // Open, scan, pack, close: a whole run.
  int purge() {
    open();
    const int reached = scan();
    areas.select("es");
    areas.pack();
    areas.close_all();
    return reached;
  }

  int count(FsOp op, const std::string& file_part = "") const {
    int n = 0;
    for (const auto& c : fs.calls())
      if (c.op == op && c.file.find(file_part) != std::string::npos) ++n;
    return n;
  }
};

// The memo header that a pack writes.
inline std::string fresh_memo_header(MemoKind kind, std::uint32_t next_free, std::uint32_t block_size) {
  std::string h(512, '\0');
  if (kind == MemoKind::Fpt) {
    for (int i = 0; i < 4; ++i) h[static_cast<std::size_t>(i)] = static_cast<char>(next_free >> (24 - 8 * i));
    h[6] = static_cast<char>(block_size >> 8);
    h[7] = static_cast<char>(block_size & 0xFF);
  } else {
    for (int i = 0; i < 4; ++i) {
      h[static_cast<std::size_t>(i)] = static_cast<char>((next_free >> (8 * i)) & 0xFF);
      h[static_cast<std::size_t>(4 + i)] = static_cast<char>((block_size >> (8 * i)) & 0xFF);
    }
  }
  h.replace(8, 8, "VESTRA47");
  return h;
}

// Expects a failure description, field by field.
inline void expect_failure(const Failure& f, const std::string& subsystem, int subcode, const std::string& description,
                           const std::string& file, int os_code, bool retry, bool deflt, const std::string& routine) {
  EXPECT_EQ(f.subsystem, subsystem);
  EXPECT_EQ(f.subcode, subcode);
  EXPECT_EQ(f.description, description);
  EXPECT_EQ(f.file, file);
  EXPECT_EQ(f.os_code, os_code);
  EXPECT_EQ(f.can_retry, retry);
  EXPECT_EQ(f.can_default, deflt);
  EXPECT_EQ(f.routine, routine);
  EXPECT_EQ(f.severity, Severity::Error);
  EXPECT_TRUE(f.arguments.empty());
}

}  // namespace vestra::testing
