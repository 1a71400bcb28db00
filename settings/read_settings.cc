/*
 * Scans the five items of the settings file in order into a Settings, and adjusts the poll
 * interval once the file is closed.
 */
#include "settings/read_settings.h"

#include "failure/failure.h"
#include "settings/file_condition_errors.h"
#include "settings/item_scanner.h"
#include "settings/minimum_rules.h"

namespace velk {
namespace {

Settings ReadItems(FileSystem& files) {
  FileCondition condition = FileCondition::kNone;
  // Declared before the scanner, which keeps a reference to the file, so the file outlives it.
  const std::unique_ptr<InputFile> file = files.OpenForReading(kSettingsFileName, condition);
  if (!file) Raise(ErrorForCondition(condition), location::kOpenSettings);

  // One scanner serves all five reads, because it buffers bytes beyond the current item.
  ItemScanner items(*file);
  Settings settings;
  settings.PortText = items.ReadText(location::kReadPortText);
  settings.BaudText = items.ReadText(location::kReadBaudText);
  settings.UpdateSeconds = items.ReadNumber(location::kReadUpdateSeconds);
  settings.SpareValue = items.ReadNumber(location::kReadSpareValue);
  settings.ModelText = items.ReadText(location::kReadModelText);
  return settings;
}  // the file is closed here, on a failure as after the fifth item

}  // namespace

Settings ReadSettings(FileSystem& files) {
  Settings settings = ReadItems(files);
  ApplyMinimumRules(settings);
  return settings;
}

}  // namespace velk
