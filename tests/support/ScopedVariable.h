#pragma once
// An environment variable set for the programs a test starts, and unset when it ends.

#include <QtGlobal>

class TScopedVariable {
 public:
  TScopedVariable(const char* name, const char* value) : FName(name) {
    if (value != nullptr) qputenv(name, value);
  }
  ~TScopedVariable() { qunsetenv(FName); }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

 private:
  const char* FName;
};

// The simulated device's time ten times faster than real time, for a demo recording whose
// test needs only its samples and outages, not the real time they take.
inline constexpr const char* FastDemoSpeed = "10";
