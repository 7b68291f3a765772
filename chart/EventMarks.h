#pragma once
// The events of the logs on the chart, as data before they are painted: where each event's
// marker goes along the top of the plot, which spans are shaded (a device outage, a pause, the
// time an alarm was active), which marker the mouse is over, and the tooltip that tells an
// event.

#include <QColor>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ChartGeometry.h"
#include "EventLines.h"

// The kinds an event is drawn as; a kind this version does not know is Other.
enum class TEventClass { Run, Device, Pause, Note, Alarm, Clear, Other };
TEventClass ClassOfEvent(std::string_view kind);
// The marker's colour of a class when one log is open.
QColor EventClassColor(TEventClass eventClass);

enum class TShadeKind { Outage, Pause, Alarm };
// The light fill of a shaded span.
QColor ShadeColor(TShadeKind kind);
// An alarm's span is also hatched in this colour, so that it stays apart from an outage's
// red where the two overlap.
QColor AlarmHatchColor();

// One pair's events and where its data ends (its last point's key, if any): a span not
// closed runs to the pair's stop event or, without one after it, to that end.
struct TPairEvents {
  std::span<const TEventRecord> Events;  // sorted by elapsed time
  std::optional<double> LastKey;
};

struct TEventMarker {
  int Pair = 0;
  int Index = 0;  // into the pair's events
  TEventClass Class = TEventClass::Other;
  double X = 0;  // pixel
};

struct TEventShade {
  int Pair = 0;
  TShadeKind Kind = TShadeKind::Outage;
  double FromX = 0;  // pixels, inside the plot
  double ToX = 0;
};

struct TEventLayout {
  std::vector<TEventMarker> Markers;  // pair by pair, in time order
  std::vector<TEventShade> Shades;
};

// The plot's time span and where it lies on the screen.
struct TTimeView {
  TAxisRange Keys;   // seconds since the start
  double Left = 0;   // pixel of Keys.Lower
  double Width = 1;  // pixels from Keys.Lower to Keys.Upper
};

// Markers of the events inside view (the ends included) and the spans that reach into it,
// cut at the plot's edges. An event sits at ElapsedMs / 1000 s. An alarm's span runs from its
// "alarm" event to the next "clear" of the same rule (the text's rule=), else to the stop or
// the data's end; a second alarm of a rule already active and a clear of none are not spans.
TEventLayout LayOutEvents(std::span<const TPairEvents> pairs, const TTimeView& view);

// The markers within reach pixels of x, nearest first.
std::vector<TEventMarker> MarkersNear(const TEventLayout& layout, double x, double reach);

// An event's tooltip as plain lines: its kind (and log, when given), the elapsed time to the
// tenth ("1 d 02:03:04.5"), its date and time as written with its offset, then its text made
// harmless (ShownEventText). An alarm or clear tells its rule's facts in words instead
// (AlarmEventWords).
QStringList EventToolTipLines(const TEventRecord& event, const QString& logName = {});

// Text to show in a tooltip: line breaks kept (at most MaxShownLines lines), tabs as blanks,
// other control characters as the events file writes them ("\x1B"), characters that reorder
// text as "\u202E", long lines wrapped at MaxShownLineChars, and no more than MaxShownChars
// characters with a note of how many were left out.
inline constexpr int MaxShownLines = 12;
inline constexpr int MaxShownLineChars = 80;
inline constexpr int MaxShownChars = 600;
QStringList ShownEventText(std::string_view text);

// An alarm's or clear's text in words: "temperature-high: 31.2 °C above 30.0 °C", "voltage-low:
// back inside after 12.5 s, worst 0.912 V, limit 1.000 V" (and why, on a line of its own,
// where the text says: "the run ended"); empty for another kind, or for a
// text without a rule. The values are the file's own text, not numbers read and written again.
std::string AlarmEventWords(const TEventRecord& event);

// Lines as the rich text a tooltip shows: each escaped, the first in bold, blanks kept.
QString ToolTipHtml(const QStringList& lines);
