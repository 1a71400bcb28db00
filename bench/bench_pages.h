// Status pages for the microbenchmarks, in the receiver's shape: 23 lines of exactly 79
// characters, each ended by CR LF (1863 bytes), as bench/pages.py makes them for the
// whole-program runs. A page depends only on its second, so runs are repeatable.
#pragma once

#include <string>
#include <string_view>

namespace velk::bench {

inline constexpr int kPageLines = 23;
inline constexpr int kPageWidth = 79;
inline constexpr int kNoon = 12 * 3600;

// The page at `second` (seconds since midnight, UTC). `interval`, 8 characters, replaces the
// 1PPS time interval field; empty, the field follows the second like the rest of the page.
std::string StatusPageText(int second, std::string_view interval = {});

}  // namespace velk::bench
