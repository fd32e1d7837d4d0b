#pragma once
// Compares what an emulator shows with an expected grid of cells, character and colour of each.
#include <gtest/gtest.h>

#include "platform/terminal/cell_grid.h"
#include "tests/support/pty/vt_screen.h"

namespace vestra::testing {

// Every cell of the grid (as far as the screen reaches) must show the grid's character in the
// colours of its console attribute. Reports the first differing cells and the whole screen.
::testing::AssertionResult shows_grid(const VtScreen& screen, const CellGrid& grid);

// Writes text into an expected grid one byte per cell, cut at the right edge like the screen.
void put_text(CellGrid& grid, int row, int col, std::string_view text, std::uint8_t attr = kStandardColour);

}  // namespace vestra::testing
