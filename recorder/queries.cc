#include "recorder/queries.h"

namespace velk::recorder {
namespace {

// An integer reply within [low, high].
template <typename T>
std::string TakeInteger(std::optional<T>& into, std::string_view line, std::int64_t low,
                        std::int64_t high) {
  const status::Reading<std::int64_t> reading = status::ReadInteger(line);
  if (!reading) return reading.error;
  if (*reading.value < low || *reading.value > high) return "out of range";
  into = static_cast<T>(*reading.value);
  return {};
}

template <typename T, typename Reader>
std::string Take(std::optional<T>& into, std::string_view line, Reader reader) {
  auto reading = reader(line);
  if (!reading) return reading.error;
  into = *reading.value;
  return {};
}

}  // namespace

std::string_view CommandOf(Query query) {
  for (const QueryInfo& info : kQueries) {
    if (info.query == query) return info.command;
  }
  return {};
}

std::string_view OlderCommandOf(Query query) {
  for (const QueryInfo& info : kQueries) {
    if (info.query == query) return info.older;
  }
  return {};
}

std::string ApplyReply(PollReplies& replies, Query query, std::string_view line) {
  ReceiverFigures& f = replies.figures;
  switch (query) {
    case Query::kTfom:
      return TakeInteger(f.tfom, line, 0, 9);
    case Query::kFfom:
      return TakeInteger(f.ffom, line, 0, 3);
    case Query::kTimeInterval:
      return Take(f.pps_ti_s, line, status::ReadReal);
    case Query::kEfcRelative:
      return Take(f.efc_percent, line, status::ReadReal);
    case Query::kEfcAbsolute:
      return TakeInteger(f.efc_dac, line, INT32_MIN, INT32_MAX);
    case Query::kHoldDuration: {
      // `seconds,in holdover now`: outside holdover the seconds are the last holdover's, a
      // figure of its own (a holdover that is over is no holdover now).
      std::optional<status::ValueFlag> hold;
      std::string error = Take(hold, line, status::ReadValueFlag);
      if (hold) {
        (hold->flag ? f.holdover_duration_s : f.last_holdover_duration_s) = hold->value;
        f.holdover = hold->flag;
      }
      return error;
    }
    case Query::kPredictedUncertainty: {
      std::optional<status::ValueFlag> predicted;
      std::string error = Take(predicted, line, status::ReadValueFlag);
      if (predicted) f.predicted_uncertainty_s = predicted->value;
      return error;
    }
    case Query::kPresentUncertainty:
      return Take(f.present_uncertainty_s, line, status::ReadReal);
    case Query::kSatellitesTracked:
      return TakeInteger(f.satellites_tracked, line, 0, 64);
    case Query::kAlarmLamp:
      return Take(f.alarm_lamp, line, status::ReadFlag);
    case Query::kGpsLockLamp:
      return Take(f.gps_lock_lamp, line, status::ReadFlag);
    case Query::kHoldoverLamp:
      return Take(f.holdover_lamp, line, status::ReadFlag);
    case Query::kReferenceValid:
      return Take(f.gps_reference_valid, line, status::ReadFlag);
    case Query::kLeapSeconds:
      return TakeInteger(f.leap_seconds, line, -100, 100);
    case Query::kTimeCode:
      return Take(replies.time_code, line, status::ReadTimeCode);
    case Query::kIdentity:
    case Query::kTimeCodeForm:
    case Query::kError:
    case Query::kPage:
      break;
  }
  return "not a numeric query";
}

}  // namespace velk::recorder
