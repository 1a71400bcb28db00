// The GPS week rollover check. Receivers of this family have jumped back 1024 weeks (dates in
// 1993-1999) once their firmware's week count ran out; the time of day and the 1 PPS stay right,
// only the date is wrong. The owners' fix: while the date is before a known-good date (one the
// true date cannot be before, such as the day this program was built), add 1024 weeks, and say so.
#pragma once

#include "status/civil_date.h"

namespace velk::status {

inline constexpr int kRolloverWeeks = 1024;
inline constexpr std::int64_t kRolloverSeconds = std::int64_t{kRolloverWeeks} * 7 * 86400;

struct RolloverCheck {
  CivilDateTime corrected;
  int corrections = 0;  // how many times 1024 weeks were added (0: the date stood)
  bool Corrected() const { return corrections > 0; }
};

// `reported` moved forward by as many 1024-week periods as bring it to or past `known_good`.
RolloverCheck CheckRollover(const CivilDateTime& reported, const CivilDateTime& known_good);
// The same against the build date.
RolloverCheck CheckRollover(const CivilDateTime& reported);

// The day this program was built, at midnight: the compiler's __DATE__, or VELK_BUILD_DATE when
// the build defines it (in the same "Mmm dd yyyy" form, for builds that pin their date).
CivilDateTime BuildDate();

}  // namespace velk::status
