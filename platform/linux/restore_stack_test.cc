#include "platform/linux/restore_stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velk {
namespace {

// Each undo records its name; the contexts are the names.
std::vector<std::string> ran;
void Record(void* context) noexcept {
  ran.push_back(static_cast<const char*>(context));
}
void RecordOther(void* context) noexcept {
  ran.push_back(std::string("other ") + static_cast<const char*>(context));
}
char kTerminal[] = "terminal";
char kScreen[] = "screen";
char kLine[] = "line";

class RestoreStackTest : public ::testing::Test {
 protected:
  void SetUp() override { ran.clear(); }
  RestoreStack stack;
};

TEST_F(RestoreStackTest, RunsNewestFirstAndOnlyOnce) {
  ASSERT_TRUE(stack.Push(Record, kTerminal));
  ASSERT_TRUE(stack.Push(Record, kScreen));
  ASSERT_TRUE(stack.Push(Record, kLine));
  stack.RunAll();
  stack.RunAll();  // a second way out after the first: nothing more
  EXPECT_THAT(ran, ::testing::ElementsAre("line", "screen", "terminal"));
}

TEST_F(RestoreStackTest, DropDisarmsWhatWasPushedWhateverItsPlace) {
  ASSERT_TRUE(stack.Push(Record, kTerminal));
  ASSERT_TRUE(stack.Push(Record, kScreen));
  ASSERT_TRUE(stack.Push(RecordOther, kScreen));  // same context, another undo: stays
  ASSERT_TRUE(stack.Push(Record, kLine));
  stack.Drop(Record, kScreen);
  stack.Drop(Record, kScreen);  // dropped already: nothing else goes
  stack.Drop(Record, nullptr);  // never pushed: nothing happens
  stack.RunAll();
  EXPECT_THAT(ran, ::testing::ElementsAre("line", "other screen", "terminal"));
}

TEST_F(RestoreStackTest, DestructionRunsWhatIsLeft) {
  {
    RestoreStack inner;
    ASSERT_TRUE(inner.Push(Record, kTerminal));
  }
  EXPECT_THAT(ran, ::testing::ElementsAre("terminal"));
}

TEST_F(RestoreStackTest, FullStackRefusesAndKeepsWhatItHolds) {
  for (int i = 0; i < RestoreStack::kCapacity; ++i) ASSERT_TRUE(stack.Push(Record, kLine));
  EXPECT_FALSE(stack.Push(Record, kTerminal));
  stack.RunAll();
  EXPECT_EQ(ran.size(), static_cast<std::size_t>(RestoreStack::kCapacity));
  EXPECT_THAT(ran, ::testing::Each("line"));
}

TEST_F(RestoreStackTest, TakenAndGivenBackOverAndOverNeverFills) {
  ASSERT_TRUE(stack.Push(Record, kTerminal));
  for (int i = 0; i < 10 * RestoreStack::kCapacity; ++i) {
    ASSERT_TRUE(stack.Push(Record, kLine)) << "round " << i;
    stack.Drop(Record, kLine);
  }
  stack.RunAll();
  EXPECT_THAT(ran, ::testing::ElementsAre("terminal"));
}

void WriteUndone(void*) noexcept {
  [[maybe_unused]] const ssize_t n = ::write(2, "undone\n", 7);
}

TEST(RestoreStackDeathTest, FailFullGivesBackWhatItHoldsAndEnds) {
  EXPECT_EXIT(
      {
        RestoreStack full;
        if (!full.Push(WriteUndone, nullptr)) ::_exit(9);
        full.FailFull();
      },
      ::testing::ExitedWithCode(1), "undone\nvelk: the restore stack is full");
}

}  // namespace
}  // namespace velk
