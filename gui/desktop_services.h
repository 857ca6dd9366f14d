// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace ravelin {

// A notification through the desktop's notification service on the session bus. Without a
// bus, or without the service, nothing happens; nothing waits for an answer.
void NotifyDesktop(const QString& summary, const QString& body,
                   QDBusConnection bus = QDBusConnection::sessionBus());

// Asks the login manager (login1, on the system bus) not to suspend while a job runs, and lets
// go when it ends. The lock is a file descriptor that login1 hands out; closing it ends the
// lock. The request goes out without waiting: a lock granted after the job already ended is
// closed at once. Without a bus or login1, it does nothing.
class SleepInhibitor : public QObject {
  public:
    explicit SleepInhibitor(QDBusConnection bus = QDBusConnection::systemBus()) : bus_(bus) {}
    void Acquire(const QString& why);
    void Release();
    bool Held() const { return lock_.isValid(); }

  private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor lock_;
    int request_ = 0; // counts requests, so that a late answer to an old one is dropped
    bool wanted_ = false;
};

} // namespace ravelin
