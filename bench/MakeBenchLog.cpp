// molvik_bench_log LINES PATH: writes the benchmarks' log of LINES lines, for the timed
// whole-program runs of make bench-scale (a month is 2.9 M lines, a year 35 M).
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "BenchLog.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: molvik_bench_log LINES PATH\n", stderr);
    return 64;
  }
  try {
    const std::int64_t bytes = WriteBenchLog(QString::fromLocal8Bit(argv[2]), std::atoll(argv[1]));
    std::printf("%s: %lld bytes\n", argv[2], static_cast<long long>(bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "molvik_bench_log: %s\n", e.what());
    return 1;
  }
  return 0;
}
