// velk-receiver: a simulated SCPI GPS receiver on a pseudo-terminal, for trying and testing the
// velk monitor without the instrument. See --help.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "tools/receiver/options.h"
#include "tools/receiver/receiver_run.h"

int main(int argc, char** argv) {
  using namespace velk::receiver;
  try {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const OptionsParse parsed = ParseOptions(args);
    if (!parsed.error.empty()) {
      std::fprintf(stderr, "velk-receiver: %s\n", parsed.error.c_str());
      return kExitUsage;
    }
    if (parsed.options.help) {
      std::fputs(HelpText().c_str(), stdout);
      return kExitOk;
    }
    return RunReceiver(parsed.options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk-receiver: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "velk-receiver: unexpected failure\n");
  }
  return kExitFailure;
}
