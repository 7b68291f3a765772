// File names as bytes: every byte string comes back as it went in, and valid UTF-8 reads as
// its text.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "CaseName.h"
#include "FileName.h"

namespace {

struct TNameCase {
  const char* Name;
  QByteArray Bytes;
  QString Text;  // what it decodes to
};

class FileNameBytes : public testing::TestWithParam<TNameCase> {};

TEST_P(FileNameBytes, DecodeAndEncodeKeepEveryByte) {
  const TNameCase& c = GetParam();
  const QString decoded = DecodeFileName(c.Bytes);
  EXPECT_EQ(decoded, c.Text);
  EXPECT_EQ(EncodeFileName(decoded), c.Bytes);
}

QString Escaped(const char* before, char16_t byte, const char* after) {
  return QString::fromUtf8(before) + QChar(static_cast<char16_t>(0xDC00 + byte)) +
         QString::fromUtf8(after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameBytes,
    testing::Values(
        TNameCase{"Ascii", "run.log", "run.log"},
        TNameCase{"Utf8", "r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.log",
                  QString::fromUtf8("r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.log")},
        TNameCase{"Latin1Byte", "bad\xff.log", Escaped("bad", 0xFF, ".log")},
        TNameCase{"CutSequence", "a\xe2\x82", Escaped("a", 0xE2, "") + QChar(char16_t(0xDC82))},
        TNameCase{"Overlong", "\xc0\xaf",
                  QString() + QChar(char16_t(0xDCC0)) + QChar(char16_t(0xDCAF))},
        TNameCase{"EncodedSurrogate", "\xed\xb3\xbf",
                  QString() + QChar(char16_t(0xDCED)) + QChar(char16_t(0xDCB3)) +
                      QChar(char16_t(0xDCBF))},
        TNameCase{"BeyondUnicode", "\xf4\x90\x80\x80x",
                  QString() + QChar(char16_t(0xDCF4)) + QChar(char16_t(0xDC90)) +
                      QChar(char16_t(0xDC80)) + QChar(char16_t(0xDC80)) + "x"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(FileNameBytes, TextOutsideTheEscapesEncodesAsUtf8) {
  // A character beyond the BMP whose low surrogate falls in the escape range is text.
  const QString text = QString::fromUcs4(U"\U00010080");
  EXPECT_EQ(EncodeFileName(text), text.toUtf8());
}

}  // namespace
