// The recorder's session with whatever a line may bring: any bytes, at any moment, between the
// characters of the commands and after them, with time passing in any steps. Properties: no
// crash; one command at a time, each ended by CR alone; a poll always ends (by its replies or
// its timeouts) and what it gathered stays bounded; its snapshot and events can always be made.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "recorder/events.h"
#include "recorder/health.h"
#include "recorder/queries.h"
#include "recorder/session.h"
#include "recorder/thresholds.h"
#include "status/page_reader.h"

namespace {

using namespace velk::recorder;

constexpr std::uint64_t kPause = 1'000'000;
constexpr std::uint64_t kTimeout = 100'000'000;
// Every query of a poll, the drains after each, the page: a poll cannot hold more problems.
constexpr std::size_t kMostProblems =
    (kPollQueries.size() + 2) * (ReceiverSession::kMaxDrainedErrors + 2);

void Check(const PollResult& poll, const std::optional<Snapshot>& before, std::uint64_t now,
           ThresholdWatch& thresholds) {
  VELK_FUZZ_CHECK(poll.problems.size() <= kMostProblems);
  VELK_FUZZ_CHECK(poll.errors.size() <= kMostProblems);
  // Each problem told is one failure counted, no more and no fewer.
  VELK_FUZZ_CHECK(poll.failures.size() == poll.problems.size());
  std::optional<PageFacts> page;
  if (poll.page) {
    std::string text;
    for (const std::string& line : poll.page->lines) text += line + "\r\n";
    page = ReadPageFacts(velk::status::ReadStatusPage(text), 1'790'000'000'000);
  }
  const Snapshot after = MakeSnapshot(poll.replies, page ? &*page : nullptr, 2, now);
  if (before) {
    for (const Event& event : CompareSnapshots(*before, after)) {
      VELK_FUZZ_CHECK(!event.text.empty());
    }
  }
  for (const Event& event : thresholds.Observe(after)) VELK_FUZZ_CHECK(!event.text.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::ByteReader input(data, size);
  ReceiverSession session({.pause_ns = kPause, .reply_timeout_ns = kTimeout});
  std::uint64_t now = 0;
  std::optional<Snapshot> last;
  ThresholdWatch thresholds({.tfom_above = 4, .hold_ns = 20'000'000});
  std::string command;  // what went out since the last CR
  session.Connect(now);
  while (!input.Empty()) {
    const std::uint8_t step = input.Byte();
    switch (step % 4) {
      case 0: {  // bytes from the line
        const std::string_view bytes = input.Text(step / 4);
        session.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, now);
        break;
      }
      case 1:  // time passes
        now += static_cast<std::uint64_t>(step) * 1'000'000;
        session.Advance(now);
        break;
      case 2:  // the byte that is due goes out
        if (const std::optional<std::uint8_t> byte = session.ByteDue(now)) {
          VELK_FUZZ_CHECK(*byte != '\n');
          command += static_cast<char>(*byte);
          VELK_FUZZ_CHECK(command.size() <= 32);
          if (*byte == '\r') command.clear();
          session.ByteSent(now);
        }
        break;
      case 3:  // a poll is due
        if (!session.Busy()) session.BeginPoll(step & 4, now);
        break;
    }
    if (std::optional<PollResult> poll = session.TakePoll()) {
      Check(*poll, last, now, thresholds);
      last = MakeSnapshot(poll->replies, nullptr, 2, now);
    }
  }
  // Left alone, any poll ends: each query's bytes go out, then its reply's time runs out.
  for (int steps = 0; session.Busy() && steps < 10'000; ++steps) {
    const std::optional<std::uint64_t> wake = session.NextWakeNs();
    VELK_FUZZ_CHECK(wake.has_value());
    now = std::max(now, *wake);
    if (session.ByteDue(now)) session.ByteSent(now);
    session.Advance(now);
  }
  VELK_FUZZ_CHECK(!session.Busy());
  return 0;
}
