#pragma once
// A clock whose waits take no time: a day-long recording run passes in a moment, and what
// it waited for is counted.

#include <cstdint>
#include <functional>
#include <map>

#include "RecordingHost.h"

class TInstantClock : public TClock {
 public:
  std::int64_t Now = 0;
  std::map<int, int> Sleeps;  // duration in ms -> how many waits of it
  // Called after each wait: a test acts at a chosen wait of the cycle.
  std::function<void(int ms)> OnSleep;
  std::int64_t MonotonicMs() override { return Now; }
  void Sleep(int ms) override {
    Now += ms;
    ++Sleeps[ms];
    if (OnSleep) OnSleep(ms);
  }
};
