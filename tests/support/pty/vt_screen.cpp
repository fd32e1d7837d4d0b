/*
 * Wraps libvterm: the constructor makes a rows by cols terminal taking UTF-8, installs static
 * callbacks that reach this object through the user pointer, and resets the screen. feed passes
 * bytes in; cell, text and the cursor getters read libvterm's state back, turning colours into
 * VtColour and from there into console attributes. Cursor visibility, the count of lines scrolled
 * off and the replies to send back are taken from the callbacks.
 */
#include "tests/support/pty/vt_screen.h"

#include <vterm.h>

#include "platform/terminal/utf8.h"

namespace vestra::testing {

namespace {

// A default colour is reported as Default even if libvterm also carries an index or RGB value for
// it.
VtColour colour_of(const VTermColor& c) {
  VtColour out;
  if ((c.type & VTERM_COLOR_DEFAULT_FG) || (c.type & VTERM_COLOR_DEFAULT_BG)) {
    out.kind = VtColour::Kind::Default;
  } else if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = VtColour::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = VtColour::Kind::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
  }
  return out;
}


// Console colour bits (blue 1, green 2, red 4) from an ANSI palette index 0..7.
constexpr int kConsoleOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Index 1 (ANSI red) gives console 4; index 9, or index 1 in bold, gives 4 | 8 = 12. Default and
// RGB colours and indexes above 15 give -1.
int console_colour(const VtColour& c, bool bold) {
  if (c.kind != VtColour::Kind::Indexed || c.index < 0 || c.index > 15) return -1;
  const int base = kConsoleOfAnsi[c.index & 7];
  return base | ((c.index >= 8 || bold) ? 8 : 0);
}

}  // namespace

bool VtCell::light_grey_on_black() const { return !reverse && !bold && fg_index() == 7 && bg_index() == 0; }

bool VtCell::inverse() const {
  // With reverse set, the stored colours are light grey on black and appear swapped on screen.
  if (reverse) return !bold && fg_index() == 7 && bg_index() == 0;
  return !bold && fg_index() == 0 && bg_index() == 7;
}

// Bold brightens the foreground only. Grey 7 on blue (index 4) gives 7 | (1 << 4) = 23; reversed
// it gives 1 | (7 << 4) = 113.
int VtCell::console_attr() const {
  const int f = console_colour(fg, bold);
  const int b = console_colour(bg, false);
  if (f < 0 || b < 0) return -1;
  return reverse ? (b | (f << 4)) : (f | (b << 4));
}

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  // One callback table serves every screen; each call finds its screen through the user pointer
  // given below.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks cb{};
    cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      return VtScreen::on_settermprop(static_cast<int>(prop), val, user);
    };
    cb.sb_pushline = [](int n, const VTermScreenCell* cells, void* user) {
      return VtScreen::on_pushline(n, cells, user);
    };
    return cb;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_output_set_callback(
      vt_, [](const char* s, size_t len, void* user) { VtScreen::on_output(s, len, user); }, this);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

int VtScreen::on_settermprop(int prop, void* value, void* user) {
  auto* self = static_cast<VtScreen*>(user);
  // Only cursor visibility is kept; returning 1 accepts every property.
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = static_cast<VTermValue*>(value)->boolean != 0;
  return 1;
}

// Counts each line pushed off the top; its cells are not kept.
int VtScreen::on_pushline(int, const void*, void* user) {
  ++static_cast<VtScreen*>(user)->scrolled_;
  return 1;
}

void VtScreen::on_output(const char* s, std::size_t len, void* user) {
  auto* self = static_cast<VtScreen*>(user);
  if (self->reply_) self->reply_(std::string_view(s, len));
}

void VtScreen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

VtCell VtScreen::cell(int row, int col) const {
  VtCell out;
  VTermScreenCell c{};
  // A position libvterm cannot read gives the default VtCell: a blank in default colours.
  if (vterm_screen_get_cell(screen_, VTermPos{row, col}, &c) == 0) return out;
  out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  out.fg = colour_of(c.fg);
  out.bg = colour_of(c.bg);
  out.bold = c.attrs.bold != 0;
  out.reverse = c.attrs.reverse != 0;
  out.width = c.width;
  return out;
}

std::string VtScreen::text(int row, int col, int len) const {
  std::string out;
  for (int c = col; c < col + len && c < cols_; ++c) {
    VTermScreenCell cell{};
    // An unreadable or empty cell reads as one blank; otherwise each code point of the cell,
    // combining ones included, is appended as UTF-8.
    if (vterm_screen_get_cell(screen_, VTermPos{row, c}, &cell) == 0 || cell.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_utf8(out, static_cast<char32_t>(cell.chars[i]));
  }
  return out;
}

std::string VtScreen::dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    out += row_text(r);
    out += '\n';
  }
  return out;
}

int VtScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VtScreen::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

}  // namespace vestra::testing
