// The README's pictures, taken from the real program on the simulated machine: velk runs with
// COM1 answered by the receiver simulator, and Escape is typed at the moment the picture shows,
// so the screen as the program leaves it is the picture.
//  - StartScreen: the banner and the settings line, with the receiver's answer to "*CLS" below.
//  - FirstPageScreen: the first status page, once every byte of it has been drawn.
// The receiver's seed and clock are fixed, so the pictures are the same on every run.
#pragma once

#include <optional>

#include "core/screen_state.h"

namespace velk {

std::optional<ScreenState> StartScreen();
std::optional<ScreenState> FirstPageScreen();

}  // namespace velk
