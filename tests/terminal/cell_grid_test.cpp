/*
 * Checks that after scroll_up each row of a 3-row, 2-column grid holds the row below, the bottom
 * row reads blank, and fill sets cells.
 */
#include "platform/terminal/cell_grid.h"

#include <gtest/gtest.h>

namespace vestra {
namespace {

TEST(CellGrid, ScrollUpMovesEveryRowUpAndBlanksTheBottomOne) {
  CellGrid g(3, 2, Cell{U'x', kInverseColour});
  g.at(1, 0) = Cell{U'a', 0x1F};
  g.at(2, 1) = Cell{U'b', kStandardColour};
  g.scroll_up();
  EXPECT_EQ(g.at(0, 0), (Cell{U'a', 0x1F}));
  EXPECT_EQ(g.at(0, 1), (Cell{U'x', kInverseColour}));
  EXPECT_EQ(g.at(1, 1), (Cell{U'b', kStandardColour}));
  EXPECT_EQ(g.at(2, 0), Cell{});
  EXPECT_EQ(g.at(2, 1), (Cell{U' ', kStandardColour}));
  g.fill(Cell{U'z', 0x70});
  EXPECT_EQ(g.at(2, 1), (Cell{U'z', 0x70}));
}

}  // namespace
}  // namespace vestra
