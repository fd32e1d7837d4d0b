#pragma once
// A grid of character cells: what the screen should show, kept apart from the bytes that make the
// terminal show it. The screen keeps two grids, the wanted one and the one the terminal shows.
#include <cstdint>
#include <vector>

namespace vestra {

// Console colour attribute: foreground in the low four bits, background in the high four.
inline constexpr std::uint8_t kStandardColour = 0x07;   // light grey on black
inline constexpr std::uint8_t kInverseColour = 0x70;    // black on light grey

struct Cell {
  char32_t ch = U' ';
  std::uint8_t attr = kStandardColour;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int rows, int cols, Cell fill = Cell{});
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Cell& at(int row, int col) { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  void fill(Cell c);
  // Moves every row up by one; the bottom row becomes blank in the standard colour.
  void scroll_up();

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace vestra
