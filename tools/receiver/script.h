// The script: extra things for the receiver to do at set moments, read from a text file.
//   # a comment; blank lines are ignored
//   at SECONDS send BYTES      queue BYTES for the line (C-style escapes, see escapes.h)
//   at SECONDS mode PHASE      go to a phase: warming (or power-up), acquiring, stabilising,
//                              locked, holdover (the antenna gone) or recovery
//   at SECONDS antenna off     take the antenna away (holdover once locked)
//   at SECONDS antenna on      give it back (recovery, then locked)
//   at SECONDS silent          stop answering: nothing is taken in, nothing sent
//   at SECONDS speak           answer again
// SECONDS counts on the receiver's clock from its start (a decimal number, fractions allowed).
// BYTES is the rest of the line after the single blank that follows "send", taken as it stands
// (spaces included; write \x20 for a trailing blank that an editor might strip); a CR before the
// line's LF is not part of it. Events run in time order, events of the same time in file order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/receiver/receiver_state.h"

namespace velk::receiver {

struct ScriptEvent {
  enum class Kind { kSend, kMode, kAntenna, kSilent };
  std::uint64_t at_ns = 0;
  Kind kind = Kind::kSend;
  std::string bytes;             // kSend
  Phase phase = Phase::kLocked;  // kMode
  bool on = false;               // kAntenna: given back; kSilent: silent (else speaking)
};

struct ScriptParse {
  std::vector<ScriptEvent> events;  // sorted by time
  std::string error;                // empty on success, else "line N: why"
};

ScriptParse ParseScript(std::string_view text);

}  // namespace velk::receiver
