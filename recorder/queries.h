// The receiver's queries that the recorder sends, and the figures their replies give. One table
// says which command each query is and the order of a poll's numeric queries; ApplyReply reads a
// reply line into the poll's figures with the readers of status/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/receiver_figures.h"
#include "status/replies.h"

namespace velk::recorder {

enum class Query {
  kIdentity,
  kTfom,
  kFfom,
  kTimeInterval,
  kEfcRelative,
  kEfcAbsolute,
  kHoldDuration,
  kPredictedUncertainty,
  kPresentUncertainty,
  kSatellitesTracked,
  kAlarmLamp,
  kGpsLockLamp,
  kHoldoverLamp,
  kReferenceValid,
  kLeapSeconds,
  kTimeCode,
  kTimeCodeForm,
  kError,
  kPage,
};

struct QueryInfo {
  Query query;
  std::string_view command;
  // The spelling older firmware knows instead, where one differs; tried when a unit refuses
  // `command` as unknown (-113).
  std::string_view older = {};
};

inline constexpr auto kQueries = std::to_array<QueryInfo>({
    {Query::kIdentity, "*IDN?"},
    {Query::kTfom, ":SYNC:TFOM?"},
    {Query::kFfom, ":SYNC:FFOM?"},
    {Query::kTimeInterval, ":SYNC:TINT?", ":PTIM:TINT?"},
    {Query::kEfcRelative, ":DIAG:ROSC:EFC:REL?", ":DIAG:ROSC:EFC?"},
    {Query::kEfcAbsolute, ":DIAG:ROSC:EFC:ABS?"},
    {Query::kHoldDuration, ":SYNC:HOLD:DUR?", ":ROSC:HOLD:DUR?"},
    {Query::kPredictedUncertainty, ":SYNC:HOLD:TUNC:PRED?", ":ROSC:HOLD:TUNC:PRED?"},
    {Query::kPresentUncertainty, ":SYNC:HOLD:TUNC:PRES?"},
    {Query::kSatellitesTracked, ":GPS:SAT:TRAC:COUN?"},
    {Query::kAlarmLamp, ":LED:ALAR?"},
    {Query::kGpsLockLamp, ":LED:GPSL?"},
    {Query::kHoldoverLamp, ":LED:HOLD?"},
    {Query::kReferenceValid, ":GPS:REF:VAL?"},
    {Query::kLeapSeconds, ":PTIM:LEAP:ACC?"},
    {Query::kTimeCode, ":PTIM:TCOD?"},
    {Query::kTimeCodeForm, ":PTIM:TCOD:FORM F2"},
    {Query::kError, ":SYST:ERR?"},
    {Query::kPage, ":SYST:STAT?"},
});

// A poll's numeric queries, in the order they are sent. The present uncertainty is asked only
// in holdover (outside it the receiver answers with an error), after the hold duration says so.
// Every character of a command is a wake-up of its own (the pacing), so figures that say again
// what another says (the EFC as a DAC count), that move over hours (the predicted uncertainty of
// a day's holdover) or once in years (GPS-UTC) are asked only with the page.
inline constexpr auto kPollQueries = std::to_array<Query>({
    Query::kTfom,
    Query::kFfom,
    Query::kTimeInterval,
    Query::kEfcRelative,
    Query::kHoldDuration,
    Query::kSatellitesTracked,
    Query::kAlarmLamp,
    Query::kGpsLockLamp,
    Query::kHoldoverLamp,
    Query::kReferenceValid,
    Query::kTimeCode,
});
inline constexpr auto kPageQueries = std::to_array<Query>({
    Query::kPredictedUncertainty,
    Query::kEfcAbsolute,
    Query::kLeapSeconds,
    Query::kPage,
});

std::string_view CommandOf(Query query);
// The older spelling of the query's command; empty when there is none.
std::string_view OlderCommandOf(Query query);

// What one poll's numeric replies said: the figures they give, and the time code as read (its
// leap second and validity are the health model's to weigh).
struct PollReplies {
  ReceiverFigures figures;
  std::optional<status::TimeCode> time_code;
};

// Reads the reply line of a numeric query into `replies`; the reader's complaint when the reply
// is not what the query gives (the figure then stays absent), empty when it was read.
std::string ApplyReply(PollReplies& replies, Query query, std::string_view line);

}  // namespace velk::recorder
