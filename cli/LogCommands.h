#pragma once
// The commands that read logs: check and csv. Both read through the measurement set's
// ImportLog, so a log is judged exactly as the window's Open log judges it.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class TMeasurementSet;

// ImportLog of path. A failure comes back as the line to report: "NAME:LINE: MESSAGE" for a
// line that does not read, "NAME: MESSAGE" for a file that does not.
std::optional<std::string> ImportFailure(TMeasurementSet& set, const QString& path,
                                         const QString& name);

// check FILE...: one summary line per good file.
int RunCheck(const QStringList& arguments);
// csv FILE: the table's rows as CSV.
int RunCsv(const QStringList& arguments);
