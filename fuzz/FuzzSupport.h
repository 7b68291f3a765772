#pragma once
// What the fuzz targets share: a failed property ends the run like a crash, so libFuzzer
// keeps the input; files go to a folder in memory where there is one, as the targets write
// and sync files at every input.

#include <QDir>
#include <QString>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

// A QTemporaryDir template.
inline QString FuzzFolderTemplate() {
  const QString base =
      QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  return base + QStringLiteral("/molvik-fuzz-XXXXXX");
}
