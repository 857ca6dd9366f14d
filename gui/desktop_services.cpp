// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/desktop_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace ravelin {

// Talks to two desktop services over D-Bus without blocking the caller: one message shows a
// notification, the other asks login1 for a lock against sleep. NotifyDesktop sends its call and
// forgets it. SleepInhibitor::Acquire numbers its request and leaves a watcher to take the
// descriptor when the answer comes, while Release may run before that, so the lambda checks the
// shared wanted_ and request_ before it keeps the lock.
void NotifyDesktop(const QString& summary, const QString& body, QDBusConnection bus) {
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.example.Ravelin"));
    // Order and types must match the Notify signature: 0u, unsigned, replaces no earlier
    // notification, and -1 leaves the display time to the server.
    call << QStringLiteral("Ravelin") << 0u << QStringLiteral("org.example.Ravelin") << summary
         << body << QStringList() << hints << -1;
    bus.send(call);
}

void SleepInhibitor::Acquire(const QString& why) {
    wanted_ = true;
    const int request = ++request_;
    if (!bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Ravelin") << why << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* done) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                done->deleteLater();
                // With Acquire, Release, Acquire, the first answer finds wanted_ true again, but
                // its request 1 no longer equals request_ 2, so it is dropped.
                if (reply.isError() || !wanted_ || request != request_) return;
                lock_ = reply.value();
            });
}

void SleepInhibitor::Release() {
    // Turns away an answer still under way; the next line gives up a lock already granted.
    wanted_ = false;
    lock_ = QDBusUnixFileDescriptor();
}

} // namespace ravelin
