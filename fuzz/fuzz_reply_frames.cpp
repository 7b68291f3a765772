// The recording cycle on a device whose replies are arbitrary: the first 8 bytes of the input
// are the temperature calibration, then every 9 bytes are the next feature report read (a
// read fails when its report ID byte is odd). The run goes on a clock that never waits, for
// a bounded number of cycles. Each log line must be complete, equal the table row of the same
// index, and be made of the replies the cycle read: the channel-0 reply it started with and
// the channel-1 reply that came last.

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "DeviceLink.h"
#include "Errors.h"
#include "FakeRecordingHost.h"
#include "FuzzSupport.h"
#include "LoggerSession.h"
#include "RecordingRun.h"
#include "SampleLine.h"
#include "Settings.h"

namespace {

constexpr int MaxCycles = 64;
const std::string DevicePath = "/dev/hidraw-fuzz";

class TNoWaitClock : public TClock {
 public:
  std::int64_t Now = 0;
  std::int64_t MonotonicMs() override { return Now; }
  void Sleep(int ms) override { Now += ms; }
};

// One Molvik whose replies come from the fuzz input.
class TFuzzedPlatform : public THidPlatform {
 public:
  TFuzzedPlatform(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}

  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Offset = 0;
  int OpenHandles = 0;
  // The frame the run holds: the last successful read (a failed one leaves it).
  TReportFrame RunFrame{};
  // What the run held when it selected channel 1: the channel-0 reply of the sample.
  TReportFrame SampleStart{};
  TClock* Clock = nullptr;
  std::int64_t StartMs = -1;

  bool Exhausted() const { return Offset + 9 > Size; }

  bool Available() override { return true; }
  std::vector<std::string> ListInterfaces() override { return {DevicePath}; }
  THidHandle Open(const std::string& path) override {
    if (path != DevicePath) return 0;
    ++OpenHandles;
    return 7;
  }
  bool GetAttributes(THidHandle, THidAttributes& attributes) override {
    attributes = {0x16C0, 0x05DF, 0x0102};
    return true;
  }
  bool GetManufacturerString(THidHandle, std::u16string& text) override {
    text = u"Zel";
    return true;
  }
  bool GetProductString(THidHandle, std::u16string& text) override {
    text = u"Molvik";
    return true;
  }
  bool GetSerialNumberString(THidHandle, std::u16string& text) override {
    text = u"F";
    return true;
  }
  bool SetFeature(THidHandle, const TReportFrame& frame) override {
    if (frame[1] == 'C' && frame[2] == SelectModeSample && frame[3] == 0 && StartMs < 0)
      StartMs = Clock->MonotonicMs();  // the run starts its clock right after this command
    if (frame[1] == 'C' && frame[2] == SelectModeLive && frame[3] == 1) SampleStart = RunFrame;
    return true;
  }
  bool GetFeature(THidHandle, TReportFrame& frame) override {
    if (Exhausted()) return false;
    const std::uint8_t* next = Data + Offset;
    Offset += 9;
    if (next[0] & 1) return false;
    std::memcpy(frame.data(), next, 9);
    frame[0] = 0;
    RunFrame = frame;
    return true;
  }
  void Close(THidHandle) override { --OpenHandles; }
};

std::int32_t ReadInt32(const std::uint8_t* p) {
  std::int32_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir dir(FuzzFolderTemplate());
  FUZZ_CHECK(dir.isValid());
  if (size < 8) return 0;

  TSettings settings;
  settings.TempOffset = ReadInt32(data);
  settings.TempSensitivity = ReadInt32(data + 4);
  const QString settingsPath = SettingsPathIn(dir.path());
  WriteSettings(settingsPath, settings);
  const QString log = dir.filePath(QStringLiteral("fuzz.log"));
  QFile::remove(log);

  TFuzzedPlatform platform(data + 8, size - 8);
  TNoWaitClock clock;
  platform.Clock = &clock;
  TLoggerSession session(platform, clock, settingsPath);
  TDeviceLink& link = session.Link;
  TMeasurementSet& set = session.Set;
  TFakeRecordingHost host(session.State);
  host.FileName = log;
  host.StopAfterCycles(MaxCycles);
  host.OnProcess = [&](int) {
    if (platform.Exhausted()) session.State.StopRequested = true;
  };
  TRecordingRun run(session, host, dir.path());

  std::vector<std::string> written;
  run.OnLineWritten = [&](const std::string& line) {
    const TReportFrame& channel0 = platform.SampleStart;
    const TReportFrame& channel1 = platform.RunFrame;
    FUZZ_CHECK(IsReadyReplyFor(channel0, 0) && IsReadyReplyFor(channel1, 1));
    const double temperature = (static_cast<double>(ReplyReading(channel1)) - settings.TempOffset) /
                               settings.TempSensitivity;
    const double elapsedDays = static_cast<double>(clock.Now - platform.StartMs) / 86400000.0;
    FUZZ_CHECK(line == FormatSampleLine(elapsedDays, ReplyReading(channel0) / 1000.0, temperature,
                                        ReplyPauseValue(channel0) / 10.0));
    written.push_back(line);
  };

  try {
    run.Start();
  } catch (const EZeroDivide&) {
    FUZZ_CHECK(settings.TempSensitivity == 0);
  } catch (const EInvalidOp&) {
    FUZZ_CHECK(settings.TempSensitivity == 0);
  }
  FUZZ_CHECK(!run.Running());
  FUZZ_CHECK(platform.OpenHandles == 0 && link.DeviceHandle == 0);
  FUZZ_CHECK(host.FileName.isEmpty());

  // The file, the lines reported written and the table agree line by line.
  QFile file(log);
  std::string text;
  if (file.open(QIODevice::ReadOnly)) text = file.readAll().toStdString();
  FUZZ_CHECK(written.empty() == text.empty());
  std::size_t begin = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::size_t end = text.find("\r\n", begin);
    FUZZ_CHECK(end != std::string::npos);
    FUZZ_CHECK(text.compare(begin, end - begin, written[i]) == 0);
    std::string row;
    for (int c = 0; c < RowColumnCount; ++c) {
      if (c > 0) row += ' ';
      row += set.CellText(static_cast<int>(i), c);
    }
    FUZZ_CHECK(row == written[i]);
    begin = end + 2;
  }
  FUZZ_CHECK(begin == text.size());
  FUZZ_CHECK(set.RowCount() == static_cast<int>(written.size()));
  FUZZ_CHECK(set.FirstCurvePointCount() == set.RowCount());
  return 0;
}
