// velk-screenshot [DIRECTORY]: writes the README's pictures into DIRECTORY (docs by default):
// velk-start.png, the start-up screen, and velk.png, the first status page, each taken from
// the real program on the simulated machine against the receiver simulator.
#include <cstdio>
#include <optional>
#include <string>

#include "tools/screenshot/screen_png.h"
#include "tools/screenshot/screenshots.h"

namespace {

bool Write(const std::optional<velk::ScreenState>& screen, const std::string& path) {
  if (!screen) {
    std::fprintf(stderr, "velk-screenshot: the run for %s did not end as planned\n", path.c_str());
    return false;
  }
  std::string error;
  if (!velk::WriteScreenPng(*screen, path, error)) {
    std::fprintf(stderr, "velk-screenshot: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: velk-screenshot [DIRECTORY]\n");
    return 2;
  }
  const std::string directory = argc == 2 ? argv[1] : "docs";
  const bool start = Write(velk::StartScreen(), directory + "/velk-start.png");
  const bool page = Write(velk::FirstPageScreen(), directory + "/velk.png");
  return start && page ? 0 : 1;
}
