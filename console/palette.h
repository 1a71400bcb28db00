// Palette colours. A ColourValue gives one palette colour as a 32-bit integer: red in bits 0-5,
// green in bits 8-13, blue in bits 16-21, every other bit 0. The value -1 leaves an entry as it
// is. The screen's colours are written as number texts ("&H383F3F") and become ColourValues
// through the settings file's number conversion and a rounding to a 32-bit integer.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/screen_state.h"
#include "failure/failure_location.h"

namespace velk {

inline constexpr std::int64_t kUnchangedColour = -1;
inline constexpr std::int64_t kColourValueBits = 0x3F3F3F;

constexpr bool IsColourValue(std::int64_t value) {
  return value >= 0 && (value & ~kColourValueBits) == 0;
}

// The colour of a value for which IsColourValue holds.
constexpr Colour ColourOf(std::int64_t value) {
  return Colour{static_cast<std::uint8_t>(value & 0x3F),
                static_cast<std::uint8_t>((value >> 8) & 0x3F),
                static_cast<std::uint8_t>((value >> 16) & 0x3F)};
}

static_assert(ColourOf(0x383F3F) == Colour{63, 63, 56});
static_assert(ColourOf(0x002020) == Colour{32, 32, 0});

// The ColourValue written as `text`: converted by the number rules, then rounded to the nearest
// 32-bit integer, a value halfway going to the even neighbour. Raises what the conversion
// raises, and "Overflow" when the number does not fit 32 bits, at `where`.
std::int64_t ColourValueOfText(std::string_view text, FailureLocation where);

}  // namespace velk
