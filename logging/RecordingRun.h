#pragma once
// A recording run, from Start to Stop: the start sequence, the fixed polling cycle, the
// acceptance of samples, the log file, and the teardown.

#include <QString>
#include <functional>
#include <string>

#include "DeviceLink.h"
#include "RecordingHost.h"

class TLoggerSession;
class TMeasurementSet;

// "New<N>.log" in the folder, N one above the highest number of the entries "New<digits>.*"
// ending in ".log" (files, hidden files and directories alike). Throws EConvertError for a
// digit run that is no 32-bit integer.
QString AutomaticFileName(const QString& folder);

// Appends ".log" unless the name's extension (from its last "." with no "/" after it) is
// exactly ".log".
QString CompleteLogExtension(const QString& name);

// The status bar's texts for the device identity: "Version: 1.2" and "S/N: ...".
QString VersionStatusText(const TDeviceVersion& version);
QString SerialStatusText(const std::string& serial);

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
  // The serial number read at Start, and the elapsed time the line being written was made
  // from (milliseconds since Start): what a published sample carries besides the line.
  const std::string& SerialNumber() const { return FSerialNumber; }
  std::int64_t LineElapsedMs() const { return FLineElapsedMs; }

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
  int FLogFd = -1;
  std::int64_t FStartMs = 0;
  std::string FSerialNumber;
  std::int64_t FLineElapsedMs = 0;
};
