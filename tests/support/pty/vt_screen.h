#pragma once
// A terminal emulator's screen (libvterm) fed with bytes, read back cell by cell. PtyRun feeds it
// what a program under test writes to its terminal; unit tests feed it a memory terminal's output.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace vestra::testing {

struct VtColour {
  enum class Kind { Default, Indexed, Rgb } kind = Kind::Default;
  int index = -1;  // palette index 0..255 when Indexed
  unsigned char r = 0, g = 0, b = 0;
  friend bool operator==(const VtColour&, const VtColour&) = default;
};

struct VtCell {
  char32_t ch = U' ';  // the cell's first character; a blank for an empty cell
  VtColour fg;
  VtColour bg;
  bool bold = false;
  bool reverse = false;
  int width = 1;

  int fg_index() const { return fg.kind == VtColour::Kind::Indexed ? fg.index : -1; }
  int bg_index() const { return bg.kind == VtColour::Kind::Indexed ? bg.index : -1; }
  // Light grey (palette 7) on black (palette 0), set explicitly, not reversed.
  bool light_grey_on_black() const;
  // Black on light grey: set that way, or light grey on black reversed.
  bool inverse() const;
  // The console attribute this cell's colours stand for (foreground low nibble, background high),
  // or -1 when they are not palette colours of the first sixteen.
  int console_attr() const;
};

class VtScreen {
 public:
  VtScreen(int rows, int cols);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  void feed(std::string_view bytes);
  // Bytes the emulator sends back (answers to queries) go here.
  void on_reply(std::function<void(std::string_view)> sink) { reply_ = std::move(sink); }

  VtCell cell(int row, int col) const;
  // UTF-8 text of len cells from (row, col); empty cells read as blanks.
  std::string text(int row, int col, int len) const;
  std::string row_text(int row) const { return text(row, 0, cols_); }
  // Every row, each ended by '\n' (for messages of failing tests).
  std::string dump() const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  // Lines that left the top of the screen by scrolling.
  std::size_t scrolled_lines() const { return scrolled_; }

 private:
  static int on_settermprop(int prop, void* value, void* user);
  static int on_pushline(int cols, const void* cells, void* user);
  static void on_output(const char* s, std::size_t len, void* user);

  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursor_visible_ = true;
  std::size_t scrolled_ = 0;
  std::function<void(std::string_view)> reply_;
};

}  // namespace vestra::testing
