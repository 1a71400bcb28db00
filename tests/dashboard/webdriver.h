// A small WebDriver client for the dashboard's browser tests: Debian's chromedriver started on
// a loopback port of its own, driving a headless Chromium with a fresh profile in a temporary
// folder (no network beyond loopback: background networking, updates and sync are off). Only
// what the tests use: open a page, run a script that returns a string, the browser's console
// log, the window's size and a screenshot. Scripts return JSON.stringify(...) so that the
// answers are read without a JSON library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "tests/harness/loopback_port.h"

namespace velk::browser {

class WebDriver {
 public:
  // Null (and *error filled) when chromedriver or the browser cannot be started. A `phone`'s
  // page is width x height CSS pixels as on a phone (Chromium's mobile emulation: touch, three
  // device pixels to the CSS pixel), narrower than a window of the desktop may be.
  static std::unique_ptr<WebDriver> Start(int width, int height, std::string* error,
                                          bool phone = false);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  bool Open(const std::string& url);
  // The string the script returns (a function body: `return ...;`); absent when it failed.
  std::optional<std::string> Run(const std::string& script);
  // Runs `script` until it returns "true", within `limit`.
  bool WaitFor(const std::string& script,
               std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The console's entries since the last call, one a line ("LEVEL message").
  std::string ConsoleLog();
  // The page as a PNG.
  std::optional<std::string> Screenshot();

 private:
  WebDriver() = default;
  std::optional<std::string> Call(const std::string& method, const std::string& path,
                                  const std::string& body);

  pid_t driver_ = -1;
  int port_ = 0;
  std::string session_;
  std::string profile_;
};

using harness::FreeLoopbackPort;

// The JSON string value of "value" in a WebDriver answer.
std::optional<std::string> ValueString(const std::string& answer);
std::string JsonQuote(const std::string& text);
std::string Base64Decode(const std::string& text);

}  // namespace velk::browser
