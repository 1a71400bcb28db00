// The dashboard's query parameters and JSON strings: any query string, split at & and =, gives
// either a range with from before to and no longer than allowed, or a reason; any text written
// as a JSON string stays one string (a quote at each end, none unescaped inside, no control
// character), whatever bytes the receiver sent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dashboard/json.h"
#include "dashboard/query.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = velk::fuzz::AsText(data, size);
  velk::dashboard::Params params;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('&', start), text.size());
    const std::string_view pair = text.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    params.emplace(std::string(pair.substr(0, eq)),
                   eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1)));
    start = end + 1;
  }
  const auto range = velk::dashboard::RangeParams(params, 1'800'000'000'000, 86'400'000);
  if (range.value) {
    VELK_FUZZ_CHECK(range.value->from_ms < range.value->to_ms);
    VELK_FUZZ_CHECK(range.value->to_ms - range.value->from_ms <= velk::dashboard::kLongestRangeMs);
  } else {
    VELK_FUZZ_CHECK(!range.error.empty());
  }
  const auto points = velk::dashboard::IntegerParam(params, "points", 1, 5000, 1000);
  VELK_FUZZ_CHECK(!points.value || (*points.value >= 1 && *points.value <= 5000));

  velk::dashboard::JsonWriter json;
  json.String(text);
  const std::string& out = json.text();
  VELK_FUZZ_CHECK(out.size() >= 2 && out.front() == '"' && out.back() == '"');
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    VELK_FUZZ_CHECK(c >= 0x20);
    if (out[i] == '\\') {
      ++i;  // the escaped character
    } else {
      VELK_FUZZ_CHECK(out[i] != '"');
    }
  }
  return 0;
}
