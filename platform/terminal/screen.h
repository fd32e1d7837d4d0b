#pragma once
// The screen layer: every cell of the terminal, the cursor, and the operations the procedure and
// the error handler use. Each operation sends only the cells that changed, and the cursor moves
// they need, in one write to the device before it returns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cell_grid.h"
#include "platform/terminal/terminal_device.h"

namespace vestra {

class Screen {
 public:
  explicit Screen(TerminalDevice& device);

  int rows() const;
  int cols() const;
  // Where the cursor stands; (0, 0) until something has placed it. The column may lie beyond the
  // last one, and the row beyond the last row.
  int cursor_row() const;
  int cursor_col() const;

  // Every cell blank in the standard colour; the cursor does not move.
  void clear();
  // Moves the cursor; a position off the screen hides the cursor until it comes back.
  void set_cursor(int row, int col);
  // Writes text at the cursor in the standard colour, one byte per cell; what falls beyond the
  // last column, or on a row beyond the last one, is dropped. The cursor then stands just right of
  // the text's full length, also when that lies off the screen. Bytes outside printable ASCII show
  // as '?'.
  void write(std::string_view text);
  // Writes text at a position in a colour, clipped the same way; the cursor does not move.
  void put(int row, int col, std::string_view text, std::uint8_t attr);
  // The same for characters beyond ASCII (the alert's frame): one character per cell, each one
  // column wide; control characters show as '?'.
  void put(int row, int col, std::u32string_view text, std::uint8_t attr);
  // Console output as a teletype: '\n' goes to column 0 of the next row, scrolling the screen up
  // at the bottom row; other bytes are written at the cursor, wrapping to the next row at the
  // right edge. A cursor below the last row counts as standing on the last row. Used by the
  // failure report and the cancel notice.
  void type(std::string_view text);

  // Cursor visibility apart from the off-screen rule (the alert hides it while it shows).
  void set_cursor_visible(bool visible);
  bool cursor_visible() const;

  // The cells as they stand: the alert saves and restores them, the failure log dumps them.
  // Cells that nothing has written since the start read as blanks.
  const CellGrid& cells() const;
  // Takes the saved cells back (where a grid of another size overlaps this screen).
  void restore_cells(const CellGrid& saved);

  // Leaves the terminal as the run left it, cursor shown where it stands (at handing back), then
  // restores the device's modes. A cursor off the screen is left just behind the last cell of its
  // row (of the last row when it lies below), so what the shell writes next starts a new row.
  void hand_back();

 private:
  void set_cell(int row, int col, Cell cell);
  void place(int row, int col, std::string_view text, std::uint8_t attr);
  void mark_all_dirty();
  bool cursor_on_screen() const;
  // Appends to out_ the bytes for every changed cell of the dirty ranges.
  void emit_cells();
  void emit_cursor(bool force_visible);
  void move_to(int row, int col);
  void emit_cell(const Cell& cell);
  void emit_attr(std::uint8_t attr);
  void scroll();
  void send();
  void flush();

  TerminalDevice& device_;
  CellGrid wanted_;
  CellGrid shown_;             // cells of unknown content hold kUnknownChar
  bool shown_known_ = false;   // nothing is known of what the terminal shows before the first clear
  // Per row, the columns [lo, hi) that may differ between the two grids.
  std::vector<int> dirty_lo_;
  std::vector<int> dirty_hi_;
  int row_ = 0;
  int col_ = 0;
  bool cursor_known_ = false;  // nothing has placed the cursor yet
  bool visible_ = true;
  // What the terminal was last told about the cursor.
  int sent_row_ = -1;          // -1: position unknown
  int sent_col_ = -1;
  bool sent_pending_wrap_ = false;  // the last column of a row was just written
  bool sent_visible_ = true;
  int sent_attr_ = -1;         // -1: drawing colour unknown
  std::string out_;
};

}  // namespace vestra
