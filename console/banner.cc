// The start-up screen sequence and the settings line.
#include "console/banner.h"

#include "console/console.h"
#include "console/palette.h"
#include "failure/failure_location.h"

namespace velk {

void Console::SetUpScreen() {
  // The screen as the program finds it, in the mode of the start.
  display_.ClearStartScreen();
  ClearScreen();
  SetScreenMode();
  // The mode already has the 80 x 30 grid: nothing to set for it.
  SetForeground(kBannerAttribute);
  for (const std::string_view line : kBannerLines) PrintLine(line);
  // The banner keeps attribute 1; the new background shows behind it at once.
  SetPaletteEntry(kBackgroundAttribute,
                  ColourValueOfText(kBackgroundColourText, location::kSetPaletteEntry));
  SetPaletteEntry(kTextAttribute, ColourValueOfText(kTextColourText, location::kSetPaletteEntry));
  SetForeground(kTextAttribute);
}

// The six pieces are separate texts, so the fit rule moves each one that does not fit the rest
// of its row to a new row on its own.
void Console::ShowSettings(const Text& ModelText, const Text& BaudText, const Text& PortText) {
  PrintLine("");
  PrintText(kSetFor);
  PrintText(ModelText);
  PrintText(kAt);
  PrintText(BaudText);
  PrintText(kOnCom);
  PrintLine(PortText);
  PrintLine("");
}

}  // namespace velk
