/*
 * Keeps each open table in a map keyed by work area number, together with its alias in capitals,
 * while current_ names the area that operations act on. Each public operation builds a Reporter
 * for its routine over the shared error handler and forwards to the current area's table. An area
 * without a table makes the moves and mark_deleted do nothing, eof answer true and field answer
 * nullopt. Whatever is still open at destruction is closed under a handler that answers Quit.
 */
#include "platform/table/work_areas.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "platform/table/driver_failure.h"
#include "platform/table/file_system.h"
#include "platform/table/table.h"

namespace vestra {

namespace {

// Area numbers are clamped here while their digits are read, e.g. "70000" gives 7, 70, 700, 7000,
// then min(65535, 70000) = 65535.
constexpr int kHighestArea = 65535;

std::string capitals(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The alias word of a designation: leading blanks skipped, ended at the first blank.
std::string_view alias_word(std::string_view s) {
  // A designation that is all blanks gives an empty word, and "  sales x" gives "sales".
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  s.remove_prefix(first);
  return s.substr(0, s.find(' '));
}

// Answers Quit to everything: for closing tables where no one can be asked.
class QuitHandler final : public ErrorHandler {
 public:
  Answer handle(const Failure&) override { return Answer::Quit; }
};

}  // namespace

struct WorkAreas::Impl {
  struct Area {
    std::unique_ptr<Table> table;
    std::string alias;   // in capitals
  };

  FileSystem& fs;
  ErrorHandler& handler;
  const Settings& settings;
  std::function<Date()> today;
  std::map<int, Area> areas;   // only areas that hold a table

  Impl(FileSystem& f, ErrorHandler& h, const Settings& s, std::function<Date()> t)
      : fs(f), handler(h), settings(s), today(std::move(t)) {}

  Table* table(int area) {
    const auto it = areas.find(area);
    return it == areas.end() ? nullptr : it->second.table.get();
  }
  bool hide_marked() const { return settings.on(Setting::DeletedHidden); }

  ~Impl() {
    // Nobody can answer during destruction, so every failure is answered with Quit, and RunEnd is
    // swallowed so the loop still reaches every later table.
    QuitHandler quiet;
    Reporter rep(quiet, "CLOSE_ALL");
    for (auto& [number, area] : areas) {
      try {
        area.table->close(rep);
      } catch (const RunEnd&) {
      }
    }
  }
};

WorkAreas::WorkAreas(FileSystem& fs, ErrorHandler& handler, const Settings& settings,
                     std::function<Date()> today)
    : impl_(std::make_unique<Impl>(fs, handler, settings, std::move(today))) {}

WorkAreas::~WorkAreas() = default;

void WorkAreas::select(std::string_view designation) {
  // Digits are read up to the first non-digit, so "3b" selects area 3. Zero picks the lowest area
  // absent from the map: with tables in 1, 2 and 4 it is 3.
  if (!designation.empty() && designation[0] >= '0' && designation[0] <= '9') {
    int number = 0;
    for (const char c : designation) {
      if (c < '0' || c > '9') break;
      number = std::min(kHighestArea, number * 10 + (c - '0'));
    }
    if (number == 0) {
      number = 1;
      while (impl_->table(number)) ++number;
    }
    current_ = number;
    return;
  }
  const std::string_view word = alias_word(designation);
  const std::string key = capitals(word);
  // The search runs again after each Retry, so an alias opened in the meantime is found. current_
  // changes only on a match, and the map's order makes the lowest-numbered area carrying the alias
  // win.
  for (;;) {
    for (const auto& [number, area] : impl_->areas) {
      if (area.alias == key) {
        current_ = number;
        return;
      }
    }
    Failure f;
    f.subsystem = kBaseSubsystem;
    f.subcode = 1002;
    f.description = "Alias does not exist";
    f.operation = std::string(word);
    f.can_retry = true;
    f.routine = "SELECT_AREA";
    raise(impl_->handler, f);   // returns only for Retry
  }
}

bool WorkAreas::use(std::string_view name, std::string_view alias) {
  Reporter rep(impl_->handler, "OPEN_TABLE");
  // The old table is taken out and its entry erased before close, so a close that throws leaves no
  // area holding it.
  if (const auto it = impl_->areas.find(current_); it != impl_->areas.end()) {
    std::unique_ptr<Table> old = std::move(it->second.table);
    impl_->areas.erase(it);
    old->close(rep);
  }
  auto table = Table::open(impl_->fs, rep, name, impl_->settings.on(Setting::Exclusive));
  // When the open fails, the area stays empty, because its previous table is already closed.
  if (!table) return false;
  std::string key = capitals(alias_word(alias));
  // For "data/Sales.dbf" the key is "SALES". A name with no dot keeps its whole base, since rfind
  // gives npos and substr(0, npos) takes everything.
  if (key.empty()) {   // no alias given: the table's base name
    const std::string& file = table->file_name();
    const auto slash = file.rfind('/');
    const std::string base = file.substr(slash == std::string::npos ? 0 : slash + 1);
    key = capitals(base.substr(0, base.rfind('.')));
  }
  impl_->areas[current_] = Impl::Area{std::move(table), std::move(key)};
  return true;
}

void WorkAreas::go_top() {
  Reporter rep(impl_->handler, "GO_TOP");
  if (Table* t = current()) t->go_top(rep, impl_->hide_marked());
}

void WorkAreas::skip() {
  Reporter rep(impl_->handler, "SKIP");
  if (Table* t = current()) t->skip(rep, impl_->hide_marked());
}

bool WorkAreas::eof() const {
  const Table* t = impl_->table(current_);
  return !t || t->eof();
}

std::optional<Value> WorkAreas::field(std::string_view name) {
  Reporter rep(impl_->handler, "FIELD_GET");
  Table* t = current();
  if (!t) return std::nullopt;
  return t->field(rep, name);
}

void WorkAreas::mark_deleted() {
  Reporter rep(impl_->handler, "MARK_DELETED");
  if (Table* t = current()) t->mark_deleted(rep);
}

void WorkAreas::pack() {
  Reporter rep(impl_->handler, "PACK");
  if (Table* t = current()) t->pack(rep, impl_->fs, impl_->today());
}

void WorkAreas::close_all() {
  Reporter rep(impl_->handler, "CLOSE_ALL");
  std::optional<RunEnd> end;
  // Each entry leaves the map before its close. The first RunEnd is kept and rethrown only after
  // every table has been closed.
  while (!impl_->areas.empty()) {
    std::unique_ptr<Table> table = std::move(impl_->areas.begin()->second.table);
    impl_->areas.erase(impl_->areas.begin());
    try {
      table->close(rep);
    } catch (const RunEnd& e) {
      if (!end) end = e;
    }
  }
  if (end) throw *end;
}

Table* WorkAreas::current() { return impl_->table(current_); }

}  // namespace vestra
