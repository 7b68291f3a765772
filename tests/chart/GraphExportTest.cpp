#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include <functional>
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
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Four colour fields, so a swapped channel, a wrong row stride or a mirrored picture shows.
// In the transparent variant the white field is left transparent: the export must put the
// chart on white.
QImage FourFields(QSize size, bool transparent, QImage::Format format = QImage::Format_Invalid) {
  if (format == QImage::Format_Invalid)
    format = transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  QImage picture(size, format);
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
  QImage::Format Format = QImage::Format_Invalid;  // the chart's own when not given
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
  const QString jpeg = Folder.filePath("graph.jpg");

  ExportChartJpeg(FourFields(c.Size, c.Transparent, c.Format), jpeg);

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

// The chart's size at the designed window size, an odd size whose rows need padding, and
// pictures of other formats, converted a strip of rows at a time (77 rows: two strips).
INSTANTIATE_TEST_SUITE_P(
    Pictures, ExportRoundTripTest,
    ::testing::Values(TPictureCase{"Chart", QSize(720, 380), false},
                      TPictureCase{"OddSize", QSize(123, 77), false},
                      TPictureCase{"Transparent", QSize(720, 380), true},
                      TPictureCase{"StraightAlpha", QSize(123, 77), true, QImage::Format_ARGB32},
                      TPictureCase{"Rgb888", QSize(123, 77), false, QImage::Format_RGB888},
                      TPictureCase{"Rgb16", QSize(720, 380), false, QImage::Format_RGB16}),
    [](const auto& info) { return std::string(info.param.Name); });

// plot draws at up to 10000 x 10000: the picture goes to libjpeg from its own rows, with no
// bitmap in between that an image reader would refuse beyond 128 MB.
TEST(ExportTest, EncodesTheLargestPictures) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const QSize size : {QSize(6000, 6000), QSize(10000, 10000)}) {
    const QString jpeg = folder.filePath("large.jpg");
    ExportChartJpeg(FourFields(size, false), jpeg);
    EXPECT_EQ(Entries(folder.path()), QStringList{"large.jpg"});
    const TJpegLayout layout = ParseJpeg(ReadAll(jpeg));
    EXPECT_TRUE(layout.EndsWithEoi);
    EXPECT_EQ(QSize(layout.Width, layout.Height), size);
    // Decoded at an eighth of the size: the fields are where they were drawn.
    QImageReader reader(jpeg);
    reader.setScaledSize(size / 8);
    const QImage decoded = reader.read();
    ASSERT_EQ(decoded.size(), size / 8) << reader.errorString().toStdString();
    ExpectNear(decoded.pixelColor(decoded.width() / 4, decoded.height() / 4), QColor(200, 30, 30),
               "top left");
    ExpectNear(decoded.pixelColor(decoded.width() * 3 / 4, decoded.height() * 3 / 4),
               QColor(Qt::white), "bottom right");
  }
}

TEST(ExportTest, ReplacesAnExistingPictureKeepingItsPermissions) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString jpeg = folder.filePath("graph.jpg");
  WriteFile(jpeg, QByteArray(100000, 'y'));
  ASSERT_EQ(::chmod(QFile::encodeName(jpeg).constData(), 0640), 0);

  ExportChartJpeg(FourFields(QSize(64, 48), false), jpeg);

  EXPECT_EQ(Entries(folder.path()), QStringList{"graph.jpg"});
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(jpeg).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  const QByteArray written = ReadAll(jpeg);
  EXPECT_TRUE(ParseJpeg(written).StartsWithSoi);
  EXPECT_LT(written.size(), 100000) << "old bytes left at the end";
  QImage decoded;
  EXPECT_TRUE(decoded.load(jpeg));
  EXPECT_EQ(decoded.size(), QSize(64, 48));
}

// What the picture's path may be: the file written afterwards (relative to the folder), and
// whether that file is the same one as before (written in place) or a new one.
struct TNodeCase {
  const char* Name;
  std::function<void(const QDir&)> Make;  // makes "graph.jpg" in the folder
  const char* Written;
  bool SameFile;
};

const TNodeCase NodeCases[] = {
    {"NoFile", [](const QDir&) {}, "graph.jpg", false},
    // Replaced whole: a failure half-way would leave the earlier picture.
    {"RegularFile", [](const QDir& d) { WriteFile(d.filePath("graph.jpg"), "earlier"); },
     "graph.jpg", false},
    // The link is followed by the kernel and its file written; the link stays a link.
    {"SymlinkToAFile",
     [](const QDir& d) {
       d.mkdir("pictures");
       WriteFile(d.filePath("pictures/old.jpg"), "earlier");
       QFile::link("pictures/old.jpg", d.filePath("graph.jpg"));
     },
     "pictures/old.jpg", true},
    {"DanglingSymlink",
     [](const QDir& d) {
       d.mkdir("pictures");
       QFile::link("pictures/new.jpg", d.filePath("graph.jpg"));
     },
     "pictures/new.jpg", false},
};

void PrintTo(const TNodeCase& c, std::ostream* out) {
  *out << c.Name;
}

class PictureFileTest : public ::testing::TestWithParam<TNodeCase> {};

std::uint64_t Inode(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QStringList AllEntries(const QString& folder) {
  QStringList all;
  for (const QString& entry : Entries(folder)) {
    all += entry;
    if (QFileInfo(folder + '/' + entry).isDir() && !QFileInfo(folder + '/' + entry).isSymLink())
      for (const QString& inner : Entries(folder + '/' + entry)) all += entry + '/' + inner;
  }
  return all;
}

TEST_P(PictureFileTest, WritesWhereThePathLeadsAndLeavesNothingElse) {
  const TNodeCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QDir dir(folder.path());
  c.Make(dir);
  const bool wasLink = QFileInfo(dir.filePath("graph.jpg")).isSymLink();
  const QString written = dir.filePath(c.Written);
  const std::uint64_t before = Inode(written);
  QStringList expected = AllEntries(folder.path());
  if (!expected.contains(c.Written)) expected += c.Written;
  expected.sort();

  ASSERT_EQ(WritePictureFile(dir.filePath("graph.jpg"), "picture"), 0);

  EXPECT_EQ(ReadAll(written), "picture");
  EXPECT_EQ(QFileInfo(dir.filePath("graph.jpg")).isSymLink(), wasLink);
  if (c.SameFile) {
    EXPECT_EQ(Inode(written), before) << "replaced, not written in place";
  } else if (before != 0) {
    EXPECT_NE(Inode(written), before) << "written in place, not replaced whole";
  }
  EXPECT_EQ(AllEntries(folder.path()), expected) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Nodes, PictureFileTest, ::testing::ValuesIn(NodeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TFailureCase {
  const char* Name;
  const char* Jpeg;       // relative to the test folder
  const char* Directory;  // made before the export, or empty
  bool JpegExists;        // an earlier picture lies at the JPEG path
  QSize Picture;
};

const QSize Chart(720, 380);

const TFailureCase FailureCases[] = {
    {"JpegFolderMissing", "fehlt/Grafik-\xC3\xA4.jpg", "", false, Chart},
    {"JpegPathIsFolder", "graph.jpg", "graph.jpg", false, Chart},
    // libjpeg refuses more than 65500 pixels a side; its error must not end the program.
    {"PictureTooWideForJpeg", "graph.jpg", "", true, QSize(70000, 2)},
};

void PrintTo(const TFailureCase& c, std::ostream* out) {
  *out << c.Name;
}

class ExportFailureTest : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(ExportFailureTest, ReportsTheFileAndLeavesNoPictureNorTemporaryFile) {
  const TFailureCase& c = GetParam();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString jpeg = folder.filePath(QString::fromUtf8(c.Jpeg));
  if (*c.Directory) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromUtf8(c.Directory)));
  }
  const QByteArray earlier = "an earlier picture";
  if (c.JpegExists) WriteFile(jpeg, earlier);
  const QStringList before = Entries(folder.path());

  try {
    ExportChartJpeg(FourFields(c.Picture, false), jpeg);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(QString::fromUtf8(error.what()), "Cannot create file " + jpeg);
  }

  EXPECT_EQ(Entries(folder.path()), before);
  if (c.JpegExists) {
    EXPECT_EQ(ReadAll(jpeg), earlier);
  } else {
    EXPECT_FALSE(QFileInfo(jpeg).isFile());
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ExportFailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
