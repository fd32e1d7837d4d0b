/*
 * Sets the run's display and table settings, clears the screen, opens table k417 under alias es
 * and walks it from the top, showing a running count of the records read. Each record for which
 * c108_begins_with_002 holds is marked deleted. After the last record the table is packed and
 * "Final ..." is written. Each statement is preceded by an rt.line call carrying its own number.
 */
#include "purge/purge_procedure.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/runtime/runtime.h"
#include "platform/table/work_areas.h"
#include "platform/terminal/screen.h"
#include "platform/values/number_format.h"
#include "purge/c108_test.h"

namespace vestra {
namespace {

constexpr std::string_view kCountLabel = "lendo..: ";
constexpr std::string_view kStartPrompt = "digite qualquer tecla para comecar";

}  // namespace

void MAIN(Runtime& rt) {
  Settings& set = rt.settings();
  Screen& screen = rt.screen();
  WorkAreas& areas = rt.areas();

  rt.line(8);  set.set(Setting::Console, "ON");
  rt.line(9);  set.set(Setting::DeletedHidden, "ON");
  rt.line(10); set.set(Setting::Wrap, "ON");
  rt.line(11); set.set(Setting::Intensity, "ON");
  rt.line(12); set.set(Setting::Escape, "ON");
  rt.line(13); set.set(Setting::Scoreboard, "OFF");
  rt.line(15); set.set(Setting::Bell, "OFF");
  rt.line(17); set.set(Setting::Exact, "OFF");
  rt.line(19); set.set(Setting::Device, "SCREEN");
  rt.line(20); set.set(Setting::Printer, "OFF");
  rt.line(22); set.set(Setting::Confirm, "OFF");
  rt.line(24); set.set(Setting::Decimals, "5");
  rt.line(25); set.set(Setting::DateFormat, set.on(Setting::Century) ? "dd/mm/yyyy" : "dd/mm/yy");
  rt.line(26); set.set(Setting::Century, "ON");
  rt.line(27); set.set(Setting::Delimiters, "OFF");

  rt.line(38); screen.clear(); screen.set_cursor(0, 0);

  rt.line(40); areas.select("0");
  rt.line(41); areas.use("k417", "es");

  // The start prompt shows for a moment and is blanked at once: the run does not wait for a key.
  rt.line(43); screen.set_cursor(22, 10); screen.write(kStartPrompt);
  rt.line(44); screen.set_cursor(22, 10); screen.write(std::string_view("                                    "));

  rt.line(46); std::uint64_t WLENDO = 1;

  rt.line(48); areas.select("es");
  rt.line(49); areas.go_top();
  // The count line holds the 9-character label and then a 9-character count field, 18 in all. It
  // is written at row 12, column 10, so it ends at column 28.
  std::array<char, 18> count_line{};
  kCountLabel.copy(count_line.data(), kCountLabel.size());
  // The comma operator calls rt.line(50) before every end-of-table test, including the last test,
  // which ends the loop.
  while (rt.line(50), !areas.eof()) {
    rt.line(51);
    // The first record is counted as 1.
    const std::uint64_t c = WLENDO++;
    format_whole(c, 9).copy(count_line.data() + kCountLabel.size(), 9);
    screen.set_cursor(12, 10);
    screen.write(std::string_view(count_line.data(), count_line.size()));

    rt.line(52);
    if (c108_begins_with_002(areas, rt.handler())) {
      // es is selected again before marking and before skipping, so both act on this table
      // whatever area the check left selected.
      rt.line(53); areas.select("es");
      rt.line(54); areas.mark_deleted();
    }
    rt.line(56); areas.select("es");
    rt.line(57); areas.skip();
  }

  rt.line(59); areas.select("es");
  rt.line(60); areas.pack();
  rt.line(61); screen.set_cursor(18, 10); screen.write("Final ...");
  rt.line(63);
}

}  // namespace vestra
