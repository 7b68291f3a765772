#pragma once
// A recording run, from Start to Stop: the start sequence, the fixed polling cycle, the
// acceptance of samples, the log file, and the teardown.

#include <QString>
#include <functional>
#include <string>

#include "DeviceLink.h"
#include "LogFile.h"
#include "RecordingHost.h"

class TLoggerSession;
class TMeasurementSet;

// N for "New<N>.log" in the folder: one above the highest number of the entries
// "New<digits>.*" ending in ".log" (files, hidden files and directories alike). Throws
// EConvertError for a digit run that is no 32-bit integer.
std::int64_t AutomaticFileNumber(const QString& folder);
// "New<N>.log" in the folder with that N.
QString AutomaticFileName(const QString& folder);

// A name of nothing but blanks and control characters (codes 0 to 32) is no name.
bool IsBlankFileName(const QString& name);

// Appends ".log" unless the name's extension (from its last "." with no "/" after it) is
// exactly ".log".
QString CompleteLogExtension(const QString& name);

// The status bar's texts for the device identity: "Version: 1.2" and "S/N: ...".
QString VersionStatusText(const TDeviceVersion& version);
QString SerialStatusText(const std::string& serial);

// The cycle's fixed waits. After a ready channel-0 reading: a short wait, the select of
// channel 1, a settling wait, then up to ChannelOneReads reads of it, each after a short wait.
// Every cycle ends with the pause: CyclePauseWaits waits, messages processed after each.
constexpr int BeforeChannelOneSelectMs = 2;
constexpr int ChannelOneSettleMs = 100;
constexpr int ChannelOneReads = 6;
constexpr int ChannelOneReadWaitMs = 10;
constexpr int CyclePauseWaits = 20;
constexpr int CyclePauseWaitMs = 40;
// Messages are processed once as a cycle begins and once after each wait of its pause.
constexpr int ProcessCallsPerCycle = 1 + CyclePauseWaits;

class TRecordingRun {
 public:
  // The session's settings file configures each run; autoNameFolder: where automatic log
  // names go.
  TRecordingRun(TLoggerSession& session, TRecordingHost& host, QString autoNameFolder);

  // The Start command: returns after the teardown, or at once when no run begins. Errors
  // are thrown after the teardown has run.
  void Start();
  bool Running() const { return FRunning; }

  // Called after each accepted line has been written to the log file (without CR LF).
  std::function<void(const std::string& line)> OnLineWritten;

 private:
  void Cycle();
  void RecordSample(const std::string& line);
  void Teardown();
  void ReportPhase(TRunPhase phase);

  TLoggerSession& FSession;
  TDeviceLink& FLink;
  TMeasurementSet& FSet;
  TLoggerState& FState;
  TRecordingHost& FHost;
  TClock& FClock;
  QString FAutoNameFolder;

  bool FRunning = false;
  // State of one run, reset at every Start.
  TReportFrame FFrame{};
  TLogFile FLog;                      // closed by every teardown
  std::int64_t FAutomaticNumber = 0;  // 0: the user named the log
  std::int64_t FStartMs = 0;
};
