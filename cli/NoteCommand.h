#pragma once
// note: a line in the events file beside a log, at the time now of a log being recorded or
// at a given elapsed time of any log.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// An elapsed time as a note takes it: seconds ("754.2") or hh:mm:ss[.t] with hours past 24
// (and the days the chart writes, "3 d 04:00:00"), in milliseconds; nothing for other text.
std::optional<std::int64_t> ParseNoteTime(const QString& text);

int RunNote(const QStringList& arguments);
