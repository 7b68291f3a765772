/*
 * Raises, clears and withdraws alarms through a notifier and checks what a notification service on
 * a private session bus received. The notifier's calls return before the service answers, so a
 * test first waits until the service has recorded the call, then until the notifier has no answer
 * outstanding, and only then compares ids. The id from the service ties the steps together: a
 * first trip goes out with 0, and later calls for the same rule carry the id they replace or
 * close. The remaining tests take the service or the bus away and count how often that is
 * reported.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QMetaType>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <string>

#include "CaseName.h"
#include "DesktopNotifier.h"
#include "ScopedVariable.h"
#include "TestSessionBus.h"

namespace {

constexpr const char* NoDaemon =
    "dbus-daemon is not installed (Debian package dbus-daemon): the notifier is tested on a "
    "real session bus";

const QString TripSummary = QStringLiteral("Temperature high");
const QString TripBody = QStringLiteral("Temperature 31.2 °C above 30.0 °C since 03:02:11");

// The urgency hint as the service got it: a byte, or nothing when it came as any other type.
std::optional<int> Urgency(const TNotifyCall& call) {
  // A hint that is absent gives an invalid QVariant, whose type is not uchar either, so it also
  // ends as nothing. The type is compared first because value() would quietly convert an int and
  // hide the wrong type.
  const QVariant urgency = call.Hints.value(QStringLiteral("urgency"));
  if (urgency.metaType() != QMetaType::fromType<uchar>()) return std::nullopt;
  return urgency.value<uchar>();
}

// A bus of its own with a notification service on it, and the notifier on another connection.
class DesktopNotifierOnBus : public ::testing::Test {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the bodies may use
  // Notifier and Unavailable without checking them. The service takes its name before the notifier
  // connects, and the spy comes last because it needs the notifier to exist.
  void SetUp() override {
    if (!TTestSessionBus::Available()) GTEST_SKIP() << NoDaemon;
    ASSERT_TRUE(Bus.Start());
    // Read here and not in the constructor, so a derived fixture can still change it in its own
    // constructor.
    if (WithService) {
      ASSERT_TRUE(Service.Own(Bus.Connect()));
    }
    Notifier.emplace(Bus.Connect());
    Unavailable.emplace(&*Notifier, &TDesktopNotifier::Unavailable);
  }

  // Runs the event loop until enough calls are recorded or five seconds have passed. It accepts
  // more than the count asked for, so a test that cares about extra calls compares the exact size
  // afterwards.
  bool WaitForNotifies(std::size_t count) {
    return QTest::qWaitFor([&] { return Service.Notifies().size() >= count; }, 5000);
  }
  bool WaitForCloses(std::size_t count) {
    return QTest::qWaitFor([&] { return Service.Closes().size() >= count; }, 5000);
  }
  // The service records a call before its answer has travelled back, so WaitForNotifies alone is
  // not enough before reading NotificationId.
  bool WaitAnswered() {
    return QTest::qWaitFor([&] { return !Notifier->Waiting(); }, 5000);
  }

  bool WithService = true;
  // Members are destroyed from the last to the first: the spy, the notifier, the service and then
  // the bus, so the bus outlives what was connected to it.
  TTestSessionBus Bus;
  TTestNotificationService Service;
  std::optional<TDesktopNotifier> Notifier;
  std::optional<QSignalSpy> Unavailable;
};

TEST_F(DesktopNotifierOnBus, ATripIsACriticalNotificationOfTheProgram) {
  Notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary, TripBody);
  ASSERT_TRUE(WaitForNotifies(1));
  ASSERT_TRUE(WaitAnswered());

  const TNotifyCall call = Service.Notifies()[0];
  EXPECT_EQ(call.AppName, "Molvik");
  // Zero asks the service for a new notification instead of replacing one.
  EXPECT_EQ(call.ReplacesId, 0u);
  EXPECT_EQ(call.Icon, "molvik") << "the icon's name in contrib/";
  EXPECT_EQ(call.Summary, TripSummary);
  EXPECT_EQ(call.Body, TripBody);
  EXPECT_TRUE(call.Actions.isEmpty());
  EXPECT_EQ(Urgency(call), 2) << "critical, as a byte";
  EXPECT_EQ(call.Hints.value(QStringLiteral("desktop-entry")).toString(), "molvik");
  EXPECT_EQ(call.ExpireTimeout, 0) << "kept until the clear or the acknowledgement";
  // The notifier keeps the id the service answered with, under the rule that tripped.
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::TemperatureHigh), call.Id);
  EXPECT_EQ(Unavailable->count(), 0);
}

TEST_F(DesktopNotifierOnBus, RepeatsOfARuleReplaceItsNotificationOtherRulesHaveTheirOwn) {
  Notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary, TripBody);
  ASSERT_TRUE(WaitForNotifies(1));
  // With the answer in, the id is known before the repeat is made. Repeats made before that are
  // tested separately below.
  ASSERT_TRUE(WaitAnswered());
  Notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary,
                    QStringLiteral("Temperature 32.0 °C above 30.0 °C since 03:02:11"));
  ASSERT_TRUE(WaitForNotifies(2));
  ASSERT_TRUE(WaitAnswered());
  Notifier->Tripped(TAlarmRule::VoltageLow, QStringLiteral("Voltage low"),
                    QStringLiteral("Voltage 1.02 V below 1.10 V since 03:04:00"));
  ASSERT_TRUE(WaitForNotifies(3));
  ASSERT_TRUE(WaitAnswered());

  const auto calls = Service.Notifies();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].ReplacesId, calls[0].Id);
  EXPECT_EQ(calls[1].Id, calls[0].Id);
  EXPECT_EQ(calls[1].Body, "Temperature 32.0 °C above 30.0 °C since 03:02:11");
  // The id is kept for each rule, so the first voltage trip asks for a new notification although
  // the temperature's is still showing.
  EXPECT_EQ(calls[2].ReplacesId, 0u);
  EXPECT_NE(calls[2].Id, calls[0].Id);
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::TemperatureHigh), calls[0].Id);
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::VoltageLow), calls[2].Id);
}

TEST_F(DesktopNotifierOnBus, TheClearReplacesTheTripAndTheAcknowledgementClosesIt) {
  Notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary, TripBody);
  ASSERT_TRUE(WaitForNotifies(1));
  ASSERT_TRUE(WaitAnswered());
  const std::uint32_t id = Service.Notifies()[0].Id;

  Notifier->Cleared(TAlarmRule::TemperatureHigh, QStringLiteral("Temperature back"),
                    QStringLiteral("Temperature 29.4 °C, worst 32.0 °C"));
  ASSERT_TRUE(WaitForNotifies(2));
  ASSERT_TRUE(WaitAnswered());
  const TNotifyCall clear = Service.Notifies()[1];
  EXPECT_EQ(clear.ReplacesId, id);
  EXPECT_EQ(clear.Summary, "Temperature back");
  EXPECT_EQ(clear.Body, "Temperature 29.4 °C, worst 32.0 °C");
  EXPECT_EQ(Urgency(clear), 1) << "normal, as a byte";
  EXPECT_EQ(clear.ExpireTimeout, -1) << "the service's own time";

  // A rule without a notification has nothing to close: only the temperature's id goes.
  Notifier->Withdraw(TAlarmRule::VoltageHigh);
  // The rule without a notification is withdrawn first: had that sent a close, it would arrive
  // ahead of this one and show up in the list compared below.
  Notifier->Withdraw(TAlarmRule::TemperatureHigh);
  ASSERT_TRUE(WaitForCloses(1));
  ASSERT_TRUE(WaitAnswered());
  EXPECT_EQ(Service.Closes(), std::vector<std::uint32_t>{id});
  // The withdrawal also forgets the id; the next trip would otherwise try to replace a
  // notification that is closed.
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::TemperatureHigh), 0u);

  // Closed, it is not replaced by the next trip: that one is new.
  Notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary, TripBody);
  ASSERT_TRUE(WaitForNotifies(3));
  EXPECT_EQ(Service.Notifies()[2].ReplacesId, 0u);
  EXPECT_EQ(Unavailable->count(), 0);
}

// The window's thread does not wait for the service's answer: what it asks for a rule before
// the id has come must still replace that rule's notification, not open a second one.
TEST_F(DesktopNotifierOnBus, CallsBeforeTheIdHasComeReplaceTheSameNotification) {
  // No event loop runs between these three calls, so the first is still unanswered when the others
  // are made. Body "1" goes out, "2" is held back and then overtaken by "3", and the service sees
  // just "1" and "3".
  Notifier->Tripped(TAlarmRule::NoData, QStringLiteral("No data"), QStringLiteral("1"));
  Notifier->Tripped(TAlarmRule::NoData, QStringLiteral("No data"), QStringLiteral("2"));
  Notifier->Cleared(TAlarmRule::NoData, QStringLiteral("Data again"), QStringLiteral("3"));
  ASSERT_TRUE(WaitForNotifies(2));
  ASSERT_TRUE(WaitAnswered());
  auto calls = Service.Notifies();
  ASSERT_EQ(calls.size(), 2u) << "the second trip, replaced at once, is not shown";
  EXPECT_EQ(calls[0].Body, "1");
  EXPECT_EQ(calls[1].Body, "3");
  EXPECT_EQ(calls[1].ReplacesId, calls[0].Id);
  EXPECT_EQ(Urgency(calls[1]), 1);

  // The same race with a withdrawal: the trip is still delivered, as a replacement under the id
  // known by now, and one close for that id follows.
  Notifier->Tripped(TAlarmRule::NoData, QStringLiteral("No data"), QStringLiteral("4"));
  Notifier->Withdraw(TAlarmRule::NoData);
  ASSERT_TRUE(WaitForCloses(1));
  ASSERT_TRUE(WaitAnswered());
  calls = Service.Notifies();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].ReplacesId, calls[0].Id);
  EXPECT_EQ(Service.Closes(), std::vector<std::uint32_t>{calls[0].Id});
}

class DesktopNotifierWithoutService : public DesktopNotifierOnBus {
 protected:
  // The base constructor has run by now and SetUp has not, so this is in time to keep the service
  // off the bus.
  DesktopNotifierWithoutService() { WithService = false; }
};

// A notification daemon started after the program is used from then on; that it was missing
// was said once.
TEST_F(DesktopNotifierWithoutService, AServiceThatComesLaterIsUsed) {
  Notifier->Tripped(TAlarmRule::DeviceLost, QStringLiteral("Device lost"), TripBody);
  // QSignalSpy::wait() waits for a further signal and would miss one emitted inside Tripped(), so
  // this also expects the report to come from the event loop.
  ASSERT_TRUE(Unavailable->wait(5000));
  ASSERT_TRUE(WaitAnswered());
  // A call that failed leaves no id behind, so the trip after the service has appeared opens a new
  // notification.
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::DeviceLost), 0u);

  ASSERT_TRUE(Service.Own(Bus.Connect()));
  Notifier->Tripped(TAlarmRule::DeviceLost, QStringLiteral("Device lost"), TripBody);
  ASSERT_TRUE(WaitForNotifies(1));
  ASSERT_TRUE(WaitAnswered());
  EXPECT_EQ(Service.Notifies()[0].ReplacesId, 0u);
  EXPECT_EQ(Notifier->NotificationId(TAlarmRule::DeviceLost), Service.Notifies()[0].Id);
  // Still the one report from before: the later success adds none.
  EXPECT_EQ(Unavailable->count(), 1);
}

enum class TMissing {
  Service,
  BusAtTheAddress,
  AddressThatDoesNotRead,
  BusThatWentAway,
  SessionBusOfTheEnvironment
};

struct TMissingCase {
  const char* Name;
  TMissing Missing;
  // True for the two cases that start a real bus; the others can run where no daemon is installed.
  bool NeedsDaemon;
};

class DesktopNotifierUnavailable : public ::testing::TestWithParam<TMissingCase> {};

// Whatever is missing, every call returns at once, nothing is shown, the window hears of it
// once with D-Bus's reason, and the notifier goes without trouble, also with calls out.
TEST_P(DesktopNotifierUnavailable, IsSaidOnceAndNothingElseHappens) {
  const TMissingCase& c = GetParam();
  if (c.NeedsDaemon && !TTestSessionBus::Available()) GTEST_SKIP() << NoDaemon;
  TTestSessionBus bus;
  // An empty directory of its own, so the socket path made from it below is well formed but leads
  // to nothing.
  const QTemporaryDir nowhere;
  ASSERT_TRUE(nowhere.isValid());
  QString address;
  switch (c.Missing) {
    case TMissing::Service:
    case TMissing::BusThatWentAway:
      ASSERT_TRUE(bus.Start());
      address = bus.Address();
      break;
    case TMissing::BusAtTheAddress:
    case TMissing::SessionBusOfTheEnvironment:
      address = QStringLiteral("unix:path=") + nowhere.filePath(QStringLiteral("bus"));
      break;
    // A D-Bus address begins with a transport and a colon; this text has neither, so it fails
    // while being read and not while connecting.
    case TMissing::AddressThatDoesNotRead:
      address = QStringLiteral("nowhere");
      break;
  }
  // Declared ahead of the notifier and so destroyed after it: the changed variable lasts as long
  // as the notifier does.
  std::optional<TScopedVariable> environment;
  std::optional<TDesktopNotifier> notifier;
  if (c.Missing == TMissing::SessionBusOfTheEnvironment) {
    // As the program has it where DBUS_SESSION_BUS_ADDRESS names a bus that is not there.
    environment.emplace("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName(address).constData());
    // sessionBus() connects when it is first asked for in a process, so the variable has to be set
    // before this call.
    notifier.emplace(QDBusConnection::sessionBus());
  } else {
    const QString name = QStringLiteral("molvik-test-unavailable");
    notifier.emplace(QDBusConnection::connectToBus(address, name));
    QDBusConnection::disconnectFromBus(name);  // the notifier's copy is the only one
  }
  // Stopped only after the notifier has connected, so the connection breaks under it instead of
  // failing to open.
  if (c.Missing == TMissing::BusThatWentAway) bus.Stop();
  QSignalSpy unavailable(&*notifier, &TDesktopNotifier::Unavailable);

  // Two rules, each with a second call made before the first could be answered. Several of these
  // may fail, yet one report is expected for all of them.
  notifier->Tripped(TAlarmRule::TemperatureHigh, TripSummary, TripBody);
  notifier->Tripped(TAlarmRule::VoltageHigh, QStringLiteral("Voltage high"), TripBody);
  notifier->Cleared(TAlarmRule::TemperatureHigh, QStringLiteral("Temperature back"), TripBody);
  notifier->Withdraw(TAlarmRule::VoltageHigh);
  // The report may already have come during the calls above, and wait() alone would miss it, so
  // the count is looked at first.
  ASSERT_TRUE(unavailable.count() > 0 || unavailable.wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifier->Waiting(); }, 5000));
  EXPECT_EQ(unavailable.count(), 1);
  EXPECT_FALSE(unavailable[0][0].toString().isEmpty());
  EXPECT_EQ(notifier->NotificationId(TAlarmRule::TemperatureHigh), 0u);
  EXPECT_EQ(notifier->NotificationId(TAlarmRule::VoltageHigh), 0u);

  // No event loop runs between this call and the reset, so an answer still due can only arrive
  // after the notifier is destroyed.
  notifier->Tripped(TAlarmRule::TemperatureLow, QStringLiteral("Temperature low"), TripBody);
  notifier.reset();
  QTest::qWait(0);  // an answer for a notifier that is gone goes nowhere
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopNotifierUnavailable,
    testing::Values(TMissingCase{"NoServiceOnTheBus", TMissing::Service, true},
                    TMissingCase{"NoBusAtTheAddress", TMissing::BusAtTheAddress, false},
                    TMissingCase{"AnAddressThatDoesNotRead", TMissing::AddressThatDoesNotRead,
                                 false},
                    TMissingCase{"TheBusWentAway", TMissing::BusThatWentAway, true},
                    TMissingCase{"TheEnvironmentsSessionBusIsNotThere",
                                 TMissing::SessionBusOfTheEnvironment, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
