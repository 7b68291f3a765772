// plot's output where it could destroy something: a log given as the picture (by any name),
// a symlink, a FIFO, a device node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <functional>

#include "CaseName.h"
#include "CliProcess.h"

namespace {

const QByteArray Log = "00:00:01 1.000 20.0 3.0\r\n00:00:02 1.100 20.5 3.0\r\n";

struct TRefusedCase {
  const char* Name;
  // Makes the picture's name in the folder that holds v.log.
  std::function<QString(const QDir&)> Picture;
};

class CliPlotRefuses : public testing::TestWithParam<TRefusedCase> {};

TEST_P(CliPlotRefuses, PictureThatIsOneOfTheLogs) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("other.log"), Log);
  WriteBytes(folder.filePath("v.log"), Log);
  ASSERT_TRUE(folder.mkdir("sub"));
  const QString picture = GetParam().Picture(folder);
  const TCliResult r = RunCli({"plot", "other.log", "v.log", "--output", picture}, dir.path());
  EXPECT_EQ(r.ExitCode, 64) << r.Err.toStdString();
  EXPECT_TRUE(r.Err.contains("is the log 'v.log'")) << r.Err.toStdString();
  EXPECT_EQ(ReadBytes(folder.filePath("v.log")), Log);
  EXPECT_FALSE(QFileInfo(folder.filePath("v.log")).isSymLink());
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliPlotRefuses,
    testing::Values(TRefusedCase{"SameName", [](const QDir&) { return QStringLiteral("v.log"); }},
                    TRefusedCase{"OtherPath",
                                 [](const QDir& d) { return d.path() + "/sub/../v.log"; }},
                    TRefusedCase{"Symlink",
                                 [](const QDir& d) {
                                   QFile::link("v.log", d.filePath("link.png"));
                                   return QStringLiteral("link.png");
                                 }},
                    TRefusedCase{"HardLink",
                                 [](const QDir& d) {
                                   ::link(QFile::encodeName(d.filePath("v.log")).constData(),
                                          QFile::encodeName(d.filePath("hard.png")).constData());
                                   return QStringLiteral("hard.png");
                                 }}),
    [](const auto& info) { return std::string(info.param.Name); });

bool IsPng(const QString& path) {
  QImageReader reader(path);
  return reader.format() == "png" && reader.size() == QSize(720, 380);
}

// A symlink's target gets the picture, the link stays: also when the target is not there yet.
TEST(CliPlotOutput, SymlinkTargetIsWrittenAndTheLinkKept) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("v.log"), Log);
  ASSERT_TRUE(folder.mkdir("pictures"));
  WriteBytes(folder.filePath("pictures/old.png"), "old");
  ASSERT_TRUE(QFile::link("pictures/old.png", folder.filePath("old-link.png")));
  ASSERT_TRUE(QFile::link("pictures/new.png", folder.filePath("new-link.png")));
  for (const char* link : {"old-link.png", "new-link.png"}) {
    const TCliResult r = RunCli({"plot", "v.log", "-o", link}, dir.path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo(folder.filePath(link)).isSymLink()) << link;
  }
  EXPECT_TRUE(IsPng(folder.filePath("pictures/old.png")));
  EXPECT_TRUE(IsPng(folder.filePath("pictures/new.png")));
}

// A FIFO is written into, not replaced: whoever reads it gets the picture.
TEST(CliPlotOutput, FifoIsWrittenIntoAndStaysAFifo) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("v.log"), Log);
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.png")).constData(), 0600), 0);
  const TCliResult r = RunCli(
      {"-c",
       "cat pipe.png > got.png & \"$0\" plot v.log -o pipe.png; status=$?; wait; exit $status",
       CliProgram()},
      dir.path(), QStringLiteral("bash"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("pipe.png")).constData(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(IsPng(folder.filePath("got.png")));
}

// A device node (the null device, made in the test's folder) stays a device node.
TEST(CliPlotOutput, DeviceNodeIsWrittenIntoAndKept) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("v.log"), Log);
  const QByteArray node = QFile::encodeName(folder.filePath("null.jpg"));
  if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here (not root)";
  const TCliResult r = RunCli({"plot", "v.log", "-o", "null.jpg"}, dir.path());
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(node.constData(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
}

// Values the chart's axes cannot show would leave an empty picture: a clear error instead.
TEST(CliPlotOutput, ValuesBeyondTheChartAreAnErrorNotAnEmptyPicture) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("huge.log"),
             "00:00:01 1e308 -1e308 3.0\r\n00:00:02 -1e308 1e308 3.0\r\n");
  WriteBytes(folder.filePath("large.log"),
             "00:00:01 1e12 -1e12 3.0\r\n00:00:02 -1e12 1e12 3.0\r\n");
  const TCliResult huge = RunCli({"plot", "huge.log", "-o", "huge.png"}, dir.path());
  EXPECT_EQ(huge.ExitCode, 1);
  EXPECT_TRUE(huge.Err.endsWith("huge.log: values beyond +-1e12 cannot be drawn\n"))
      << huge.Err.toStdString();
  EXPECT_FALSE(QFile::exists(folder.filePath("huge.png")));

  // Large but within reach: the curves are drawn.
  const TCliResult large = RunCli({"plot", "large.log", "-o", "large.png"}, dir.path());
  EXPECT_EQ(large.ExitCode, 0) << large.Err.toStdString();
  const QImage picture(folder.filePath("large.png"));
  int red = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width() * 3 / 4; ++x)
      if (picture.pixelColor(x, y) == QColor(Qt::red)) ++red;
  EXPECT_GT(red, 100) << "no voltage curve";
}

// Names that are not UTF-8, for the log and for the picture, are used as given.
TEST(CliPlotOutput, NamesThatAreNotUtf8AreUsedAsGiven) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  const int fd = ::open((folder + "/b\xff"
                                  "d.log")
                            .constData(),
                        O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, Log.constData(), static_cast<size_t>(Log.size())), Log.size());
  ::close(fd);
  const TCliResult r = RunCli(
      {"-c", "\"$0\" plot \"b$(printf '\\377')d.log\" -o \"p$(printf '\\377').png\"", CliProgram()},
      dir.path(), QStringLiteral("bash"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  struct stat info {};
  EXPECT_EQ(::stat((folder + "/p\xff.png").constData(), &info), 0);
  // Qt lists no such names, and QTemporaryDir could not remove them.
  ::unlink((folder + "/p\xff.png").constData());
  ::unlink((folder + "/b\xff"
                     "d.log")
               .constData());
}

}  // namespace
