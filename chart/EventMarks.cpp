#include "EventMarks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "AlarmTexts.h"
#include "DayTimeTicker.h"
#include "ResumePoint.h"

TEventClass ClassOfEvent(std::string_view kind) {
  if (kind == EventKind::Start || kind == EventKind::Stop) return TEventClass::Run;
  if (kind == EventKind::DeviceLost || kind == EventKind::DeviceBack) return TEventClass::Device;
  if (kind == EventKind::Paused || kind == EventKind::Resumed) return TEventClass::Pause;
  if (kind == EventKind::Note) return TEventClass::Note;
  if (kind == AlarmEventKind) return TEventClass::Alarm;
  if (kind == ClearEventKind) return TEventClass::Clear;
  return TEventClass::Other;
}

QColor EventClassColor(TEventClass eventClass) {
  // Apart from each other and from the default curve colours (red, blue and their kin).
  switch (eventClass) {
    case TEventClass::Run:
      return QColor(0, 128, 0);
    case TEventClass::Device:
      return QColor(200, 0, 0);
    case TEventClass::Pause:
      return QColor(230, 140, 0);
    case TEventClass::Note:
      return QColor(110, 40, 170);
    case TEventClass::Alarm:
      return AlarmHatchColor();
    case TEventClass::Clear:
      // The alarm's colour, lighter: the end of what the alarm began.
      return QColor(240, 150, 190);
    case TEventClass::Other:
      break;
  }
  return QColor(110, 110, 110);
}

QColor ShadeColor(TShadeKind kind) {
  switch (kind) {
    case TShadeKind::Outage:
      return QColor(230, 0, 0, 28);
    case TShadeKind::Pause:
      return QColor(240, 150, 0, 34);
    case TShadeKind::Alarm:
      break;
  }
  return QColor(220, 0, 110, 20);
}

QColor AlarmHatchColor() {
  // Crimson rather than the device's red, and far from the default curves' red and green.
  return QColor(220, 0, 110);
}

namespace {

double Seconds(const TEventRecord& event) {
  return static_cast<double>(event.ElapsedMs) / 1000.0;
}

struct TSpanKinds {
  std::string_view Opens, Closes;
  TShadeKind Kind;
};
constexpr TSpanKinds SpanKinds[] = {
    {EventKind::DeviceLost, EventKind::DeviceBack, TShadeKind::Outage},
    {EventKind::Paused, EventKind::Resumed, TShadeKind::Pause},
};

}  // namespace

TEventLayout LayOutEvents(std::span<const TPairEvents> pairs, const TTimeView& view) {
  TEventLayout layout;
  const double lower = view.Keys.Lower, upper = view.Keys.Upper;
  if (!(upper > lower)) return layout;
  const double scale = view.Width / (upper - lower);
  const auto pixel = [&](double key) { return view.Left + (key - lower) * scale; };
  for (int p = 0; p < static_cast<int>(pairs.size()); ++p) {
    const std::span<const TEventRecord> events = pairs[static_cast<std::size_t>(p)].Events;
    for (int i = 0; i < static_cast<int>(events.size()); ++i) {
      const TEventRecord& event = events[static_cast<std::size_t>(i)];
      const double key = Seconds(event);
      if (key >= lower && key <= upper)
        layout.Markers.push_back({p, i, ClassOfEvent(event.Kind), pixel(key)});
    }
    // A span not closed runs to the pair's data end, or its last event where that is later.
    double end = -std::numeric_limits<double>::infinity();
    if (const auto last = pairs[static_cast<std::size_t>(p)].LastKey) end = *last;
    if (!events.empty()) end = std::max(end, Seconds(events.back()));
    const auto shade = [&](TShadeKind kind, double from, double to) {
      if (to < lower || from > upper) return;
      layout.Shades.push_back({p, kind, pixel(std::max(from, lower)), pixel(std::min(to, upper))});
    };
    // Where the run before a resume after a cut ended: the last thing known of it, not across
    // the hole.
    const auto cutAt = [](const TEventRecord& resume, double before) {
      return std::max(before, Seconds(resume) - static_cast<double>(ResumeHoleMs(resume)) / 1000.0);
    };
    for (const TSpanKinds& kinds : SpanKinds) {
      // Plain, not an optional: GCC 12 then sees every read follows a write.
      bool isOpen = false;
      double openAt = 0;
      const auto close = [&](double to) {
        shade(kinds.Kind, openAt, std::max(openAt, to));
        isOpen = false;
      };
      double before = 0;  // the last event's time
      for (const TEventRecord& event : events) {
        const double key = Seconds(event);
        if (IsResumeAfterCut(event)) {
          if (isOpen) close(cutAt(event, before));
        } else if (event.Kind == kinds.Opens && !isOpen) {
          isOpen = true;
          openAt = key;
        } else if ((event.Kind == kinds.Closes || event.Kind == EventKind::Stop) && isOpen) {
          // A stop: the run ended while the device was away or paused.
          close(key);
        }
        before = key;
      }
      if (isOpen) close(end);
    }
    // Each rule's alarm to that rule's clear; rules overlap freely.
    std::vector<std::pair<std::string, double>> active;  // rule, since
    double before = 0;
    for (const TEventRecord& event : events) {
      const double key = Seconds(event);
      if (event.Kind == AlarmEventKind || event.Kind == ClearEventKind) {
        const std::string rule = EventTextField(event.Text, "rule");
        const auto it = std::find_if(active.begin(), active.end(),
                                     [&rule](const auto& a) { return a.first == rule; });
        if (event.Kind == AlarmEventKind && it == active.end()) {
          active.emplace_back(rule, key);
        } else if (event.Kind == ClearEventKind && it != active.end()) {
          shade(TShadeKind::Alarm, it->second, key);
          active.erase(it);
        }
      } else if (event.Kind == EventKind::Stop || IsResumeAfterCut(event)) {
        // The run ended: its alarms with it.
        const double to = event.Kind == EventKind::Stop ? key : cutAt(event, before);
        for (const auto& a : active) shade(TShadeKind::Alarm, a.second, std::max(a.second, to));
        active.clear();
      }
      before = key;
    }
    for (const auto& a : active) shade(TShadeKind::Alarm, a.second, std::max(a.second, end));
  }
  return layout;
}

std::vector<TEventMarker> MarkersNear(const TEventLayout& layout, double x, double reach) {
  std::vector<TEventMarker> near;
  for (const TEventMarker& m : layout.Markers)
    if (std::fabs(m.X - x) <= reach) near.push_back(m);
  std::stable_sort(near.begin(), near.end(), [x](const TEventMarker& a, const TEventMarker& b) {
    return std::fabs(a.X - x) < std::fabs(b.X - x);
  });
  return near;
}

namespace {

// Characters that change the order or direction text is shown in: a note could make its own
// text, or the lines after it, read differently from what it holds.
bool ReordersText(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

QString Hex(char16_t u, int digits) {
  return QString::number(u, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// A line wrapped at MaxShownLineChars, at the last blank before it where there is one.
void AppendWrapped(QStringList& lines, QString line) {
  while (line.size() > MaxShownLineChars) {
    qsizetype cut = line.lastIndexOf(QLatin1Char(' '), MaxShownLineChars);
    if (cut < MaxShownLineChars / 2) cut = MaxShownLineChars;
    // Never between the halves of a surrogate pair.
    if (line.at(cut - 1).isHighSurrogate()) --cut;
    lines << line.left(cut);
    line = line.mid(cut).trimmed();
  }
  lines << line;
}

}  // namespace

QStringList ShownEventText(std::string_view text) {
  const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString shown;
  qsizetype cutAt = -1;
  for (qsizetype i = 0; i < decoded.size(); ++i) {
    const QChar c = decoded.at(i);
    const char16_t u = c.unicode();
    if (u == u'\r' && i + 1 < decoded.size() && decoded.at(i + 1) == u'\n') continue;
    QString piece;
    if (u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029) {
      piece = QLatin1Char('\n');
    } else if (u == u'\t') {
      piece = QStringLiteral("    ");
    } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
      // As the events file writes it: readable in any font, and it does nothing.
      piece = QStringLiteral("\\x") + Hex(u, 2);
    } else if (ReordersText(u)) {
      piece = QStringLiteral("\\u") + Hex(u, 4);
    } else if (c.isHighSurrogate() && i + 1 < decoded.size() &&
               decoded.at(i + 1).isLowSurrogate()) {
      piece = decoded.mid(i, 2);  // one character, never cut in half
    } else {
      piece = c;
    }
    if (shown.size() + piece.size() > MaxShownChars) {
      cutAt = i;
      break;
    }
    shown += piece;
    i += piece.size() == 2 && c.isHighSurrogate() ? 1 : 0;
  }
  QStringList lines;
  const QStringList given = shown.split(QLatin1Char('\n'));
  for (const QString& line : given) {
    AppendWrapped(lines, line);
    if (lines.size() > MaxShownLines) break;
  }
  qsizetype left = cutAt < 0 ? 0 : decoded.size() - cutAt;
  if (lines.size() > MaxShownLines) {
    // What the cut lines held counts as left out too.
    qsizetype kept = 0;
    for (int i = 0; i < MaxShownLines; ++i) kept += lines[i].size();
    left = std::max<qsizetype>(left, decoded.size() - kept);
    lines = lines.mid(0, MaxShownLines);
  }
  if (left > 0) lines << QStringLiteral("... (%1 more characters)").arg(left);
  return lines;
}

QStringList EventToolTipLines(const TEventRecord& event, const QString& logName) {
  QStringList lines;
  // A kind is one word; one a newer writer (or anyone) made otherwise is shown like any text.
  QString head = ShownEventText(event.Kind).value(0);
  if (!logName.isEmpty()) head += QStringLiteral("  ") + logName;
  lines << head;
  lines << QStringLiteral("Elapsed ") + FormatElapsedTenths(event.ElapsedMs);
  lines << (event.HasTime
                ? QString::fromStdString(FormatTimeWithOffset(event.UtcMs, event.UtcOffsetS))
                : QStringLiteral("Time of day not known"));
  const std::string words = AlarmEventWords(event);
  if (!words.empty())
    lines << ShownEventText(words);
  else if (!event.Text.empty())
    lines << ShownEventText(event.Text);
  return lines;
}

std::string AlarmEventWords(const TEventRecord& event) {
  const bool alarm = event.Kind == AlarmEventKind;
  if (!alarm && event.Kind != ClearEventKind) return {};
  const std::string rule = EventTextField(event.Text, "rule");
  if (rule.empty()) return {};
  const auto field = [&event](std::string_view key) {
    std::string value = EventTextField(event.Text, key);
    return value.empty() ? std::string("?") : value;
  };
  const auto endsWith = [&rule](std::string_view end) {
    return rule.size() > end.size() && rule.compare(rule.size() - end.size(), end.size(), end) == 0;
  };
  const bool limit = endsWith("-high") || endsWith("-low");
  std::string unit;
  if (rule.starts_with("voltage-"))
    unit = " V";
  else if (rule.starts_with("temperature-"))
    unit = " °C";
  else if (rule == AlarmRuleName(TAlarmRule::NoData) ||
           rule == AlarmRuleName(TAlarmRule::DeviceLost))
    unit = " s";
  std::string words = rule + ": ";
  if (alarm) {
    if (limit)
      words += field("value") + unit + (endsWith("-high") ? " above " : " below ") +
               field("limit") + unit;
    else if (rule == AlarmRuleName(TAlarmRule::NoData))
      words += "no data for " + field("value") + unit + ", limit " + field("limit") + unit;
    else if (rule == AlarmRuleName(TAlarmRule::DeviceLost))
      words += "away for " + field("value") + unit + ", limit " + field("limit") + unit;
    else
      words += field("value") + unit + ", limit " + field("limit") + unit;
  } else {
    words += (limit ? "back inside after " : "cleared after ") + field("duration_s") +
             " s, worst " + field("worst") + unit + ", limit " + field("limit") + unit;
    if (const std::string why = EventTextField(event.Text, "why"); !why.empty())
      words += "\n" + why;
  }
  return words;
}

QString ToolTipHtml(const QStringList& lines) {
  QStringList escaped;
  for (const QString& line : lines) escaped << line.toHtmlEscaped();
  if (!escaped.isEmpty()) escaped.front() = QStringLiteral("<b>") + escaped.front() + "</b>";
  return QStringLiteral("<p style='white-space:pre'>") + escaped.join(QStringLiteral("<br>")) +
         QStringLiteral("</p>");
}
