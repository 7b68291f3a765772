#pragma once
// A small fixture file written whole, for tests that open logs by path.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <utility>

// Writes bytes to path (replacing it) and gives back path.
inline QString WriteTextFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  EXPECT_EQ(file.write(bytes), bytes.size());
  return path;
}

// A file named by its bytes, removed by them when the test ends: Qt decodes names as UTF-8,
// so QTemporaryDir could not remove one that is not, and would leave its folder behind.
class TByteNamedFile {
 public:
  TByteNamedFile(QByteArray path, const QByteArray& bytes) : FPath(std::move(path)) {
    std::FILE* file = std::fopen(FPath.constData(), "wb");
    EXPECT_NE(file, nullptr) << FPath.constData();
    if (file == nullptr) return;
    EXPECT_EQ(std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), file),
              static_cast<std::size_t>(bytes.size()));
    std::fclose(file);
  }
  TByteNamedFile(const TByteNamedFile&) = delete;
  TByteNamedFile& operator=(const TByteNamedFile&) = delete;
  ~TByteNamedFile() { ::unlink(FPath.constData()); }

 private:
  QByteArray FPath;
};
