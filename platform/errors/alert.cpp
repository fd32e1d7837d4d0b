#include "platform/errors/alert.h"

#include <algorithm>

#include "platform/errors/message.h"

namespace vestra {

namespace {

constexpr char32_t kTopLeft = U'\u250C';
constexpr char32_t kTopRight = U'\u2510';
constexpr char32_t kBottomLeft = U'\u2514';
constexpr char32_t kBottomRight = U'\u2518';
constexpr char32_t kHorizontal = U'\u2500';
constexpr char32_t kVertical = U'\u2502';

constexpr int kButtonGap = 2;

const char* label_of(Answer a) {
  switch (a) {
    case Answer::Quit: return "Quit";
    case Answer::Retry: return "Retry";
    case Answer::Default: return "Default";
  }
  return "";
}

int length(const std::string& s) { return static_cast<int>(s.size()); }

struct Placed {
  int row = 0;
  int col = 0;
  std::string text;
};

// Where everything of the alert goes on a screen of the given size. The text area is the screen's
// width less the frame and a blank on either side; longer lines are split over several rows, and
// buttons that do not fit side by side go on to a further row. On a screen too short for it all,
// message rows are left out from the bottom so that the buttons stay.
struct Layout {
  int top = 0;
  int left = 0;
  int height = 0;
  int width = 0;
  std::vector<Placed> text;
  std::vector<Placed> buttons;   // in the order of the answers, text with its blanks around
};

Layout lay_out(int rows, int cols, const std::vector<std::string>& lines,
               const std::vector<Answer>& answers) {
  const int area = std::max(1, cols - 4);

  // Lines are split behind the last blank that fits, or at the width where a word is longer.
  std::vector<std::string> chunks;
  const auto width = static_cast<std::size_t>(area);
  for (const std::string& line : lines) {
    const std::string text = printable(line);
    if (text.empty()) chunks.emplace_back();
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t take = std::min(width, text.size() - at);
      if (at + take < text.size() && text[at + take] != ' ') {
        const std::size_t blank = text.find_last_of(' ', at + take - 1);
        if (blank != std::string::npos && blank > at) take = blank + 1 - at;
      }
      chunks.push_back(text.substr(at, take));
      at += take;
    }
  }

  // Buttons flow into rows no wider than the text area.
  std::vector<std::vector<std::string>> button_rows;
  std::vector<int> row_widths;
  for (Answer a : answers) {
    const std::string button = std::string(" ") + label_of(a) + " ";
    if (button_rows.empty() || row_widths.back() + kButtonGap + length(button) > area) {
      button_rows.push_back({button});
      row_widths.push_back(length(button));
    } else {
      button_rows.back().push_back(button);
      row_widths.back() += kButtonGap + length(button);
    }
  }

  // Rows inside the frame: message rows, one empty row, button rows.
  const int fixed = static_cast<int>(button_rows.size());
  const int room = std::max(0, rows - 2);
  int gap = 1;
  int shown = static_cast<int>(chunks.size());
  if (shown + gap + fixed > room) gap = 0;
  if (shown + gap + fixed > room) shown = std::max(0, room - fixed);
  chunks.resize(static_cast<std::size_t>(shown));

  int content_width = 0;
  for (const std::string& c : chunks) content_width = std::max(content_width, length(c));
  for (int w : row_widths) content_width = std::max(content_width, w);

  Layout layout;
  layout.width = std::min(cols, content_width + 4);
  layout.height = std::min(rows, shown + gap + fixed + 2);
  layout.top = (rows - layout.height) / 2;
  layout.left = (cols - layout.width) / 2;

  const int inner = std::max(0, layout.width - 2);
  auto centred = [&](int row, const std::string& text) {
    const int col = layout.left + 1 + std::max(0, (inner - length(text)) / 2);
    const int fits = std::max(0, layout.left + 1 + inner - col);
    return Placed{row, col, text.substr(0, static_cast<std::size_t>(std::min(fits, length(text))))};
  };

  int row = layout.top + 1;
  for (const std::string& c : chunks) layout.text.push_back(centred(row++, c));
  row += gap;
  for (std::size_t r = 0; r < button_rows.size(); ++r, ++row) {
    const Placed whole = centred(row, std::string(static_cast<std::size_t>(row_widths[r]), ' '));
    int col = whole.col;
    for (const std::string& b : button_rows[r]) {
      const int fits = std::max(0, layout.left + 1 + inner - col);
      layout.buttons.push_back(
          Placed{row, col, b.substr(0, static_cast<std::size_t>(std::min(fits, length(b))))});
      col += length(b) + kButtonGap;
    }
  }
  return layout;
}

// The frame and a blank inside, drawn over the cells as they stand.
CellGrid framed(const CellGrid& under, const Layout& l) {
  CellGrid image = under;
  const int bottom = l.top + l.height - 1;
  const int right = l.left + l.width - 1;
  for (int r = l.top; r <= bottom; ++r) {
    for (int c = l.left; c <= right; ++c) {
      if (r < 0 || c < 0 || r >= image.rows() || c >= image.cols()) continue;
      char32_t ch = U' ';
      const bool edge_row = r == l.top || r == bottom;
      const bool edge_col = c == l.left || c == right;
      if (edge_row && edge_col) {
        ch = r == l.top ? (c == l.left ? kTopLeft : kTopRight)
                        : (c == l.left ? kBottomLeft : kBottomRight);
      } else if (edge_row) {
        ch = kHorizontal;
      } else if (edge_col) {
        ch = kVertical;
      }
      image.at(r, c) = Cell{ch, kStandardColour};
    }
  }
  return image;
}

void draw_buttons(Screen& screen, const Layout& l, std::size_t highlighted) {
  for (std::size_t i = 0; i < l.buttons.size(); ++i) {
    const Placed& b = l.buttons[i];
    screen.put(b.row, b.col, b.text, i == highlighted ? kInverseColour : kStandardColour);
  }
}

// A button's first letter, capital or small, chooses it.
bool chooses(const Key& key, Answer a) {
  if (key.code != KeyCode::Char) return false;
  const auto capital = static_cast<char32_t>(label_of(a)[0]);
  return key.ch == capital || key.ch == capital + (U'a' - U'A');
}

// Puts the screen back as it was when the alert opened, however the alert is left.
class ScreenKeeper {
 public:
  explicit ScreenKeeper(Screen& screen)
      : screen_(screen),
        cells_(screen.cells()),
        row_(screen.cursor_row()),
        col_(screen.cursor_col()),
        visible_(screen.cursor_visible()) {}
  ScreenKeeper(const ScreenKeeper&) = delete;
  ScreenKeeper& operator=(const ScreenKeeper&) = delete;
  ~ScreenKeeper() {
    screen_.restore_cells(cells_);
    screen_.set_cursor(row_, col_);
    screen_.set_cursor_visible(visible_);
  }
  const CellGrid& cells() const { return cells_; }

 private:
  Screen& screen_;
  CellGrid cells_;
  int row_;
  int col_;
  bool visible_;
};

}  // namespace

std::vector<Answer> offered_answers(const Failure& failure) {
  std::vector<Answer> answers{Answer::Quit};
  if (failure.can_retry) answers.push_back(Answer::Retry);
  if (failure.can_default) answers.push_back(Answer::Default);
  return answers;
}

AlertResult run_alert(Screen& screen, Keyboard& keyboard, const std::vector<std::string>& lines,
                      const std::vector<Answer>& buttons) {
  ScreenKeeper keeper(screen);
  const Layout layout = lay_out(screen.rows(), screen.cols(), lines, buttons);

  screen.set_cursor_visible(false);
  screen.restore_cells(framed(keeper.cells(), layout));
  for (const Placed& t : layout.text) screen.put(t.row, t.col, t.text, kStandardColour);
  std::size_t highlighted = 0;
  draw_buttons(screen, layout, highlighted);

  const std::size_t count = buttons.size();
  for (;;) {
    const Key key = keyboard.wait();
    std::size_t moved = highlighted;
    switch (key.code) {
      case KeyCode::AltC:
      case KeyCode::CtrlBreak:
        return AlertResult{AlertResult::Kind::Cancelled, Answer::Quit, key};
      case KeyCode::Esc:
        return AlertResult{AlertResult::Kind::Escaped, Answer::Quit, key};
      case KeyCode::Enter:
        if (count > 0) return AlertResult{AlertResult::Kind::Chosen, buttons[highlighted], key};
        break;
      case KeyCode::Right:
      case KeyCode::Tab:
        if (count > 0) moved = (highlighted + 1) % count;
        break;
      case KeyCode::Left:
      case KeyCode::BackTab:
        if (count > 0) moved = (highlighted + count - 1) % count;
        break;
      case KeyCode::Char:
        if (key.ch == U' ' && count > 0) {
          return AlertResult{AlertResult::Kind::Chosen, buttons[highlighted], key};
        }
        for (Answer a : buttons) {
          if (chooses(key, a)) {
            return AlertResult{AlertResult::Kind::Chosen, a, key};
          }
        }
        break;
      default:
        break;
    }
    if (moved != highlighted) {
      highlighted = moved;
      draw_buttons(screen, layout, highlighted);
    }
  }
}

}  // namespace vestra

