#include "platform/window/tone.h"

#include <algorithm>

namespace velk {
namespace {

constexpr std::int16_t kAmplitude = 6000;              // about a fifth of full scale
constexpr int kFadeSamples = Tone::kSampleRate / 500;  // 2 ms in and out, against clicks
// What the device may still hold after its queue has emptied.
constexpr std::uint64_t kDeviceLatencyNs = 200'000'000;

std::vector<std::int16_t> SquareWave() {
  const int count = static_cast<int>(Tone::kLengthNs * Tone::kSampleRate / 1'000'000'000);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const bool high = (2LL * i * Tone::kPitchHz / Tone::kSampleRate) % 2 == 0;
    const int fade = std::min({i, count - 1 - i, kFadeSamples});
    samples[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>((high ? kAmplitude : -kAmplitude) * fade / kFadeSamples);
  }
  return samples;
}

}  // namespace

Tone::~Tone() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool Tone::OpenDevice() {
  if (device_ != 0) return true;
  if (unavailable_) return false;
  if (!subsystem_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      unavailable_ = true;
      return false;
    }
    subsystem_ = true;
    samples_ = SquareWave();
  }
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 1024;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);  // SDL converts as needed
  if (device_ == 0) {
    unavailable_ = true;  // no device now is no device for this run: never asked again
    return false;
  }
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void Tone::Beep(std::uint64_t now_ns) {
  if (!OpenDevice()) return;
  const Uint32 tone_bytes = static_cast<Uint32>(samples_.size() * sizeof(std::int16_t));
  if (SDL_GetQueuedAudioSize(device_) >= kMostQueued * tone_bytes) return;
  if (SDL_QueueAudio(device_, samples_.data(), tone_bytes) != 0) return;
  played_by_ns_ = std::max(played_by_ns_, now_ns) + kLengthNs;
}

void Tone::Idle(std::uint64_t now_ns) {
  if (device_ == 0 || now_ns < played_by_ns_ + kDeviceLatencyNs) return;
  if (SDL_GetQueuedAudioSize(device_) != 0) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

}  // namespace velk
