#pragma once
// One accepted sample as InfluxDB line protocol, for Telegraf's mqtt_consumer with
// data_format = "influx" (or a /write endpoint):
//   molvik,serial=MV-000417,host=lab1 voltage=2.503,temperature=25.1,pause=30.6 1766671569300000000

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view InfluxMeasurement = "molvik";

// A tag value as the line protocol takes it: commas, equals signs and blanks escaped with a
// backslash. What no escape can carry is replaced by U+FFFD: line ends and other control
// characters, and a backslash at the end, which would escape the separator after it. Text
// beyond ASCII is taken as UTF-8, a broken sequence replaced.
std::string InfluxTagValue(std::string_view text);

// The sample's line (the fields of the log's line, as SampleMessage reads them) at utcMs, in
// nanoseconds. An empty tag is left out, as is a field that is no number (NAN in the log);
// empty when no field is left, which the protocol has no point for.
std::string InfluxLine(std::string_view serial, std::string_view host, std::string_view line,
                       std::int64_t utcMs);
