#pragma once
// The application's default error display: a message box with the error icon, titled with
// the program's title, the message with a full stop appended when its last character sorts
// after ".".

#include <QApplication>
#include <QString>
#include <functional>

class QWidget;

QString DefaultErrorText(const QString& message);

// Shows the message (tests replace the box with a hook that records it).
void ShowDefaultError(const QString& message);
void SetErrorDisplayHook(std::function<void(const QString&)> hook);

// The application object: the last line of defence for errors raised in event handlers.
class TMolvikApplication : public QApplication {
 public:
  TMolvikApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
