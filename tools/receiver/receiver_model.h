// The receiver's state machine, as a pure function of the seed, the scenario and the time on
// the receiver's own clock: the same inputs give the same state on every call and every run,
// and nothing is remembered between calls, so a page and the numbers asked a moment later
// agree, and a test can ask any moment in any order.
//
// The course: warming (kWarmingS) -> acquiring (satellites taken one by one; with the antenna
// only) -> stabilising (first lock; TFOM falling from 7 to 3 over kStabilisingS, FFOM 1) ->
// locked. Taking the antenna away while locked, stabilising or recovering gives holdover
// (nothing tracked, FFOM 2, the EFC held, the time error growing from the predicted figure);
// giving it back gives recovery (kRecoveryS, the offset steered out) and then locked. Before the
// first lock there is no holdover: a receiver without its antenna keeps acquiring. The survey
// starts at the first lock and runs for kSurveyS of tracking.
// Scenario events may also set a phase outright ("mode" in a script): holdover then means the
// antenna is gone, any other phase that it is there; warming is a fresh power-up.
// Given an oscillator (oscillator.h), its truth drives the figures it describes: the locked EFC
// is its control (with a few counts of the converter's noise), the locked 1 PPS reading its
// phase noise, the present uncertainty in holdover its true time error (with the receiver's
// 50 ns floor), and the recovery's first readings the error the holdover ran up. Without one
// the EFC and the 1 PPS wander as before, made up of waves of the seed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/receiver/models.h"
#include "tools/receiver/oscillator.h"
#include "tools/receiver/receiver_state.h"
#include "tools/receiver/sky.h"

namespace velk::receiver {

struct ModelEvent {
  enum class Kind { kAntennaOff, kAntennaOn, kPhase };
  std::uint64_t at_ns = 0;  // on the receiver's clock, from its start
  Kind kind = Kind::kPhase;
  Phase phase = Phase::kLocked;  // kPhase
};

struct ModelConfig {
  std::uint64_t seed = 1;
  std::int64_t start_utc = 0;  // UTC at the receiver's start
  Phase start_phase = Phase::kLocked;
  std::vector<ModelEvent> events;  // any order; events of the same time in the order given
  bool rolled_over = false;        // report dates 1024 weeks back
  char leap_pending = '0';         // a leap second announced: '+' or '-'
  // The model whose channels and page decide how many satellites are listed, and whose
  // acquisition marks the rows ("Acq ." and "Acq .." while locked, on real units).
  Model model = Model::kZ3801A;
  PageTime page_time = PageTime::kUtc;
  int antenna_delay_ns = 0;
  std::optional<OscillatorConfig> oscillator;  // times in seconds on the receiver's clock
};

inline constexpr double kWarmingS = 300;
inline constexpr double kChannelAcquireS = 15;  // acquiring: one more satellite this often
inline constexpr double kAcquiringS = 120;
inline constexpr double kStabilisingS = 1200;
inline constexpr double kRecoveryS = 300;
inline constexpr double kSurveyS = 7200;
inline constexpr int kElevationMaskDeg = 10;
inline constexpr double kHoldThresholdS = 1e-6;
inline constexpr std::int64_t kDacMid = 524288;  // the 20-bit DAC's middle

class ReceiverModel {
 public:
  explicit ReceiverModel(ModelConfig config);

  // The state at `receiver_ns` on the receiver's clock.
  ReceiverState StateAt(std::uint64_t receiver_ns) const;

 private:
  struct Course;
  Course CourseAt(double t) const;
  double FreeEfc(std::int64_t t) const;
  double PredictedUs(const Course& course, double t) const;

  ModelConfig config_;
  std::optional<Oscillator> oscillator_;
  Site site_;
  Constellation sky_;
};

}  // namespace velk::receiver
