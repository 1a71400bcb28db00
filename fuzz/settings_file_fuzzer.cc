// Fuzz target: any bytes as VELK.SET, read by ReadSettings from the in-memory file service.
//
// Input: one byte that caps how many bytes one read of the file gives (so that items and CR LF
// pairs fall across every read boundary), one byte that picks a read fault and one that places
// it, then the file itself.
//
// Properties: ReadSettings returns a record or raises a Failure of the settings file, never
// anything else; the record keeps the poll interval's minimums and no text beyond the string
// store; the file is closed on every way out; how the file is cut into reads changes nothing;
// a read that fails gives the error of its condition or one of the item errors met before it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "failure/failure.h"
#include "fuzz/fuzz_check.h"
#include "platform/sim/sim_files.h"
#include "settings/file_condition_errors.h"
#include "settings/item_scanner.h"
#include "settings/read_settings.h"

namespace {

using velk::ErrorNumber;
using velk::FileCondition;
using velk::Settings;

constexpr std::size_t kHeaderSize = 3;

constexpr FileCondition kFaults[] = {
    FileCondition::kFault,       FileCondition::kNotReady, FileCondition::kUnknownMedium,
    FileCondition::kUnknownUnit, FileCondition::kLocked,   FileCondition::kRefused,
    FileCondition::kNotFound,
};

// What one reading gave: the record, or the failure.
struct Outcome {
  std::optional<Settings> settings;
  ErrorNumber number = 0;
  velk::FailureLocation location{};
  bool operator==(const Outcome&) const = default;
};

struct Fault {
  FileCondition condition;
  std::size_t after_bytes;
};

Outcome Read(std::string_view file, std::size_t read_limit, std::optional<Fault> fault) {
  velk::sim::SimFileSystem files;
  files.PutFile(velk::kSettingsFileName, file);
  files.SetReadLimit(read_limit);
  if (fault) files.FailReadAfter(velk::kSettingsFileName, fault->after_bytes, fault->condition);
  Outcome outcome;
  try {
    outcome.settings = velk::ReadSettings(files);
  } catch (const velk::Failure& failure) {
    outcome.number = failure.number;
    outcome.location = failure.location;
  }
  VELK_FUZZ_CHECK(files.OpenHandles() == 0);
  return outcome;
}

bool IsItemError(ErrorNumber number) {
  return number == velk::kInputPastEndOfFile || number == velk::kOverflow ||
         number == velk::kTypeMismatch || number == velk::kOutOfStringSpace;
}

void CheckRecord(const Settings& settings) {
  VELK_FUZZ_CHECK(!std::isnan(settings.UpdateSeconds));
  VELK_FUZZ_CHECK(!std::isnan(settings.SpareValue));
  VELK_FUZZ_CHECK(std::isfinite(settings.UpdateSeconds) && std::isfinite(settings.SpareValue));
  VELK_FUZZ_CHECK(settings.UpdateSeconds >= 3);
  if (settings.ModelText == "Z3815A") VELK_FUZZ_CHECK(settings.UpdateSeconds >= 5);
  for (const velk::Text* text : {&settings.PortText, &settings.BaudText, &settings.ModelText}) {
    VELK_FUZZ_CHECK(text->size() <= velk::ItemScanner::kLongestText);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderSize) return 0;
  const std::size_t read_limit = std::size_t{data[0]} + 1;
  const Fault fault{kFaults[data[1] % std::size(kFaults)], std::size_t{data[2]} * 61};
  const std::string_view file = velk::fuzz::AsText(data + kHeaderSize, size - kHeaderSize);

  const Outcome whole = Read(file, 0, std::nullopt);
  if (whole.settings) {
    CheckRecord(*whole.settings);
  } else {
    VELK_FUZZ_CHECK(IsItemError(whole.number));
  }
  VELK_FUZZ_CHECK(Read(file, read_limit, std::nullopt) == whole);

  const Outcome faulty = Read(file, read_limit, fault);
  if (faulty.settings) {
    VELK_FUZZ_CHECK(faulty == whole);
  } else {
    VELK_FUZZ_CHECK(IsItemError(faulty.number) ||
                    faulty.number == velk::ErrorForCondition(fault.condition));
  }
  return 0;
}
