#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "Errors.h"
#include "GraphExport.h"

namespace {

// What a decoder learns from the marker segments before the first scan.
struct TJpegLayout {
  bool StartsWithSoi = false;
  bool EndsWithEoi = false;
  std::vector<int> Markers;
  int Width = 0;
  int Height = 0;
  int Components = 0;
  std::vector<int> LumaTable;  // table 0, zig-zag order
};

TJpegLayout ParseJpeg(const QByteArray& data) {
  const auto byte = [&](qsizetype at) { return at < data.size() ? std::uint8_t(data[at]) : 0; };
  const auto word = [&](qsizetype at) { return byte(at) << 8 | byte(at + 1); };
  TJpegLayout layout;
  layout.StartsWithSoi = byte(0) == 0xFF && byte(1) == 0xD8;
  layout.EndsWithEoi = data.endsWith("\xFF\xD9");
  qsizetype at = 2;
  while (at + 4 <= data.size() && byte(at) == 0xFF) {
    const int marker = byte(at + 1);
    const int length = word(at + 2);
    const qsizetype body = at + 4;
    layout.Markers.push_back(marker);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      layout.Height = word(body + 1);
      layout.Width = word(body + 3);
      layout.Components = byte(body + 5);
    }
    if (marker == 0xDB) {
      for (qsizetype table = body; table < at + 2 + length;) {
        const bool wide = byte(table) >> 4;
        const int id = byte(table) & 15;
        std::vector<int> values;
        for (int k = 0; k < 64; ++k)
          values.push_back(wide ? word(table + 1 + 2 * k) : byte(table + 1 + k));
        if (id == 0) layout.LumaTable = values;
        table += 1 + (wide ? 128 : 64);
      }
    }
    if (marker == 0xDA) break;  // entropy-coded data follows
    at += 2 + length;
  }
  return layout;
}

// The example luminance table of the JPEG standard, scaled the way libjpeg scales it for
// quality 90 with baseline limits, sorted so that the zig-zag order does not matter.
std::vector<int> SortedLumaTableForQuality90() {
  const int standard[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  const int scale = 200 - 2 * 90;
  std::vector<int> table;
  for (const int value : standard) table.push_back(std::clamp((value * scale + 50) / 100, 1, 255));
  std::sort(table.begin(), table.end());
  return table;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Four colour fields, so a swapped channel, a wrong row stride or a mirrored picture shows.
// In the transparent variant the white field is left transparent: the export must put the
// chart on white.
QImage FourFields(QSize size, bool transparent) {
  QImage picture(size, transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  picture.fill(transparent ? QColor(Qt::transparent) : QColor(Qt::white));
  QPainter painter(&picture);
  const int w = size.width() / 2;
  const int h = size.height() / 2;
  painter.fillRect(0, 0, w, h, QColor(200, 30, 30));
  painter.fillRect(w, 0, size.width() - w, h, QColor(30, 160, 40));
  painter.fillRect(0, h, w, size.height() - h, QColor(40, 60, 210));
  return picture;
}

void ExpectNear(QColor actual, QColor expected, const char* field) {
  constexpr int Tolerance = 24;
  EXPECT_NEAR(actual.red(), expected.red(), Tolerance) << field;
  EXPECT_NEAR(actual.green(), expected.green(), Tolerance) << field;
  EXPECT_NEAR(actual.blue(), expected.blue(), Tolerance) << field;
}

struct TPictureCase {
  const char* Name;
  QSize Size;
  bool Transparent;
};

void PrintTo(const TPictureCase& c, std::ostream* out) {
  *out << c.Name;
}

class ExportRoundTripTest : public ::testing::TestWithParam<TPictureCase> {
 protected:
  QTemporaryDir Folder;
};

TEST_P(ExportRoundTripTest, WritesBaselineColourJpegOfThePicture) {
  const TPictureCase& c = GetParam();
  ASSERT_TRUE(Folder.isValid());
  const QString temp = Folder.filePath("tmp.bmp");
  const QString jpeg = Folder.filePath("graph.jpg");

  ExportChartJpeg(FourFields(c.Size, c.Transparent), temp, jpeg);

  EXPECT_EQ(Entries(Folder.path()), QStringList{"graph.jpg"});
  const TJpegLayout layout = ParseJpeg(ReadAll(jpeg));
  EXPECT_TRUE(layout.StartsWithSoi);
  EXPECT_TRUE(layout.EndsWithEoi);
  const auto has = [&](int marker) {
    return std::find(layout.Markers.begin(), layout.Markers.end(), marker) != layout.Markers.end();
  };
  EXPECT_TRUE(has(0xC0)) << "baseline frame";
  EXPECT_FALSE(has(0xC2)) << "progressive frame";
  EXPECT_EQ(layout.Components, 3);
  EXPECT_EQ(layout.Width, c.Size.width());
  EXPECT_EQ(layout.Height, c.Size.height());
  std::vector<int> luma = layout.LumaTable;
  std::sort(luma.begin(), luma.end());
  EXPECT_EQ(luma, SortedLumaTableForQuality90());

  QImage decoded;
  ASSERT_TRUE(decoded.load(jpeg));
  ASSERT_EQ(decoded.size(), c.Size);
  const int x1 = c.Size.width() / 4, x2 = c.Size.width() * 3 / 4;
  const int y1 = c.Size.height() / 4, y2 = c.Size.height() * 3 / 4;
  ExpectNear(decoded.pixelColor(x1, y1), QColor(200, 30, 30), "top left");
  ExpectNear(decoded.pixelColor(x2, y1), QColor(30, 160, 40), "top right");
  ExpectNear(decoded.pixelColor(x1, y2), QColor(40, 60, 210), "bottom left");
  ExpectNear(decoded.pixelColor(x2, y2), QColor(Qt::white), "bottom right");
}

// The chart's size at the designed window size, and an odd size whose rows need padding.
INSTANTIATE_TEST_SUITE_P(Pictures, ExportRoundTripTest,
                         ::testing::Values(TPictureCase{"Chart", QSize(720, 380), false},
                                           TPictureCase{"OddSize", QSize(123, 77), false},
                                           TPictureCase{"Transparent", QSize(720, 380), true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ExportTest, ReplacesAnExistingPictureAndTemporaryFile) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString temp = folder.filePath("tmp.bmp");
  const QString jpeg = folder.filePath("graph.jpg");
  WriteFile(temp, QByteArray(100000, 'x'));
  WriteFile(jpeg, QByteArray(100000, 'y'));

  ExportChartJpeg(FourFields(QSize(64, 48), false), temp, jpeg);

  EXPECT_EQ(Entries(folder.path()), QStringList{"graph.jpg"});
  const QByteArray written = ReadAll(jpeg);
  EXPECT_TRUE(ParseJpeg(written).StartsWithSoi);
  EXPECT_LT(written.size(), 100000) << "old bytes left at the end";
  QImage decoded;
  EXPECT_TRUE(decoded.load(jpeg));
  EXPECT_EQ(decoded.size(), QSize(64, 48));
}

// Refuses every allocation of the image readers while it lives, so that reading the
// temporary file back fails after it was written.
class TReaderLimit {
 public:
  explicit TReaderLimit(int megabytes) : Saved(QImageReader::allocationLimit()) {
    QImageReader::setAllocationLimit(megabytes);
  }
  ~TReaderLimit() { QImageReader::setAllocationLimit(Saved); }

 private:
  int Saved;
};

struct TFailureCase {
  const char* Name;
  const char* Temp;       // relative to the test folder
  const char* Jpeg;       // relative to the test folder
  const char* Directory;  // made before the export, or empty
  bool JpegExists;        // an earlier picture lies at the JPEG path
  bool UnreadableTemp;
  QSize Picture;
  const char* Message;  // followed by the full path of FailingFile
  bool FailingFileIsTemp;
};

const QSize Chart(720, 380);

const TFailureCase FailureCases[] = {
    {"JpegFolderMissing", "tmp.bmp", "fehlt/Grafik-\xC3\xA4.jpg", "", false, false, Chart,
     "Cannot create file ", false},
    {"JpegPathIsFolder", "tmp.bmp", "graph.jpg", "graph.jpg", false, false, Chart,
     "Cannot create file ", false},
    // libjpeg refuses more than 65500 pixels a side; its error must not end the program.
    {"PictureTooWideForJpeg", "tmp.bmp", "graph.jpg", "", true, false, QSize(70000, 2),
     "Cannot create file ", false},
    {"TempFolderMissing", "missing/tmp.bmp", "graph.jpg", "", true, false, Chart,
     "Cannot create file ", true},
    {"TempPathIsFolder", "tmp.bmp", "graph.jpg", "tmp.bmp", true, false, Chart,
     "Cannot create file ", true},
    // Reading back needs more than the readers may allocate: the BMP is written but not read.
    {"TempUnreadable", "tmp.bmp", "graph.jpg", "", true, true, QSize(1000, 600),
     "Cannot open file ", true},
};

void PrintTo(const TFailureCase& c, std::ostream* out) {
  *out << c.Name;
}

class ExportFailureTest : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(ExportFailureTest, ReportsTheFileAndLeavesNoPictureNorTemporaryFile) {
  const TFailureCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString temp = folder.filePath(QString::fromUtf8(c.Temp));
  const QString jpeg = folder.filePath(QString::fromUtf8(c.Jpeg));
  if (*c.Directory) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8(c.Directory)));
  }
  const QByteArray earlier = "an earlier picture";
  if (c.JpegExists) WriteFile(jpeg, earlier);
  const QStringList before = Entries(folder.path());
  const QString failing = c.FailingFileIsTemp ? temp : jpeg;

  try {
    const TReaderLimit limit(c.UnreadableTemp ? 1 : QImageReader::allocationLimit());
    ExportChartJpeg(FourFields(c.Picture, false), temp, jpeg);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(c.Message) + failing);
  }

  EXPECT_EQ(Entries(folder.path()), before);
  EXPECT_FALSE(QFileInfo(temp).isFile());
  if (c.JpegExists) {
    EXPECT_EQ(ReadAll(jpeg), earlier);
  } else {
    EXPECT_FALSE(QFileInfo(jpeg).isFile());
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ExportFailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
