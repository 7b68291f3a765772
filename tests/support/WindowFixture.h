#pragma once
// A main window on the simulated device, with an instant clock, scripted dialogs and the
// error display recorded instead of shown, in a temporary folder of its own.

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <QToolButton>

#include "DeviceLink.h"
#include "ErrorDisplay.h"
#include "InstantClock.h"
#include "MeasurementSet.h"
#include "ScriptedDialogs.h"
#include "SimulatedDevice.h"
#include "Unit1.h"

class TWindowFixture : public testing::Test {
 protected:
  QTemporaryDir Dir;
  TSimulatedDevice Sim{5};
  TDeviceLink Link{Sim};
  TMeasurementSet Set;
  TInstantClock Clock;
  TScriptedDialogs Dialogs;
  TForm1 Form{Link, Set, Clock, Dialogs, Dir.path()};
  QStringList Errors;  // what the error display would have shown

  void SetUp() override {
    SetErrorDisplayHook([this](const QString& text) { Errors << text; });
  }
  void TearDown() override { SetErrorDisplayHook(nullptr); }

  // Open log with the file dialog answering path.
  void Open(const QString& path) {
    Dialogs.Answers.push_back(path);
    Form.LoadButton->click();
  }
};
