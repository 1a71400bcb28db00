// The start-up screen: the ten banner lines, the two colour texts and the pieces of the
// settings line. Console::SetUpScreen and Console::ShowSettings (banner.cc) write them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

#include "core/version.h"

namespace velk {
namespace banner_detail {

inline constexpr std::string_view kCreditPrefix = "velk ";
inline constexpr std::string_view kCreditSuffix = ", a status monitor for SCPI GPS receivers";

inline constexpr auto kCreditBytes = [] {
  std::array<char, kCreditPrefix.size() + kVersion.size() + kCreditSuffix.size()> bytes{};
  auto next = std::copy(kCreditPrefix.begin(), kCreditPrefix.end(), bytes.begin());
  next = std::copy(kVersion.begin(), kVersion.end(), next);
  std::copy(kCreditSuffix.begin(), kCreditSuffix.end(), next);
  return bytes;
}();

}  // namespace banner_detail

// The credit line: the program and its version.
inline constexpr std::string_view kCreditLine{banner_detail::kCreditBytes.data(),
                                              banner_detail::kCreditBytes.size()};
static_assert(kCreditLine.size() < 80, "the credit line fits one row");

// Each is written by PrintLine; together they fill rows 1-10.
inline constexpr auto kBannerLines = std::to_array<std::string_view>({
    "",
    "Simple QEM VELK Status monitor for older computers",
    "",
    kCreditLine,
    "",
    "Edit VELK.SET for COM Port and Update Rate",
    "before starting program for the first time.",
    "",
    "Press ESC to quit...",
    "",
});
static_assert(kBannerLines.size() == 10, "the banner fills rows 1-10");

inline constexpr int kBackgroundAttribute = 0;
inline constexpr int kBannerAttribute = 1;
inline constexpr int kTextAttribute = 15;

// Converted when the set-up reaches them: 63/63/56, a pale background, and 32/32/0, dark olive
// text.
inline constexpr std::string_view kBackgroundColourText = "&H383F3F";
inline constexpr std::string_view kTextColourText = "&H002020";

// The settings line: "  Set for " ModelText " at " BaudText " on COM" PortText.
inline constexpr std::string_view kSetFor = "  Set for ";
inline constexpr std::string_view kAt = " at ";
inline constexpr std::string_view kOnCom = " on COM";

}  // namespace velk
