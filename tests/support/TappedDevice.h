#pragma once
// The simulated device seen through a tap, for the fault tests and the soak benchmark: what
// the run was given, so that each line it writes can be checked against its own replies.

#include <cstdint>
#include <string>
#include <vector>

#include "Commands.h"
#include "RecordingHost.h"
#include "RecordingPlatform.h"
#include "SampleLine.h"
#include "SimulatedDevice.h"

// The simulated device seen through a recording tap that also keeps what the run was given: the
// reply it holds (a failed read leaves it) and the one it held when it selected channel 1, which is
// the channel-0 reply its sample started with; and the clock's time at its first select
// command for channel 0, right after which the run starts measuring.
class TTappedDevice : public TRecordingPlatform {
 public:
  TTappedDevice(TSimulatedDevice& sim, TClock& clock) : TRecordingPlatform(sim), Clock(clock) {}
  TClock& Clock;
  TReportFrame Held{};
  TReportFrame SampleStart{};
  std::int64_t StartMs = -1;

  bool SetFeature(THidHandle h, const TReportFrame& frame) override {
    if (frame[1] == 'C' && frame[2] == SelectModeLive && frame[3] == 1) SampleStart = Held;
    if (frame[1] == 'C' && frame[2] == SelectModeSample && StartMs < 0)
      StartMs = Clock.MonotonicMs();
    return TRecordingPlatform::SetFeature(h, frame);
  }
  bool GetFeature(THidHandle h, TReportFrame& frame) override {
    const bool read = TRecordingPlatform::GetFeature(h, frame);
    if (read) Held = frame;
    return read;
  }

  // The sample line that the replies held now make at the default calibration, nowMs on the
  // run's clock; and whether they are a complete sample at all.
  bool HoldsSample() const { return IsReadyReplyFor(SampleStart, 0) && IsReadyReplyFor(Held, 1); }
  std::string LineOfReplies(std::int64_t nowMs) const {
    const double elapsed = static_cast<double>(nowMs - StartMs) / 86400000.0;
    const double temperature = (ReplyReading(Held) - 500) / 10.0;
    return FormatSampleLine(elapsed, ReplyReading(SampleStart) / 1000.0, temperature,
                            ReplyPauseValue(SampleStart) / 10.0);
  }
};
