// What the dashboard's browser tests stand on: a store filled with simulated history
// (velk-fill-history), the built velkd serving it on a loopback port, and a headless Chromium
// with velkd's page open and drawn. Each test binary makes its own, so that they run side by
// side.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/dashboard/webdriver.h"
#include "tests/harness/temp_directory.h"

namespace velk::browser {

std::string Binary(const std::string& name);
// "YYYY-MM-DDTHH:MM:SS" of a time in UTC.
std::string UtcText(std::time_t t);
// Runs a program to its end; its wait status.
int RunToEnd(std::vector<std::string> arguments);
// velk-fill-history into `directory` under the name "lab", ending at `end`, with `options`
// (--days, --interval, ...); true when it filled the store.
bool FillHistory(const harness::TempDirectory& directory, std::time_t end,
                 std::vector<std::string> options);

// The built velkd recording directory/COM1 into directory as "lab", polling every second
// with a page every 4 s, its dashboard on 127.0.0.1:port; stopped with SIGTERM.
class Velkd {
 public:
  Velkd(const harness::TempDirectory& directory, int port);
  ~Velkd();
  Velkd(const Velkd&) = delete;
  Velkd& operator=(const Velkd&) = delete;
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// A browser of width x height (a phone's screen with `phone`, WebDriver::Start) with velkd's
// page at `url` open and drawn (the page marks its body once every part has been drawn); null,
// and *error filled, when it cannot be had.
std::unique_ptr<WebDriver> OpenDrawn(const std::string& url, int width, int height,
                                     std::string* error, bool phone = false);

// The page's value of a JavaScript expression, as text.
std::string Value(WebDriver& browser, const std::string& expression);

}  // namespace velk::browser
