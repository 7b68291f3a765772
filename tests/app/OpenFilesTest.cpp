// Logs opened without the dialog: named on the command line, or dropped onto the window.
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdio>

#include "ChartView.h"
#include "FileName.h"
#include "TextFile.h"
#include "WindowFixture.h"

namespace {

class OpenFiles : public TWindowFixture {
 protected:
  QString Log(const QString& name, const char* text) {
    return WriteTextFile(Dir.filePath(name), text);
  }
  bool Drop(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return DropUrls(urls);
  }
  bool DropUrls(const QList<QUrl>& urls) {
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&Form, &enter);
    if (enter.isAccepted()) {
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&Form, &drop);
    }
    delete mime;
    return enter.isAccepted();
  }
};

TEST_F(OpenFiles, EachFileOpensAsOpenLogWouldAndABadOneDoesNotStopTheOthers) {
  const QString a = Log("a.log", "00:00:01 1.000 20.0 30.0\r\n00:00:02 1.100 20.5 30.0\r\n");
  const QString bad = Log("bad.log", "00:00:01 1,234 20.0 30.0\r\n");
  const QString b = Log("b.log", "00:00:01 2.000 21.0 30.0\r\n");
  // As a file manager passes them: relative to where the program was started.
  const QString relativeB = QDir::current().relativeFilePath(b);
  Form.SaveButton->setEnabled(false);
  Form.OpenLogFiles({a, bad, relativeB});
  EXPECT_EQ(Errors, QStringList{"bad.log, line 1: '1,234' is not a valid floating point value."});
  ASSERT_EQ(Set.PairCount(), 3);
  EXPECT_EQ(Set.SeriesPointCount(0), 2);
  EXPECT_EQ(Set.SeriesPointCount(4), 1);
  EXPECT_EQ(Form.Chart->TitleElement()->text(), b) << "the title shows a full path";
  EXPECT_EQ(Form.Chart->PairSource(0), a);
  EXPECT_TRUE(Form.SaveButton->isEnabled());
}

// A name that is not UTF-8, as a file manager hands it over: percent-encoded bytes in a URL.
TEST_F(OpenFiles, NamesKeepTheirBytesFromTheCommandLineAndFromADrop) {
  const QByteArray folder = EncodeFileName(Dir.path());
  // Created by its bytes: QFile would encode the name as UTF-8.
  const TByteNamedFile log(folder + "/w\xff.log", "00:00:01 1.000 20.0 30.0\r\n");
  const QString relative = QDir::current().relativeFilePath(Dir.path()) + "/" +
                           DecodeFileName(QByteArrayView("w\xff.log"));
  Form.OpenLogFiles({relative});
  EXPECT_EQ(Errors, QStringList{});
  EXPECT_EQ(Set.SeriesPointCount(0), 1);

  EXPECT_TRUE(
      DropUrls({QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "/w%FF.log")}));
  EXPECT_EQ(Errors, QStringList{});
  ASSERT_EQ(Set.PairCount(), 2);
  EXPECT_EQ(Set.SeriesPointCount(2), 1);
  EXPECT_EQ(EncodeFileName(Form.Chart->TitleElement()->text()), folder + "/w\xff.log");
}

TEST_F(OpenFiles, DroppedLogsOpenButNotDuringARun) {
  const QString a = Log("a.log", "00:00:01 1.000 20.0 30.0\r\n");
  const QString b = Log("b.log", "00:00:05 2.000 21.0 30.0\r\n");
  EXPECT_TRUE(Drop({a, b}));
  EXPECT_EQ(Set.PairCount(), 2);
  EXPECT_EQ(Form.Chart->TitleElement()->text(), b);

  // During a run the Open log button is off, and a drop is refused likewise.
  int refused = 0;
  Form.Run().OnLineWritten = [&](const std::string&) {
    refused += !Drop({a});
    Form.StopButton->click();
  };
  Form.StartButton->click();
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(Set.PairCount(), 1) << "the run's own pair only";
}

}  // namespace
