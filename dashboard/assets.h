// The dashboard's files (the page, its script and style, and Debian's dygraphs charting
// library), built into the program from dashboard/assets/ and /usr/share/javascript/dygraphs/
// by embed_assets.cmake, so that the page needs nothing beyond velkd. Each is served at its
// path, `/` being the page.
#pragma once

#include <span>
#include <string_view>

namespace velk::dashboard {

struct Asset {
  std::string_view path;          // "/", "/dashboard.js", ...
  std::string_view content_type;  // by the file's extension
  std::string_view body;
};

std::span<const Asset> Assets();

}  // namespace velk::dashboard
