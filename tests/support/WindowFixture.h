#pragma once
// A main window on the simulated device, with an instant clock, scripted dialogs, the error
// display recorded instead of shown and no desktop notifications, in a temporary folder of its
// own.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>

#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "InstantClock.h"
#include "LoggerSession.h"
#include "MainWindow.h"
#include "MeasurementSet.h"
#include "ScriptedDialogs.h"
#include "Settings.h"
#include "SimulatedDevice.h"
#include "SimulatedSession.h"

class TWindowFixture : public testing::Test, protected TSimulatedSession<> {
 protected:
  TWindowFixture() : TSimulatedSession(5) {}
  TScriptedDialogs Dialogs;
  TMainWindow Form{Session, Dialogs, Dir.path()};
  QStringList Errors;  // what the error display would have shown

  void SetUp() override {
    SetErrorDisplayHook([this](const QString& text) { Errors << text; });
    // An alarm's notification goes nowhere (a socket where no bus listens) unless a test gives
    // the window a bus: never to the desktop of whoever runs the tests.
    const QString name = QStringLiteral("molvik-window-test-no-bus");
    Form.SetNotificationBus(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + Dir.filePath(QStringLiteral("no-bus")), name));
    QDBusConnection::disconnectFromBus(name);
  }
  void TearDown() override { SetErrorDisplayHook(nullptr); }

  // Panel 0 of the status bar shows the version, panel 1 the serial number.
  QLabel* StatusPanel(int panel) {
    return Form.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(panel));
  }

  // Open log with the file dialog answering path.
  void Open(const QString& path) {
    Dialogs.Answers.push_back(path);
    Form.LoadButton->click();
  }
};
