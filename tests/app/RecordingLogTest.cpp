// The window's recording and its log file: one recorder per log, a name of control characters
// that is no name, and errors that say which file failed although the teardown empties the
// File field.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "ChartView.h"
#include "FileName.h"
#include "WindowFixture.h"

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class WindowLog : public TWindowFixture {
 protected:
  int Lines = 0;
  void StopAfterLines(int n) {
    Form.Run().OnLineWritten = [this, n](const std::string&) {
      if (++Lines == n) Form.StopButton->click();
    };
  }
  void ExpectIdle() {
    EXPECT_TRUE(Form.StartButton->isEnabled());
    EXPECT_FALSE(Form.StopButton->isEnabled());
    EXPECT_EQ(Sim.OpenHandleCount(), 0);
  }
};

TEST_F(WindowLog, NameOfControlCharactersOnlyIsNoName) {
  Form.FileName->setText(QString::fromLatin1("\x01\x1f \t"));
  StopAfterLines(2);
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList({"New1.events", "New1.log"}));
  EXPECT_EQ(Lines, 2);
}

// Another program creates New1.log after Start chose that name and before the first sample
// created it: the run takes New2.log and shows it.
TEST_F(WindowLog, AutomaticNameTakenMeanwhileGivesTheNextNumber) {
  const QString taken = Dir.filePath("New1.log");
  QString shownDuringRun;
  QTimer::singleShot(0, &Form, [&] {
    shownDuringRun = Form.FileName->text();
    WriteAll(taken, "someone else's\r\n");
  });
  Form.Run().OnLineWritten = [&](const std::string&) {
    shownDuringRun = Form.FileName->text();
    if (++Lines == 3) Form.StopButton->click();
  };
  Form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(ReadAll(taken), "someone else's\r\n");
  EXPECT_EQ(ReadAll(Dir.filePath("New2.log")).count("\r\n"), 3);
  EXPECT_EQ(shownDuringRun, Dir.filePath("New2.log"));
  EXPECT_EQ(Form.Chart->TitleElement()->text(), Dir.filePath("New2.log"));
}

TEST_F(WindowLog, NamedFileThatAnotherProgramRecordsIsRefusedAndKept) {
  const QString log = Dir.filePath("x.log");
  WriteAll(log, "00:00:01 1.000 20.0 3.0\r\n");
  const int other = ::open(QFile::encodeName(log).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  Form.FileName->setText(log);  // the overwrite is confirmed by the scripted dialog
  StopAfterLines(2);
  Form.StartButton->click();
  ::close(other);
  EXPECT_EQ(Errors, QStringList{log + " is being recorded by another program."});
  EXPECT_EQ(ReadAll(log), "00:00:01 1.000 20.0 3.0\r\n");
  ExpectIdle();
}

// The teardown empties the File field: the message itself names the file.
TEST_F(WindowLog, ErrorsAboutTheLogNameIt) {
  const QString missing = Dir.filePath("no-such-folder/run.log");
  Form.FileName->setText(missing);
  Form.StartButton->click();
  EXPECT_EQ(Errors, QStringList{missing + ": Path not found."});
  EXPECT_EQ(Form.FileName->text(), "");
  ExpectIdle();
}

// A FIFO that nobody reads, named as the log: an error, not a window frozen in open().
TEST_F(WindowLog, FifoWithoutReaderIsAnErrorNotAFreeze) {
  const QString fifo = Dir.filePath("fifo.log");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  Form.FileName->setText(fifo);
  Form.StartButton->click();
  EXPECT_EQ(Errors, QStringList{fifo + ": No such device or address."});
  ExpectIdle();
}

// A program folder whose name is not UTF-8: the automatic log goes into that very folder.
TEST_F(WindowLog, AutomaticNameInAFolderThatIsNotUtf8) {
  const QByteArray folder = QFile::encodeName(Dir.path()) + "/r\xe9sum\xe9";
  ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
  TMainWindow form{Session, Dialogs, DecodeFileName(folder)};
  form.Run().OnLineWritten = [&](const std::string&) { form.StopButton->click(); };
  form.StartButton->click();
  ASSERT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
  EXPECT_EQ(::unlink((folder + "/New1.log").constData()), 0);
  EXPECT_EQ(::unlink((folder + "/New1.events").constData()), 0) << "beside its log";
  EXPECT_EQ(::rmdir(folder.constData()), 0);
}

}  // namespace
