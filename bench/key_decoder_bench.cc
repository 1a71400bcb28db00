// KeyDecoder::Feed over a mix of typed keys and terminal sequences: letters, Enter, Backspace,
// cursor and function keys with and without modifiers, Alt-letters, UTF-8 characters, a mouse
// report and bracketed-paste markers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace velk::bench {
namespace {

std::vector<std::uint8_t> KeyMix() {
  const std::string pieces[] = {
      "*IDN?\r",    "\x1b[A",    "\x1b[B",    "\x1b[C",    "\x1b[D",     "\x1bOP",    "\x1b[15~",
      "\x1b[1;5D",  "\x1b[1;2A", "\x1b[3~",   "\x1b[5~",   "\x1b[Z",     "\x1bx",     "\x7f",
      "\xc3\xa9",   "\xce\xb1",  "\x1b[M !!", "\x1b[200~", ":SYST:ERR?", "\x1b[201~", "\x1b[[A",
      "\x1b[24;3~", "\x1bOH",    "\t",        "\x03",
  };
  std::string mix;
  while (mix.size() < 4096) {
    for (const std::string& piece : pieces) mix += piece;
  }
  return {mix.begin(), mix.end()};
}

void BM_KeyDecoderFeedMix(benchmark::State& state) {
  const std::vector<std::uint8_t> mix = KeyMix();
  std::uint64_t keys = 0;
  KeyDecoder decoder([&keys](KeyStroke) { ++keys; });
  for (auto _ : state) {
    decoder.Feed(mix);
    if (decoder.Pending()) decoder.Timeout(KeyDecoder::kEscapeTimeoutMs);
  }
  benchmark::DoNotOptimize(keys);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mix.size()));
  state.counters["keys_per_feed"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeyDecoderFeedMix);

}  // namespace
}  // namespace velk::bench
