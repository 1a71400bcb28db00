// Tone: the system beep through SDL audio, a short square wave at the PC speaker's beep pitch.
// The audio device opens at a beep and closes again once the tone has played, so that a quiet
// run keeps no audio thread busy; with no audio at all (no driver, no device) the beep is
// silent, and the program goes on as ever. Beeps that come faster than they play are dropped
// beyond a short backlog, so that a flood of BEL bytes never queues minutes of sound.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace velk {

class Tone {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kPitchHz = 896;  // 1193182 / 1331, the PC BIOS's beep
  static constexpr std::uint64_t kLengthNs = 60'000'000;
  static constexpr int kMostQueued = 2;  // tones waiting to play beyond which a beep is dropped

  Tone() = default;
  ~Tone();
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

  void Beep(std::uint64_t now_ns);
  // Closes the device once what was queued has played; called now and then.
  void Idle(std::uint64_t now_ns);
  // The device is open: call Idle again soon.
  bool Open() const { return device_ != 0; }

 private:
  bool OpenDevice();

  bool unavailable_ = false;
  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::vector<std::int16_t> samples_;
  std::uint64_t played_by_ns_ = 0;
};

}  // namespace velk
