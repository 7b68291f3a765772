#include "LogCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AlarmTexts.h"
#include "CommandLine.h"
#include "Errors.h"
#include "EventLines.h"
#include "FileLocations.h"
#include "FileName.h"
#include "LogReader.h"
#include "LogText.h"
#include "ParallelRunner.h"
#include "ResumePoint.h"
#include "SampleLine.h"
#include "Settings.h"

QString LogPath(const QString& file) {
  return file == QLatin1String("-") ? QStringLiteral("/dev/stdin") : file;
}

// A field's escape codes are shown, not sent to the terminal.
std::string FailureLine(const QString& name, std::int64_t line, std::string_view message) {
  std::string text = NameBytes(name);
  if (line > 0) text += ':' + std::to_string(line);
  return text + ": " + ShownControls(message) + '\n';
}

std::optional<std::string> StreamLog(
    const QString& file, const std::function<void(std::span<const TParsedPart>)>& takeBlock) {
  try {
    const int fd = OpenLogFile(LogPath(file), TLogInput::AnyReadable);
    struct TCloser {
      int Fd;
      ~TCloser() { ::close(Fd); }
    } closer{fd};
    const TLogReadResult result = ReadLogInParts(fd, TLogReadOptions(), takeBlock);
    if (result.TooLong) RaiseLineTooLong(result.Lines);
    if (result.Failed) return FailureLine(file, result.Lines, result.Message);
    return std::nullopt;
  } catch (const EInOutError& e) {
    return FailureLine(file, 0, e.what());
  }
}

namespace {

// The events file beside a log, its problems reported on standard error: they never change
// what is said of the log itself.
TEventsRead ReadEventsBeside(const QString& file) {
  // Standard input has nothing beside it.
  if (file == QLatin1String("-")) return {};
  TEventsRead events = ReadEventsFile(EventsPathFor(file));
  for (const std::string& problem : events.Problems) WriteErr(ShownControls(problem) + '\n');
  return events;
}

// The samples' time since Start, the days the log's time field drops counted back in as the
// measurement set counts them (TDayCounter), part by part in file order.
class TSampleClock {
 public:
  // The day count of the part's first line; the clock then stands after its last line.
  int Take(const TParsedPart& part) {
    if (part.Lines() == 0) return Days.DayCount();
    Days.Key(part.TimesOfDay.front());
    const int first = Days.DayCount();
    Days.Advance(static_cast<int>(part.NewDays.size()), part.TimesOfDay.back());
    return first;
  }
  int DayCount() const { return Days.DayCount(); }
  // As the set's x: the day count plus the time of day, in seconds.
  static std::int64_t ElapsedMs(int days, double timeOfDay) {
    return std::llround((days + timeOfDay) * SecondsPerDay * 1000.0);
  }

 private:
  static constexpr double SecondsPerDay = 86400;
  TDayCounter Days;
};

// "02:03:04.5", past a day "3 d 02:03:04.5": cut to the tenth, as the events file's times.
std::string FormatDuration(std::int64_t ms) {
  const std::int64_t tenths = std::max<std::int64_t>(ms, 0) / 100;
  const std::int64_t seconds = tenths / 10;
  char text[64];
  const std::int64_t days = seconds / 86400;
  const int hours = static_cast<int>(seconds / 3600 % 24),
            minutes = static_cast<int>(seconds / 60 % 60);
  const int rest = static_cast<int>(seconds % 60), tenth = static_cast<int>(tenths % 10);
  if (days > 0)
    std::snprintf(text, sizeof text, "%lld d %02d:%02d:%02d.%d", static_cast<long long>(days),
                  hours, minutes, rest, tenth);
  else
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%d", hours, minutes, rest, tenth);
  return text;
}

// check's lines on a log's events: its start, how long it ran, the events by kind, and how
// long the unit was away.
std::string EventsSummary(std::span<const TEventRecord> events, std::int64_t lastSampleMs) {
  // The run ends at its stop; without one (a crash, a power cut) at the last thing known.
  std::int64_t end = lastSampleMs;
  std::optional<std::int64_t> stop;
  for (const TEventRecord& event : events) {
    end = std::max(end, event.ElapsedMs);
    if (event.Kind == EventKind::Stop && !stop) stop = event.ElapsedMs;
    // Recorded on into after a stop (record --resume): the run goes on.
    if (IsResumeAfterCut(event)) stop.reset();
  }
  if (stop) end = *stop;
  const TEventRecord* start = nullptr;
  for (const TEventRecord& event : events)
    if (event.Kind == EventKind::Start) {
      start = &event;
      break;
    }
  const std::int64_t begin = start ? start->ElapsedMs : 0;

  std::string text = "  start ";
  text += start && start->HasTime ? FormatTimeWithOffset(start->UtcMs, start->UtcOffsetS)
                                  : std::string("not known");
  text += ", duration " + FormatDuration(end - begin) + '\n';

  // The kinds this version writes in their order, then others as they first come.
  std::vector<std::pair<std::string, std::int64_t>> counts;
  for (const std::string_view kind :
       {EventKind::Start, EventKind::Stop, EventKind::DeviceLost, EventKind::DeviceBack,
        EventKind::Paused, EventKind::Resumed, EventKind::Note})
    counts.emplace_back(std::string(kind), 0);
  for (const TEventRecord& event : events) {
    auto row = std::find_if(counts.begin(), counts.end(),
                            [&event](const auto& count) { return count.first == event.Kind; });
    if (row == counts.end()) row = counts.insert(counts.end(), {event.Kind, 0});
    ++row->second;
  }
  text += "  events:";
  bool first = true;
  for (const auto& [kind, count] : counts) {
    if (count == 0) continue;
    text += (first ? " " : ", ") + kind + ' ' + std::to_string(count);
    first = false;
  }
  text += '\n';

  // Away from a loss to the unit's return; a loss not followed by a return lasts to the end.
  std::int64_t away = 0;
  int outages = 0;
  // Plain, not an optional: GCC 12 then sees every read follows a write.
  bool lost = false;
  std::int64_t lostAt = 0;
  for (const TEventRecord& event : events) {
    if (event.Kind == EventKind::DeviceLost && !lost) {
      lost = true;
      lostAt = event.ElapsedMs;
      ++outages;
    } else if (event.Kind == EventKind::DeviceBack && lost) {
      away += event.ElapsedMs - lostAt;
      lost = false;
    } else if (IsResumeAfterCut(event) && lost) {
      // Away until the run ended in the hole; the resumed run opened the device anew.
      away += std::max<std::int64_t>(event.ElapsedMs - ResumeHoleMs(event) - lostAt, 0);
      lost = false;
    }
  }
  if (lost) away += std::max<std::int64_t>(end - lostAt, 0);
  text += "  device away " + FormatDuration(away) + ", " + std::to_string(outages) +
          (outages == 1 ? " time" : " times");
  if (lost) text += ", not back at the end";
  return text + '\n';
}

// What check says of a log, gathered block by block: no measurement set is built.
struct TLogSummary {
  std::int64_t Samples = 0;
  std::string FirstTime, LastTime;
  double VoltageLow = 0, VoltageHigh = 0, TemperatureLow = 0, TemperatureHigh = 0;
  TSampleClock Clock;
  std::int64_t LastElapsedMs = 0;

  void Take(std::span<const TParsedPart> parts) {
    for (const TParsedPart& part : parts) {
      const std::size_t n = part.Lines();
      if (n == 0) continue;
      Clock.Take(part);
      LastElapsedMs = TSampleClock::ElapsedMs(Clock.DayCount(), part.TimesOfDay.back());
      if (Samples == 0) {
        FirstTime = RowTime(part, 0);
        VoltageLow = part.VoltageLow, VoltageHigh = part.VoltageHigh;
        TemperatureLow = part.TemperatureLow, TemperatureHigh = part.TemperatureHigh;
      }
      VoltageLow = std::min(VoltageLow, part.VoltageLow);
      VoltageHigh = std::max(VoltageHigh, part.VoltageHigh);
      TemperatureLow = std::min(TemperatureLow, part.TemperatureLow);
      TemperatureHigh = std::max(TemperatureHigh, part.TemperatureHigh);
      LastTime = RowTime(part, n - 1);
      Samples += static_cast<std::int64_t>(n);
    }
  }

  std::string Line(const QString& name) const {
    std::string line = NameBytes(name) + ": " + std::to_string(Samples) + " samples";
    if (Samples > 0) {
      line += ", " + FirstTime + ".." + LastTime;
      line += ", voltage " + Range(VoltageLow, VoltageHigh, 3) + " V";
      line += ", temperature " + Range(TemperatureLow, TemperatureHigh, 1);
    }
    return line + '\n';
  }

 private:
  static std::string RowTime(const TParsedPart& part, std::size_t row) {
    const std::size_t begin = row == 0 ? 0 : part.RowEnds[row - 1];
    const std::string_view text(part.RowBytes.data() + begin, part.RowEnds[row] - begin);
    std::size_t position = 1;
    return std::string(NextTokenView(text, position));
  }
  // "MIN..MAX", each value written as the log writes its fields.
  static std::string Range(double low, double high, int decimals) {
    std::string text;
    AppendNumberPattern(text, low, 1, decimals);
    text += "..";
    AppendNumberPattern(text, high, 1, decimals);
    return text;
  }
};

}  // namespace

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled. A
// spreadsheet takes text that starts with = + - @ tab or CR as a formula: unless it is a
// number, such a field is written as quoted text behind a '.
void AppendCsvField(std::string& out, std::string_view field) {
  // Plain loops: find_first_of runs a search of the set for every byte of the field.
  const auto startsFormula = [](char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
  };
  const auto needsQuotes = [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; };
  double number = 0;
  const bool formula = !field.empty() && startsFormula(field.front());
  if (formula && TryParseNumberField(field, number)) {
    out += field;
    return;
  }
  if (!formula && std::none_of(field.begin(), field.end(), needsQuotes)) {
    out += field;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

namespace {

// The local times of many instants from one start on, written as FormatLocalTime writes them
// at a small part of its cost (which goes to the C library's zone, under its lock): the zone's
// offsets over the years after the start are taken once from the system's zone, and checked
// against FormatLocalTime at the start and at every change. A zone that does not agree, and an
// instant beyond those years, get FormatLocalTime itself.
class TLocalClock {
 public:
  explicit TLocalClock(std::int64_t fromUtcMs) : From(fromUtcMs - Day), To(fromUtcMs + Years) {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) return;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(From, Qt::UTC);
    Changes.push_back({From, zone.offsetFromUtc(from)});
    if (zone.hasTransitions())
      for (const QTimeZone::OffsetData& change :
           zone.transitions(from, QDateTime::fromMSecsSinceEpoch(To, Qt::UTC)))
        if (const std::int64_t at = change.atUtc.toMSecsSinceEpoch(); at > From)
          Changes.push_back({at, change.offsetFromUtc});
    // At the start and either side of every change, what the C library says.
    const auto agrees = [this](std::int64_t at) {
      return at < From || at >= To || Written(at) == FormatLocalTime(at);
    };
    Fast = !Changes.empty() && agrees(fromUtcMs);
    for (const TChange& change : Changes)
      Fast = Fast && agrees(change.AtUtcMs - 1000) && agrees(change.AtUtcMs) &&
             agrees(change.AtUtcMs + 1000);
  }

  // Safe on several threads at once.
  std::string Format(std::int64_t utcMs) const {
    return Fast && utcMs >= From && utcMs < To ? Written(utcMs) : FormatLocalTime(utcMs);
  }

 private:
  struct TChange {
    std::int64_t AtUtcMs;
    int OffsetS;
  };
  static constexpr std::int64_t Day = 86400000;
  static constexpr std::int64_t Years = 100 * 366 * Day;

  // The instant in the offset of the changes, which hold it (From <= utcMs < To).
  std::string Written(std::int64_t utcMs) const {
    // The offset of the instant cut to the tenth, as FormatLocalTime takes it.
    const std::int64_t cut = utcMs / 100 * 100 - (utcMs % 100 < 0 ? 100 : 0);
    const auto after = std::upper_bound(
        Changes.begin(), Changes.end(), cut,
        [](std::int64_t at, const TChange& change) { return at < change.AtUtcMs; });
    return WriteTime(utcMs, std::prev(after)->OffsetS);
  }

  // "2026-12-25T14:05:09.3+01:00" of the instant in the offset, cut to the tenth.
  static std::string WriteTime(std::int64_t utcMs, int offsetS) {
    const std::int64_t local = utcMs + std::int64_t{offsetS} * 1000;
    const std::int64_t tenths = local / 100 - (local % 100 < 0 ? 1 : 0);
    const std::int64_t seconds = tenths / 10 - (tenths % 10 < 0 ? 1 : 0);
    const std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    const std::int64_t inDay = seconds - days * 86400;
    // The civil date of a day count (proleptic Gregorian, as QDate).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    const int offsetMinutes = offsetS / 60;
    const int absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%d%c%02d:%02d",
                  static_cast<long long>(year), month, day, static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60),
                  static_cast<int>(tenths - seconds * 10), offsetMinutes < 0 ? '-' : '+',
                  absolute / 60, absolute % 60);
    return text;
  }

  std::int64_t From, To;
  std::vector<TChange> Changes;  // from From on, each offset from the instant it begins
  bool Fast = false;
};

// The rows as CSV, written block by block as they are read: a log of a million lines is
// some 25 MB of CSV, and none of it is held longer than a block. Each part's rows are
// formatted on a thread of their own, and written in file order.
// With a clock, each row gets the date and time it was taken as a last column: the start's
// instant (clockZeroUtcMs is the instant of elapsed 0) plus the sample's time since Start.
class TCsvWriter {
 public:
  TCsvWriter(TStandardOutput& output, std::optional<std::int64_t> clockZeroUtcMs)
      : Output(output), ClockZero(clockZeroUtcMs) {
    if (ClockZero) Local.emplace(*ClockZero);
    Written = Output.Write(ClockZero ? "time,voltage,temperature,pause,local_time\n"
                                     : "time,voltage,temperature,pause\n");
  }
  void Take(std::span<const TParsedPart> parts) {
    if (!Written) return;
    Texts.resize(std::max(Texts.size(), parts.size()));
    // Each part's first day, in file order, before the parts are written side by side.
    FirstDays.resize(parts.size());
    if (ClockZero)
      for (std::size_t p = 0; p < parts.size(); ++p) FirstDays[p] = Clock.Take(parts[p]);
    RunInParallel(static_cast<int>(parts.size()), 0, [&](int p) {
      const TParsedPart& part = parts[static_cast<std::size_t>(p)];
      std::string& out = Texts[static_cast<std::size_t>(p)];
      out.clear();
      int days = FirstDays[static_cast<std::size_t>(p)];
      std::size_t newDay = 0, begin = 0;
      for (std::size_t i = 0; i < part.RowEnds.size(); ++i) {
        const std::uint32_t end = part.RowEnds[i];
        const std::string_view row(part.RowBytes.data() + begin, end - begin);
        begin = end;
        std::size_t position = 1;
        for (int column = 0; column < RowColumnCount; ++column) {
          if (column > 0) out += ',';
          AppendCsvField(out, NextTokenView(row, position));
        }
        if (ClockZero) {
          if (newDay < part.NewDays.size() && part.NewDays[newDay] == i) {
            ++days;
            ++newDay;
          }
          out += ',';
          out += Local->Format(*ClockZero + TSampleClock::ElapsedMs(days, part.TimesOfDay[i]));
        }
        out += '\n';
      }
    });
    for (std::size_t p = 0; p < parts.size() && Written; ++p) Written = Output.Write(Texts[p]);
  }
  bool Written = true;

 private:
  TStandardOutput& Output;
  std::optional<std::int64_t> ClockZero;
  std::optional<TLocalClock> Local;
  TSampleClock Clock;
  std::vector<int> FirstDays;
  std::vector<std::string> Texts;  // per part, kept from block to block
};

// Seconds since Start as read, to the millisecond and no finer than the tenth: "754.2".
std::string ElapsedText(std::int64_t ms) {
  std::string text = std::to_string(ms / 1000) + '.';
  const std::int64_t fraction = ms % 1000;
  text += static_cast<char>('0' + fraction / 100);
  if (fraction % 100 != 0) text += static_cast<char>('0' + fraction / 10 % 10);
  if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  return text;
}

// The events as CSV: elapsed_s, local_time (empty where the file has "-"), kind, text.
std::string EventsCsv(std::span<const TEventRecord> events) {
  std::string out = "elapsed_s,local_time,kind,text\n";
  for (const TEventRecord& event : events) {
    out += ElapsedText(event.ElapsedMs) + ',';
    if (event.HasTime) out += FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS);
    out += ',';
    AppendCsvField(out, event.Kind);
    out += ',';
    AppendCsvField(out, event.Text);
    out += '\n';
  }
  return out;
}

}  // namespace

namespace {

// check --alarms: the alarm engine over the log's samples as they are read, block by block.
class TAlarmCheck {
 public:
  TAlarmCheck(const TAlarmRules& rules, std::span<const TEventRecord> events)
      : Replay(rules, events) {}

  void Take(std::span<const TParsedPart> parts) {
    for (const TParsedPart& part : parts) {
      int days = Clock.Take(part);
      std::size_t newDay = 0;
      for (std::size_t i = 0; i < part.Lines(); ++i) {
        if (newDay < part.NewDays.size() && part.NewDays[newDay] == i) {
          ++days;
          ++newDay;
        }
        Replay.Sample({TSampleClock::ElapsedMs(days, part.TimesOfDay[i]), part.Voltages[i],
                       part.Temperatures[i]});
      }
    }
  }

  // "  00:03:51.0 2026-12-25T14:09:00.3+01:00 alarm: Temperature 30.5 °C above 30.0 °C", one
  // line for each trip and clear; the date where the events file gives the start.
  std::string Lines(const TEventRecord* start) {
    std::string text;
    for (const TAlarmTransition& t : Replay.Finish()) {
      if (t.Change == TAlarmChange::Acknowledged) continue;
      text += "  " + FormatDuration(t.AtMs);
      if (start != nullptr && start->HasTime)
        text += ' ' + FormatLocalTime(start->UtcMs - start->ElapsedMs + t.AtMs);
      text += t.Change == TAlarmChange::Tripped ? " alarm: " + AlarmTripText(t).toStdString()
                                                : " cleared: " + AlarmClearText(t);
      text += '\n';
    }
    return text.empty() ? std::string("  no alarms\n") : text;
  }

 private:
  TSampleClock Clock;
  TAlarmReplay Replay;
};

}  // namespace

void RefuseOutputThatIsInput(const QString& command, const QString& file) {
  struct stat out {};
  struct stat in {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(EncodeFileName(LogPath(file)), &in) != 0) return;
  // A terminal may well be both (check - typed in by hand); a file must not.
  if (S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    throw EUsageError(
        QStringLiteral("%1: standard output is the input file %2").arg(command, file));
}

int RunCheck(const QStringList& arguments) {
  TCommandParser command(QStringLiteral("check"),
                         QStringLiteral("Reads each log as Open log does and prints a summary of\n"
                                        "it, or the first line that does not read. With the\n"
                                        "events file of its run beside it, also its start,\n"
                                        "duration, events by kind and the time the device\n"
                                        "was away."));
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("Log files to check."),
                        QStringLiteral("FILE..."));
  const QCommandLineOption alarms(
      QStringLiteral("alarms"),
      QStringLiteral("Runs the alarm rules of [Alarms] over each log as a recording would have "
                     "and prints every trip and clear with its times."));
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("The settings file whose rules --alarms uses. Default: the one record "
                     "uses."),
      QStringLiteral("FILE"));
  command.Parser().addOption(alarms);
  command.Parser().addOption(settings);
  if (!command.Parse(arguments)) return ExitOk;
  const QStringList files = command.Parser().positionalArguments();
  if (files.isEmpty()) throw EUsageError(QStringLiteral("check: no FILE given"));
  const bool withAlarms = command.Parser().isSet(alarms);
  if (command.Parser().isSet(settings) && !withAlarms)
    throw EUsageError(QStringLiteral("check: --settings is for --alarms"));
  TAlarmRules rules;
  if (withAlarms) {
    const TSettingsFile settingsFile = command.Parser().isSet(settings)
                                           ? TSettingsFile(command.Parser().value(settings))
                                           : LocationsOfThisProgram().Settings();
    if (command.Parser().isSet(settings) && !QFileInfo::exists(settingsFile.Path()))
      throw EUsageError(QStringLiteral("check: no settings file %1").arg(settingsFile.Path()));
    // A rule that does not read is off and said so, as in a recording.
    const TAlarmRulesRead read = ReadAlarmRules(ReadSettingsFile(settingsFile.PathToRead()).Alarms);
    for (const std::string& problem : read.Problems) WriteErr(problem + '\n');
    rules = read.Rules;
  }

  for (const QString& file : files) RefuseOutputThatIsInput(QStringLiteral("check"), file);
  bool allRead = true;
  TStandardOutput output;
  for (const QString& file : files) {
    TLogSummary summary;  // fresh for each file: every summary covers one log only
    // An events file that does not read is reported, and the log is judged on its own.
    const TEventsRead events = ReadEventsBeside(file);
    std::optional<TAlarmCheck> alarmCheck;
    if (withAlarms) alarmCheck.emplace(rules, events.Events);
    if (const auto failure =
            StreamLog(file, [&summary, &alarmCheck](std::span<const TParsedPart> parts) {
              summary.Take(parts);
              if (alarmCheck) alarmCheck->Take(parts);
            })) {
      WriteErr(*failure);
      allRead = false;
      continue;
    }
    std::string text = summary.Line(file);
    if (!events.Events.empty()) text += EventsSummary(events.Events, summary.LastElapsedMs);
    if (alarmCheck) text += alarmCheck->Lines(events.Start());
    if (!output.Write(text)) return output.Failed();
  }
  return allRead ? ExitOk : ExitFailed;
}

int RunCsv(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("csv"),
      QStringLiteral("Writes the log's rows as CSV to standard output: time, voltage,\n"
                     "temperature and pause as the table shows them."));
  command.AddPositional(QStringLiteral("FILE"), QStringLiteral("The log file."),
                        QStringLiteral("FILE"));
  const QCommandLineOption clock(
      QStringLiteral("clock"),
      QStringLiteral("A last column, local_time: each sample's date and time, from the start "
                     "in the events file beside the log."));
  const QCommandLineOption events(
      QStringLiteral("events"),
      QStringLiteral("The events of the file beside the log instead of the rows: elapsed_s, "
                     "local_time, kind, text."));
  command.Parser().addOption(clock);
  command.Parser().addOption(events);
  if (!command.Parse(arguments)) return ExitOk;
  const QStringList files = command.Parser().positionalArguments();
  if (files.isEmpty()) throw EUsageError(QStringLiteral("csv: no FILE given"));
  if (files.size() > 1) throw EUsageError(QStringLiteral("csv: only one FILE, please"));
  const bool withClock = command.Parser().isSet(clock);
  const bool onlyEvents = command.Parser().isSet(events);
  if (withClock && onlyEvents)
    throw EUsageError(QStringLiteral("csv: --clock and --events do not go together"));
  const QString& file = files[0];

  // Standard input has no file beside it.
  if ((withClock || onlyEvents) && file == QLatin1String("-"))
    throw EUsageError(QStringLiteral("csv: --%1 needs a log file, not standard input")
                          .arg(withClock ? QStringLiteral("clock") : QStringLiteral("events")));

  RefuseOutputThatIsInput(QStringLiteral("csv"), file);
  std::optional<std::int64_t> clockZero;
  if (withClock || onlyEvents) {
    const TEventsRead read = ReadEventsBeside(file);
    const std::string eventsName = NameBytes(EventsPathFor(file));
    if (onlyEvents) {
      if (!read.Exists) {
        WriteErr(NameBytes(file) + ": no events file " + eventsName + '\n');
        return ExitFailed;
      }
      // A file of which nothing read has no events to give.
      if (read.Events.empty() && !read.Problems.empty()) return ExitFailed;
      TStandardOutput output;
      return output.Write(EventsCsv(read.Events)) ? ExitOk : output.Failed();
    }
    const TEventRecord* start = read.Start();
    if (start == nullptr || !start->HasTime) {
      WriteErr(NameBytes(file) + ": the start time is not known (no start event with a time in " +
               eventsName + "): no local_time without it\n");
      return ExitFailed;
    }
    clockZero = start->UtcMs - start->ElapsedMs;
  }
  // The rows before a bad line are written all the same, and then the line that stopped them.
  TStandardOutput output;
  TCsvWriter csv(output, clockZero);
  const auto failure =
      StreamLog(file, [&csv](std::span<const TParsedPart> parts) { csv.Take(parts); });
  if (!csv.Written) return output.Failed();
  if (failure) WriteErr(*failure);
  return failure ? ExitFailed : ExitOk;
}
