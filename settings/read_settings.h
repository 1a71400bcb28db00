// ReadSettings: the start-up step that fills the Settings record from "VELK.SET" in the
// current directory. It opens the file, reads the five items in order (text, text, number,
// number, text), closes the file, and then applies the minimum poll intervals. It returns with
// every field set or raises: the file's conditions at kOpenSettings, every failure of an item
// (a read, its end, its conversion) at that item's location. The file is closed on every way
// out.
#pragma once

#include <string_view>

#include "platform/files.h"
#include "settings/settings.h"

namespace velk {

inline constexpr std::string_view kSettingsFileName = "VELK.SET";

Settings ReadSettings(FileSystem& files);

}  // namespace velk
