/*
 * Wraps libvterm: fed bytes update its screen model, and the accessors read back cells, cursor
 * position and cursor visibility. Colours are reduced to palette indexes, with -1 for the default
 * and -2 for any colour that is not indexed, and reverse video is applied by swapping them, so a
 * test compares what the user would see. snapshot gathers the whole screen into one comparable
 * value. Visibility arrives only through the termprop callback, so it reflects the last change the
 * terminal reported.
 */
#pragma once
// What a real terminal shows for the bytes the screen layer sends: a terminal emulator fed with
// them, read back cell by cell (character, colour), with the cursor's position and visibility.
#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

namespace vestra::testing {

struct ViewCell {
  char32_t ch = U' ';
  int fg = -1;   // palette index, -1 when it is the terminal's default colour
  int bg = -1;
  friend bool operator==(const ViewCell&, const ViewCell&) = default;
};

// Everything the terminal shows at one moment.
struct ViewSnapshot {
  std::vector<std::vector<ViewCell>> cells;
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;
  friend bool operator==(const ViewSnapshot&, const ViewSnapshot&) = default;

  std::u32string row_text(int row) const {
    std::u32string out;
    for (const ViewCell& c : cells[static_cast<std::size_t>(row)]) out += c.ch;
    return out;
  }
  const ViewCell& at(int row, int col) const {
    return cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
  }
};

class TerminalView {
 public:
  TerminalView(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    // UTF-8 mode makes a multi-byte character decode into one cell.
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &TerminalView::on_termprop;
    // this is registered as the callbacks' user data, so the object must not move; copying is
    // deleted for that reason.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;
  ~TerminalView() { vterm_free(vt_); }

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  ViewCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    ViewCell out;
    // An empty cell reports code point 0; it reads as a space so blank cells match padded text.
    out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    out.fg = index_of(c.fg, true);
    out.bg = index_of(c.bg, false);
    // The swap comes after both indexes are taken, so a reversed cell reports the colours as they
    // appear on screen.
    if (c.attrs.reverse) std::swap(out.fg, out.bg);
    return out;
  }

  // The row's characters as UTF-32, trailing blanks kept.
  std::u32string row_text(int row) const {
    std::u32string out;
    for (int c = 0; c < cols_; ++c) out += cell(row, c).ch;
    return out;
  }
  // The row's characters, when they are all ASCII.
  std::string ascii_row(int row) const {
    std::string out;
    // Each non-ASCII character becomes '#', so a row with one still has one byte per column.
    for (char32_t ch : row_text(row)) out += ch < 0x80 ? static_cast<char>(ch) : '#';
    return out;
  }

  ViewSnapshot snapshot() const {
    ViewSnapshot s;
    for (int r = 0; r < rows_; ++r) {
      std::vector<ViewCell> row;
      for (int col = 0; col < cols_; ++col) row.push_back(cell(r, col));
      s.cells.push_back(std::move(row));
    }
    s.cursor_row = cursor_row();
    s.cursor_col = cursor_col();
    s.cursor_visible = cursor_visible_;
    return s;
  }

  int cursor_row() const { return cursor().row; }
  int cursor_col() const { return cursor().col; }
  bool cursor_visible() const { return cursor_visible_; }

 private:
  VTermPos cursor() const {
    VTermPos pos{};
    // The cursor position is read from the state layer, not the screen layer.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  static int index_of(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
      return -1;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
    // -2 marks a colour that is neither the default nor a palette index.
    return -2;
  }

  static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) {
      static_cast<TerminalView*>(user)->cursor_visible_ = value->boolean != 0;
    }
    // Only cursor visibility is recorded; 1 is returned for every property.
    return 1;
  }

  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  // Starts visible and changes only when the terminal reports the property.
  bool cursor_visible_ = true;
};

}  // namespace vestra::testing
