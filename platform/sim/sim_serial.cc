#include "platform/sim/sim_serial.h"

#include <algorithm>
#include <span>

namespace velk::sim {
namespace {

std::optional<std::uint64_t> Earlier(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

// The device handed to the program: a view of its line, which keeps all the state.
class SimSerialDevice final : public SerialDevice {
 public:
  explicit SimSerialDevice(SimSerialLine& line) : line_(line) { line_.Open(); }
  ~SimSerialDevice() override { line_.GiveBack(); }

  bool SetLine(unsigned bits_per_second) override { return line_.SetLine(bits_per_second); }
  DeviceRead Read(std::span<std::uint8_t> into) override {
    return line_.Read(into.data(), into.size());
  }
  std::size_t Write(std::span<const std::uint8_t> bytes) override {
    return line_.Write(bytes.data(), bytes.size());
  }

 private:
  SimSerialLine& line_;
};

void SimSerialLine::Deliver(std::uint64_t at_ns, std::string_view bytes) {
  auto after = std::upper_bound(script_.begin(), script_.end(), at_ns,
                                [](std::uint64_t ns, const Scripted& s) { return ns < s.at_ns; });
  std::vector<Scripted> added;
  added.reserve(bytes.size());
  for (char c : bytes) added.push_back(Scripted{at_ns, static_cast<std::uint8_t>(c)});
  script_.insert(after, added.begin(), added.end());
}

void SimSerialLine::LineErrorAt(std::uint64_t at_ns) {
  line_errors_.push_back(at_ns);
}

void SimSerialLine::HangUpAt(std::uint64_t at_ns) {
  hang_up_ns_ = at_ns;
}

std::optional<std::uint64_t> SimSerialLine::NextEventNs() const {
  if (gone_) return std::nullopt;
  std::optional<std::uint64_t> next = hang_up_ns_;
  if (!script_.empty() && BeforeHangUp(script_.front().at_ns)) {
    next = Earlier(next, script_.front().at_ns);
  }
  for (std::uint64_t ns : line_errors_) next = Earlier(next, ns);
  return next;
}

std::string SimSerialLine::SentText() const {
  std::string text;
  text.reserve(sent_.size());
  for (const SentByte& sent : sent_) text.push_back(static_cast<char>(sent.byte));
  return text;
}

void SimSerialLine::Open() {
  open_ = true;
  ++takes_;
}

bool SimSerialLine::SetLine(unsigned bits_per_second) {
  if (refuses_line_) return false;
  speed_ = bits_per_second;
  dtr_ = true;
  rts_ = false;
  const std::uint64_t now = clock_.NowNs();
  while (!script_.empty() && script_.front().at_ns < now) script_.pop_front();
  return true;
}

DeviceRead SimSerialLine::Read(std::uint8_t* into, std::size_t size) {
  ++reads_;
  DeviceRead read;
  if (gone_) {
    read.gone = true;
    return read;
  }
  const std::uint64_t now = clock_.NowNs();
  while (read.count < size && !script_.empty() && script_.front().at_ns <= now &&
         BeforeHangUp(script_.front().at_ns)) {
    into[read.count++] = script_.front().byte;
    script_.pop_front();
  }
  const auto due = std::remove_if(line_errors_.begin(), line_errors_.end(),
                                  [now](std::uint64_t ns) { return ns <= now; });
  read.line_error = due != line_errors_.end();
  line_errors_.erase(due, line_errors_.end());

  const bool all_before_delivered = script_.empty() || !BeforeHangUp(script_.front().at_ns);
  if (HungUpByNow() && all_before_delivered) {
    gone_ = true;
    script_.clear();
    read.gone = true;
  }
  return read;
}

std::size_t SimSerialLine::Write(const std::uint8_t* bytes, std::size_t size) {
  if (gone_ || HungUpByNow()) return 0;
  const std::size_t taken = std::min(size, write_limit_);
  for (std::size_t i = 0; i < taken; ++i) {
    const SentByte sent{bytes[i], clock_.NowNs(), clock_.Ticks()};
    sent_.push_back(sent);
    if (on_byte_) on_byte_(sent);  // may move the clock on before the next byte
  }
  return taken;
}

void SimSerialLine::GiveBack() {
  open_ = false;
  given_back_ = true;
  dtr_ = false;
  rts_ = false;
}

std::optional<std::uint64_t> SimSerialDevices::NextEventNs() const {
  return Earlier(port1_.NextEventNs(), port2_.NextEventNs());
}

std::unique_ptr<SerialDevice> SimSerialDevices::Take(int port_number, DeviceCondition& condition) {
  if (port_number != 1 && port_number != 2) {
    condition = DeviceCondition::kUnavailable;
    return nullptr;
  }
  SimSerialLine& line = Port(port_number);
  condition = line.condition_;
  if (condition == DeviceCondition::kTaken && line.open_) {
    condition = DeviceCondition::kDenied;
  }
  if (condition != DeviceCondition::kTaken) return nullptr;
  return std::make_unique<SimSerialDevice>(line);
}

}  // namespace velk::sim
