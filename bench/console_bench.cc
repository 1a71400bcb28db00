// Console::PrintText over a status page, as the main loop calls it for every received byte.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_pages.h"
#include "bench/bench_support.h"

namespace velk::bench {
namespace {

// One byte at a time, line feeds left out: the main loop's calls for one page.
void BM_PrintTextPageByteByByte(benchmark::State& state) {
  const std::string page = StatusPageText(kNoon);
  DrawingConsole drawing;
  for (auto _ : state) {
    drawing.DrawPage(page);
    benchmark::DoNotOptimize(drawing.console().Screen().Cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PrintTextPageByteByByte);

// The whole page as one text (line feeds removed first): the cost of the byte rules alone,
// without a call per byte.
void BM_PrintTextPageAtOnce(benchmark::State& state) {
  std::string page = StatusPageText(kNoon);
  std::erase(page, '\n');
  DrawingConsole drawing;
  for (auto _ : state) {
    drawing.console().PlaceCursor(1, 1);
    drawing.console().PrintText(page);
    benchmark::DoNotOptimize(drawing.console().Screen().Cells.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PrintTextPageAtOnce);

}  // namespace
}  // namespace velk::bench
