// The receiver's numeric queries: which SCPI headers ask for which part of the receiver's
// state, and the answers in SCPI number forms (integers "+3", reals "+1.2E-008", pairs
// "+14,+1") or as a quoted time code. A value that the receiver cannot give at that moment
// (no 1 PPS measured, no holdover, never locked) is no answer but -230 "Data corrupt or stale",
// as the receivers do.
//
// Time codes, of the next 1 PPS: T2 "T2yyyymmddhhmmss" (UTC, or 1024 weeks back after a
// rollover) and T1 "T1#Hxxxxxxxx" (the GPS seconds since the GPS epoch, eight hex digits), each
// followed by one character each of TFOM, FFOM, leap second pending ('0', '+', '-'), service
// request ('0') and validity ('0' valid, '1' not), then two hex digits: the sum of all the
// characters before them, modulo 256.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tools/receiver/receiver_state.h"

namespace velk::receiver {

enum class StateQuery {
  kTfom,
  kFfom,
  kTimeInterval,
  kHoldoverDuration,
  kPredictedUncertainty,
  kPresentUncertainty,
  kEfcRelative,
  kEfcAbsolute,
  kTrackedCount,
  kAlarmLamp,
  kGpsLockLamp,
  kHoldoverLamp,
  kReferenceValid,
  kLeapSeconds,
  kTimeCode,
};

struct StateQueryEntry {
  std::string_view pattern;  // SCPI notation: capitals the short form, the whole the long
  StateQuery query;
};

inline constexpr auto kStateQueries = std::to_array<StateQueryEntry>({
    {"SYNChronization:TFOMerit?", StateQuery::kTfom},
    {"SYNChronization:FFOMerit?", StateQuery::kFfom},
    {"SYNChronization:TINTerval?", StateQuery::kTimeInterval},
    {"SYNChronization:HOLDover:DURation?", StateQuery::kHoldoverDuration},
    {"SYNChronization:HOLDover:TUNCertainty:PREDicted?", StateQuery::kPredictedUncertainty},
    {"SYNChronization:HOLDover:TUNCertainty:PRESent?", StateQuery::kPresentUncertainty},
    {"DIAGnostic:ROSCillator:EFControl:RELative?", StateQuery::kEfcRelative},
    {"DIAGnostic:ROSCillator:EFControl:ABSolute?", StateQuery::kEfcAbsolute},
    {"GPS:SATellite:TRACking:COUNt?", StateQuery::kTrackedCount},
    {"LED:ALARm?", StateQuery::kAlarmLamp},
    {"LED:GPSLock?", StateQuery::kGpsLockLamp},
    {"LED:HOLDover?", StateQuery::kHoldoverLamp},
    {"GPS:REFerence:VALid?", StateQuery::kReferenceValid},
    {"PTIMe:LEAPsecond:ACCumulated?", StateQuery::kLeapSeconds},
    {"PTIMe:TCODe?", StateQuery::kTimeCode},
});

enum class TimeCodeFormat { kT1, kT2 };

struct QueryAnswer {
  std::string text;    // the reply line
  bool stale = false;  // no reply: -230 is queued instead
};

QueryAnswer AnswerStateQuery(StateQuery query, const ReceiverState& state, TimeCodeFormat format);

// "+3", "-12".
std::string ScpiInteger(long long value);
// `significant` digits, trailing zeros dropped (one decimal kept), a three-digit exponent:
// "+1.2E-008", "-2.60128E+001".
std::string ScpiReal(double value, int significant = 6);
// The time code of the next 1 PPS, unquoted.
std::string TimeCode(const ReceiverState& state, TimeCodeFormat format);

}  // namespace velk::receiver
