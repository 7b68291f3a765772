#pragma once
// Reads a log in large blocks and parses each block's lines on several threads at once: the
// block is cut into parts at line ends, each part is parsed into arrays of its own, and the
// caller joins the parts in file order. The text rules are TLogTextReader's (LF or CR LF,
// lone CRs dropped, code 26 ends the text, lines up to MaxLineBytes), the line rules
// ParseSampleLine's after TrimControl, so the result is what reading line by line gives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "PlainArray.h"

// One part of a block: its lines up to the first that does not read, in file order.
struct TParsedPart {
  TPlainArray<double> TimesOfDay;
  TPlainArray<double> Voltages;
  TPlainArray<double> Temperatures;
  // Each row's bytes, one after another; RowEnds[i] is where row i ends (kept rows only).
  TPlainArray<char> RowBytes;
  TPlainArray<std::uint32_t> RowEnds;
  // Lines i (from 1) whose time of day is a new day after line i - 1 (TDayCounter's rule).
  std::vector<std::uint32_t> NewDays;
  // Some line i (from 1) steps back in time without being a new day.
  bool StepsBack = false;
  // The smallest and largest voltage and temperature of the lines held, found while they are
  // read (on the part's thread); 0 without lines.
  double VoltageLow = 0, VoltageHigh = 0, TemperatureLow = 0, TemperatureHigh = 0;

  // The line after the last one held did not read: too long, or with this message.
  bool Failed = false;
  bool TooLong = false;
  std::string Message;

  std::size_t Lines() const { return TimesOfDay.size(); }
};

struct TLogReadOptions {
  int Threads = 0;                                   // 0: as many as the machine has
  std::size_t BlockBytes = std::size_t{2} << 20;     // on one thread at most 512 KiB
  std::size_t MinPartBytes = std::size_t{64} << 10;  // less is not worth a thread
  bool KeepRows = true;
};

// How the read ended: the number of lines read, the failing one included, and its error.
struct TLogReadResult {
  std::int64_t Lines = 0;
  bool Failed = false;
  bool TooLong = false;
  std::string Message;
};

// Reads fd to its end or its first bad line. takeBlock gets each block's parts in file order;
// after a part that failed, no further parts come. Read failures throw EInOutError.
TLogReadResult ReadLogInParts(int fd, const TLogReadOptions& options,
                              const std::function<void(std::span<const TParsedPart>)>& takeBlock);
