#include "platform/sim/sim_host.h"

#include <algorithm>

namespace velk::sim {

void SimHost::AddEventSource(Source source, NextEvent next) {
  sources_.emplace_back(source, std::move(next));
}

bool SimHost::EndRequested() const {
  return ran_dry_ || (end_at_ns_ && clock_.NowNs() >= *end_at_ns_);
}

void SimHost::Wait(const WaitRequest& request) {
  ++waits_;
  std::optional<std::uint64_t> wake = request.until_ns;
  auto consider = [&wake](std::optional<std::uint64_t> at) {
    if (at) wake = wake ? std::min(*wake, *at) : *at;
  };
  consider(end_at_ns_);
  for (const auto& [source, next] : sources_) {
    const bool wanted = source == Source::kKeyboard ? request.keyboard : request.receive;
    if (wanted) consider(next());
  }
  if (request.transmit_room) consider(clock_.NowNs());  // a simulated line always drains
  if (!wake) {
    ran_dry_ = true;
  } else {
    clock_.AdvanceTo(*wake);
  }
  if (background_ != nullptr) background_->Service(request.receive);
}

}  // namespace velk::sim
