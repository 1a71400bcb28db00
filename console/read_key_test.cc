/*
 * Feeds ReadKey from a scripted keyboard and compares the returned text byte for byte, then tests
 * the KeyBuffer in which the fake holds its keystrokes. Tests load the fake with Type or Redirect,
 * call ReadKey once per expected key, and use Waiting to see how many keystrokes a read consumed.
 * A swallowed key and an empty buffer both give empty text, so that count is what tells them
 * apart.
 */
#include "console/read_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <string>

#include "core/key_buffer.h"

namespace velk {
namespace {

// A keyboard holding scripted keystrokes, or scripted bytes for a redirected standard input.
class FakeKeyboard : public Keyboard {
 public:
  explicit FakeKeyboard(bool enhanced = false) : enhanced_(enhanced) {}
  // The result of Push is not looked at, so a test must type no more than the buffer has room for.
  void Type(std::initializer_list<KeyStroke> strokes) {
    for (KeyStroke stroke : strokes) buffer_.Push(stroke);
  }
  // Switches the fake to byte input but leaves typed keystrokes in the buffer, so that a test can
  // check they are not touched.
  void Redirect(std::string bytes) {
    console_ = false;
    input_.assign(bytes.begin(), bytes.end());
  }
  std::size_t Waiting() const { return buffer_.Size(); }

  bool IsConsole() const override { return console_; }
  bool Enhanced() const override { return enhanced_; }
  std::optional<KeyStroke> TakeKeystroke() override { return buffer_.Pop(); }
  std::optional<std::uint8_t> ReadInputByte() override {
    if (input_.empty()) return std::nullopt;
    // A char may be negative, so the cast brings it back to 0 to 255: 0xFD must not arrive as -3.
    const auto byte = static_cast<std::uint8_t>(input_.front());
    input_.pop_front();
    return byte;
  }
  void DiscardKeystrokes() override { buffer_.Clear(); }
  // Does not wait: it takes a keystroke if there is one and otherwise returns false at once.
  bool WaitForKeystroke() override { return buffer_.Pop().has_value(); }

 private:
  bool console_ = true;
  bool enhanced_;
  KeyBuffer buffer_;
  std::deque<char> input_;
};

// Takes numbers so that expected texts can hold 0 and values above 127; a plain string literal
// would stop at the first 0.
Text Bytes(std::initializer_list<int> bytes) {
  Text text;
  for (int byte : bytes) text.push_back(static_cast<char>(byte));
  return text;
}

struct PairCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  bool enhanced;
  KeyStroke stroke;
  Text expected;
};

class ReadKeyPairTest : public testing::TestWithParam<PairCase> {};

TEST_P(ReadKeyPairTest, OneKeystrokeGivesItsKeyText) {
  const PairCase& c = GetParam();
  FakeKeyboard keyboard(c.enhanced);
  // The "z" behind the tested key is a guard. If a swallowed key made ReadKey go on to the next
  // one, the result would be "z" instead of empty and nothing would be left waiting.
  keyboard.Type({c.stroke, {'z', 0x2C}});
  EXPECT_EQ(ReadKey(keyboard), c.expected);
  // Whatever it gave, the keystroke is gone and the next one is still there.
  EXPECT_EQ(keyboard.Waiting(), 1u);
}

// Several strokes appear with both keyboard kinds. {0xE0, 0x48} gives 0 and 0x48 on an enhanced
// keyboard, but the single byte 0xE0 on a plain one, where the scan code is ignored.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ReadKeyPairTest,
    testing::ValuesIn<PairCase>({
        {"Enter", false, {13, 0x1C}, Bytes({13})},
        {"Backspace", false, {8, 0x0E}, Bytes({8})},
        {"Escape", false, {27, 0x01}, Bytes({27})},
        {"CtrlC", false, {3, 0x2E}, Bytes({3})},
        {"Up", false, {0, 0x48}, Bytes({0, 0x48})},
        {"EnhancedE0Up", true, {0xE0, 0x48}, Bytes({0, 0x48})},
        {"EnhancedF0Up", true, {0xF0, 0x48}, Bytes({0, 0x48})},
        {"EnhancedE0Unaccepted", true, {0xE0, 0x8D}, Bytes({})},
        {"PlainE0IsACharacter", false, {0xE0, 0x48}, Bytes({0xE0})},
        {"PlainF0IsACharacter", false, {0xF0, 0x48}, Bytes({0xF0})},
        {"FdSwallowed", false, {0xFD, 0}, Bytes({})},
        {"FdSwallowedEnhanced", true, {0xFD, 0}, Bytes({})},
        {"Code80", false, {0x80, 0}, Bytes({0x80})},
        {"CodeFE", false, {0xFE, 0}, Bytes({0xFE})},
        {"CodeFF", false, {0xFF, 0}, Bytes({0xFF})},
        {"AltBackspaceSwallowed", false, {0, 0x0E}, Bytes({})},
        {"AltEnterSwallowed", false, {0, 0x1C}, Bytes({})},
        {"CtrlUpSwallowed", false, {0, 0x8D}, Bytes({})},
        {"AltEscSwallowed", false, {0, 0x01}, Bytes({})},
        {"Scan4ESwallowed", false, {0, 0x4E}, Bytes({})},
        {"ScanFFSwallowed", false, {0, 0xFF}, Bytes({})},
        // The character decides; the scan code of a key with a character never shows.
        {"CharacterWithOddScan", false, {'a', 0xFF}, Bytes({'a'})},
    }),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadKeyTest, EveryScanCodeIsAcceptedExactlyWhenARangeHoldsIt) {
  // The ends of each range are accepted and the codes just outside are not (unless the next
  // range starts there).
  for (const ScanCodeRange& range : kAcceptedScanCodeRanges) {
    for (int scan : {int{range.first}, int{range.last}}) {
      FakeKeyboard keyboard;
      keyboard.Type({{0, static_cast<std::uint8_t>(scan)}});
      EXPECT_EQ(ReadKey(keyboard), Bytes({0, scan})) << "scan " << scan;
    }
  }
  int accepted = 0;
  // Tries all 256 codes on a fresh keyboard each. Scan 0 with character 0 is the Ctrl-Break mark,
  // so it is dropped and the then empty buffer gives empty text, which leaves it out of the count.
  // The expected sum is 105.
  for (int scan = 0; scan < 256; ++scan) {
    FakeKeyboard keyboard;
    keyboard.Type({{0, static_cast<std::uint8_t>(scan)}});
    const Text text = ReadKey(keyboard);
    if (!text.empty()) {
      ++accepted;
      EXPECT_EQ(text, Bytes({0, scan}));
    }
  }
  // 0x03, 0x0F, 10 + 9 + 7 Alt letters, 10 function keys, Home Up PgUp Left Right, and 0x4F-0x8C.
  EXPECT_EQ(accepted, 1 + 1 + 26 + 10 + 5 + (0x8C - 0x4F + 1));
  FakeKeyboard keyboard;
  // Codes in the gaps between ranges: 0x4A, 0x4C and 0x4E among the cursor keys, 0x45 just after
  // F10 and 0x8D just after the last range.
  keyboard.Type({{0, 0x4A}, {0, 0x4C}, {0, 0x4E}, {0, 0x45}, {0, 0x8D}});
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadKey(keyboard), "");
}

TEST(ReadKeyTest, NothingWaitingGivesEmptyText) {
  FakeKeyboard keyboard;
  EXPECT_EQ(ReadKey(keyboard), "");
}

TEST(ReadKeyTest, CtrlBreakMarkIsDroppedAndTheNextKeystrokeTakenInTheSameRead) {
  FakeKeyboard keyboard;
  // Two marks in a row check that the read repeats until it finds a real keystroke, not just once.
  keyboard.Type({{0, 0}, {0, 0}, {'a', 0x1E}, {'b', 0x30}});
  EXPECT_EQ(ReadKey(keyboard), "a");
  EXPECT_EQ(ReadKey(keyboard), "b");

  keyboard.Type({{0, 0}});  // a mark with nothing behind it
  EXPECT_EQ(ReadKey(keyboard), "");
  EXPECT_EQ(keyboard.Waiting(), 0u);

  FakeKeyboard enhanced(true);
  enhanced.Type({{0xE0, 0}, {0, 0x3B}});  // 0xE0 counts as 0, so this is the mark too
  EXPECT_EQ(ReadKey(enhanced), Bytes({0, 0x3B}));
}

TEST(ReadKeyTest, KeystrokesComeOutOnePerReadInTheOrderTyped) {
  FakeKeyboard keyboard;
  keyboard.Type({{'1', 0x02}, {0, 0x8D}, {0, 0x3B}, {'2', 0x03}});
  EXPECT_EQ(ReadKey(keyboard), "1");
  EXPECT_EQ(ReadKey(keyboard), "");  // swallowed, and only that one taken
  EXPECT_EQ(ReadKey(keyboard), Bytes({0, 0x3B}));
  EXPECT_EQ(ReadKey(keyboard), "2");
  EXPECT_EQ(ReadKey(keyboard), "");
}

TEST(ReadKeyTest, RedirectedInputGivesEveryByteThenEscapeAtTheEnd) {
  FakeKeyboard keyboard;
  keyboard.Type({{'k', 0x25}});  // keystrokes are not looked at when input is redirected
  // The length 6 keeps the NUL in the input. 0xFD and 0xE0 have a special meaning as keystrokes
  // but must come through here unchanged.
  keyboard.Redirect(std::string("a\0\xFD\xE0\xFF\r", 6));
  for (int byte : {int{'a'}, 0, 0xFD, 0xE0, 0xFF, int{'\r'}})
    EXPECT_EQ(ReadKey(keyboard), Bytes({byte}));
  EXPECT_EQ(ReadKey(keyboard), Bytes({27}));
  // The end of the input is lasting: every further read gives ESC again.
  EXPECT_EQ(ReadKey(keyboard), Bytes({27}));
  EXPECT_EQ(keyboard.Waiting(), 1u);
}

TEST(KeyBufferTest, HoldsItsCapacityInOrderAndRefusesMore) {
  KeyBuffer buffer;
  for (std::size_t i = 0; i < KeyBuffer::kCapacity; ++i) {
    ASSERT_TRUE(buffer.Push({static_cast<std::uint8_t>(i), 1}));
  }
  // The scan codes 1, 2 and 3 mark the three groups of pushes. This refused one, with scan 2, must
  // not turn up in the pops below.
  EXPECT_FALSE(buffer.Push({'x', 2}));
  EXPECT_EQ(buffer.Room(), 0u);
  // Wrap around: take some, add as many, and the order holds.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.Pop()->character, i);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(buffer.Push({static_cast<std::uint8_t>(100 + i), 3}));
  // The rest of the first group must come out before the ten added later, although those were
  // stored in the places freed at the front.
  for (std::size_t i = 10; i < KeyBuffer::kCapacity; ++i) {
    EXPECT_EQ(buffer.Pop(), (KeyStroke{static_cast<std::uint8_t>(i), 1}));
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer.Pop()->character, 100 + i);
  EXPECT_FALSE(buffer.Pop());
  EXPECT_TRUE(buffer.Empty());
}

}  // namespace
}  // namespace velk
