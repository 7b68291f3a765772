#pragma once
// Lines on standard error, for a terminal or for the journal. Under systemd, standard error
// may be a stream into the journal, which stamps every line itself and reads a syslog
// priority from a "<N>" at its start; on a terminal or in a file the lines stay as they were,
// with the time before those that are read later in its history.

#include <ctime>
#include <string_view>

// syslog(3)'s levels that molvik-cli uses; an alarm is Critical or Error.
enum class TLinePriority { Critical = 2, Error = 3, Warning = 4, Notice = 5, Info = 6 };
// Whether a line outside the journal gets the date and time before it.
enum class TLineTime { Unstamped, Stamped };

// Whether fd is the stream that journalStream (JOURNAL_STREAM's "DEVICE:INODE", null when
// unset) names, as systemd.exec(5) says to tell: the same device and inode.
bool IsJournalStream(const char* journalStream, int fd);
// Whether standard error goes to the journal; looked at once, the first time it is asked.
bool StandardErrorIsJournal();

// Every line standard error gets from a run and its host goes through here: text may hold
// several lines (each gets the priority in the journal; only the first the time elsewhere).
void WriteErrLine(TLinePriority priority, std::string_view text,
                  TLineTime time = TLineTime::Unstamped);
// The same, stamped outside the journal with the time given (an alarm's own time).
void WriteErrLine(TLinePriority priority, std::string_view text, std::time_t stampedAt);
