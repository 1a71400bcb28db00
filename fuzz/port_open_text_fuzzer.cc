// Fuzz target: the port-open text, built from any PortText and BaudText and read back, and any
// text read directly.
//
// Input: one byte giving the length of PortText (taken modulo what is there), PortText, and
// BaudText as the rest; the whole input is also read as a port-open text on its own.
//
// Properties: the text is the plain concatenation; reading it gives port 1 or 2 and a speed
// that can be written (0 to 65535), or raises "Bad file name" at the device name or the fields,
// never anything else; a text over 128 characters is always refused; and since letters are read
// in any case and blanks after the colon are ignored, upper-casing the text or taking its blanks
// out after the colon gives the same outcome.
#include <cstdint>
#include <optional>
#include <string>

#include "failure/failure.h"
#include "fuzz/fuzz_check.h"
#include "serial/port_open_text.h"

namespace {

struct Outcome {
  std::optional<velk::PortOpenFields> fields;
  velk::FailureLocation location{};
  bool operator==(const Outcome&) const = default;
};

Outcome Parse(std::string_view text) {
  Outcome outcome;
  try {
    outcome.fields = velk::ParsePortOpenText(text);
  } catch (const velk::Failure& failure) {
    VELK_FUZZ_CHECK(failure.number == velk::kBadFileName);
    VELK_FUZZ_CHECK(failure.location == velk::location::kOpenPortName ||
                    failure.location == velk::location::kOpenPortFields);
    outcome.location = failure.location;
  }
  if (outcome.fields) {
    VELK_FUZZ_CHECK(outcome.fields->port == 1 || outcome.fields->port == 2);
    VELK_FUZZ_CHECK(outcome.fields->speed <= velk::kSpeedFieldLimit);
    VELK_FUZZ_CHECK(text.size() <= velk::kPortOpenTextLimit);
  }
  if (text.size() > velk::kPortOpenTextLimit) {
    VELK_FUZZ_CHECK(outcome.location == velk::location::kOpenPortName);
  }
  return outcome;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The text with every space and tab after its first colon taken out.
std::string WithoutBlanksAfterColon(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, colon + 1));
  for (char c : text.substr(colon + 1)) {
    if (c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

void CheckText(std::string_view text) {
  const Outcome outcome = Parse(text);
  VELK_FUZZ_CHECK(Parse(Upper(text)) == outcome);
  // Taking blanks out can bring a text within the length limit, so only shorter texts count;
  // the device name is read before the colon and is left alone.
  if (text.size() <= velk::kPortOpenTextLimit && text.find(':') >= 4) {
    VELK_FUZZ_CHECK(Parse(WithoutBlanksAfterColon(text)) == outcome);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest = velk::fuzz::AsText(data + 1, size - 1);
  const std::size_t port_length = rest.empty() ? 0 : data[0] % (rest.size() + 1);
  const velk::Text PortText(rest.substr(0, port_length));
  const velk::Text BaudText(rest.substr(port_length));

  const velk::Text text = velk::BuildPortOpenText(PortText, BaudText);
  VELK_FUZZ_CHECK(text == "COM" + PortText + ":" + BaudText + ",N,8,1,RS,CS0,DS0");
  CheckText(text);
  CheckText(velk::fuzz::AsText(data, size));
  return 0;
}
