/*
 * Raises UpdateSeconds to the general minimum, then to the higher Z3815A one.
 */
#include "settings/minimum_rules.h"

namespace velk {

void ApplyMinimumRules(Settings& settings) {
  if (settings.UpdateSeconds < kMinimumUpdateSeconds) {
    settings.UpdateSeconds = kMinimumUpdateSeconds;
  }
  // 2.9 became 3 above and becomes 5 here.
  if (settings.ModelText == kZ3815AModel && settings.UpdateSeconds < kZ3815AMinimumUpdateSeconds) {
    settings.UpdateSeconds = kZ3815AMinimumUpdateSeconds;
  }
}

}  // namespace velk
