/*
 * Converts file names between raw bytes and QString without loss, and builds absolute paths on top
 * of that. Decoding copies valid UTF-8 runs whole and maps each remaining byte to one lone
 * surrogate; encoding reverses this. The two path functions pass what the system returns through
 * the same decoding, so their results can be encoded back to the same bytes.
 */
#include "FileName.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <climits>

namespace {

constexpr char16_t EscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at data[i], or 0 when there is none.
qsizetype Utf8SequenceLength(QByteArrayView data, qsizetype i) {
  const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(data[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  qsizetype length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the name is invalid, and the loop below must not read past
  // it.
  if (i + length > data.size()) return 0;
  for (qsizetype k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and codes beyond Unicode are not valid.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

QString DecodeFileName(QByteArrayView bytes) {
  QString name;
  name.reserve(bytes.size());
  qsizetype validStart = 0;
  qsizetype i = 0;
  const auto flush = [&] {
    if (i > validStart) name += QString::fromUtf8(bytes.sliced(validStart, i - validStart));
  };
  while (i < bytes.size()) {
    const qsizetype length = Utf8SequenceLength(bytes, i);
    if (length > 0) {
      i += length;
      continue;
    }
    flush();
    // Byte 0xE9 becomes U+DCE9. ASCII bytes always count as valid, so the escapes start at U+DC80.
    name += QChar(static_cast<char16_t>(EscapeBase + static_cast<unsigned char>(bytes[i])));
    validStart = ++i;
  }
  flush();
  return name;
}

QByteArray EncodeFileName(const QString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  qsizetype runStart = 0;
  const auto flush = [&](qsizetype end) {
    if (end > runStart) bytes += QStringView(name).sliced(runStart, end - runStart).toUtf8();
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // Only a lone low surrogate of the escape range stands for a byte.
    const bool paired = i > 0 && name[i - 1].isHighSurrogate();
    // U+10080 is the pair D800 DC80: its second half lies in the escape range but belongs to the
    // run and encodes as F0 90 82 80.
    if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF && !paired) {
      flush(i);
      bytes += static_cast<char>(c - EscapeBase);
      runStart = i + 1;
    }
  }
  flush(name.size());
  return bytes;
}

QString ProgramFolder() {
  char target[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
  // readlink cuts a long path silently and adds no terminator, so a full buffer counts as failure.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof target))
    return QCoreApplication::applicationDirPath();
  const QByteArrayView path(target, n);
  const qsizetype slash = path.lastIndexOf('/');
  return DecodeFileName(slash <= 0 ? QByteArrayView("/") : path.first(slash));
}

QString AbsoluteFileName(const QString& name) {
  if (name.startsWith(QLatin1Char('/'))) return QDir::cleanPath(name);
  char folder[PATH_MAX];
  // Without a current folder the name stays relative.
  if (::getcwd(folder, sizeof folder) == nullptr) return QDir::cleanPath(name);
  return QDir::cleanPath(DecodeFileName(folder) + QLatin1Char('/') + name);
}
