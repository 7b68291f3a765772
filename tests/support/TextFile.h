#pragma once
// A small fixture file written whole, for tests that open logs by path.

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QString>

// Writes bytes to path (replacing it) and gives back path.
inline QString WriteTextFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  EXPECT_EQ(file.write(bytes), bytes.size());
  return path;
}
