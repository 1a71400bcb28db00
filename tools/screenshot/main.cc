// velk-screenshot [DIRECTORY]: writes the README's pictures into DIRECTORY (docs by default),
// each taken from the real program on the simulated machine against the receiver simulator:
//  - velk-start.png: the start-up screen;
//  - velk.png: the first status page as a terminal shows it (terminal_picture.h);
//  - velk-vga.png: the same moment, from the same run, as velk-vga's window shows it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/screenshot/screen_png.h"
#include "tools/screenshot/screenshots.h"
#include "tools/screenshot/terminal_picture.h"

namespace {

using Encoder = std::vector<std::uint8_t> (*)(const velk::ScreenState&, std::string&);

bool Write(const std::optional<velk::ScreenState>& screen, Encoder encode,
           const std::string& path) {
  if (!screen) {
    std::fprintf(stderr, "velk-screenshot: the run for %s did not end as planned\n", path.c_str());
    return false;
  }
  std::string error;
  const std::vector<std::uint8_t> bytes = encode(*screen, error);
  if (bytes.empty() || !velk::WritePngFile(bytes, path, error)) {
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
  const bool start =
      Write(velk::StartScreen(), velk::EncodeScreenPng, directory + "/velk-start.png");
  // One run for both versions of the page, so that they show the same moment.
  const std::optional<velk::ScreenState> page = velk::FirstPageScreen();
  const bool terminal = Write(page, velk::EncodeTerminalPng, directory + "/velk.png");
  const bool window = Write(page, velk::EncodeScreenPng, directory + "/velk-vga.png");
  return start && terminal && window ? 0 : 1;
}
