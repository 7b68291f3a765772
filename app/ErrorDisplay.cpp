#include "ErrorDisplay.h"

#include <QMessageBox>

namespace {
std::function<void(const QString&)>& Hook() {
  static std::function<void(const QString&)> hook;
  return hook;
}

// A message that quotes a field of a bad file can be megabytes long, and a message box lays
// such a text out for minutes. Its start and its end are kept; the end says what went wrong.
constexpr qsizetype ShownMessageEnds = 500;
QString ShortenedMessage(const QString& message) {
  if (message.size() <= 2 * ShownMessageEnds + 1) return message;
  qsizetype head = ShownMessageEnds;  // no character cut in half
  if (message.at(head - 1).isHighSurrogate()) --head;
  qsizetype tail = ShownMessageEnds;
  if (message.at(message.size() - tail).isLowSurrogate()) --tail;
  return message.left(head) + QChar(0x2026) + message.right(tail);
}
}  // namespace

QString DefaultErrorText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void SetErrorDisplayHook(std::function<void(const QString&)> hook) {
  Hook() = std::move(hook);
}

void ShowDefaultError(const QString& message) {
  const QString text = DefaultErrorText(ShortenedMessage(message));
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Molvik"), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

TMolvikApplication::TMolvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Molvik"));
}

bool TMolvikApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowDefaultError(QString::fromUtf8(e.what()));
  }
  return false;
}
