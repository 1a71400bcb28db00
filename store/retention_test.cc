// Retention: old rows go in small steps, new ones stay, and the file stays bounded.
#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_test_support.h"

namespace velk::store {
namespace {

using testing::MakePoll;
using testing::TempFolder;

constexpr TimeMs kDay = 86'400'000;
constexpr TimeMs kStart = 1'766'188'800'000;  // 2026-12-20T00:00:00Z

class Retention : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenResult opened = Store::Open(folder_.PathOf("lab.sqlite"));
    ASSERT_TRUE(opened.store) << opened.error;
    store_ = std::move(opened.store);
  }
  // A poll every `step_ms` over [from, to), a page with 12 satellites with each one.
  void Record(TimeMs from, TimeMs to, TimeMs step_ms) {
    for (TimeMs t = from; t < to; t += step_ms) {
      ASSERT_TRUE(store_->WritePoll(MakePoll(t, n_++, true)).ok());
    }
  }
  std::size_t Rows(TimeMs from, TimeMs to) const {
    return store_->ReadSamples(from, to).size() + store_->ReadSatellites(from, to).size() +
           store_->ReadPages(from, to).size() + store_->ReadEvents(from, to).size();
  }
  TempFolder folder_;
  std::unique_ptr<Store> store_;
  int n_ = 0;
};

TEST_F(Retention, DeletesWhatIsOlderThanKeepDaysInBoundedSteps) {
  Record(kStart, kStart + 3 * kDay, kDay / 24);  // 72 polls of 15 rows (some with an event)
  const TimeMs now = kStart + 3 * kDay;
  const std::size_t old_rows = Rows(kStart, kStart + kDay);
  const std::size_t kept_rows = Rows(kStart + kDay, now);
  ASSERT_GT(old_rows, 100u);

  std::int64_t deleted = 0;
  int steps = 0;
  for (;;) {
    const RetentionResult r = store_->RetentionStep(now, 2, 50);
    ASSERT_TRUE(r.write.ok()) << r.write.error;
    EXPECT_LE(r.rows_deleted, 50);
    deleted += r.rows_deleted;
    ++steps;
    if (r.done) break;
    ASSERT_LT(steps, 1000);
  }
  // Besides the rows read back here, each of the day's 24 polls had a ten-minute rollup.
  EXPECT_EQ(deleted, static_cast<std::int64_t>(old_rows) + 24);
  EXPECT_GE(steps, static_cast<int>(old_rows / 50));
  EXPECT_EQ(Rows(kStart, kStart + kDay), 0u);
  EXPECT_EQ(Rows(kStart + kDay, now), kept_rows);
  // Once done, a further step finds nothing.
  EXPECT_EQ(store_->RetentionStep(now, 2, 50).rows_deleted, 0);
}

TEST_F(Retention, KeepDaysZeroKeepsEverything) {
  Record(kStart, kStart + kDay, kDay / 4);
  const std::size_t rows = Rows(kStart, kStart + kDay);
  const RetentionResult r = store_->RetentionStep(kStart + 400 * kDay, 0, 1000);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.rows_deleted, 0);
  EXPECT_EQ(Rows(kStart, kStart + kDay), rows);
}

// Weeks of recording with two days kept: the file stops growing once retention runs, because
// the freed pages are used again or given back.
TEST_F(Retention, KeepsTheFileBoundedOverWeeks) {
  const TimeMs step = kDay / 96;  // every 15 minutes, to stay quick
  std::int64_t size_after_warm_up = 0;
  std::int64_t largest_later = 0;
  for (int day = 0; day < 21; ++day) {
    const TimeMs day_start = kStart + day * kDay;
    Record(day_start, day_start + kDay, step);
    for (;;) {
      const RetentionResult r = store_->RetentionStep(day_start + kDay, 2, 500);
      ASSERT_TRUE(r.write.ok()) << r.write.error;
      if (r.done) break;
    }
    if (day == 4) size_after_warm_up = store_->FileBytes();
    if (day > 4) largest_later = std::max(largest_later, store_->FileBytes());
  }
  ASSERT_GT(size_after_warm_up, 0);
  EXPECT_LE(largest_later, size_after_warm_up * 5 / 4)
      << "after warm-up " << size_after_warm_up << " bytes, later up to " << largest_later;
  EXPECT_EQ(store_->ReadSamples(0, kStart + 19 * kDay).size(), 0u);
}

TEST_F(Retention, GivesFreedPagesBackToTheFileSystem) {
  Record(kStart, kStart + 2 * kDay, kDay / 1440);  // 2880 pages of about 2 kB
  const std::int64_t full = store_->FileBytes();
  for (;;) {
    const RetentionResult r = store_->RetentionStep(kStart + 3 * kDay, 1, 2000);
    ASSERT_TRUE(r.write.ok()) << r.write.error;
    if (r.done) break;
  }
  // Everything is older than a day: the rows are gone, and most of their pages with them
  // (the incremental vacuum gives back a bounded number per step, and leaves a few free).
  for (int i = 0; i < 20; ++i) store_->RetentionStep(kStart + 3 * kDay, 1, 2000);
  EXPECT_EQ(Rows(0, kStart + 3 * kDay), 0u);
  EXPECT_LT(store_->FileBytes(), full / 4) << "was " << full;
}

}  // namespace
}  // namespace velk::store
