/*
 * Starts the built programs as child processes and brings a browser to the point where a test can
 * query the page. FillHistory returns once its program has ended, while a Velkd object keeps its
 * child until it is destroyed. The Velkd constructor does not wait for the listener, so OpenDrawn
 * retries the page until it loads and then waits for it to be drawn.
 */
#include "tests/dashboard/dashboard_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/harness/exec_child.h"

namespace velk::browser {

using namespace std::chrono_literals;

std::string Binary(const std::string& name) {
  return std::string(VELK_BINARY_DIR) + "/" + name;
}

std::string UtcText(std::time_t t) {
  std::tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

int RunToEnd(std::vector<std::string> arguments) {
  const pid_t pid = harness::StartChild([&](int report) {
    harness::ResetSignalsForExec();
    std::vector<char*> argv = harness::PointersTo(arguments);
    // execv returns only on failure, so the line after it runs only in a child that could not
    // become the program.
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  // Stays -1 when no child was started, so FillHistory's comparison with 0 fails then too.
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

bool FillHistory(const harness::TempDirectory& directory, std::time_t end,
                 std::vector<std::string> options) {
  std::vector<std::string> arguments = {Binary("velk-fill-history"),
                                        "--data",
                                        directory.Path(),
                                        "--name",
                                        "lab",
                                        "--end",
                                        UtcText(end)};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunToEnd(arguments) == 0;
}

Velkd::Velkd(const harness::TempDirectory& directory, int port) {
  std::vector<std::string> arguments = {Binary("velkd"),
                                        "--device",
                                        directory.PathOf("COM1"),
                                        "--data",
                                        directory.Path(),
                                        "--name",
                                        "lab",
                                        "--interval",
                                        "1",
                                        "--page-interval",
                                        "4",
                                        "--speed",
                                        "115200",
                                        "--listen",
                                        "127.0.0.1:" + std::to_string(port)};
  pid_ = harness::StartLogged(arguments, directory.PathOf("velkd.err"));
}

Velkd::~Velkd() {
  // With pid_ at -1, kill would signal every process it is permitted to, hence the guard. The wait
  // keeps the destructor from returning while velkd may still be writing to the directory.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::unique_ptr<WebDriver> OpenDrawn(const std::string& url, int width, int height,
                                     std::string* error, bool phone) {
  std::unique_ptr<WebDriver> browser = WebDriver::Start(width, height, error, phone);
  if (!browser) return nullptr;
  // The page, once velkd's listener answers.
  bool opened = false;
  // The pauses alone allow 10 s (200 x 50 ms). A script without an answer counts as an empty title
  // and leads to another try.
  for (int i = 0; i < 200 && !opened; ++i) {
    opened = browser->Open(url) && browser->Run("return document.title;").value_or("") != "";
    if (!opened) std::this_thread::sleep_for(50ms);
  }
  if (!opened) {
    *error = "velkd's page did not open";
    return nullptr;
  }
  if (!browser->WaitFor("return String(document.body.dataset.drawn === '1');", 60s)) {
    *error = "velkd's page was not drawn: " + browser->ConsoleLog();
    return nullptr;
  }
  return browser;
}

// String() is needed because Run passes on only JSON strings: a bare 390 would come back as "(no
// answer)", not "390".
std::string Value(WebDriver& browser, const std::string& expression) {
  return browser.Run("return String(" + expression + ");").value_or("(no answer)");
}

}  // namespace velk::browser
