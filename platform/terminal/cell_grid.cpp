/*
 * Stores cells row by row in one vector, at index row * cols + col. A negative size becomes zero,
 * so scroll_up on an empty grid returns at once.
 */
#include "platform/terminal/cell_grid.h"

#include <algorithm>

namespace vestra {

CellGrid::CellGrid(int rows, int cols, Cell fill)
    : rows_(std::max(rows, 0)),
      cols_(std::max(cols, 0)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), fill) {}

void CellGrid::fill(Cell c) { std::fill(cells_.begin(), cells_.end(), c); }

void CellGrid::scroll_up() {
  if (rows_ == 0) return;
  const auto width = static_cast<std::ptrdiff_t>(cols_);
  // The cells after the first row shift one row's width toward the front, and then the last row is
  // blanked.
  std::move(cells_.begin() + width, cells_.end(), cells_.begin());
  std::fill(cells_.end() - width, cells_.end(), Cell{});
}

}  // namespace vestra
