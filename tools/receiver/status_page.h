// The status page: what the receiver answers to :SYST:STAT?, made from the receiver's state at
// one moment. Twenty-four lines, each exactly kPageWidth (79) characters, blank-padded, so that
// a page drawn over the previous one on an 80-column screen leaves nothing of the old one
// behind and never wraps. Three sections, each opened by a title line ending in a bracketed
// summary: SYNCHRONIZATION (the four clock modes with ">>" before the present one, and the
// reference outputs beside them), ACQUISITION (the tracked and not-tracked satellites side by
// side, time and position beside them) and HEALTH MONITOR. Every figure on it comes from the
// state, printed to the precision shown; nothing is invented here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/receiver/receiver_state.h"

namespace velk::receiver {

inline constexpr std::size_t kPageWidth = 79;
inline constexpr std::size_t kPageLines = 24;
inline constexpr std::size_t kSatelliteRows = 8;  // rows shared by the two satellite tables

// The page's lines, without line ends.
std::vector<std::string> ComposeStatusPage(const ReceiverState& state);

// "0m 14s", "3h 0m 5s", "2d 1h 0m 0s": a holdover's length as the page gives it.
std::string DurationText(std::int64_t seconds);

}  // namespace velk::receiver
