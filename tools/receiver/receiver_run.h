// The simulator as a process: makes the line (pseudo-terminal, link, watch, log), then runs the
// event loop until a signal or a hang-up (or, with --exit-on-close, the monitor's close),
// giving everything back on the way out. The one thin layer of system calls around the
// Simulator.
//  - Idle when idle: one ppoll waits for input, for room on the line when it was full, for a
//    signal (signalfd), for the watch, or until the Simulator's next due time; never a busy loop.
//  - The monitor's close: the watch reports a close, the pseudo-terminal tells whether anyone
//    still holds the line, and one second later, nobody having opened it again, the session is
//    over: what waited for the line is lost, as on a real line nobody listens to, and the
//    receiver waits for the next one (with --exit-on-close, we end). The next open finds the
//    line clean: what was written while nobody held it is thrown away. (An open-check-reopen
//    by the monitor is thus no end.)
//  - The receiver's frame against the one the monitor set is played on the bytes both ways
//    (line_frame.h).
#pragma once

#include "tools/receiver/options.h"

namespace velk::receiver {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int RunReceiver(const Options& options);

}  // namespace velk::receiver
