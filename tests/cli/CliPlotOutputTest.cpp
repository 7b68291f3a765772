// plot's output where it could destroy something: a log given as the picture (by any name),
// a symlink, another user's symlink, a FIFO, a device node, a pipe; and a plot stopped while
// it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <tuple>

#include "CaseName.h"
#include "CliProcess.h"
#include "Unprivileged.h"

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

// Another user's link in a sticky world-writable folder (/tmp), pointing at a file of the
// caller's: the kernel decides whether it may be followed (fs.protected_symlinks), and the
// program never goes around it by resolving the link itself and renaming onto its target.
TEST(CliPlotOutput, AnotherUsersSymlinkInAStickyFolderIsLeftToTheKernel) {
  if (!RunningAsRoot()) GTEST_SKIP() << "a link of another user can only be made as root";
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("v.log"), Log);
  WriteBytes(folder.filePath("mine.png"), "my own file");
  ASSERT_TRUE(folder.mkdir("shared"));
  ASSERT_TRUE(SetMode(folder.filePath("shared"), 01777));
  const QByteArray link = QFile::encodeName(folder.filePath("shared/chart.png"));
  ASSERT_TRUE(QFile::link(folder.filePath("mine.png"), folder.filePath("shared/chart.png")));
  ASSERT_EQ(::lchown(link.constData(), UnprivilegedId, UnprivilegedId), 0);
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("mine.png")).constData(), &before), 0);
  const bool protectedLinks = ReadBytes("/proc/sys/fs/protected_symlinks").trimmed() != "0";

  const TCliResult r = RunCli({"plot", "v.log", "-o", "shared/chart.png"}, dir.path());

  if (protectedLinks) {
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err.toStdString(), "molvik-cli: shared/chart.png: File access denied\n");
    EXPECT_EQ(ReadBytes(folder.filePath("mine.png")), "my own file");
  } else {
    // The kernel follows it: the file is written in place, not replaced by another one.
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(IsPng(folder.filePath("mine.png")));
  }
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.filePath("mine.png")).constData(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the link's target was replaced";
  ASSERT_EQ(::lstat(link.constData(), &after), 0);
  EXPECT_TRUE(S_ISLNK(after.st_mode));
  EXPECT_EQ(after.st_uid, UnprivilegedId);
  EXPECT_EQ(QDir(folder.filePath("shared"))
                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{"chart.png"});
}

struct TPipeCase {
  const char* Name;
  const char* Script;  // run by bash in the folder of v.log; $0 is molvik-cli
  const char* Format;  // of got.pic: "png" or "jpeg"
};

void PrintTo(const TPipeCase& c, std::ostream* out) {
  *out << c.Name;
}

class CliPlotIntoAPipe : public testing::TestWithParam<TPipeCase> {};

// A pipe is written to as any output is; "-" is standard output itself.
TEST_P(CliPlotIntoAPipe, WritesThePicture) {
  const TPipeCase& c = GetParam();
  QTemporaryDir dir;
  WriteBytes(dir.filePath("v.log"), Log);
  const TCliResult r =
      RunCli({"-c", QString::fromUtf8(c.Script), CliProgram()}, dir.path(), QStringLiteral("bash"));
  EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
  QImageReader reader(dir.filePath("got.pic"));
  EXPECT_EQ(reader.format(), QByteArray(c.Format));
  EXPECT_EQ(reader.size(), QSize(720, 380));
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, CliPlotIntoAPipe,
    testing::Values(
        TPipeCase{"DevStdoutIntoAPipe", "\"$0\" plot v.log -o /dev/stdout | cat > got.pic", "png"},
        TPipeCase{"ProcessSubstitution",
                  "\"$0\" plot v.log -o >(cat > got.pic) --format jpeg; s=$?; wait $!; exit $s",
                  "jpeg"},
        TPipeCase{"DashIsStandardOutput", "\"$0\" plot v.log -o - | cat > got.pic", "png"},
        TPipeCase{"DashAsJpeg", "\"$0\" plot v.log --format JPEG -o - > got.pic", "jpeg"},
        TPipeCase{"FormatOverSuffix",
                  "\"$0\" plot v.log --format png -o got.pic.jpg && "
                  "mv got.pic.jpg got.pic",
                  "png"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CliPlotOutput, PictureToAStandardOutputThatCannotTakeItIsAFailure) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath("v.log"), Log);
  for (const auto& [script, exitCode, error] :
       {std::tuple{"\"$0\" plot v.log -o - >> v.log", 64,
                   "molvik-cli: plot: standard output is the input file v.log\n"},
        std::tuple{"\"$0\" plot v.log -o - > /dev/full", 1,
                   "molvik-cli: standard output: No space left on device\n"},
        std::tuple{"\"$0\" plot v.log -o - >&-", 1,
                   "molvik-cli: standard output: Bad file descriptor\n"},
        // A terminal (script's) would take the picture's bytes for escape codes.
        std::tuple{"CLI=\"$0\" script -qec '\"$CLI\" plot v.log -o - 2> err' /dev/null; s=$?; "
                   "cat err >&2; exit $s",
                   64,
                   "molvik-cli: plot: standard output is a terminal; redirect it, or give "
                   "--output a file name\n"},
        std::tuple{"\"$0\" plot v.log -o x --format gif", 64,
                   "molvik-cli: plot: --format wants png or jpeg, not 'gif'\n"}}) {
    const TCliResult r =
        RunCli({"-c", QString::fromUtf8(script), CliProgram()}, dir.path(), QStringLiteral("bash"));
    EXPECT_EQ(r.ExitCode, exitCode) << script;
    EXPECT_TRUE(r.Err.endsWith(error)) << script << ": " << r.Err.toStdString();
    EXPECT_EQ(ReadBytes(dir.filePath("v.log")), Log);
  }
}

// A JPEG at any size plot accepts: no bitmap in between that Qt's readers refuse past 128 MB.
TEST(CliPlotOutput, JpegAtTheLargestSizes) {
  QTemporaryDir dir;
  WriteBytes(dir.filePath("v.log"), Log);
  for (const QString size : {"5800x5800", "10000x10000"}) {
    const TCliResult r = RunCli({"plot", "v.log", "--size", size, "-o", "big.jpg"}, dir.path());
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QImageReader reader(dir.filePath("big.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    const QStringList sides = size.split('x');
    EXPECT_EQ(reader.size(), QSize(sides[0].toInt(), sides[1].toInt()));
  }
}

// A plot stopped while it writes leaves no temporary file or folder: it is interrupted the
// moment anything appears in the temporary folder or the picture's, and afterwards there is
// nothing but a complete picture, if any.
TEST(CliPlotOutput, InterruptedJpegPlotLeavesNothingBehind) {
  QTemporaryDir dir;
  const QDir folder(dir.path());
  WriteBytes(folder.filePath("v.log"), Log);
  for (const char* sub : {"tmp", "out", "runtime"}) ASSERT_TRUE(folder.mkdir(sub));
  ASSERT_TRUE(SetMode(folder.filePath("runtime"), 0700));
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  for (const char* sub : {"tmp", "out"})
    ASSERT_GE(
        ::inotify_add_watch(watch, QFile::encodeName(folder.filePath(sub)).constData(), IN_CREATE),
        0);

  QProcess process;
  QProcessEnvironment environment = HeadlessEnvironment();
  environment.insert("TMPDIR", folder.filePath("tmp"));
  // Else Qt makes its runtime folder in TMPDIR.
  environment.insert("XDG_RUNTIME_DIR", folder.filePath("runtime"));
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(dir.path());
  process.start(CliProgram(), {"plot", "v.log", "--size", "6000x6000", "-o", "out/chart.jpg"});
  ASSERT_TRUE(process.waitForStarted());
  while (!process.waitForFinished(5) && process.state() != QProcess::NotRunning) {
    pollfd created{watch, POLLIN, 0};
    if (::poll(&created, 1, 0) > 0) {
      ::kill(static_cast<pid_t>(process.processId()), SIGINT);
      process.waitForFinished(60000);
      break;
    }
  }
  ::close(watch);

  const auto entries = [&](const char* sub) {
    return QDir(folder.filePath(sub))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
  };
  EXPECT_EQ(entries("tmp").join(' ').toStdString(), "");
  const QStringList out = entries("out");
  EXPECT_TRUE(out.isEmpty() || out == QStringList{"chart.jpg"}) << out.join(' ').toStdString();
  if (!out.isEmpty()) {
    EXPECT_TRUE(ReadBytes(folder.filePath("out/chart.jpg")).endsWith("\xFF\xD9"))
        << "an incomplete picture";
  }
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
