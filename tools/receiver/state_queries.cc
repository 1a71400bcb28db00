#include "tools/receiver/state_queries.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/receiver/civil_time.h"
#include "tools/receiver/gps_time.h"

namespace velk::receiver {
namespace {

std::string Pair(const std::string& value, bool flag) {
  return value + "," + ScpiInteger(flag ? 1 : 0);
}

}  // namespace

std::string ScpiInteger(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%+lld", value);
  return text;
}

std::string ScpiReal(double value, int significant) {
  if (!std::isfinite(value)) value = 0;
  char text[64];
  std::snprintf(text, sizeof text, "%+.*E", std::max(significant - 1, 1), value);
  std::string mantissa(text);
  const std::size_t e = mantissa.find('E');
  const int exponent = std::atoi(mantissa.c_str() + e + 1);
  mantissa.resize(e);
  while (mantissa.ends_with('0') && mantissa[mantissa.size() - 2] != '.') mantissa.pop_back();
  std::snprintf(text, sizeof text, "E%+04d", exponent);
  return mantissa + text;
}

std::string TimeCode(const ReceiverState& s, TimeCodeFormat format) {
  const std::int64_t next = ReportedUtc(s) + 1;
  char text[48];
  if (format == TimeCodeFormat::kT2) {
    const CivilTime t = ToCivil(next);
    std::snprintf(text, sizeof text, "T2%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  } else {
    std::snprintf(
        text, sizeof text, "T1#H%08llX",
        static_cast<unsigned long long>(GpsSeconds(next, s.gps_minus_utc_s)) & 0xFFFFFFFFULL);
  }
  std::string code(text);
  code += static_cast<char>('0' + std::clamp(s.tfom, 0, 9));
  code += static_cast<char>('0' + std::clamp(s.ffom, 0, 9));
  code += s.leap_pending;
  code += '0';
  code += s.outputs_valid ? '0' : '1';
  unsigned sum = 0;
  for (const char c : code) sum += static_cast<unsigned char>(c);
  std::snprintf(text, sizeof text, "%02X", sum & 0xFF);
  return code + text;
}

QueryAnswer AnswerStateQuery(StateQuery query, const ReceiverState& s, TimeCodeFormat format) {
  switch (query) {
    case StateQuery::kTfom:
      return {ScpiInteger(s.tfom)};
    case StateQuery::kFfom:
      return {ScpiInteger(s.ffom)};
    case StateQuery::kTimeInterval:
      if (!s.time_interval_s) return {{}, true};
      return {ScpiReal(*s.time_interval_s)};
    case StateQuery::kHoldoverDuration:
      return {Pair(ScpiInteger(s.holdover_s), s.in_holdover)};
    case StateQuery::kPredictedUncertainty:
      if (!s.predicted_s) return {{}, true};
      return {Pair(ScpiReal(*s.predicted_s, 3), s.in_holdover)};
    case StateQuery::kPresentUncertainty:
      if (!s.present_s) return {{}, true};
      return {ScpiReal(*s.present_s, 3)};
    case StateQuery::kEfcRelative:
      return {ScpiReal(s.efc_percent)};
    case StateQuery::kEfcAbsolute:
      return {ScpiInteger(s.efc_dac)};
    case StateQuery::kTrackedCount:
      return {ScpiInteger(static_cast<long long>(s.tracking.size()))};
    case StateQuery::kAlarmLamp:
      return {ScpiInteger(s.alarm ? 1 : 0)};
    case StateQuery::kGpsLockLamp:
      return {ScpiInteger(s.gps_reference_valid ? 1 : 0)};
    case StateQuery::kHoldoverLamp:
      return {ScpiInteger(s.in_holdover ? 1 : 0)};
    case StateQuery::kReferenceValid:
      return {ScpiInteger(s.gps_reference_valid ? 1 : 0)};
    case StateQuery::kLeapSeconds:
      return {ScpiInteger(s.gps_minus_utc_s)};
    case StateQuery::kTimeCode: {
      // Appended, not "\"" + TimeCode(...): g++ 12 at -O3 takes a one-character literal plus a
      // temporary string for an overlapping copy (-Wrestrict) and fails the build.
      std::string quoted = "\"";
      quoted += TimeCode(s, format);
      quoted += '"';
      return {quoted};
    }
  }
  return {{}, true};
}

}  // namespace velk::receiver
