#pragma once
// The table engine as its callers see it: numbered work areas, each holding at most one open
// table under an alias, and the operations on the current one. Every failure goes to the error
// handler given at construction, and the operation acts on its answer.
//
// This is the interface the procedure and the runtime are written against; the engine's inner
// pieces (header, memo stores, table, pack, file system) sit behind it.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/errors/failure.h"
#include "platform/settings/settings.h"
#include "platform/values/value.h"

namespace vestra {

class FileSystem;
class Table;

class WorkAreas {
 public:
  // today() gives the local date that a pack writes into the header.
  WorkAreas(FileSystem& fs, ErrorHandler& handler, const Settings& settings,
            std::function<Date()> today);
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // Selects a work area: a designation that begins with a digit is a number, 0 standing for the
  // lowest free area; any other is an alias (leading blanks skipped, ended at the first blank,
  // compared in capitals). An alias that no area carries is the "Alias does not exist" failure
  // (Quit, Retry), and the current area stays as it was.
  void select(std::string_view designation);

  // Opens the table in the current area for exclusive read-write use under the alias, with its
  // memo file and no index. Returns whether it opened (the procedure does not look).
  bool use(std::string_view name, std::string_view alias);

  // Navigation on the current area's table, passing over marked records while the setting
  // DeletedHidden is on. A changed record is written back before the move.
  void go_top();
  void skip();
  bool eof() const;

  // The named field's value in the current record of the current area, or nullopt when the
  // current area has no table or no such field.
  std::optional<Value> field(std::string_view name);

  void mark_deleted();
  void pack();

  // Closes every open table: writes a changed record, commits to disk the files written since
  // the last commit, closes the files.
  void close_all();

  // The table in the current area, or null.
  Table* current();
  int current_area() const { return current_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int current_ = 1;
};

}  // namespace vestra
