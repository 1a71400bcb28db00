#include "tools/receiver/line_frame.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace velk::receiver {
namespace {

using namespace std::string_literals;

TEST(LineFrameTest, NamesReadAndWriteBack) {
  for (const char* name : {"8N1", "7O1", "7E1", "7N2"}) {
    const auto frame = ParseFrame(name);
    ASSERT_TRUE(frame) << name;
    EXPECT_EQ(FrameName(*frame), name);
  }
  EXPECT_EQ(ParseFrame("7o1"), k7O1);
  for (const char* bad : {"", "8O2", "9N1", "7X1", "8N", "8N11"})
    EXPECT_FALSE(ParseFrame(bad)) << bad;
}

TEST(LineFrameTest, A7O1ReceiverSeenAt8N1CarriesItsParityInBitSeven) {
  // Odd parity over seven data bits: the eighth bit makes the count of ones odd.
  std::string bytes = "scpi > \r\n";
  FrameOutgoing(bytes, k7O1, k8N1);
  const std::string expected = "\x73\xE3\x70\xE9\x20\x3E\x20\x0D\x8A"s;
  EXPECT_EQ(bytes, expected);
  for (const char c : bytes) {
    EXPECT_EQ(std::popcount(static_cast<unsigned>(static_cast<unsigned char>(c))) % 2, 1);
  }
  // About half the characters of a reply come out wrong.
  std::string reply = "+1.2E-008\r\nscpi > ";
  const std::string sent = reply;
  FrameOutgoing(reply, k7O1, k8N1);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < reply.size(); ++i) wrong += reply[i] != sent[i] ? 1 : 0;
  EXPECT_GT(wrong, reply.size() / 4);
  EXPECT_LT(wrong, reply.size() * 3 / 4);
}

TEST(LineFrameTest, WhatAn8N1MonitorSendsLosesTheCharactersFailingTheParityCheck) {
  // "*IDN?\r": bit 7 is 0, so only characters with an odd count of ones pass 7O1's check.
  EXPECT_EQ(FrameIncoming("*IDN?\r", k7O1, k8N1), "*I\r");
  // 7E1 passes the others; 7N2 takes bit 7 for a stop bit, which 0 never is.
  EXPECT_EQ(FrameIncoming("*IDN?\r", LineFrame{7, 'E', 1}, k8N1), "DN?");
  EXPECT_EQ(FrameIncoming("*IDN?\r", LineFrame{7, 'N', 2}, k8N1), "");
}

TEST(LineFrameTest, LikeFramesAndAn8N1ReceiverPassTheBytes) {
  std::string bytes = "\xF3scpi > "s;
  FrameOutgoing(bytes, k7O1, k7O1);
  EXPECT_EQ(bytes, "sscpi > ") << "seven bits, clean";
  EXPECT_EQ(FrameIncoming("*IDN?\r", k7O1, k7O1), "*IDN?\r");
  std::string eight = "\xF3\x80 ok"s;
  FrameOutgoing(eight, k8N1, k7O1);
  EXPECT_EQ(eight, "\xF3\x80 ok"s);
  EXPECT_EQ(FrameIncoming("\xFF*IDN?"s, k8N1, k7O1), "\xFF*IDN?"s);
}

}  // namespace
}  // namespace velk::receiver
