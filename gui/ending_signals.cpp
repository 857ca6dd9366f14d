// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ending_signals.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ravelin {

namespace {

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every question that is open gives up, as its Cancel would; the job sees the Stop next.
void CloseOpenQuestions() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
            dialog->reject();
}

} // namespace

void BlockEndingSignals() {
    const sigset_t set = EndingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void WatchEndingSignals(OperationControl& jobs) {
    const sigset_t set = EndingSignals();
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(qApp, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd, &jobs] {
        signalfd_siginfo info{};
        if (::read(fd, &info, sizeof info) != sizeof info) return;
        const int status = 128 + static_cast<int>(info.ssi_signo);
        if (!jobs.Running()) {
            QApplication::exit(status);
            return;
        }
        jobs.Control().cancelRequested = true;
        CloseOpenQuestions();
        // Questions asked after this one give up at once; the loop here ends the program once
        // the job has ended.
        auto* waiting = new QTimer(qApp);
        QObject::connect(waiting, &QTimer::timeout, waiting, [waiting, &jobs, status] {
            CloseOpenQuestions();
            if (jobs.Running()) return;
            waiting->stop();
            QApplication::exit(status);
        });
        waiting->start(20);
    });
}

} // namespace ravelin
