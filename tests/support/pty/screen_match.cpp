/*
 * Holds the two helpers for screen assertions: shows_grid walks the overlap of grid and screen
 * comparing character and console attribute, and put_text fills an expected grid.
 */
#include "tests/support/pty/screen_match.h"

#include <string>

namespace vestra::testing {

::testing::AssertionResult shows_grid(const VtScreen& screen, const CellGrid& grid) {
  // Every differing cell is counted, but only the first five are detailed, so a broken screen
  // gives a short message.
  int bad = 0;
  std::string report;
  for (int r = 0; r < grid.rows() && r < screen.rows(); ++r)
    for (int c = 0; c < grid.cols() && c < screen.cols(); ++c) {
      const VtCell got = screen.cell(r, c);
      const Cell want = grid.at(r, c);
      // A cell whose colours lie outside the first sixteen palette entries has attribute -1 and
      // never matches.
      if (got.ch == want.ch && got.console_attr() == want.attr) continue;
      if (++bad <= 5)
        report += "\n  (" + std::to_string(r) + "," + std::to_string(c) + ") shows U+" +
                  std::to_string(static_cast<unsigned>(got.ch)) + " attr " + std::to_string(got.console_attr()) +
                  ", want U+" + std::to_string(static_cast<unsigned>(want.ch)) + " attr " + std::to_string(want.attr);
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " cells differ:" << report << "\nscreen:\n" << screen.dump();
}

// One byte per cell, so a UTF-8 sequence takes as many cells as it has bytes. Columns left of 0
// are skipped; long long keeps col plus i from overflowing.
void put_text(CellGrid& grid, int row, int col, std::string_view text, std::uint8_t attr) {
  if (row < 0 || row >= grid.rows()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long long c = col + static_cast<long long>(i);
    if (c >= grid.cols()) break;
    if (c >= 0) grid.at(row, static_cast<int>(c)) = Cell{static_cast<unsigned char>(text[i]), attr};
  }
}

}  // namespace vestra::testing
