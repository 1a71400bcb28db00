// The terminal diff: TerminalRenderer::Render on Frames from ResolveFrame, for the cases the
// whole-program run also counts (an unchanged page, one 8-character field, the next second's
// page, a full repaint). Each reports the terminal bytes one render sends.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_pages.h"
#include "bench/bench_support.h"
#include "platform/terminal/terminal_renderer.h"

namespace velk::bench {
namespace {

Frame FrameOf(const std::string& page) {
  DrawingConsole drawing;
  drawing.DrawPage(page);
  Frame frame;
  ResolveFrame(drawing.console().Screen(), frame);
  return frame;
}

// Renders `a` and `b` by turns, after the terminal has been brought to `b`, so that every
// render is the change from one to the other.
void RenderByTurns(benchmark::State& state, const Frame& a, const Frame& b) {
  TerminalRenderer renderer;
  std::string out;
  out.reserve(16 * 1024);
  renderer.Render(b, out);
  std::size_t bytes = 0;
  bool first = true;
  for (auto _ : state) {
    out.clear();
    renderer.Render(first ? a : b, out);
    first = !first;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_render"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_ResolveFrame(benchmark::State& state) {
  DrawingConsole drawing;
  drawing.DrawPage(StatusPageText(kNoon));
  Frame frame;
  for (auto _ : state) {
    ResolveFrame(drawing.console().Screen(), frame);
    benchmark::DoNotOptimize(frame.Cells.data());
  }
}
BENCHMARK(BM_ResolveFrame);

void BM_RenderUnchangedPage(benchmark::State& state) {
  const Frame page = FrameOf(StatusPageText(kNoon));
  RenderByTurns(state, page, page);
}
BENCHMARK(BM_RenderUnchangedPage);

void BM_RenderOneField(benchmark::State& state) {
  RenderByTurns(state, FrameOf(StatusPageText(kNoon, "+12345.6")),
                FrameOf(StatusPageText(kNoon, "-9876.54")));
}
BENCHMARK(BM_RenderOneField);

void BM_RenderNextSecond(benchmark::State& state) {
  RenderByTurns(state, FrameOf(StatusPageText(kNoon)), FrameOf(StatusPageText(kNoon + 1)));
}
BENCHMARK(BM_RenderNextSecond);

void BM_RenderFullRepaint(benchmark::State& state) {
  const Frame page = FrameOf(StatusPageText(kNoon));
  TerminalRenderer renderer;
  std::string out;
  out.reserve(16 * 1024);
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderer.Forget();
    renderer.Render(page, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_render"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderFullRepaint);

// What one Present costs the terminal display when nothing changed: the frame resolved and
// compared, nothing sent.
void BM_ResolveAndRenderUnchanged(benchmark::State& state) {
  DrawingConsole drawing;
  drawing.DrawPage(StatusPageText(kNoon));
  TerminalRenderer renderer;
  Frame frame;
  std::string out;
  out.reserve(16 * 1024);
  ResolveFrame(drawing.console().Screen(), frame);
  renderer.Render(frame, out);
  for (auto _ : state) {
    out.clear();
    ResolveFrame(drawing.console().Screen(), frame);
    renderer.Render(frame, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ResolveAndRenderUnchanged);

}  // namespace
}  // namespace velk::bench
