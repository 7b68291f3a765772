#pragma once
// The date and time a published message carries: the run's start on the wall clock plus the
// elapsed time, cut to the tenth as the events file writes it, so that a sample's JSON, its
// line protocol point and the events of the run agree to the tenth.

#include <cstdint>
#include <string>

#include "EventLines.h"

// Milliseconds since 1970 (UTC), cut to the tenth.
inline std::int64_t MessageUtcMs(std::int64_t startUtcMs, std::int64_t elapsedMs) {
  const std::int64_t utcMs = startUtcMs + elapsedMs;
  const std::int64_t tenths = utcMs / 100 - (utcMs % 100 < 0 ? 1 : 0);
  return tenths * 100;
}

// "2026-12-25T14:05:09.3+01:00": ISO 8601 with the offset the system's zone (TZ) has at that
// instant, so a message sent across a change to or from summer time still reads right.
inline std::string MessageTimestamp(std::int64_t utcMs) {
  return FormatLocalTime(utcMs);
}

// The line protocol's timestamp: nanoseconds since 1970.
inline std::int64_t LineProtocolNs(std::int64_t utcMs) {
  return utcMs * 1000000;
}
