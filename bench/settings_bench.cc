// The settings scanner over the sample settings file: ReadSettings on the in-memory files.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/sim/sim_files.h"
#include "settings/read_settings.h"

namespace velk::bench {
namespace {

std::string SampleSettings() {
  std::ifstream file(VELK_SAMPLE_SETTINGS, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void BM_ReadSettingsSample(benchmark::State& state) {
  const std::string sample = SampleSettings();
  if (sample.empty()) {
    state.SkipWithError("the sample settings file could not be read");
    return;
  }
  sim::SimFileSystem files;
  files.PutFile(kSettingsFileName, sample);
  for (auto _ : state) {
    Settings settings = ReadSettings(files);
    benchmark::DoNotOptimize(settings);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(BM_ReadSettingsSample);

}  // namespace
}  // namespace velk::bench
