#include "platform/sim/sim_keyboard.h"

#include <algorithm>

namespace velk::sim {

SimKeyboard::SimKeyboard(SimClock& clock, SimHost& host) : clock_(clock), host_(host) {
  host_.AddEventSource(SimHost::Source::kKeyboard, [this] { return NextKeyNs(); });
}

void SimKeyboard::Type(std::uint64_t at_ns, KeyStroke key) {
  // Keep the buffer in time order; equal times keep the order typed.
  auto later =
      std::upper_bound(typed_.begin(), typed_.end(), at_ns,
                       [](std::uint64_t t, const Typed& typed) { return t < typed.at_ns; });
  typed_.insert(later, Typed{at_ns, key});
}

void SimKeyboard::TypeText(std::uint64_t at_ns, std::string_view text) {
  for (char c : text) Type(at_ns, KeyStroke{static_cast<std::uint8_t>(c), 0});
}

std::optional<std::uint64_t> SimKeyboard::NextKeyNs() const {
  if (typed_.empty()) return std::nullopt;
  return typed_.front().at_ns;
}

std::size_t SimKeyboard::Waiting() const {
  return static_cast<std::size_t>(
      std::count_if(typed_.begin(), typed_.end(),
                    [this](const Typed& typed) { return typed.at_ns <= clock_.NowNs(); }));
}

std::optional<KeyStroke> SimKeyboard::TakeKeystroke() {
  if (typed_.empty() || typed_.front().at_ns > clock_.NowNs()) return std::nullopt;
  const KeyStroke key = typed_.front().key;
  typed_.pop_front();
  return key;
}

std::optional<std::uint8_t> SimKeyboard::ReadInputByte() {
  while (!typed_.empty() && typed_.front().at_ns > clock_.NowNs()) {
    if (host_.EndRequested()) return std::nullopt;
    host_.Wait(WaitRequest{.keyboard = true});
  }
  if (typed_.empty() || host_.EndRequested()) return std::nullopt;
  const std::uint8_t byte = typed_.front().key.character;
  typed_.pop_front();
  return byte;
}

void SimKeyboard::DiscardKeystrokes() {
  while (!typed_.empty() && typed_.front().at_ns <= clock_.NowNs()) typed_.pop_front();
}

bool SimKeyboard::WaitForKeystroke() {
  while (!TakeKeystroke()) {
    if (host_.EndRequested()) return false;
    host_.Wait(WaitRequest{.keyboard = true});
  }
  return true;
}

}  // namespace velk::sim
