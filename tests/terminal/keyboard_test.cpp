/*
 * Tests decode_key, the Keyboard that turns MemoryTerminal input into keys, and the stop-signal
 * handlers. decode_key reads one key from a buffer and says how many bytes it used. If it is not
 * told the input is complete, it reports a buffer that ends inside a key as incomplete. Keyboard
 * hands out a pending stop signal as CtrlBreak ahead of queued input, and returns CtrlBreak with
 * SIGHUP once input ends. The handlers only set a flag, which take_stop_signal reads and clears.
 */
#include "platform/terminal/keyboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"
#include "platform/terminal/memory_terminal.h"
#include "platform/terminal/stop_signals.h"

namespace vestra {
namespace {

// Adds the character, the signal number or the byte value to the code name, so each case compares
// as one string.
std::string name(const Key& k) {
  std::string out = key_code_name(k.code);
  if (k.code == KeyCode::Char) return out + " " + static_cast<char>(k.ch);
  if (k.code == KeyCode::CtrlBreak) return out + " " + std::to_string(k.stop_signal);
  if (k.code == KeyCode::Other) return out + " " + std::to_string(static_cast<unsigned>(k.ch));
  return out;
}

// Every key in a buffer that has come in whole.
std::vector<std::string> decode_all(std::string bytes) {
  std::vector<std::string> keys;
  while (!bytes.empty()) {
    // true says the buffer is complete, so a lone ESC or a cut-short sequence decodes as a key
    // instead of asking for more.
    const DecodedKey d = decode_key(bytes, true);
    // A decoder that gave no key or used no bytes would make this loop run forever, so "stuck" is
    // recorded and the loop stops.
    if (!d.key || d.used == 0) {
      keys.push_back("stuck");
      break;
    }
    keys.push_back(name(*d.key));
    bytes.erase(0, d.used);
  }
  return keys;
}

struct DecodeCase {
  const char* bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, BytesBecomeKeys) {
  // ESC followed by c or C, and the bytes 0xe3 and 0xc3 alone or before ASCII, all read as AltC.
  // An unknown escape sequence uses all its bytes and reads as one Other 27. A multi-byte UTF-8
  // sequence reads as one Other key named by its first byte.
  const DecodeCase cases[] = {
      {"a", {"Char a"}},
      {"Q ~", {"Char Q", "Char  ", "Char ~"}},
      {"\r", {"Enter"}},
      {"\n", {"Enter"}},
      {"\t", {"Tab"}},
      {"\x1b[Z", {"BackTab"}},
      {"\x1b[C\x1bOC", {"Right", "Right"}},
      {"\x1b[D\x1bOD", {"Left", "Left"}},
      {"\x1b[A\x1bOA\x1b[B\x1bOB", {"Up", "Up", "Down", "Down"}},
      {"\x1b" "c", {"AltC"}},
      {"\x1b" "C", {"AltC"}},
      {"\xe3", {"AltC"}},
      {"\xc3", {"AltC"}},
      {"\xc3x", {"AltC", "Char x"}},
      {"\x1b" "d\x1b" "D", {"AltD", "AltD"}},
      {"\x1b", {"Esc"}},
      {"\x1b\x1b[C", {"Esc", "Right"}},
      {"\x03", {"Other 3"}},
      {"\x7f\x1c\x1a", {"Other 127", "Other 28", "Other 26"}},
      {"\x1b[1;5C", {"Other 27"}},         // a modified arrow is not the arrow key
      {"\x1b[15~a", {"Other 27", "Char a"}},  // F5
      {"\x1bOP", {"Other 27"}},            // F1
      {"\x1bx", {"Other 27"}},             // Alt with another letter
      {"\x1b[", {"Other 27"}},             // cut short
      {"\xc3\xa3\xc3\xa9", {"Other 195", "Other 195"}},  // accented letters typed on a UTF-8 terminal
      {"\xe3\x81\x82", {"Other 227"}},
      {"\xe9", {"Other 233"}},
      {"ab\x1b[Cq\r", {"Char a", "Char b", "Right", "Char q", "Enter"}},
  };
  for (const auto& t : cases) EXPECT_EQ(decode_all(t.bytes), t.keys) << "bytes: " << ::testing::PrintToString(std::string(t.bytes));
}

TEST(KeyDecoder, ABufferEndingInsideAKeyAsksForMore) {
  for (const char* bytes : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\xc3", "\xe3\x81"}) {
    const DecodedKey d = decode_key(bytes, false);
    EXPECT_TRUE(d.incomplete) << ::testing::PrintToString(std::string(bytes));
    EXPECT_FALSE(d.key.has_value());
  }
  // An empty buffer is not incomplete, and it gives no key even when marked complete.
  EXPECT_FALSE(decode_key("", false).incomplete);
  EXPECT_FALSE(decode_key("", true).key.has_value());
}

class KeyboardTest : public ::testing::Test {
 protected:
  // Any flag left from an earlier test is taken here, and again in TearDown, so a raised signal
  // never carries into the next test.
  void SetUp() override {
    install_stop_handlers();
    take_stop_signal();
  }
  void TearDown() override { take_stop_signal(); }
  MemoryTerminal term{25, 80};
  Keyboard keyboard{term};
};

TEST_F(KeyboardTest, PollTakesOneKeyAtATimeAndNeverBlocks) {
  term.queue_input("x\x1b[D\x1b");
  std::vector<std::string> got;
  while (auto k = keyboard.poll()) got.push_back(name(*k));
  EXPECT_EQ(got, (std::vector<std::string>{"Char x", "Left", "Esc"}));
  EXPECT_FALSE(keyboard.poll().has_value());
}

TEST_F(KeyboardTest, AStopSignalComesFirstAsCtrlBreakAndIsTakenOnce) {
  term.queue_input("a");
  // The signal is raised while "a" is already queued, yet CtrlBreak 2 comes first and clears the
  // pending flag.
  std::raise(SIGINT);
  EXPECT_EQ(pending_stop_signal(), SIGINT);
  auto k = keyboard.poll();
  ASSERT_TRUE(k);
  EXPECT_EQ(name(*k), "CtrlBreak 2");
  EXPECT_EQ(pending_stop_signal(), 0);
  k = keyboard.poll();
  ASSERT_TRUE(k);
  EXPECT_EQ(name(*k), "Char a");

  std::raise(SIGTERM);
  EXPECT_EQ(name(keyboard.wait()), "CtrlBreak 15");
}

TEST_F(KeyboardTest, WaitReturnsTheNextKeyAndCtrlBreakWhenTheInputHasEnded) {
  term.queue_input("\t\x1b[Z");
  EXPECT_EQ(name(keyboard.wait()), "Tab");
  EXPECT_EQ(name(keyboard.wait()), "BackTab");
  // The queued input has ended, so wait returns CtrlBreak carrying SIGHUP instead of blocking.
  EXPECT_EQ(name(keyboard.wait()), "CtrlBreak " + std::to_string(SIGHUP));
}

TEST_F(KeyboardTest, TypeAheadKeepsFiftyKeysAndDropsTheRest) {
  // Sixty keys are offered, and the ten beyond the limit are dropped.
  for (int i = 0; i < 60; ++i) keyboard.type_ahead(Key{KeyCode::Char, static_cast<char32_t>('a' + i % 26), 0});
  EXPECT_EQ(keyboard.type_ahead_count(), Keyboard::kTypeAheadSize);
  EXPECT_EQ(Keyboard::kTypeAheadSize, 50u);
}

TEST(StopSignals, ExitCodes) {
  EXPECT_EQ(stop_exit_code(SIGINT), 0);
  EXPECT_EQ(stop_exit_code(SIGQUIT), 0);
  // SIGINT and SIGQUIT end with code 0, while the others end with 128 plus the signal, so SIGTERM
  // (15) gives 143.
  EXPECT_EQ(stop_exit_code(SIGTERM), 128 + SIGTERM);
  EXPECT_EQ(stop_exit_code(SIGHUP), 128 + SIGHUP);
}

TEST(StopSignals, EachSignalOnlyRaisesTheFlag) {
  install_stop_handlers();
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    std::raise(s);  // would end the test program without the handler
    EXPECT_EQ(take_stop_signal(), s);
    EXPECT_EQ(take_stop_signal(), 0);
  }
  // SIGPIPE raises no flag.
  std::raise(SIGPIPE);  // ignored
  EXPECT_EQ(take_stop_signal(), 0);
}

}  // namespace
}  // namespace vestra
