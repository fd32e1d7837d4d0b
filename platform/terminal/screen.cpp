#include "platform/terminal/screen.h"

#include "platform/terminal/utf8.h"

#include <algorithm>
#include <climits>

namespace vestra {

namespace {

// Marks a shown cell whose content is unknown: it never equals a wanted cell.
constexpr char32_t kUnknownChar = 0xFFFFFFFF;
constexpr Cell kUnknownCell{kUnknownChar, 0};
constexpr Cell kBlank{U' ', kStandardColour};

// Unchanged cells between two changed ones are sent again rather than jumped over when there are
// at most this many: a cursor move costs at least three bytes.
constexpr int kMaxGap = 3;
// A clear erases the whole terminal at once when more cells than this would change.
constexpr int kEraseThreshold = 24;

bool printable_ascii(unsigned char b) { return b >= 0x20 && b <= 0x7E; }

char32_t sanitize(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) return U'?';
  return ch;
}


void append_number(std::string& out, int n) {
  char digits[12];
  int len = 0;
  unsigned v = n < 0 ? 0u : static_cast<unsigned>(n);
  do {
    digits[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (len > 0) out.push_back(digits[--len]);
}

int digits_of(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// ESC [ n X, the count left out when it is 1.
std::size_t relative_len(int n) { return 3 + static_cast<std::size_t>(n > 1 ? digits_of(n) : 0); }

// The eight console colours (blue in bit 0, green in bit 1, red in bit 2) in ANSI order.
constexpr char kAnsiOfConsole[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int saturating_add(int a, std::size_t b) {
  if (b > static_cast<std::size_t>(INT_MAX / 2)) return INT_MAX / 2;
  const long long sum = static_cast<long long>(a) + static_cast<long long>(b);
  return sum > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(sum);
}

}  // namespace

Screen::Screen(TerminalDevice& device)
    : device_(device),
      wanted_(std::max(device.rows(), 1), std::max(device.cols(), 1), kBlank),
      shown_(wanted_.rows(), wanted_.cols(), kUnknownCell),
      dirty_lo_(static_cast<std::size_t>(wanted_.rows()), wanted_.cols()),
      dirty_hi_(static_cast<std::size_t>(wanted_.rows()), 0) {
  out_.reserve(256);
}

int Screen::rows() const { return wanted_.rows(); }
int Screen::cols() const { return wanted_.cols(); }
int Screen::cursor_row() const { return row_; }
int Screen::cursor_col() const { return col_; }
bool Screen::cursor_visible() const { return visible_; }
const CellGrid& Screen::cells() const { return wanted_; }

bool Screen::cursor_on_screen() const { return row_ >= 0 && row_ < rows() && col_ >= 0 && col_ < cols(); }

void Screen::set_cell(int row, int col, Cell cell) {
  wanted_.at(row, col) = cell;
  auto r = static_cast<std::size_t>(row);
  dirty_lo_[r] = std::min(dirty_lo_[r], col);
  dirty_hi_[r] = std::max(dirty_hi_[r], col + 1);
}

void Screen::mark_all_dirty() {
  std::fill(dirty_lo_.begin(), dirty_lo_.end(), 0);
  std::fill(dirty_hi_.begin(), dirty_hi_.end(), cols());
}

void Screen::clear() {
  out_.clear();
  wanted_.fill(kBlank);
  int changed = 0;
  if (shown_known_) {
    for (int r = 0; r < rows() && changed <= kEraseThreshold; ++r)
      for (int c = 0; c < cols(); ++c)
        if (!(shown_.at(r, c) == kBlank) && ++changed > kEraseThreshold) break;
  }
  if (!shown_known_ || changed > kEraseThreshold) {
    // Erase with the standard colour as background; the cursor does not move.
    emit_attr(kStandardColour);
    out_ += "\x1b[2J";
    shown_.fill(kBlank);
    shown_known_ = true;
    std::fill(dirty_lo_.begin(), dirty_lo_.end(), cols());
    std::fill(dirty_hi_.begin(), dirty_hi_.end(), 0);
  } else {
    mark_all_dirty();
  }
  emit_cells();
  emit_cursor(false);
  send();
}

void Screen::set_cursor(int row, int col) {
  row_ = row;
  col_ = col;
  cursor_known_ = true;
  flush();
}

void Screen::write(std::string_view text) {
  cursor_known_ = true;
  place(row_, col_, text, kStandardColour);
  col_ = saturating_add(col_, text.size());
  flush();
}

void Screen::put(int row, int col, std::string_view text, std::uint8_t attr) {
  place(row, col, text, attr);
  flush();
}

// Sets the cells of a text, one byte a cell, dropping what falls off the screen.
void Screen::place(int row, int col, std::string_view text, std::uint8_t attr) {
  if (row < 0 || row >= rows()) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long long c = static_cast<long long>(col) + static_cast<long long>(i);
    if (c >= cols()) break;
    if (c < 0) continue;
    const auto b = static_cast<unsigned char>(text[i]);
    set_cell(row, static_cast<int>(c), Cell{printable_ascii(b) ? char32_t{b} : U'?', attr});
  }
}

void Screen::put(int row, int col, std::u32string_view text, std::uint8_t attr) {
  if (row >= 0 && row < rows()) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const long long c = static_cast<long long>(col) + static_cast<long long>(i);
      if (c >= cols()) break;
      if (c < 0) continue;
      set_cell(row, static_cast<int>(c), Cell{sanitize(text[i]), attr});
    }
  }
  flush();
}

void Screen::type(std::string_view text) {
  out_.clear();
  cursor_known_ = true;
  if (row_ >= rows()) row_ = rows() - 1;
  if (row_ < 0) row_ = 0;
  if (col_ < 0) col_ = 0;
  auto new_line = [this] {
    col_ = 0;
    if (row_ + 1 < rows())
      ++row_;
    else
      scroll();
  };
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      new_line();
    } else if (b == '\r') {
      col_ = 0;
    } else {
      if (col_ >= cols()) new_line();
      set_cell(row_, col_, Cell{printable_ascii(b) ? char32_t{b} : U'?', kStandardColour});
      ++col_;
    }
  }
  emit_cells();
  emit_cursor(false);
  send();
}

// Scrolls the terminal itself with a line feed on the bottom row, after sending what is pending,
// so the lines that leave the top go where the terminal keeps them. The new bottom row is then
// written out as blanks in the standard colour rather than trusting the colour a terminal gives
// to scrolled-in lines.
void Screen::scroll() {
  emit_cells();
  move_to(rows() - 1, 0);
  emit_attr(kStandardColour);
  out_ += '\n';
  wanted_.scroll_up();
  shown_.scroll_up();
  const int last = rows() - 1;
  for (int c = 0; c < cols(); ++c) shown_.at(last, c) = kUnknownCell;
  dirty_lo_[static_cast<std::size_t>(last)] = 0;
  dirty_hi_[static_cast<std::size_t>(last)] = cols();
  sent_row_ = last;
  sent_col_ = 0;
  sent_pending_wrap_ = false;
}

void Screen::set_cursor_visible(bool visible) {
  visible_ = visible;
  flush();
}

void Screen::restore_cells(const CellGrid& saved) {
  const int r_end = std::min(rows(), saved.rows());
  const int c_end = std::min(cols(), saved.cols());
  for (int r = 0; r < r_end; ++r)
    for (int c = 0; c < c_end; ++c) set_cell(r, c, Cell{sanitize(saved.at(r, c).ch), saved.at(r, c).attr});
  flush();
}

void Screen::hand_back() {
  out_.clear();
  emit_cells();
  if (cursor_known_ && row_ >= 0 && col_ >= 0 && !cursor_on_screen()) {
    // A cursor beyond the right edge or the last row cannot be shown where it stands. The last
    // cell of its row (the last row for one below) is sent again, which leaves the terminal's
    // cursor just behind it, waiting to wrap: whatever the shell writes next begins on the row
    // below instead of overwriting what the run left on the screen.
    const int r = std::min(row_, rows() - 1);
    move_to(r, cols() - 1);
    emit_cell(wanted_.at(r, cols() - 1));
    shown_.at(r, cols() - 1) = wanted_.at(r, cols() - 1);
    if (!sent_visible_) out_ += "\x1b[?25h";
  } else {
    if (cursor_known_) {
      row_ = std::max(row_, 0);
      col_ = std::max(col_, 0);
    }
    emit_cursor(true);
  }
  send();
  device_.restore();
  // The device has reset the drawing colour and shown the cursor.
  sent_attr_ = -1;
  sent_visible_ = true;
  visible_ = true;
}

void Screen::flush() {
  out_.clear();
  emit_cells();
  emit_cursor(false);
  send();
}

void Screen::send() {
  if (!out_.empty()) device_.write(out_);
  out_.clear();
}

void Screen::emit_cells() {
  const int ncols = cols();
  for (int r = 0; r < rows(); ++r) {
    const auto ri = static_cast<std::size_t>(r);
    const int lo = dirty_lo_[ri];
    const int hi = std::min(dirty_hi_[ri], ncols);
    dirty_lo_[ri] = ncols;
    dirty_hi_[ri] = 0;
    auto same = [&](int c) { return shown_.at(r, c) == wanted_.at(r, c); };
    int c = lo;
    while (c < hi) {
      if (same(c)) {
        ++c;
        continue;
      }
      // A run of changed cells, taking in short gaps of unchanged ASCII cells of the run's colour.
      int end = c + 1;
      while (end < hi) {
        if (!same(end)) {
          ++end;
          continue;
        }
        const std::uint8_t attr = wanted_.at(r, end - 1).attr;
        int g = end;
        while (g < hi && g - end < kMaxGap && same(g) && wanted_.at(r, g).ch < 0x80 && wanted_.at(r, g).attr == attr) ++g;
        if (g < hi && !same(g) && g - end <= kMaxGap) {
          end = g + 1;
        } else {
          break;
        }
      }
      move_to(r, c);
      for (int k = c; k < end; ++k) {
        emit_cell(wanted_.at(r, k));
        shown_.at(r, k) = wanted_.at(r, k);
      }
      c = end;
    }
  }
}

void Screen::emit_cell(const Cell& cell) {
  emit_attr(cell.attr);
  append_utf8(out_, sanitize(cell.ch));
  if (sent_col_ + 1 >= cols()) {
    // The terminal holds the cursor on the last column until the next character (deferred
    // wrap); nothing is ever written in that state, so the screen never scrolls here.
    sent_pending_wrap_ = true;
  } else {
    ++sent_col_;
  }
}

void Screen::emit_attr(std::uint8_t attr) {
  if (sent_attr_ == attr) return;
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  out_ += "\x1b[0;";
  out_ += fg & 8 ? '9' : '3';
  out_ += kAnsiOfConsole[fg & 7];
  out_ += ';';
  if (bg & 8) {
    out_ += "10";
  } else {
    out_ += '4';
  }
  out_ += kAnsiOfConsole[bg & 7];
  out_ += 'm';
  sent_attr_ = attr;
}

void Screen::emit_cursor(bool force_visible) {
  const bool want_visible = force_visible || (visible_ && cursor_on_screen());
  if (cursor_known_ && want_visible) move_to(row_, col_);
  if (want_visible != sent_visible_) {
    out_ += want_visible ? "\x1b[?25h" : "\x1b[?25l";
    sent_visible_ = want_visible;
  }
}

// Moves the terminal's cursor by the shortest sequence that is safe from where it stands.
void Screen::move_to(int row, int col) {
  const bool known = sent_row_ >= 0;
  if (known && !sent_pending_wrap_ && sent_row_ == row && sent_col_ == col) return;

  // Absolute position: ESC [ row ; col H, the column left out when it is the first one, both
  // when the target is the top left corner.
  int abs_len = 3;
  if (row > 0 || col > 0) abs_len += digits_of(row + 1);
  if (col > 0) abs_len += 1 + digits_of(col + 1);
  auto best_len = static_cast<std::size_t>(abs_len);
  enum class Move { Absolute, Column, Return, Back, Left, Right, Up, Down } best = Move::Absolute;
  auto consider = [&](Move m, std::size_t len) {
    if (len < best_len) {
      best_len = len;
      best = m;
    }
  };
  if (known && sent_row_ == row) {
    consider(Move::Column, 3 + static_cast<std::size_t>(digits_of(col + 1)));
    if (col == 0) consider(Move::Return, 1);
    if (!sent_pending_wrap_) {
      if (col == sent_col_ - 1) consider(Move::Back, 1);
      if (col < sent_col_) consider(Move::Left, relative_len(sent_col_ - col));
      if (col > sent_col_) consider(Move::Right, relative_len(col - sent_col_));
    }
  } else if (known && !sent_pending_wrap_ && sent_col_ == col) {
    if (row < sent_row_) consider(Move::Up, relative_len(sent_row_ - row));
    if (row > sent_row_) consider(Move::Down, relative_len(row - sent_row_));
  }

  auto relative = [&](int n, char final) {
    out_ += "\x1b[";
    if (n > 1) append_number(out_, n);
    out_ += final;
  };
  switch (best) {
    case Move::Absolute:
      out_ += "\x1b[";
      if (row > 0 || col > 0) append_number(out_, row + 1);
      if (col > 0) {
        out_ += ';';
        append_number(out_, col + 1);
      }
      out_ += 'H';
      break;
    case Move::Column:
      out_ += "\x1b[";
      append_number(out_, col + 1);
      out_ += 'G';
      break;
    case Move::Return: out_ += '\r'; break;
    case Move::Back: out_ += '\b'; break;
    case Move::Left: relative(sent_col_ - col, 'D'); break;
    case Move::Right: relative(col - sent_col_, 'C'); break;
    case Move::Up: relative(sent_row_ - row, 'A'); break;
    case Move::Down: relative(row - sent_row_, 'B'); break;
  }
  sent_row_ = row;
  sent_col_ = col;
  sent_pending_wrap_ = false;
}

}  // namespace vestra
