// A small program that drives the screen and the keyboard on its controlling terminal, one
// command per argument, so end-to-end tests can check them through a real pseudo-terminal.
//   clear | cursor R C | write TEXT | put R C ATTR TEXT | uput R C ATTR UTF8 | type TEXT |
//   hide | show | keys N | poll N | count N | size | handback | exit N | abort | segv
// TEXT may hold \n, \r, \t, \e and \xHH. Keys and sizes are printed on standard output, one a line.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/stop_signals.h"
#include "platform/terminal/terminal_device.h"

namespace {

std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'e': out.push_back('\x1b'); break;
      case 'x':
        if (i + 2 < s.size()) {
          out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
          i += 2;
        }
        break;
      default: out.push_back(c); break;
    }
  }
  return out;
}

std::u32string from_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t ch = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len && i + static_cast<std::size_t>(k) < s.size(); ++k)
      ch = (ch << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    out.push_back(ch);
    i += static_cast<std::size_t>(len);
  }
  return out;
}


void print_key(const vestra::Key& key) {
  if (key.code == vestra::KeyCode::Char)
    std::printf("Char %c\n", static_cast<char>(key.ch));
  else if (key.code == vestra::KeyCode::CtrlBreak)
    std::printf("CtrlBreak %d\n", key.stop_signal);
  else if (key.code == vestra::KeyCode::Other)
    std::printf("Other %u\n", static_cast<unsigned>(key.ch));
  else
    std::printf("%s\n", vestra::key_code_name(key.code));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The crash commands must not leave core files behind.
  struct rlimit no_core {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  vestra::install_stop_handlers();
  vestra::ConsoleOpenError error;
  auto device = vestra::open_controlling_terminal(error);
  if (!device) {
    std::fprintf(stderr, "%s\n", error.text.c_str());
    return 1;
  }
  vestra::Screen screen(*device);
  vestra::Keyboard keyboard(*device);
  bool handed_back = false;

  auto arg = [&](int& i) -> std::string {
    if (i + 1 >= argc) {
      std::fprintf(stderr, "missing argument\n");
      std::exit(2);
    }
    return argv[++i];
  };
  auto number = [&](int& i) { return std::stoi(arg(i)); };

  for (int i = 1; i < argc; ++i) {
    const std::string_view cmd = argv[i];
    if (cmd == "clear") {
      screen.clear();
    } else if (cmd == "cursor") {
      const int r = number(i);
      const int c = number(i);
      screen.set_cursor(r, c);
    } else if (cmd == "write") {
      screen.write(unescape(arg(i)));
    } else if (cmd == "put" || cmd == "uput") {
      const int r = number(i);
      const int c = number(i);
      const auto attr = static_cast<std::uint8_t>(std::stoi(arg(i), nullptr, 16));
      const std::string text = unescape(arg(i));
      if (cmd == "put")
        screen.put(r, c, text, attr);
      else
        screen.put(r, c, from_utf8(text), attr);
    } else if (cmd == "type") {
      screen.type(unescape(arg(i)));
    } else if (cmd == "hide" || cmd == "show") {
      screen.set_cursor_visible(cmd == "show");
    } else if (cmd == "keys") {
      for (int n = number(i); n > 0; --n) print_key(keyboard.wait());
    } else if (cmd == "poll") {
      // Takes keys without waiting until N have come (a stop signal counts as one).
      for (int n = number(i); n > 0;) {
        if (auto key = keyboard.poll()) {
          print_key(*key);
          --n;
        }
      }
    } else if (cmd == "count") {
      const int n = number(i);
      for (int k = 1; k <= n; ++k) {
        char line[32];
        std::snprintf(line, sizeof line, "lendo..: %9d", k);
        screen.set_cursor(12, 10);
        screen.write(line);
      }
    } else if (cmd == "size") {
      std::printf("%d %d\n", screen.rows(), screen.cols());
      std::fflush(stdout);
    } else if (cmd == "handback") {
      screen.hand_back();
      handed_back = true;
    } else if (cmd == "exit") {
      std::exit(number(i));
    } else if (cmd == "abort") {
      std::abort();
    } else if (cmd == "segv") {
      std::raise(SIGSEGV);
    } else {
      std::fprintf(stderr, "unknown command %s\n", argv[i]);
      return 2;
    }
  }
  if (!handed_back) screen.hand_back();
  return 0;
}
