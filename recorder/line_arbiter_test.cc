#include "recorder/line_arbiter.h"

#include <gtest/gtest.h>

namespace velk::recorder {
namespace {

const Claimant kVelk{.kind = HolderKind::kVelk, .from = "/run/velk/COM1"};
Claimant Client(std::uint64_t id) {
  return {.kind = HolderKind::kClient, .id = id, .from = "127.0.0.1:" + std::to_string(40000 + id)};
}

using Verdict = LineArbiter::Verdict;

TEST(LineArbiter, OneHolderAtATimeAndTheNextOnlyOnceTheLineIsFree) {
  LineArbiter arbiter(WhenBusy::kWait);
  EXPECT_EQ(arbiter.Ask(Client(1), true), Verdict::kGranted);
  // Velk and a second client wait their turn, in order.
  EXPECT_EQ(arbiter.Ask(kVelk, true), Verdict::kWaiting);
  EXPECT_EQ(arbiter.Ask(Client(2), true), Verdict::kWaiting);
  EXPECT_EQ(arbiter.GrantNext(), std::nullopt);  // the holder is still there
  EXPECT_TRUE(arbiter.Leave(Client(1)));
  EXPECT_EQ(arbiter.holder(), std::nullopt);  // until the recorder says the line is free
  EXPECT_EQ(arbiter.GrantNext(), kVelk);
  EXPECT_TRUE(arbiter.Holds(kVelk));
  // A waiting client that goes is forgotten; one who comes while the line drains waits too.
  EXPECT_FALSE(arbiter.Leave(Client(2)));
  EXPECT_TRUE(arbiter.Leave(kVelk));
  EXPECT_EQ(arbiter.Ask(Client(3), false), Verdict::kWaiting);
  EXPECT_EQ(arbiter.GrantNext(), Client(3));
  EXPECT_FALSE(arbiter.AnyWaiting());
}

TEST(LineArbiter, RefusedWhileAnotherHoldsTheLineOrTooManyWait) {
  LineArbiter refusing(WhenBusy::kRefuse);
  EXPECT_EQ(refusing.Ask(kVelk, true), Verdict::kGranted);
  EXPECT_EQ(refusing.Ask(Client(1), true), Verdict::kRefused);
  EXPECT_FALSE(refusing.Waiting(Client(1)));
  EXPECT_TRUE(refusing.Leave(kVelk));
  // Nobody holds it while the line drains: the next waits for it, refused by no one.
  EXPECT_EQ(refusing.Ask(Client(2), false), Verdict::kWaiting);
  EXPECT_EQ(refusing.Ask(Client(3), false), Verdict::kWaiting);

  LineArbiter waiting(WhenBusy::kWait);
  EXPECT_EQ(waiting.Ask(Client(0), true), Verdict::kGranted);
  for (std::uint64_t id = 1; id <= LineArbiter::kMaxWaiting; ++id) {
    EXPECT_EQ(waiting.Ask(Client(id), true), Verdict::kWaiting);
  }
  EXPECT_EQ(waiting.Ask(Client(99), true), Verdict::kRefused);
  EXPECT_EQ(waiting.Ask(Client(1), true), Verdict::kWaiting);  // asking again changes nothing
}

}  // namespace
}  // namespace velk::recorder
