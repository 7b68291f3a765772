/*
 * Tests the settings file against real files in temporary folders: what is read from it, and which
 * bytes a write may change. Most tests put a text in place with WriteText, run WriteSettings or
 * WriteChartSettings, then check the result twice, as raw bytes through ReadAll and as values
 * through ReadSettingsFile. The byte check guards what the user wrote by hand, while the value
 * check shows that reader and writer agree on which copy of a key counts. Later tests take write
 * permission away from a folder, and those must give it back before the temporary folder is
 * removed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CaseName.h"
#include "Errors.h"
#include "Settings.h"
#include "Unprivileged.h"

namespace {

// Replaces the whole file, since WriteOnly alone truncates, and leaves CR and LF as given because
// Text mode is off. The folder must exist already. A failed ASSERT_TRUE only leaves this helper,
// so the calling test still runs on to its own checks.
void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// A file that can't be opened and an empty one both give an empty array, so a test that must tell
// them apart has to check for the file itself.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(IniInteger, FollowsTheIniRules) {
  // Decimal, 0x and $ forms share one signed 32-bit range: 0x80000000 is 2147483648, one past the
  // largest value, so it gives nullopt instead of wrapping to INT32_MIN. The sign goes before the
  // prefix, which makes -$10 minus 16. A sign or prefix without digits is no number, and neither
  // is one with text left over, so 12abc is not read as 12.
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"15", 15},
      {"010", 10},  // a leading zero is still decimal
      {"0x1F", 31},
      {"0X1f", 31},
      {"$20", 32},
      {"-5", -5},
      {"+7", 7},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"0x80000000", std::nullopt},
      {"99999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"12abc", std::nullopt},
      {"1.5", std::nullopt},
      {"1 2", std::nullopt},
      {"abc", std::nullopt},
  };
  // The text is added to the message because the loop runs all cases in one test, and the two
  // values alone would not tell which input failed.
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseIniInteger(text), expected) << text;
}

struct TReadCase {
  const char* Name;
  const char* Text;  // nullptr: no file
  // The braces in the table fill this by position: Delta1, Delta2, TempOffset, TempSensitivity,
  // MinPause. A new field put between them would silently shift the numbers of the cases.
  TSettings Expected;
};

class ReadSettingsCase : public testing::TestWithParam<TReadCase> {};

TEST_P(ReadSettingsCase, GivesTheValuesOrTheDefaults) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  // A null text must skip the write: passed on, it would become an empty QByteArray and create an
  // empty file, which is the next case and not this one.
  if (GetParam().Text) WriteText(path, GetParam().Text);
  const TSettings s = ReadSettingsFile(path).Setup;
  const TSettings& e = GetParam().Expected;
  EXPECT_EQ(s.Delta1, e.Delta1);
  EXPECT_EQ(s.Delta2, e.Delta2);
  EXPECT_EQ(s.TempOffset, e.TempOffset);
  EXPECT_EQ(s.TempSensitivity, e.TempSensitivity);
  EXPECT_EQ(s.MinPause, e.MinPause);
}

// 15, 5, 500, 10 and 30 are the defaults, and each key falls back on its own. In
// BadValuesGiveDefaults, abc, the empty value and 99999999999, which does not fit 32 bits, give
// 15, 5 and 500, while Min Pause=0x20 beside them is still read as 32.
INSTANTIATE_TEST_SUITE_P(
    Settings, ReadSettingsCase,
    testing::Values(
        TReadCase{"NoFile", nullptr, {15, 5, 500, 10, 30}},
        TReadCase{"EmptyFile", "", {15, 5, 500, 10, 30}},
        TReadCase{"OtherSection", "[Other]\r\nDelta1=99\r\n", {15, 5, 500, 10, 30}},
        TReadCase{"AllKeys",
                  "[Setup]\r\nDelta1=20\r\nDelta2=8\r\nTemp offset=400\r\nTemp Sensitivity=20\r\n"
                  "Min Pause=100\r\n",
                  {20, 8, 400, 20, 100}},
        TReadCase{
            "CaseDoesNotMatter", "[SETUP]\ndelta1=21\nTEMP OFFSET=$1F4\n", {21, 5, 500, 10, 30}},
        TReadCase{"BadValuesGiveDefaults",
                  "[Setup]\nDelta1=abc\nDelta2=\nTemp offset=99999999999\nMin Pause=0x20\n",
                  {15, 5, 500, 10, 32}},
        TReadCase{"BlanksAroundValues", "[Setup]\nDelta1 = 42 \n", {42, 5, 500, 10, 30}},
        // As Windows' profile reader: the first copy of a key wins, also across a section
        // that comes twice.
        TReadCase{"KeyTwiceFirstWins", "[Setup]\nDelta1=20\nDELTA1=30\n", {20, 5, 500, 10, 30}},
        TReadCase{"SectionTwiceFirstWins",
                  "[Setup]\nTemp offset=400\n[Other]\nDelta1=9\n[setup]\nTemp offset=600\n",
                  {15, 5, 400, 10, 30}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Settings, WriteKeepsTheRestOfTheFile) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  // The section and key are spelled in another case than the writer's own, so the write has to
  // find them by the reader's rule instead of adding a second [Setup].
  WriteText(path,
            "; written by hand\r\n[Window]\r\nLeft=10\r\n[setup]\r\nDELTA1=1\r\nColour=red\r\n");
  WriteSettings(path, {20, 8, 400, 20, 100});

  const TSettings s = ReadSettingsFile(path).Setup;
  EXPECT_EQ(s.Delta1, 20);
  EXPECT_EQ(s.Delta2, 8);
  EXPECT_EQ(s.TempOffset, 400);
  EXPECT_EQ(s.TempSensitivity, 20);
  EXPECT_EQ(s.MinPause, 100);

  const QByteArray text = ReadAll(path);
  EXPECT_TRUE(text.contains("; written by hand"));
  EXPECT_TRUE(text.contains("[Window]"));
  EXPECT_TRUE(text.contains("Left=10"));
  EXPECT_TRUE(text.contains("Colour=red"));
  EXPECT_FALSE(text.contains("DELTA1=1\n")) << "the old value must be replaced, not kept";
  // Both spellings are counted, so the sum is 1 only if the existing section took the new values
  // and no other was added.
  EXPECT_EQ(text.count("[setup]") + text.count("[Setup]"), 1);
}

// One file before and after the same write. Name becomes part of the test's name, where GoogleTest
// accepts only letters, digits and underscores.
struct TWriteCase {
  const char* Name;
  const char* Before;  // nullptr: no file
  const char* After;   // with the five values 20, 8, 400, 20, 100
};

class SettingsWrite : public testing::TestWithParam<TWriteCase> {};

// OK writes its five values and leaves every other byte of the file as it was.
TEST_P(SettingsWrite, ChangesOnlyTheFiveValues) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  if (GetParam().Before) WriteText(path, GetParam().Before);
  WriteSettings(path, {20, 8, 400, 20, 100});
  // Comparing the complete text catches changes that looking for single lines would miss, such as
  // a converted line end, a lost blank or a moved comment.
  EXPECT_EQ(ReadAll(path).toStdString(), GetParam().After);
  const TSettings s = ReadSettingsFile(path).Setup;
  // The read back proves that the values went where the reader looks. A value set in a copy of the
  // key that the reader passes over would look right in the file and still fail here.
  EXPECT_EQ(std::vector<int>({s.Delta1, s.Delta2, s.TempOffset, s.TempSensitivity, s.MinPause}),
            std::vector<int>({20, 8, 400, 20, 100}));
}

// A key that is present is changed where it stands, with its spelling and blanks. A missing one is
// added at the end of the first [Setup], before the blank lines that close it: in
// MissingKeysEndTheFirstSetup, Delta1, Delta2 and Temp Sensitivity follow Serial=MV-1, while Min
// Pause is set in the second [Setup], the only place that has it. Added lines take the file's own
// line end, or LF when there is no file, and a last line without an end gets one before anything
// follows it.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsWrite,
    testing::Values(
        TWriteCase{"EverythingElseStays",
                   "; lab copy\r\n# kept as well\r\n\r\n[Window]\r\nLeft = 10\r\n\r\n"
                   "[setup]\r\nColour=red\r\n  DELTA1 = 1 \r\nDelta2=2\r\n; between\r\n"
                   "temp offset\t=\t3\r\nTemp Sensitivity=4\r\nMin Pause=$10\r\nSerial=MV-1\r\n"
                   "\r\n[MQTT]\r\nURL=mqtt://broker:1883\r\n; the end, without a line end",
                   "; lab copy\r\n# kept as well\r\n\r\n[Window]\r\nLeft = 10\r\n\r\n"
                   "[setup]\r\nColour=red\r\n  DELTA1 = 20 \r\nDelta2=8\r\n; between\r\n"
                   "temp offset\t=\t400\r\nTemp Sensitivity=20\r\nMin Pause=100\r\nSerial=MV-1\r\n"
                   "\r\n[MQTT]\r\nURL=mqtt://broker:1883\r\n; the end, without a line end"},
        TWriteCase{"MissingKeysEndTheFirstSetup",
                   "[Setup]\r\nTemp offset=3\r\nSerial=MV-1\r\n\r\n; publishing\r\n[MQTT]\r\n"
                   "URL=mqtt://broker:1883\r\n[Setup]\r\nMin Pause=7\r\n",
                   "[Setup]\r\nTemp offset=400\r\nSerial=MV-1\r\nDelta1=20\r\nDelta2=8\r\n"
                   "Temp Sensitivity=20\r\n\r\n; publishing\r\n[MQTT]\r\n"
                   "URL=mqtt://broker:1883\r\n[Setup]\r\nMin Pause=100\r\n"},
        TWriteCase{"LaterCopiesGo",
                   "[Setup]\nDelta1=1\nDelta1=2\n[Other]\nDelta1=5\n[SETUP]\nDelta1=3\nx=1\n",
                   "[Setup]\nDelta1=20\nDelta2=8\nTemp offset=400\nTemp Sensitivity=20\n"
                   "Min Pause=100\n[Other]\nDelta1=5\n[SETUP]\nx=1\n"},
        TWriteCase{"NoSetupSection", "[MQTT]\nURL=mqtt://broker:1883",
                   "[MQTT]\nURL=mqtt://broker:1883\n[Setup]\nDelta1=20\nDelta2=8\n"
                   "Temp offset=400\nTemp Sensitivity=20\nMin Pause=100\n"},
        TWriteCase{"SetupLastWithoutLineEnd", "[Setup]\r\nDelta1=1",
                   "[Setup]\r\nDelta1=20\r\nDelta2=8\r\nTemp offset=400\r\nTemp Sensitivity=20\r\n"
                   "Min Pause=100\r\n"},
        TWriteCase{"NoFile", nullptr,
                   "[Setup]\nDelta1=20\nDelta2=8\nTemp offset=400\nTemp Sensitivity=20\n"
                   "Min Pause=100\n"},
        // As the reader sees them: a lone CR ends a line, a signature is no part of the first
        // line, "Delta2" without "=" is no key, and the keys after "[Setup" (never closed)
        // are in no section.
        TWriteCase{"LinesAsTheReaderSeesThem",
                   "\xEF\xBB\xBF[ Setup ]\rDelta1=1\rDelta2\r[Setup\rMin Pause=5\r",
                   "\xEF\xBB\xBF[ Setup ]\rDelta1=20\rDelta2\rDelta2=8\rTemp offset=400\r"
                   "Temp Sensitivity=20\rMin Pause=100\r[Setup\rMin Pause=5\r"},
        // A "[" alone on its line takes its name from the next line that is not blank; a new
        // [Setup] goes before one left waiting at the end.
        TWriteCase{"NameAfterABracketAlone", "[Other]\nDelta1=1\n[\n\n Setup]\nDelta1=2\n",
                   "[Other]\nDelta1=1\n[\n\n Setup]\nDelta1=20\nDelta2=8\nTemp offset=400\n"
                   "Temp Sensitivity=20\nMin Pause=100\n"},
        TWriteCase{"BracketAloneAtTheEnd", "[MQTT]\nURL=mqtt://broker:1883\n[\n",
                   "[MQTT]\nURL=mqtt://broker:1883\n[Setup]\nDelta1=20\nDelta2=8\n"
                   "Temp offset=400\nTemp Sensitivity=20\nMin Pause=100\n[\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The user's first OK under a lab's defaults: the lab's other keys and sections stay in force.
TEST(Settings, FirstWriteStartsFromTheFileReadAndLeavesThatAlone) {
  QTemporaryDir dir;
  const QString lab = dir.filePath("lab.ini");
  const QByteArray labText =
      "[Setup]\nDelta1=1\nSerial=MV-000512\n[MQTT]\nURL=mqtt://broker:1883\n";
  WriteText(lab, labText);
  // The folder "user" does not exist yet, so this write has to make it as well as take the lab's
  // text as its start.
  const QString user = dir.filePath("user/Molvik.ini");
  WriteSettings(user, {20, 8, 400, 20, 100}, lab);
  EXPECT_EQ(ReadSettingsFile(user).Setup.Delta1, 20);
  EXPECT_EQ(ReadSettingsFile(user).Setup.Serial, "MV-000512");
  EXPECT_TRUE(ReadAll(user).contains("URL=mqtt://broker:1883"));
  // The lab's file is only a source: writing the new values into it would change the defaults of
  // everyone who starts from it.
  EXPECT_EQ(ReadAll(lab), labText);
  // Once the user's own file is there, it is the one kept.
  WriteText(lab, "[Setup]\nSerial=MV-9\n");
  // The lab's serial is MV-9 by now, so finding MV-000512 after this write shows that the third
  // argument no longer counts once the user's file exists.
  WriteSettings(user, {21, 8, 400, 20, 100}, lab);
  EXPECT_EQ(ReadSettingsFile(user).Setup.Serial, "MV-000512");
}

// The text keys, read by the same reader with the same rules as the integers.
TEST(Settings, ReadsSerialAndTheMqttSection) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  // Sections and keys are in mixed case, some values have blanks around them, and a second [MQTT]
  // repeats URL and Topic. The values expected below are the trimmed ones of the first copy.
  WriteText(
      path,
      "[Setup]\r\nDelta1=15\r\nserial = MV-000417 \r\n[mqtt]\r\nurl=mqtts://broker.lab:8883\r\n"
      "Topic=lab/molvik/MV-000417\r\nUser=logger\r\nPasswordFile=/etc/molvik/mqtt.pw\r\n"
      "CAFile=/etc/ssl/lab.pem\r\nformat = influx\r\nDiscovery=1\r\nDiscoveryPrefix=ha\r\n"
      "[MQTT]\r\nURL=mqtt://second:1883\r\nTopic=second\r\n");
  const TSettingsValues v = ReadSettingsFile(path);
  EXPECT_EQ(v.Setup.Serial, "MV-000417");
  EXPECT_EQ(v.Mqtt.Url, "mqtts://broker.lab:8883");
  EXPECT_EQ(v.Mqtt.Topic, "lab/molvik/MV-000417");
  EXPECT_EQ(v.Mqtt.User, "logger");
  EXPECT_EQ(v.Mqtt.PasswordFile, "/etc/molvik/mqtt.pw");
  EXPECT_EQ(v.Mqtt.CAFile, "/etc/ssl/lab.pem");
  EXPECT_EQ(v.Mqtt.Format, "influx");
  // Discovery stays text at this level: the reader hands on the "1" as it stands in the file and
  // does not turn it into a number or a flag.
  EXPECT_EQ(v.Mqtt.Discovery, "1");
  EXPECT_EQ(v.Mqtt.DiscoveryPrefix, "ha");
  // No file, or no section: nothing is published.
  EXPECT_TRUE(ReadSettingsFile(dir.filePath("absent.ini")).Mqtt.Url.isEmpty());
  // A URL under [Other] must not count, so a key is matched together with its section and not by
  // its name alone.
  WriteText(path, "[Setup]\r\nDelta1=3\r\n[Other]\r\nURL=mqtt://other:1883\r\n");
  EXPECT_TRUE(ReadSettingsFile(path).Mqtt.Url.isEmpty());
}

TEST(Settings, SerialIsTheFirstOfItsKeys) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  // Covers both ways a key can repeat, within one section and in a later section of the same name,
  // with three different values so that a wrong choice shows which copy was taken.
  WriteText(path, "[Setup]\nSerial=MV-1\nSerial=MV-2\n[SETUP]\nSerial=MV-3\n");
  EXPECT_EQ(ReadSettingsFile(path).Setup.Serial, "MV-1");
}

TEST(Settings, WriteIntoANewFileListsTheKeysInOrder) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  // A negative number and one above 16 bits must reach the file unchanged, as the writer neither
  // limits nor corrects what it is given.
  WriteSettings(path, {300, -1, 500, 10, 70000});
  const QByteArray text = ReadAll(path);
  const qsizetype d1 = text.indexOf("Delta1=300"), d2 = text.indexOf("Delta2=-1"),
                  off = text.indexOf("Temp offset=500"), sens = text.indexOf("Temp Sensitivity=10"),
                  pause = text.indexOf("Min Pause=70000");
  // indexOf gives -1 for a text it does not find. With d1 at 0 or more and each position greater
  // than the one before, this chain also proves that all five keys are there.
  EXPECT_GE(d1, 0);
  EXPECT_LT(d1, d2);
  EXPECT_LT(d2, off);
  EXPECT_LT(off, sens);
  EXPECT_LT(sens, pause);
}

TEST(Settings, WriteOverAKeyThatComesTwiceLeavesTheNewValueOnly) {
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  WriteText(path, "[Setup]\nDelta1=1\nDelta1=2\n[SETUP]\nDelta1=3\n");
  WriteSettings(path, {20, 8, 400, 20, 100});
  EXPECT_EQ(ReadSettingsFile(path).Setup.Delta1, 20);
  // Of the three copies only the first may stay, the one the reader uses. The later two have to go
  // from both sections, or a stale 2 or 3 would remain in the file for a person to read.
  EXPECT_EQ(ReadAll(path).count("Delta1="), 1) << ReadAll(path).toStdString();
}

// A settings file that is not a regular file is refused at once, naming it: a FIFO must not
// make the program wait for a writer, nor be renamed over.
TEST(Settings, NotARegularFileIsRefused) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("fifo.ini");
  // No process opens the other end of this FIFO. An ordinary blocking open for reading would wait
  // for a writer forever, so a reader that does not check the file's type first would hang here
  // instead of failing.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString folder = dir.filePath("folder.ini");
  ASSERT_TRUE(QDir().mkdir(folder));
  for (const QString& path : {fifo, folder}) {
    try {
      ReadSettingsFile(path);
      // Reached only when the read did not throw. Without it, a reader that quietly accepts the
      // path would pass the test.
      ADD_FAILURE() << "read " << path.toStdString();
    } catch (const EInOutError& e) {
      // The path is compared in the encoding of file names, the form in which the message carries
      // it, followed by the reason.
      EXPECT_EQ(e.what(), QFile::encodeName(path).toStdString() + ": not a regular file");
    }
    EXPECT_THROW(WriteSettings(path, {}), EInOutError);
  }
  // A write that renames a finished temporary file over the path would succeed on a FIFO and leave
  // a regular file, so the path must still exist and still not be one.
  EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
}

TEST(Settings, UnwritableFileIsAnInOutError) {
  // The folder would have to be made first, and /proc lets no one make folders, not even root, so
  // this fails whichever user runs the tests.
  EXPECT_THROW(WriteSettings("/proc/no-such-dir/Molvik.ini", {}), EInOutError);
}

TEST(Settings, FirstWriteCreatesTheFolder) {
  QTemporaryDir dir;
  // None of the three levels home, .config and molvik exists yet, so making only the last folder
  // would not be enough.
  const QString path = SettingsPathIn(dir.filePath(QStringLiteral("home/.config/molvik")));
  WriteSettings(path, {20, 8, 400, 20, 100});
  EXPECT_EQ(ReadSettingsFile(path).Setup.TempOffset, 400);
}

struct TUnwritableCase {
  const char* Name;
  const char* Settings;  // below the test's folder; the folder "config" is not writable
  // The system's own text for the step that failed, expected after the path and a colon.
  const char* Cause;
};

class SettingsUnwritable : public testing::TestWithParam<TUnwritableCase> {};

// OK in the properties dialog with a configuration folder that the user may not write: the
// message names the settings file and the step's own cause, not the missing file that follows.
TEST_P(SettingsUnwritable, SaysWhyAndNamesTheFile) {
  const TUnwritableCase& c = GetParam();
  QTemporaryDir dir;
  // QTemporaryDir makes its folder for the owner alone. Without search permission for others the
  // unprivileged run would fail on this folder already and never reach "config", the one under
  // test.
  ASSERT_TRUE(SetMode(dir.path(), 0755));
  const QString config = dir.filePath(QStringLiteral("config"));
  ASSERT_TRUE(QDir().mkpath(config));
  WriteText(config + QStringLiteral("/plain"), "not a folder");
  // Comes after mkpath and WriteText, which still need to write into the folder. From here on it
  // can be entered and listed but nothing can be created in it.
  ASSERT_TRUE(SetMode(config, 0555));
  const QString path = dir.filePath(QString::fromLatin1(c.Settings));
  // The callable hands back only a number, so the text of the exception travels through this pipe.
  int message[2];
  ASSERT_EQ(::pipe(message), 0);
  const int written = RunUnprivileged([&path, &message] {
    try {
      WriteSettings(path, {20, 8, 400, 20, 100});
      return 0;
    } catch (const EInOutError& e) {
      const std::string what = e.what();
      // The result tells three outcomes apart: 0 if the write went through, 1 if it was refused
      // and the whole message was sent, 2 if the message could not be sent completely.
      return ::write(message[1], what.data(), what.size()) == static_cast<ssize_t>(what.size()) ? 1
                                                                                                : 2;
    }
  });
  ::close(message[1]);
  char text[4096] = {};
  // The write end is closed just before this, so when no message was sent the read returns 0 at
  // once and does not wait. One byte less than the buffer is asked for, which keeps a zero at the
  // end.
  const ssize_t n = ::read(message[0], text, sizeof text - 1);
  ::close(message[0]);
  // Must come before the assertions below: a failed one leaves the test, and a folder still at
  // 0555 would keep an ordinary user from removing "config/plain" with the temporary folder.
  ASSERT_TRUE(SetMode(config, 0755));
  ASSERT_EQ(written, 1);
  // A failed read gives -1, which as std::size_t would be a huge length. Taken as 0 it makes an
  // empty string, and the comparison fails in an orderly way.
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            QFile::encodeName(path).toStdString() + ": " + c.Cause);
  EXPECT_FALSE(QFileInfo::exists(path));
}

// The refusal comes at different steps: making one folder or the first of two, creating a file in
// a folder that is there, and passing through "plain", which is a file and so gives "Not a
// directory". The message has to keep the cause of that step each time.
INSTANTIATE_TEST_SUITE_P(
    Folders, SettingsUnwritable,
    testing::Values(
        TUnwritableCase{"FolderToMake", "config/molvik/Molvik.ini", "Permission denied"},
        TUnwritableCase{"FoldersToMake", "config/molvik/deeper/Molvik.ini", "Permission denied"},
        TUnwritableCase{"FolderThere", "config/Molvik.ini", "Permission denied"},
        TUnwritableCase{"FolderIsAFile", "config/plain/molvik/Molvik.ini", "Not a directory"}),
    [](const auto& info) { return std::string(info.param.Name); });

// An administrator hands a user the file but not its folder: no temporary file can be made
// beside it, so OK rewrites the file itself. Without the file, nothing can be written.
TEST(Settings, WritableFileInAFolderThatIsNotIsRewrittenInPlace) {
  QTemporaryDir dir;
  ASSERT_TRUE(SetMode(dir.path(), 0755));
  const QString folder = dir.filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString path = SettingsPathIn(folder);
  WriteText(path, "; lab copy\r\n[Setup]\r\nDelta1=1\r\n[Other]\r\nx=1\r\n");
  ASSERT_TRUE(GiveToUnprivileged(path, 0644));
  // Locked only after the file is in place and handed over. The file's own mode still lets its new
  // owner write it, but no entry can be added to, renamed in or removed from the folder.
  ASSERT_TRUE(SetMode(folder, 0555));

  const int written = RunUnprivileged([&path] {
    try {
      WriteSettings(path, {20, 8, 400, 20, 100});
      return 0;
    } catch (const EInOutError&) {
      return 1;
    }
  });
  const int refused = RunUnprivileged([&folder] {
    try {
      // The same folder with a file that does not exist: rewriting in place has nothing to open,
      // and creating it needs the permission that was taken away.
      WriteSettings(QDir(folder).filePath(QStringLiteral("other.ini")), {});
      return 0;
    } catch (const EInOutError&) {
      return 1;
    }
  });
  // Restored before any check, so the temporary folder can be removed whatever the results are.
  ASSERT_TRUE(SetMode(folder, 0755));

  EXPECT_EQ(written, 0);
  EXPECT_EQ(refused, 1);
  const TSettings s = ReadSettingsFile(path).Setup;
  EXPECT_EQ(s.Delta1, 20);
  EXPECT_EQ(s.MinPause, 100);
  const QByteArray text = ReadAll(path);
  EXPECT_TRUE(text.startsWith("; lab copy")) << text.data();
  EXPECT_TRUE(text.contains("[Other]"));
  // Hidden entries are counted too, so a temporary file with a leading dot would be noticed. The
  // one entry allowed is the settings file.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1)
      << "nothing left beside it";
}

}  // namespace

namespace {

// Another section's keys are written by the same rules: only those keys, in the first copy of
// the section, everything else byte for byte.
TEST(SectionValues, OnlyTheSectionsKeysChange) {
  // An empty value is written as "No data=", so the key stays and is not dropped, and the quotes
  // in the last value must come out exactly as they went in.
  const TKeyValue values[] = {{"Voltage high", "4.5"}, {"No data", ""}, {"Command", "a 'b c'"}};
  const std::pair<const char*, const char*> cases[] = {
      {"", "[Alarms]\nVoltage high=4.5\nNo data=\nCommand=a 'b c'\n"},
      {"[Setup]\r\nDelta1=3\r\n",
       "[Setup]\r\nDelta1=3\r\n[Alarms]\r\nVoltage high=4.5\r\nNo data=\r\n"
       "Command=a 'b c'\r\n"},
      // A key only in a later copy of the section is read there, so it is set there.
      {"; lab\n[alarms]\nvoltage HIGH = 3  \nno data=5\n[MQTT]\nURL=x\n[Alarms]\nCommand=old\n",
       "; lab\n[alarms]\nvoltage HIGH = 4.5  \nno data=\n[MQTT]\nURL=x\n[Alarms]\nCommand=a 'b "
       "c'\n"},
  };
  // Works on text alone: the new content is returned, so the rules can be checked here without a
  // file.
  for (const auto& [before, after] : cases)
    EXPECT_EQ(WithSectionValues(before, "Alarms", values), after) << before;
}

}  // namespace
struct TChartWriteCase {
  const char* Name;
  const char* Before;  // nullptr: no file
  bool TimeOfDay;
  // The complete file expected after the write, compared byte for byte.
  const char* After;
};

class ChartSettingsWrite : public testing::TestWithParam<TChartWriteCase> {};

// The chart's toggle edits its one key line; every other byte of the file stays, the [Setup]
// keys included, and the reader reads back what was written.
TEST_P(ChartSettingsWrite, ChangesOnlyTheTimeOfDayKey) {
  const TChartWriteCase& c = GetParam();
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  if (c.Before) WriteText(path, c.Before);
  WriteChartSettings(path, {c.TimeOfDay});
  EXPECT_EQ(ReadAll(path).toStdString(), c.After);
  const TSettingsValues values = ReadSettingsFile(path);
  EXPECT_EQ(values.Chart.TimeOfDay, c.TimeOfDay);
  if (c.Before) {
    // The text from before is read from a copy in a folder of its own, because the file at path
    // has been rewritten by now. The values are returned by the lambda, so they outlast the
    // folder, which goes when it ends.
    const TSettingsValues before = [&] {
      QTemporaryDir other;
      const QString copy = SettingsPathIn(other.path());
      WriteText(copy, c.Before);
      return ReadSettingsFile(copy);
    }();
    // Compared with what the reader made of the old text and not with fixed numbers, so a case can
    // hold any [Setup] and [MQTT] keys without listing the values expected.
    EXPECT_EQ(values.Setup.Delta1, before.Setup.Delta1);
    EXPECT_EQ(values.Setup.Serial, before.Setup.Serial);
    EXPECT_EQ(values.Mqtt.Url, before.Mqtt.Url);
  }
}

// Turning the option off writes 0 in place of 1 and keeps the line. When only a later [Chart] has
// the key, it is changed there and the first [Chart] gets none. A key of the same name in [Setup]
// does not count, so a new [Chart] is added after it.
INSTANTIATE_TEST_SUITE_P(
    Settings, ChartSettingsWrite,
    testing::Values(
        TChartWriteCase{"NoFile", nullptr, true, "[Chart]\nTime of day=1\n"},
        TChartWriteCase{"NewSectionAtTheEndInTheFilesLineEnds",
                        "; lab copy\r\n[Setup]\r\nDelta1 = 20 \r\nSerial=MV-1\r\n\r\n[MQTT]\r\n"
                        "URL=mqtt://broker:1883\r\n; the end, without a line end",
                        true,
                        "; lab copy\r\n[Setup]\r\nDelta1 = 20 \r\nSerial=MV-1\r\n\r\n[MQTT]\r\n"
                        "URL=mqtt://broker:1883\r\n; the end, without a line end\r\n[Chart]\r\n"
                        "Time of day=1\r\n"},
        TChartWriteCase{"ValueReplacedItsBlanksKept",
                        "[setup]\nDelta1=7\n[chart]\n; remembered\ntime of day = 1 \nZoom=3\n"
                        "[MQTT]\nURL=\n",
                        false,
                        "[setup]\nDelta1=7\n[chart]\n; remembered\ntime of day = 0 \nZoom=3\n"
                        "[MQTT]\nURL=\n"},
        // As the reader merges a section that comes twice: the key in the later [Chart] is the one
        // read, and its later copy goes.
        TChartWriteCase{"KeyInALaterChartIsTheOneReadItsCopiesGo",
                        "[Chart]\nZoom=3\n\n[Setup]\nDelta1=7\n[Chart]\nTime of day=0\n"
                        "Time of day=0\n",
                        true, "[Chart]\nZoom=3\n\n[Setup]\nDelta1=7\n[Chart]\nTime of day=1\n"},
        TChartWriteCase{"SetupKeysOfTheSameNameAreNotTheChartsOwn",
                        "[Setup]\nTime of day=5\nDelta1=7\n", true,
                        "[Setup]\nTime of day=5\nDelta1=7\n[Chart]\nTime of day=1\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(Settings, TimeOfDayReadsAsTheIniIntegerSays) {
  const std::pair<const char*, bool> cases[] = {
      {"", false},
      {"[Chart]\nTime of day=1\n", true},
      {"[CHART]\nTIME OF DAY = 0x1\n", true},
      {"[Chart]\nTime of day=0\n", false},
      {"[Chart]\nTime of day=yes\n", false},  // not an integer: the default
      {"[Chart]\nTime of day=1\nTime of day=0\n", true},
      {"[Setup]\nTime of day=1\n", false},
  };
  QTemporaryDir dir;
  const QString path = SettingsPathIn(dir.path());
  for (const auto& [text, on] : cases) {
    // One path serves all cases, as each write replaces the text of the case before it completely.
    WriteText(path, text);
    EXPECT_EQ(ReadSettingsFile(path).Chart.TimeOfDay, on) << text;
  }
}
