/*
 * Adds one note to a log's events from the command line. RunNote checks the arguments first, so a
 * usage error leaves before AddNoteToLog is called. An --at text goes through ParseNoteTime to
 * become milliseconds since the log's start, and the record that AddNoteToLog returns is then
 * printed as one tab-separated line.
 */
#include "NoteCommand.h"

#include <QCommandLineOption>
#include <QRegularExpression>
#include <cmath>

#include "CommandLine.h"
#include "DayTimeTicker.h"
#include "Errors.h"
#include "EventsFile.h"
#include "SampleLine.h"

// Splits off a fraction of one to three digits, reads the rest as plain seconds or as a time with
// two colons, and adds the two: "754.2" gives 754000 + 200 = 754200. Text that fits neither form
// gives nullopt, which the caller turns into a usage error.
std::optional<std::int64_t> ParseNoteTime(const QString& text) {
  // The tenths a note keeps; more digits are allowed and cut as the events file cuts them.
  static const QRegularExpression fraction(QStringLiteral("^(.*?)(?:\\.(\\d{1,3}))?\\s*$"));
  // Ten digits at most, so the value times 1000 stays well inside 64 bits.
  static const QRegularExpression seconds(QStringLiteral("^\\s*\\d{1,10}\\s*$"));
  const QRegularExpressionMatch m = fraction.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const QString whole = m.captured(1);
  std::int64_t ms = 0;
  if (seconds.match(whole).hasMatch()) {
    ms = whole.trimmed().toLongLong() * 1000;
  } else if (const std::optional<double> elapsed = ParseElapsed(whole);
             elapsed && whole.count(QLatin1Char(':')) == 2) {
    // Both colons are required: "12:30" could be minutes or hours, and is refused.
    ms = std::llround(*elapsed) * 1000;
  } else {
    return std::nullopt;
  }
  // Padded on the right, since the digits are a decimal fraction: "2" becomes 200 ms and "05"
  // becomes 050, or 50 ms.
  if (m.hasCaptured(2)) ms += m.captured(2).leftJustified(3, QLatin1Char('0')).toLongLong();
  return ms;
}

int RunNote(const QStringList& arguments) {
  TCommandParser command(
      QStringLiteral("note"),
      QStringLiteral("Adds a note to the events file beside LOG (NAME.events). While LOG is\n"
                     "being recorded (by record or the window) the note is stamped with the\n"
                     "time now since the recording's start; with --at it goes to any log at\n"
                     "that elapsed time. The events file is made when LOG has none. The line\n"
                     "written is printed. Exit 1 when the note was not added."));
  const QCommandLineOption at(QStringLiteral("at"),
                              QStringLiteral("The note's time since the log's start: seconds "
                                             "(754.2) or hh:mm:ss[.t], hours past 24 allowed."),
                              QStringLiteral("TIME"));
  command.Parser().addOption(at);
  command.AddPositional(QStringLiteral("LOG"), QStringLiteral("The log the note is about."),
                        QStringLiteral("LOG"));
  command.AddPositional(QStringLiteral("TEXT"), QStringLiteral("The note, one argument."),
                        QStringLiteral("TEXT"));
  if (!command.Parse(arguments)) return ExitOk;
  const QStringList positional = command.Parser().positionalArguments();
  if (positional.size() < 2) throw EUsageError(QStringLiteral("note: wants LOG and TEXT"));
  if (positional.size() > 2)
    throw EUsageError(QStringLiteral("note: unexpected argument '%1'; quote a TEXT of several "
                                     "words")
                          .arg(positional.at(2)));
  const QString& log = positional.at(0);
  const QString& text = positional.at(1);
  // Trimmed for this test alone; the note is passed on with its spaces.
  if (text.trimmed().isEmpty()) throw EUsageError(QStringLiteral("note: the TEXT is empty"));
  // Stays empty without --at, which keeps that case apart from --at 0.
  std::optional<std::int64_t> atMs;
  if (command.Parser().isSet(at)) {
    const QString time = command.Parser().value(at);
    atMs = ParseNoteTime(time);
    if (!atMs)
      throw EUsageError(
          QStringLiteral("note: --at wants seconds (754.2) or hh:mm:ss[.t], not '%1'").arg(time));
  }
  try {
    const TEventRecord event = AddNoteToLog(log, atMs, text.toStdString(), SystemUtcMs());
    // Printed from the returned record, not from the arguments; "-" stands where it has no clock
    // time.
    WriteOut(FormatElapsedSeconds(event.ElapsedMs) + '\t' +
             (event.HasTime ? FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS) : "-") + '\t' +
             event.Kind + '\t' + EscapeEventText(event.Text) + '\n');
  } catch (const EInOutError& e) {
    ReportError("note: " + ShownControls(e.what()));
    return ExitFailed;
  }
  return ExitOk;
}
