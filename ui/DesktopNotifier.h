#pragma once
// TDesktopNotifier: an alarm's desktop notification through the notification service of the
// session bus (org.freedesktop.Notifications), where one runs. Every call goes out
// asynchronously, so a slow or absent service never holds up the window; a bus or service
// that is not there is no error: the notifier says so once (Unavailable) and goes on trying
// quietly, since a notification daemon may start later.
//
// Each alarm rule has at most one notification on the desktop. A trip of the rule shows it
// (critical, kept until it is replaced or closed); a repeated trip replaces it; the clear
// replaces it with the caller's text of normal urgency, so that someone who was away still
// sees that the alarm tripped, and that it is over; the acknowledgement closes it, since the
// user has seen it in the window. Calls for a rule made before the service has told the
// notification's id wait for it, so that they too replace that notification.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "AlarmRules.h"

class QDBusPendingCallWatcher;

class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // bus: the session bus (QDBusConnection::sessionBus()), connected or not.
  explicit TDesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  // The rule's alarm tripped, or tripped again: a critical notification in place of its last.
  void Tripped(TAlarmRule rule, const QString& summary, const QString& body);
  // The rule's alarm cleared: its notification becomes this one, of normal urgency.
  void Cleared(TAlarmRule rule, const QString& summary, const QString& body);
  // The rule's alarm was acknowledged: its notification goes from the desktop.
  void Withdraw(TAlarmRule rule);

  // The id the service gave the rule's notification; 0 for none (yet).
  std::uint32_t NotificationId(TAlarmRule rule) const;
  // Calls sent whose answers have not come yet.
  bool Waiting() const { return FWaiting > 0; }

  // The application name, icon name and desktop entry the notifications carry.
  static constexpr const char* AppName = "Molvik";
  static constexpr const char* IconName = "molvik";
  static constexpr const char* DesktopEntry = "molvik";  // molvik.desktop

 signals:
  // Once in the notifier's life: no session bus, or no notification service on it. The
  // reason is D-Bus's, for the window's log.
  void Unavailable(const QString& reason);

 private:
  struct TRequest {
    bool Close = false;
    bool Critical = false;
    QString Summary;
    QString Body;
  };
  struct TRuleState {
    std::uint32_t Id = 0;
    bool Showing = false;             // a Notify is out, its id not known yet
    std::optional<TRequest> Pending;  // the latest call made meanwhile; it supersedes others
  };

  void Request(TAlarmRule rule, TRequest request);
  void Send(std::size_t rule, const TRequest& request);
  void NotifyAnswered(std::size_t rule, QDBusPendingCallWatcher* watcher);
  void ReportUnavailable(const QString& reason);

  QDBusConnection FBus;
  std::array<TRuleState, AlarmRuleCount> FRules{};
  int FWaiting = 0;
  bool FReported = false;
};
