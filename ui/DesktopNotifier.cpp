/*
 * Turns trips, clears and acknowledgements into Notify and CloseNotification calls on the session
 * bus. The public calls build a request that passes through Request to Send; the answer to a
 * Notify comes back later to NotifyAnswered, which stores the id and lets a parked request go.
 * Each rule has its own state in FRules, so one rule's wait does not delay another, while FWaiting
 * counts the open calls of both kinds.
 */
#include "DesktopNotifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");

// The urgency hint's levels (a byte, as the notification protocol has it).
constexpr uchar NormalUrgency = 1;
constexpr uchar CriticalUrgency = 2;
// A trip stays until the clear or the acknowledgement replaces or closes it; a clear goes
// when the service's own time is up.
constexpr qint32 NeverExpires = 0;
constexpr qint32 ServiceDefault = -1;

}  // namespace

TDesktopNotifier::TDesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), FBus(bus) {}

void TDesktopNotifier::Tripped(TAlarmRule rule, const QString& summary, const QString& body) {
  Request(rule, {false, true, summary, body});
}

void TDesktopNotifier::Cleared(TAlarmRule rule, const QString& summary, const QString& body) {
  Request(rule, {false, false, summary, body});
}

void TDesktopNotifier::Withdraw(TAlarmRule rule) {
  Request(rule, {true, false, {}, {}});
}

std::uint32_t TDesktopNotifier::NotificationId(TAlarmRule rule) const {
  return FRules[static_cast<std::size_t>(rule)].Id;
}

void TDesktopNotifier::Request(TAlarmRule rule, TRequest request) {
  const auto index = static_cast<std::size_t>(rule);
  TRuleState& state = FRules[index];
  // Until the Notify is answered the id to replace or close is not settled, so the request is
  // parked and overwrites an earlier one: a clear and then a withdrawal made meanwhile leave just
  // the withdrawal.
  if (state.Showing) {
    state.Pending = std::move(request);
    return;
  }
  if (request.Close && state.Id == 0) return;
  Send(index, request);
}

void TDesktopNotifier::Send(std::size_t rule, const TRequest& request) {
  TRuleState& state = FRules[rule];
  if (!FBus.isConnected()) {
    const QString reason = FBus.lastError().message();
    ReportUnavailable(reason.isEmpty() ? QStringLiteral("Not connected to the session bus")
                                       : reason);
    // The request is dropped, not queued, and the id is forgotten, so a later trip asks for a new
    // notification.
    state.Id = 0;
    return;
  }
  if (request.Close) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, ObjectPath, Interface, "CloseNotification");
    call << QVariant::fromValue(state.Id);
    // Once asked to close, the id is done with: a later trip is a new notification.
    state.Id = 0;
    ++FWaiting;
    auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      --FWaiting;
      if (w->isError()) ReportUnavailable(w->error().message());
      w->deleteLater();
    });
    return;
  }
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue(request.Critical ? CriticalUrgency : NormalUrgency));
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(DesktopEntry));
  QDBusMessage call = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, "Notify");
  // A nonzero id makes the service replace that notification, while 0 asks for a new one.
  // fromValue keeps the id's unsigned type, which the method's D-Bus signature needs.
  call << QString::fromLatin1(AppName) << QVariant::fromValue(state.Id)
       << QString::fromLatin1(IconName) << request.Summary << request.Body << QStringList() << hints
       << QVariant::fromValue(request.Critical ? NeverExpires : ServiceDefault);
  state.Showing = true;
  ++FWaiting;
  auto* watcher = new QDBusPendingCallWatcher(FBus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, rule](QDBusPendingCallWatcher* w) { NotifyAnswered(rule, w); });
}

void TDesktopNotifier::NotifyAnswered(std::size_t rule, QDBusPendingCallWatcher* watcher) {
  --FWaiting;
  watcher->deleteLater();
  TRuleState& state = FRules[rule];
  // Must come before the parked request is passed on below, or Request would park it again with no
  // answer left to release it.
  state.Showing = false;
  const QDBusPendingReply<uint> reply = *watcher;
  // A failed call leaves the id as it was: the notification it names may still be shown.
  if (reply.isError())
    ReportUnavailable(reply.error().message());
  else
    state.Id = reply.value();
  if (state.Pending) {
    // Taken out and reset before it is sent, so that the next answer does not send it again.
    TRequest next = std::move(*state.Pending);
    state.Pending.reset();
    Request(static_cast<TAlarmRule>(rule), std::move(next));
  }
}

void TDesktopNotifier::ReportUnavailable(const QString& reason) {
  if (FReported) return;
  // Set before the signal, so that a slot that leads back here does not raise it a second time.
  FReported = true;
  emit Unavailable(reason);
}
