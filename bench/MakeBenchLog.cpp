// molvik_bench_log LINES PATH [EVENTS]: writes the benchmarks' log of LINES lines, for the
// timed whole-program runs of make bench-scale (a month is 2.9 M lines, a year 35 M), and
// with EVENTS the events file of its run beside it.
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "BenchLog.h"
#include "EventLines.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs("usage: molvik_bench_log LINES PATH [EVENTS]\n", stderr);
    return 64;
  }
  try {
    const std::int64_t bytes = WriteBenchLog(QString::fromLocal8Bit(argv[2]), std::atoll(argv[1]));
    std::printf("%s: %lld bytes\n", argv[2], static_cast<long long>(bytes));
    if (argc == 4) {
      const QString log = QString::fromLocal8Bit(argv[2]);
      const std::int64_t eventBytes =
          WriteBenchEvents(log, std::atoll(argv[1]), std::atoi(argv[3]));
      std::printf("%s: %lld bytes\n", EventsPathFor(log).toLocal8Bit().constData(),
                  static_cast<long long>(eventBytes));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "molvik_bench_log: %s\n", e.what());
    return 1;
  }
  return 0;
}
