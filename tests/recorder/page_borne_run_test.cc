// The figures only a page gives, on the simulated machine in virtual time: /metrics has every one
// of them at every scrape between pages, with the page poll's time, while the store keeps each
// asked with the page in the sample of the poll that asked it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/daemon/sim_daemon.h"
#include "programs/velkd/metrics_figures.h"
#include "recorder/recorder.h"
#include "tests/recorder/sim_recording.h"

namespace velk::recorder {
namespace {

using testing::kSecondNs;
using testing::kStartUtc;

TEST(PageBorneFigures, EveryOneIsInEveryScrapeBetweenPagesWithThePagesTime) {
  testing::SimRecording run({}, 19200, 600);
  std::vector<web::ReceiverMetrics> scrapes;
  for (std::uint64_t t = 75; t < 600; t += 3) {
    run.machine->At(t * kSecondNs,
                    [&] { scrapes.push_back(MetricsOf(run.published.Latest().get())); });
  }
  ASSERT_EQ(run.Record(), 0);
  ASSERT_GE(scrapes.size(), 170u);
  for (std::size_t i = 0; i < scrapes.size(); ++i) {
    const web::ReceiverMetrics& m = scrapes[i];
    SCOPED_TRACE("scrape " + std::to_string(i));
    ASSERT_TRUE(m.up);
    ForEachFigure([&](const FigureRow& row, auto member) {
      if (row.source == FigureSource::kPage) {
        EXPECT_TRUE((m.figures.*member).has_value()) << row.name;
      }
    });
    // The page poll's time: never older than a page interval and the poll's length.
    ASSERT_TRUE(m.last_page_unix_s);
    const double now_s = static_cast<double>(kStartUtc) + 75 + 3 * static_cast<double>(i);
    EXPECT_LE(now_s - *m.last_page_unix_s, 60 + 5);
    EXPECT_GE(now_s, *m.last_page_unix_s);
  }

  // The store: a figure asked with the page is in the samples of the page polls, each at its own
  // time, and in no other. (The page's own figures are the latest page's in every sample, as its
  // mode is in the state.)
  const auto store = run.Store();
  const std::vector<store::PageRecord> pages = store->ReadPages(0, INT64_MAX);
  ASSERT_GE(pages.size(), 9u);
  int with_prediction = 0;
  for (const store::Sample& s : store->ReadSamples(0, INT64_MAX)) {
    bool page_poll = false;
    for (const store::PageRecord& p : pages) page_poll |= p.time_ms == s.time_ms;
    EXPECT_EQ(s.figures.predicted_uncertainty_s.has_value(), page_poll) << s.time_ms;
    EXPECT_EQ(s.figures.leap_seconds.has_value(), page_poll) << s.time_ms;
    with_prediction += s.figures.predicted_uncertainty_s.has_value();
  }
  EXPECT_EQ(with_prediction, static_cast<int>(pages.size()));
}

// The table says which figures are page-borne; the recording says which a plain poll lacks. They
// agree: a figure that comes only with the page and is not marked so would vanish from /metrics
// between pages.
TEST(PageBorneFigures, TheTableMarksEveryFigureAPlainPollLacks) {
  testing::SimRecording run({}, 19200, 300);
  ASSERT_EQ(run.Record(), 0);
  const auto store = run.Store();
  const std::vector<store::PageRecord> pages = store->ReadPages(0, INT64_MAX);
  std::vector<bool> in_page_polls(kFigureCount), in_plain_polls(kFigureCount);
  for (const store::Sample& s : store->ReadSamples(0, INT64_MAX)) {
    bool page_poll = false;
    for (const store::PageRecord& p : pages) page_poll |= p.time_ms == s.time_ms;
    for (std::size_t i = 0; i < kFigureCount; ++i) {
      if (!FigureNumber(s.figures, i)) continue;
      (page_poll ? in_page_polls : in_plain_polls)[i] = true;
    }
  }
  for (std::size_t i = 0; i < kFigureCount; ++i) {
    if (in_page_polls[i] && !in_plain_polls[i]) {
      EXPECT_EQ(kFigureRows[i].source, FigureSource::kPage) << kFigureRows[i].name;
    }
  }
}

}  // namespace
}  // namespace velk::recorder
