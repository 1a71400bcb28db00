// The status readers: ReadStatusPage over the locked page as the receiver sends it (CR LF, every
// line padded to 79 columns), and the reply framer over the whole reply to :SYST:STAT? (the
// previous prompt, the echo, the page, the prompt), handed over at once and in 64-byte reads.
// Each framing benchmark also counts the heap allocations of one reply (all of them when the
// reply is taken, none per byte).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "status/page_reader.h"
#include "status/reply_framer.h"

namespace {

std::atomic<std::int64_t> allocations{0};

}  // namespace

// Counting every allocation of the binary: a relaxed increment, nothing measured elsewhere moves.
// (g++ takes the free() below for a mismatch once it inlines this new, which is malloc's.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

namespace velk::bench {
namespace {

std::string LockedPage() {
  std::ifstream file(VELK_STATUS_PAGE, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::string sent;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    if (line.size() < 79) line.append(79 - line.size(), ' ');
    sent += line + "\r\n";
    start = end + 1;
  }
  return sent;
}

void BM_ReadStatusPage(benchmark::State& state) {
  const std::string page = LockedPage();
  if (page.empty() || !status::ReadStatusPage(page).complete) {
    state.SkipWithError("the locked page could not be read");
    return;
  }
  for (auto _ : state) {
    status::StatusReport report = status::ReadStatusPage(page);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_ReadStatusPage);

void FrameReplies(benchmark::State& state, std::size_t piece) {
  const std::string reply = "scpi > :SYST:STAT?\r\n" + LockedPage() + "scpi > ";
  status::ReplyFramer framer;
  std::int64_t allocated = 0;
  for (auto _ : state) {
    framer.Expect(":SYST:STAT?");
    const std::int64_t before = allocations.load(std::memory_order_relaxed);
    for (std::size_t at = 0; at < reply.size(); at += piece) {
      framer.Feed(std::string_view(reply).substr(at, piece));
    }
    allocated += allocations.load(std::memory_order_relaxed) - before;
    std::optional<status::FramedReply> framed = framer.TakeReply();
    if (!framed || framed->outcome != status::ReplyOutcome::kComplete) {
      state.SkipWithError("the reply was not framed");
      return;
    }
    benchmark::DoNotOptimize(framed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.counters["allocations_per_reply"] =
      benchmark::Counter(static_cast<double>(allocated) / static_cast<double>(state.iterations()));
}

void BM_FrameStatusReply(benchmark::State& state) {
  FrameReplies(state, std::string::npos);
}
BENCHMARK(BM_FrameStatusReply);

void BM_FrameStatusReplyIn64ByteReads(benchmark::State& state) {
  FrameReplies(state, 64);
}
BENCHMARK(BM_FrameStatusReplyIn64ByteReads);

}  // namespace
}  // namespace velk::bench
