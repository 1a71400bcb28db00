#include "tests/dashboard/webdriver.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <httplib.h>

#include "tests/harness/exec_child.h"
#include "tests/harness/json_value.h"

namespace velk::browser {

std::string JsonQuote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::optional<std::string> ValueString(const std::string& answer) {
  const std::optional<harness::JsonValue> json = harness::JsonReader::Parse(answer);
  const harness::JsonValue* value = json ? json->Find("value") : nullptr;
  const std::string* text = value ? value->String() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') {
      d = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      d = c - '0' + 52;
    } else if (c == '+') {
      d = 62;
    } else if (c == '/') {
      d = 63;
    } else {
      continue;
    }
    value = (value << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

std::unique_ptr<WebDriver> WebDriver::Start(int width, int height, std::string* error, bool phone) {
  std::unique_ptr<WebDriver> d(new WebDriver);
  d->port_ = FreeLoopbackPort();
  std::string pattern = (std::filesystem::temp_directory_path() / "velk-chromium-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    *error = "no temporary folder";
    return nullptr;
  }
  d->profile_ = pattern;
  std::vector<std::string> arguments = {"/usr/bin/chromedriver",
                                        "--port=" + std::to_string(d->port_),
                                        "--allowed-ips=127.0.0.1", "--silent"};
  d->driver_ = harness::StartChild([&](int report) {
    harness::ResetSignalsForExec();
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) harness::FailToParent(report);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv = harness::PointersTo(arguments);
    execv(argv[0], argv.data());
    harness::FailToParent(report);
  });
  if (d->driver_ < 0) {
    *error = "cannot run /usr/bin/chromedriver (apt-get install chromium-driver)";
    return nullptr;
  }
  bool ready = false;
  for (int i = 0; i < 200 && !ready; ++i) {
    ready = d->Call("GET", "/status", "").has_value();
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ready) {
    *error = "chromedriver did not answer";
    return nullptr;
  }
  std::string args =
      JsonQuote("--headless") + "," + JsonQuote("--disable-gpu") + "," +
      JsonQuote("--no-first-run") + "," + JsonQuote("--disable-background-networking") + "," +
      JsonQuote("--disable-component-update") + "," + JsonQuote("--disable-sync") + "," +
      JsonQuote("--user-data-dir=" + d->profile_) + "," +
      JsonQuote("--window-size=" + std::to_string(width) + "," + std::to_string(height)) + "," +
      JsonQuote("--hide-scrollbars");
  if (::geteuid() == 0) args += "," + JsonQuote("--no-sandbox");
  const std::string emulation =
      phone ? R"(,"mobileEmulation":{"deviceMetrics":{"width":)" + std::to_string(width) +
                  R"(,"height":)" + std::to_string(height) + R"(,"pixelRatio":3,"touch":true}})"
            : "";
  const std::string body =
      R"({"capabilities":{"alwaysMatch":{"browserName":"chrome","goog:chromeOptions":{"binary":"/usr/bin/chromium","args":[)" +
      args + "]" + emulation + R"(},"goog:loggingPrefs":{"browser":"ALL"}}}})";
  const std::optional<std::string> answer = d->Call("POST", "/session", body);
  const std::optional<harness::JsonValue> json =
      answer ? harness::JsonReader::Parse(*answer) : std::nullopt;
  const harness::JsonValue* value = json ? json->Find("value") : nullptr;
  const harness::JsonValue* session = value ? value->Find("sessionId") : nullptr;
  if (session == nullptr || session->String() == nullptr) {
    *error = "no browser session: " + answer.value_or("no answer");
    return nullptr;
  }
  d->session_ = *session->String();
  return d;
}

WebDriver::~WebDriver() {
  if (!session_.empty()) Call("DELETE", "/session/" + session_, "");
  if (driver_ > 0) {
    kill(driver_, SIGTERM);
    waitpid(driver_, nullptr, 0);
  }
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
}

std::optional<std::string> WebDriver::Call(const std::string& method, const std::string& path,
                                           const std::string& body) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  httplib::Result result = method == "GET" ? client.Get(path.c_str())
                           : method == "DELETE"
                               ? client.Delete(path.c_str())
                               : client.Post(path.c_str(), body, "application/json");
  if (!result || result->status != 200) return std::nullopt;
  return result->body;
}

bool WebDriver::Open(const std::string& url) {
  return Call("POST", "/session/" + session_ + "/url", "{\"url\":" + JsonQuote(url) + "}")
      .has_value();
}

std::optional<std::string> WebDriver::Run(const std::string& script) {
  const auto answer = Call("POST", "/session/" + session_ + "/execute/sync",
                           "{\"script\":" + JsonQuote(script) + ",\"args\":[]}");
  if (!answer) return std::nullopt;
  return ValueString(*answer);
}

bool WebDriver::WaitFor(const std::string& script, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Run(script) == "true") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string WebDriver::ConsoleLog() {
  const auto answer = Call("POST", "/session/" + session_ + "/se/log", "{\"type\":\"browser\"}");
  if (!answer) return "(no log)";
  std::string lines;
  const std::optional<harness::JsonValue> json = harness::JsonReader::Parse(*answer);
  const harness::JsonValue* value = json ? json->Find("value") : nullptr;
  const harness::JsonArray* entries = value ? value->Array() : nullptr;
  if (entries == nullptr) return "(no log)";
  for (const harness::JsonValue& entry : *entries) {
    const harness::JsonValue* level = entry.Find("level");
    const harness::JsonValue* message = entry.Find("message");
    const std::string* level_text = level ? level->String() : nullptr;
    const std::string* message_text = message ? message->String() : nullptr;
    lines += (level_text ? *level_text : "?") + " " + (message_text ? *message_text : "?") + "\n";
  }
  return lines;
}

std::optional<std::string> WebDriver::Screenshot() {
  const auto answer = Call("GET", "/session/" + session_ + "/screenshot", "");
  if (!answer) return std::nullopt;
  const auto value = ValueString(*answer);
  if (!value) return std::nullopt;
  return Base64Decode(*value);
}

}  // namespace velk::browser
