#include "ErrorDisplay.h"

#include <QMessageBox>

namespace {
std::function<void(const QString&)>& Hook() {
  static std::function<void(const QString&)> hook;
  return hook;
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
  const QString text = DefaultErrorText(message);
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
