#pragma once
// The names of logs: the automatic "New<N>.log" and the completion of a name typed into File.

#include <QString>
#include <cstdint>

// "New<N>.log" in the folder.
QString NumberedLogName(const QString& folder, std::int64_t number);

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
