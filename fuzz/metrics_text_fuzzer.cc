// Fuzz target: the texts velkd's listener takes from outside or from the receiver: a --listen
// address, a scraper's Accept header, and label values and help in the exposition.
//
// Input: the whole input is read as a listen address and as an Accept header, and stands as a
// label value and a help text in a family.
//
// Properties: a listen address that parses is written back to a text that parses to the same
// address; the exposition of a family holding the input is always exactly three lines (help,
// type, the sample) in the 0.0.4 format and four with # EOF in OpenMetrics, whatever bytes the
// input holds, and the label value's quotes are all escaped.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "web/exposition.h"
#include "web/listen_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const velk::web::ParsedListen parsed = velk::web::ParseListenAddress(input);
  VELK_FUZZ_CHECK(parsed.address.has_value() == parsed.error.empty());
  if (parsed.address) {
    const auto again = velk::web::ParseListenAddress(velk::web::ToString(*parsed.address));
    VELK_FUZZ_CHECK(again.address && *again.address == *parsed.address);
  }

  const auto format = velk::web::ChooseFormat(input);
  VELK_FUZZ_CHECK(format == velk::web::ExpositionFormat::kOpenMetrics ||
                  format == velk::web::ExpositionFormat::kPrometheusText);

  const std::vector<velk::web::MetricFamily> families = {{.name = "gpsdo_info",
                                                          .type = velk::web::MetricType::kInfo,
                                                          .help = input,
                                                          .samples = {{{{"model", input}}, 1}}}};
  for (const auto f :
       {velk::web::ExpositionFormat::kPrometheusText, velk::web::ExpositionFormat::kOpenMetrics}) {
    const std::string text = velk::web::Expose(families, f);
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    VELK_FUZZ_CHECK(lines == (f == velk::web::ExpositionFormat::kOpenMetrics ? 4u : 3u));
    VELK_FUZZ_CHECK(text.ends_with("\n"));
    // In the sample line, every quote but the two around the value is escaped.
    const std::size_t start = text.find("\ngpsdo_info{model=\"") + 1;
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    std::size_t bare = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') {
        ++i;
      } else if (line[i] == '"') {
        ++bare;
      }
    }
    VELK_FUZZ_CHECK(bare == 2);
  }
  return 0;
}
