#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_serial.h"

namespace velk {
namespace {

using sim::SentByte;
using sim::SimClock;
using sim::SimSerialDevices;
using sim::SimSerialLine;

constexpr std::uint64_t kMs = 1'000'000;

// The host of these tests: time moves only in waits, to the earliest of the wait's limit, the
// line's next scripted event (when waiting to receive) and, when waiting for room, one
// millisecond on; then the port's background side runs, as after every real wake-up.
class TestHost final : public Host {
 public:
  TestHost(SimClock& clock, SimSerialDevices& serial) : clock_(clock), serial_(serial) {}

  std::uint64_t NowNs() override { return clock_.NowNs(); }
  void Wait(const WaitRequest& request) override {
    ++waits;
    if (on_wait) on_wait();
    std::optional<std::uint64_t> wake = request.until_ns;
    auto consider = [&wake](std::optional<std::uint64_t> at) {
      if (at) wake = wake ? std::min(*wake, *at) : *at;
    };
    if (request.receive) consider(serial_.NextEventNs());
    if (request.transmit_room) consider(clock_.NowNs() + kMs);
    if (!wake) throw std::logic_error("a wait with nothing ahead would never end");
    clock_.AdvanceTo(*wake);
    if (background != nullptr) background->Service(request.receive);
  }
  bool EndRequested() const override { return end_requested; }
  void SetBackground(BackgroundWork* work) override { background = work; }
  void GiveBackHooks() override {}

  int waits = 0;
  std::function<void()> on_wait;
  bool end_requested = false;
  BackgroundWork* background = nullptr;

 private:
  SimClock& clock_;
  SimSerialDevices& serial_;
};

struct Rig {
  Rig() { line.SetCondition(DeviceCondition::kTaken); }
  void Open(const Text& BaudText = "9600") { port.OpenPort("1", BaudText); }
  // Moves time on to `ns` and runs the background side, as a wake-up of the host would while
  // the program is held doing something else.
  void WakeAt(std::uint64_t ns) {
    clock.AdvanceTo(ns);
    port.Service(false);
  }
  std::string ReadAll() {
    std::string bytes;
    while (port.BytesWaiting() > 0) bytes += port.ReadPortByte();
    return bytes;
  }

  SimClock clock;
  SimSerialDevices serial{clock};
  TestHost host{clock, serial};
  SimSerialLine& line = serial.Port(1);
  SerialPort port{serial, host};
};

template <typename Operation>
std::optional<Failure> FailureOf(Operation&& operation) {
  try {
    operation();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

::testing::AssertionResult Raises(const std::optional<Failure>& failure, ErrorNumber number,
                                  FailureLocation at) {
  if (!failure) return ::testing::AssertionFailure() << "nothing raised";
  if (failure->number != number || !(failure->location == at)) {
    return ::testing::AssertionFailure()
           << "raised \"" << MessageFor(failure->number) << "\" at " << failure->location.segment
           << ":" << failure->location.offset;
  }
  return ::testing::AssertionSuccess();
}

// Bytes 0..n-1, every value, so that each byte can be told from its neighbours.
std::string Pattern(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 7) % 256));
  return bytes;
}

// --- Opening ---

struct OpenCase {
  const char* what;
  DeviceCondition first;
  DeviceCondition second;
  Text PortText;
  Text BaudText;
  ErrorNumber error;  // 0: the port opens at `speed`
  FailureLocation at;
  unsigned speed;
};

TEST(OpenPort, OrderOfTheSteps) {
  using enum DeviceCondition;
  const OpenCase cases[] = {
      {"first port", kTaken, kUnavailable, "1", "9600", 0, {}, 9600},
      {"second port", kUnavailable, kTaken, "2", "19200", 0, {}, 19200},
      {"empty speed", kTaken, kUnavailable, "1", "", 0, {}, 300},
      {"no such port, speed not one of the eleven", kUnavailable, kTaken, "1", "38400",
       kDeviceUnavailable, location::kOpenPortLookUp, 0},
      {"second port looked up, not the first", kTaken, kUnavailable, "2", "9600",
       kDeviceUnavailable, location::kOpenPortLookUp, 0},
      {"letters read before the port is looked for", kUnavailable, kUnavailable, "1", "abc",
       kBadFileName, location::kOpenPortFields, 0},
      {"not a port name", kTaken, kTaken, "3", "9600", kBadFileName, location::kOpenPortName, 0},
      {"held by another program", kDenied, kTaken, "1", "9600", kPermissionDenied,
       location::kOpenPortTake, 0},
      {"speed not one of the eleven", kTaken, kTaken, "1", "38400", kBadFileName,
       location::kOpenPortSpeed, 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.serial.Port(1).SetCondition(c.first);
    rig.serial.Port(2).SetCondition(c.second);
    const auto failure = FailureOf([&] { rig.port.OpenPort(c.PortText, c.BaudText); });
    const int number = c.PortText == "2" ? 2 : 1;
    SimSerialLine& line = rig.serial.Port(number);
    if (c.error == 0) {
      ASSERT_FALSE(failure) << MessageFor(failure->number);
      EXPECT_TRUE(rig.port.IsOpen());
      EXPECT_EQ(rig.port.LineSpeed(), c.speed);
      EXPECT_EQ(line.Speed(), c.speed);
      EXPECT_TRUE(line.Dtr());
      EXPECT_FALSE(line.Rts());
      EXPECT_EQ(rig.host.background, &rig.port);
    } else {
      EXPECT_TRUE(Raises(failure, c.error, c.at));
      EXPECT_FALSE(rig.port.IsOpen());
      EXPECT_EQ(rig.host.background, nullptr);
      EXPECT_FALSE(rig.serial.Port(1).IsOpen());
      EXPECT_FALSE(rig.serial.Port(2).IsOpen());
      EXPECT_FALSE(line.LineSet());  // a port taken and refused is given back untouched
    }
  }
}

TEST(OpenPort, SpeedRefusedAfterTakingGivesThePortBack) {
  Rig rig;
  EXPECT_TRUE(
      Raises(FailureOf([&] { rig.Open("38400"); }), kBadFileName, location::kOpenPortSpeed));
  EXPECT_EQ(rig.line.Takes(), 1);
  EXPECT_TRUE(rig.line.WasGivenBack());
  rig.Open("9600");  // nothing of the failed open is left behind
  EXPECT_TRUE(rig.port.IsOpen());
}

// A device that does not hold 8N1 at the speed asked (some USB adapters) is never used at
// other settings: the open fails at its speed step and the port is given back.
TEST(OpenPort, LineTheDeviceDoesNotHoldFailsTheOpen) {
  Rig rig;
  rig.line.RefuseLine();
  EXPECT_TRUE(
      Raises(FailureOf([&] { rig.Open("9600"); }), kDeviceIoError, location::kOpenPortSpeed));
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_EQ(rig.host.background, nullptr);
  EXPECT_TRUE(rig.line.WasGivenBack());
  EXPECT_FALSE(rig.line.LineSet());
}

TEST(OpenPort, InputPendingBeforeTheOpenIsDiscarded) {
  Rig rig;
  rig.line.Deliver(1 * kMs, "stale");
  rig.clock.AdvanceTo(2 * kMs);
  rig.line.Deliver(2 * kMs, "fresh");
  rig.Open();
  EXPECT_EQ(rig.ReadAll(), "fresh");
}

// --- Receiving ---

TEST(Receive, EveryByteIsDeliveredUnchanged) {
  Rig rig;
  rig.Open();
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  rig.line.Deliver(1 * kMs, all.substr(0, 200));
  rig.line.Deliver(2 * kMs, all.substr(200));
  rig.WakeAt(1 * kMs);
  std::string got = rig.ReadAll();
  got += rig.port.ReadPortByte();  // waits for the rest
  got += rig.ReadAll();
  EXPECT_EQ(got, all);
}

TEST(Receive, EndOfFileByteIsOrdinaryAndReceptionGoesOn) {
  Rig rig;
  rig.Open();
  rig.line.Deliver(1 * kMs, "\x1a");
  rig.line.Deliver(5 * kMs, "A");
  rig.WakeAt(1 * kMs);
  ASSERT_EQ(rig.port.BytesWaiting(), 1);
  EXPECT_EQ(rig.port.ReadPortByte(), "\x1a");
  EXPECT_EQ(rig.port.ReadPortByte(), "A");  // nothing waits: it waits for the byte
  EXPECT_EQ(rig.clock.NowNs(), 5 * kMs);
}

TEST(Receive, QuietPassCostsOneReadAndWaitingBytesNone) {
  Rig rig;
  rig.Open();
  std::size_t reads = rig.line.Reads();
  EXPECT_EQ(rig.port.BytesWaiting(), 0);
  EXPECT_EQ(rig.line.Reads(), reads + 1);

  rig.line.Deliver(1 * kMs, "abc");
  rig.clock.AdvanceTo(1 * kMs);
  EXPECT_EQ(rig.port.BytesWaiting(), 3);
  reads = rig.line.Reads();
  EXPECT_EQ(rig.port.BytesWaiting(), 3);
  EXPECT_EQ(rig.line.Reads(), reads);
}

// A look that emptied the device of bytes that came at the line's pace (at 9600 bit/s, about
// one a millisecond): once the program has taken them, BytesWaiting does not read again (the
// screen is drawn first) until the host has woken, and the host's own look reads. A device
// faster than the line, a look that filled what was asked, or one that found nothing, leave
// BytesWaiting looking at once.
TEST(Receive, NoLookAfterALinePacedReadUntilTheHostWakes) {
  Rig rig;
  rig.Open();
  rig.line.Deliver(10 * kMs, "abc");
  rig.WakeAt(10 * kMs);
  std::size_t reads = rig.line.Reads();
  EXPECT_EQ(rig.ReadAll(), "abc");
  rig.line.Deliver(11 * kMs, "d");
  rig.clock.AdvanceTo(11 * kMs);
  EXPECT_EQ(rig.port.BytesWaiting(), 0);
  EXPECT_EQ(rig.line.Reads(), reads);  // emptied, and not looked at again
  rig.port.Service(true);              // the host's wake-up
  EXPECT_EQ(rig.line.Reads(), reads + 1);
  EXPECT_EQ(rig.port.ReadPortByte(), "d");

  // 100 bytes within a millisecond: faster than the line, so the next look is made at once.
  rig.line.Deliver(12 * kMs, Pattern(100));
  rig.line.Deliver(12 * kMs + 1000, "e");
  rig.clock.AdvanceTo(12 * kMs);
  rig.port.Service(true);
  rig.clock.AdvanceTo(12 * kMs + 1000);
  reads = rig.line.Reads();
  EXPECT_EQ(rig.ReadAll(), Pattern(100) + "e");
  EXPECT_EQ(rig.line.Reads(), reads + 1);  // the look made at once brought the "e"

  rig.line.Deliver(20 * kMs, Pattern(600));
  rig.clock.AdvanceTo(20 * kMs);
  rig.port.Service(true);  // brings 512: the ring's room, all that was asked
  reads = rig.line.Reads();
  EXPECT_EQ(rig.ReadAll(), Pattern(600));  // the rest read at once when the 512 are taken
  EXPECT_GE(rig.line.Reads(), reads + 1);
}

TEST(Receive, The513thUnreadByteIsLostAndReportedAtTheNextRead) {
  Rig rig;
  rig.Open();
  const std::string first = Pattern(512);
  rig.line.Deliver(1 * kMs, first);
  rig.WakeAt(1 * kMs);
  ASSERT_EQ(rig.port.BytesWaiting(), 512);
  rig.line.Deliver(2 * kMs, "X");
  rig.WakeAt(2 * kMs);
  EXPECT_EQ(rig.port.BytesWaiting(), 512);  // never above, and reports nothing
  EXPECT_TRUE(Raises(FailureOf([&] { rig.port.ReadPortByte(); }), kCommunicationBufferOverflow,
                     location::kReadPortByte));
  EXPECT_EQ(rig.ReadAll(), first);  // the waiting bytes are kept; "X" is the one lost
}

// A device faster than the line (a pseudo-terminal, a USB adapter's burst) loses nothing while
// the program takes what arrives: what the ring cannot hold yet stays with the device. Held, the
// same burst overflows the ring as soon as one more byte time has passed.
TEST(Receive, ABurstIsKeptWhileTakenAndOverflowsWhileHeld) {
  const std::string page = Pattern(1864);
  {
    Rig rig;
    rig.Open();
    rig.line.Deliver(1 * kMs, page);
    rig.clock.AdvanceTo(1 * kMs);
    rig.port.Service(true);  // a wake-up while the program waits for bytes
    EXPECT_EQ(rig.ReadAll(), page);
  }
  {
    Rig rig;
    rig.Open();
    rig.line.Deliver(1 * kMs, page);
    rig.WakeAt(1 * kMs);
    ASSERT_EQ(rig.port.BytesWaiting(), 512);
    EXPECT_TRUE(Raises(FailureOf([&] { rig.port.ReadPortByte(); }), kCommunicationBufferOverflow,
                       location::kReadPortByte));
  }
}

TEST(Receive, AFloodIsTakenInBoundedSteps) {
  Rig rig;
  rig.Open();
  rig.line.Deliver(1 * kMs, std::string(1'000'000, 'f'));
  const std::size_t reads = rig.line.Reads();
  rig.WakeAt(1 * kMs);
  EXPECT_LE(rig.line.Reads() - reads, 8u);
  EXPECT_TRUE(rig.line.NextEventNs().has_value());  // the rest is still with the device
  EXPECT_EQ(rig.port.BytesWaiting(), 512);
}

struct FlagCase {
  const char* what;
  bool line_error;
  bool overflow;
  ErrorNumber reported;
};

// The flags come before any further byte, line error first, each reported once.
TEST(Receive, FlagsAreReportedBeforeAnyFurtherByte) {
  const FlagCase cases[] = {
      {"line error", true, false, kDeviceIoError},
      {"overflow", false, true, kCommunicationBufferOverflow},
      {"both: the line error, which clears the overflow too", true, true, kDeviceIoError},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.Open();
    const std::string bytes = Pattern(c.overflow ? 600 : 10);
    rig.line.Deliver(1 * kMs, bytes);
    if (c.line_error) rig.line.LineErrorAt(1 * kMs);
    rig.WakeAt(1 * kMs);
    ASSERT_GT(rig.port.BytesWaiting(), 0);
    EXPECT_TRUE(
        Raises(FailureOf([&] { rig.port.ReadPortByte(); }), c.reported, location::kReadPortByte));
    EXPECT_EQ(rig.port.ReadPortByte(), bytes.substr(0, 1));
  }
}

TEST(Receive, VanishedDeviceIsADeviceIoErrorAtTheNextRead) {
  Rig rig;
  rig.Open();
  rig.line.Deliver(1 * kMs, "AB");
  rig.line.HangUpAt(2 * kMs);
  rig.WakeAt(3 * kMs);
  EXPECT_EQ(rig.port.BytesWaiting(), 3);  // A, B and the break's 0 byte
  EXPECT_TRUE(
      Raises(FailureOf([&] { rig.port.ReadPortByte(); }), kDeviceIoError, location::kReadPortByte));
  EXPECT_EQ(rig.ReadAll(), std::string("AB\0", 3));

  // Never read again, nothing sent, and nothing waited for.
  const std::size_t reads = rig.line.Reads();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.port.BytesWaiting(), 0);
  rig.port.WritePort(std::string(2000, 'w'));
  EXPECT_EQ(rig.line.Reads(), reads);
  EXPECT_TRUE(rig.line.Sent().empty());
  EXPECT_EQ(rig.host.waits, 0);
  EXPECT_TRUE(
      Raises(FailureOf([&] { rig.port.ReadPortByte(); }), kDeviceIoError, location::kReadPortByte));
  rig.port.ClosePort();
  EXPECT_TRUE(rig.line.WasGivenBack());
}

TEST(Receive, VanishedDeviceWithAFullBufferIsStillALineError) {
  Rig rig;
  rig.Open();
  rig.line.Deliver(1 * kMs, Pattern(512));
  rig.line.HangUpAt(2 * kMs);
  rig.WakeAt(1 * kMs);
  rig.WakeAt(2 * kMs);
  EXPECT_EQ(rig.port.BytesWaiting(), 512);
  EXPECT_TRUE(
      Raises(FailureOf([&] { rig.port.ReadPortByte(); }), kDeviceIoError, location::kReadPortByte));
}

// --- Sending ---

TEST(WritePort, BytesGoOutUnchangedWithNothingAdded) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string texts[] = {"\r", "", std::string(300, 'x'), all, std::string("\n\t\x1a\0", 4)};
  for (const std::string& text : texts) {
    Rig rig;
    rig.Open();
    rig.port.WritePort(text);
    EXPECT_EQ(rig.line.SentText(), text);
  }
}

TEST(WritePort, WaitsOnlyWhile512BytesAreQueued) {
  Rig rig;
  rig.Open();
  rig.line.SetWriteLimit(0);  // stuck until the program waits
  rig.host.on_wait = [&rig] { rig.line.SetWriteLimit(10); };
  const std::string text = Pattern(513);
  rig.port.WritePort(text.substr(0, 512));
  EXPECT_EQ(rig.host.waits, 0);
  rig.port.WritePort(text.substr(512));
  EXPECT_EQ(rig.host.waits, 1);
  rig.port.ClosePort();
  EXPECT_EQ(rig.line.SentText(), text);  // in order, none lost
}

TEST(WritePort, DoesNotWaitWhenTheProgramIsToEnd) {
  Rig rig;
  rig.Open();
  rig.line.SetWriteLimit(0);
  rig.host.end_requested = true;
  rig.port.WritePort(std::string(600, 'q'));
  EXPECT_EQ(rig.host.waits, 0);
}

TEST(WritePort, EachByteIsRecordedWhenItIsHandedOver) {
  Rig rig;
  rig.Open();
  rig.line.OnByteWritten([&rig](const SentByte&) {
    if (rig.line.Sent().size() == 3) rig.clock.AdvanceNs(100 * kMs);
  });
  rig.port.WritePort("*CLS");
  ASSERT_EQ(rig.line.Sent().size(), 4u);
  EXPECT_EQ(rig.line.Sent()[2].ns, 0u);
  EXPECT_EQ(rig.line.Sent()[3].ns, 100 * kMs);
  EXPECT_EQ(rig.line.Sent()[3].tick, TicksAt(100 * kMs));
}

// --- Closing ---

TEST(ClosePort, HandsEveryQueuedByteOverBeforeTheLinesDrop) {
  Rig rig;
  rig.Open();
  rig.line.SetWriteLimit(3);
  std::vector<bool> lines_up;
  rig.line.OnByteWritten(
      [&rig, &lines_up](const SentByte&) { lines_up.push_back(rig.line.Dtr()); });
  const std::string text = Pattern(300);
  rig.port.WritePort(text);
  rig.port.ClosePort();
  EXPECT_EQ(rig.line.SentText(), text);
  EXPECT_EQ(lines_up, std::vector<bool>(300, true));
  EXPECT_TRUE(rig.line.WasGivenBack());
  EXPECT_FALSE(rig.line.Dtr());
  EXPECT_FALSE(rig.line.Rts());
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_EQ(rig.host.background, nullptr);
}

TEST(ClosePort, GivesUpOnAStuckLineAfterTheQueuedTimePlusOneSecond) {
  Rig rig;
  rig.Open("9600");
  rig.line.SetWriteLimit(0);
  rig.clock.AdvanceTo(7 * kMs);
  rig.port.WritePort(std::string(96, 's'));  // 96 bytes of 10 bits: 100 ms at 9600
  rig.port.ClosePort();
  EXPECT_EQ(rig.clock.NowNs(), 7 * kMs + 100 * kMs + 1000 * kMs);
  EXPECT_TRUE(rig.line.WasGivenBack());
}

TEST(ClosePort, DoesNotWaitWhenTheProgramIsToEnd) {
  Rig rig;
  rig.Open();
  rig.line.SetWriteLimit(0);
  rig.port.WritePort("keys");
  rig.host.end_requested = true;
  rig.port.ClosePort();
  EXPECT_EQ(rig.clock.NowNs(), 0u);
  EXPECT_TRUE(rig.line.WasGivenBack());
}

TEST(ClosePort, IsANoOpWhenNotOpen) {
  Rig rig;
  rig.port.ClosePort();
  rig.Open();
  rig.port.ClosePort();
  rig.port.ClosePort();
  EXPECT_EQ(rig.line.Takes(), 1);
  EXPECT_FALSE(rig.line.IsOpen());
}

}  // namespace
}  // namespace velk
