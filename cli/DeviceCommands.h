#pragma once
// The commands that talk to the device: record runs the window's recording run with a
// terminal as its host; info reads the device's identity; list names every Molvik present.

#include <QStringList>

int RunRecord(const QStringList& arguments);
int RunInfo(const QStringList& arguments);
int RunList(const QStringList& arguments);
