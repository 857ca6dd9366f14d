// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's services over D-Bus, against stand-ins on a message bus of the test's own: the
// notification a job's end sends, the login manager's sleep lock a job holds, and nothing at
// all where there is no bus.
#include "core/job/message_style.h"
#include "gui/desktop_services.h"
#include "gui/window_bridge.h"
#include "tests/gui/gui_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace ravelin::test {
namespace {

// A dbus-daemon for this test only, ended with it.
class PrivateBus {
  public:
    // Blocks until the daemon has started and printed its address on descriptor 1, its standard
    // output, which QProcess reads. When either wait runs out, address_ stays empty; the fixtures
    // assert on that in SetUp before they connect.
    PrivateBus() {
        // With --nofork the daemon stays the direct child of this QProcess, so terminate() and
        // kill() in the destructor reach the daemon itself.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        const int limit = static_cast<int>(WaitLimit.count());
        if (daemon_.waitForStarted(limit) && daemon_.waitForReadyRead(limit))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Asks the daemon to end first and kills it only after the wait limit, which also counts as a
    // test failure. A daemon that never started or has already ended needs neither.
    ~PrivateBus() {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.terminate();
        if (daemon_.waitForFinished(static_cast<int>(WaitLimit.count()))) return;
        ADD_FAILURE() << TimedOut("dbus-daemon to end", WaitLimit).message();
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString Address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// A service's object that records every call and answers it as told.
class StandIn : public QDBusVirtualObject {
  public:
    std::vector<QDBusMessage> calls;
    // When set, this function has to send the reply itself, now or later; when empty,
    // handleMessage sends a reply without arguments.
    std::function<void(const QDBusMessage&, QDBusConnection)> answer;

    QString introspect(const QString&) const override { return {}; }
    // The call is recorded before it is answered, so a test can look at it even while its reply is
    // held back. Returning true tells Qt the message was handled, which keeps it from sending an
    // error reply of its own.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        if (answer)
            answer(message, connection);
        else
            QDBusConnection(connection).send(message.createReply());
        return true;
    }
};

class DesktopBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon to run a private bus";
        // Two connections, each under its own name, make the service and the program separate
        // peers, so the calls pass through the daemon. The names are the keys under which Qt keeps
        // the connections, and TearDown must use the same ones.
        service = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("stand-ins"));
        client = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("program"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(client.isConnected());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-ins"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }
    // The object stays the caller's: the connection keeps only a pointer to it.
    void Offer(const QString& name, const QString& path, StandIn* object) {
        ASSERT_TRUE(service.registerService(name));
        ASSERT_TRUE(service.registerVirtualObject(path, object));
    }

    // Declared before the connections, so it is destroyed after them and the daemon outlives both
    // handles.
    PrivateBus bus;
    // QDBusConnection has no default constructor, so both members begin as handles to no open
    // connection until SetUp assigns them.
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
};

TEST_F(DesktopBusTest, TheNotificationNamesTheProgramItsIconAndHowTheJobEnded) {
    StandIn notifications;
    Offer(QStringLiteral("org.freedesktop.Notifications"),
          QStringLiteral("/org/freedesktop/Notifications"), &notifications);
    NotifyDesktop(QStringLiteral("Ravelin"), QStringLiteral("The split of big.zip is done."),
                  client);
    ASSERT_TRUE(SpinUntil("a notification", [&] { return !notifications.calls.empty(); }));
    const QDBusMessage& call = notifications.calls.front();
    EXPECT_EQ(call.interface(), "org.freedesktop.Notifications");
    EXPECT_EQ(call.member(), "Notify");
    const QList<QVariant> args = call.arguments();
    // The size is asserted before any indexing. The arguments of Notify come in the order program,
    // id to replace, icon, summary, body, actions, hints, timeout: the id 0 replaces no earlier
    // notification, and the timeout -1 leaves the time on screen to the server.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Ravelin");
    EXPECT_EQ(args[1].toUInt(), 0u);
    EXPECT_EQ(args[2].toString(), "org.example.Ravelin");
    EXPECT_EQ(args[3].toString(), "Ravelin");
    EXPECT_EQ(args[4].toString(), "The split of big.zip is done.");
    // The hints travel as a D-Bus map, which arrives wrapped in a QDBusArgument; qdbus_cast
    // unpacks it into a QVariantMap.
    const QVariantMap hints = qdbus_cast<QVariantMap>(args[6]);
    EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), "org.example.Ravelin");
    EXPECT_EQ(args[7].toInt(), -1);
}

// The lock is the write end of a pipe that the stand-in for login1 hands out; the read end
// sees the end of the file once every copy of the lock is closed.
class SleepLockTest : public DesktopBusTest {
  protected:
    void SetUp() override {
        DesktopBusTest::SetUp();
        // O_CLOEXEC keeps a program started meanwhile from inheriting the write end, which would
        // hold the pipe open after the lock is let go.
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // Call and connection are kept as members so that Grant can reply after this handler has
        // returned. The function is set before Offer puts the object on the bus, so no call can
        // meet the plain empty reply.
        login1.answer = [this](const QDBusMessage& call, QDBusConnection connection) {
            pending = call;
            pendingConnection = connection;
            if (answerAtOnce) Grant();
        };
        Offer(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
              &login1);
    }
    void TearDown() override {
        // Still open only when Grant never ran, since Grant sets it to -1.
        if (ends[1] >= 0) ::close(ends[1]);
        ::close(ends[0]);
        DesktopBusTest::TearDown();
    }
    // Needs a call already received, as the reply is built from pending. QDBusUnixFileDescriptor
    // duplicates the descriptor it is given, so closing the test's own end afterwards leaves the
    // sent copy open.
    void Grant() {
        QDBusMessage reply =
            pending.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
        pendingConnection.send(reply);
        ::close(ends[1]); // from here on, only the copies sent out hold the pipe open
        ends[1] = -1;
    }
    // True once no copy of the lock is open any more.
    bool Released() {
        // Nothing is ever written to the pipe, so the read end wakes only at its end. With a
        // timeout of 0 poll returns at once: 0 while a copy is open, 1 with POLLHUP when the last
        // has closed.
        pollfd read{ends[0], POLLIN, 0};
        return ::poll(&read, 1, 0) == 1 && (read.revents & (POLLHUP | POLLIN));
    }

    StandIn login1;
    int ends[2] = {-1, -1};
    // Set to false, it leaves the call unanswered until the test calls Grant itself.
    bool answerAtOnce = true;
    QDBusMessage pending;
    QDBusConnection pendingConnection{QString()};
};

TEST_F(SleepLockTest, AJobHoldsOffSuspendUntilItEnds) {
    SleepInhibitor lock(client);
    lock.Acquire(QStringLiteral("A file is being split or merged"));
    ASSERT_TRUE(SpinUntil("the sleep lock", [&] { return lock.Held(); }));
    ASSERT_EQ(login1.calls.size(), 1u);
    const QDBusMessage& call = login1.calls.front();
    EXPECT_EQ(call.interface(), "org.freedesktop.login1.Manager");
    EXPECT_EQ(call.member(), "Inhibit");
    EXPECT_EQ(call.arguments(), (QList<QVariant>{QStringLiteral("sleep"), QStringLiteral("Ravelin"),
                                                 QStringLiteral("A file is being split or merged"),
                                                 QStringLiteral("block")}));
    // Lets waiting events run first, so that a lock dropped too early would show in the check
    // below.
    Settle();
    EXPECT_FALSE(Released()) << "the lock went before the job ended";
    lock.Release();
    // Held has to be false as soon as Release returns, while the closing of the copies is given
    // time.
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(SpinUntil("every copy of the lock to close", [&] { return Released(); }));
}

TEST_F(SleepLockTest, ALockGrantedAfterTheJobEndedIsLetGoAtOnce) {
    answerAtOnce = false;
    SleepInhibitor lock(client);
    lock.Acquire(QStringLiteral("A file is being split or merged"));
    // Grant answers the recorded call, so the call must have arrived before the job's end is
    // played out.
    ASSERT_TRUE(SpinUntil("the call for the sleep lock", [&] { return !login1.calls.empty(); }));
    lock.Release(); // the job ended before login1 answered
    Grant();
    EXPECT_TRUE(SpinUntil("every copy of the lock to close", [&] { return Released(); }));
    EXPECT_FALSE(lock.Held());
}

// The window's side of it: a job holds the lock while it runs, and a job that ends while the
// user looks at another window notifies how it ended; one that ends in view does not.
class JobEndTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_FALSE(bus.Address().isEmpty()) << "no dbus-daemon to run a private bus";
        service = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("stand-ins"));
        client = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("program"));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                  &notifications));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(
            service.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &login1));
        // Each call gets a pipe of its own, so every job's lock can be followed separately. Once
        // the write end here is closed, only the copy sent out keeps that pipe open; the read end
        // is kept for AllLocksReleased and closed in TearDown.
        login1.answer = [this](const QDBusMessage& call, QDBusConnection connection) {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            connection.send(
                call.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
            ::close(ends[1]);
            readEnds.push_back(ends[0]);
        };
        app->Bridge()->UseBuses(client, client);
    }
    void TearDown() override {
        WindowFixture::TearDown();
        for (int fd : readEnds)
            ::close(fd);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-ins"));
        QDBusConnection::disconnectFromBus(QStringLiteral("program"));
    }
    // With no lock handed out this is true as well, so a test must first wait for the calls it
    // expects. With two locks and one still open, poll returns 0 for that one and the result is
    // false.
    bool AllLocksReleased() {
        for (int fd : readEnds) {
            pollfd read{fd, POLLIN, 0};
            if (::poll(&read, 1, 0) != 1) return false;
        }
        return true;
    }
    void Split(const char* folder) {
        Fill(dir / "big.zip", dir / folder, "64");
        Click(101);
        WaitForIdle();
        ASSERT_TRUE(Completed());
    }

    PrivateBus bus;
    QDBusConnection service{QString()};
    QDBusConnection client{QString()};
    StandIn notifications;
    StandIn login1;
    std::vector<int> readEnds;
};

TEST_F(JobEndTest, AJobEndingOutOfSightNotifiesAndEveryJobHoldsTheSleepLock) {
    MakeSource(3 * 65536);
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    // The change of focus takes effect only as events are handled, so the job must not start
    // before the window has really become inactive.
    ASSERT_TRUE(
        SpinUntil("another window to take the focus", [&] { return !frame->isActiveWindow(); }));
    Split("frag");
    ASSERT_TRUE(SpinUntil("a notification", [&] { return !notifications.calls.empty(); }));
    ASSERT_EQ(notifications.calls.size(), 1u);
    EXPECT_EQ(notifications.calls[0].arguments().value(4).toString(),
              "The split of big.zip is done.");

    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(
        SpinUntil("the window to take the focus back", [&] { return frame->isActiveWindow(); }));
    // A folder of its own keeps the second split clear of the fragments the first one left.
    Split("frag2");
    EXPECT_TRUE(SpinUntil("a sleep lock for each job", [&] { return login1.calls.size() == 2; }))
        << "a job took no lock";
    EXPECT_TRUE(SpinUntil("every lock to be let go", [&] { return AllLocksReleased(); }))
        << "a lock outlived its job";
    // That something does not come can't be waited for, so a stray notification gets time to
    // arrive before the count is checked.
    Settle();
    EXPECT_EQ(notifications.calls.size(), 1u) << "a job that ended in view notified";
}

// A check that ends out of sight says what it found, not only that it ran to its end.
TEST_F(JobEndTest, ACheckOutOfSightSaysWhetherTheSetIsIntact) {
    MakeSource(3 * 65536);
    Fill(dir / "big.zip", dir / "frag", "64", false, true);
    Click(101);
    WaitForIdle();
    ASSERT_TRUE(Completed());
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(
        SpinUntil("another window to take the focus", [&] { return !frame->isActiveWindow(); }));
    BoxAnswerer boxes;
    // The intact set comes first because the damage is not undone afterwards.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "intact");
        if (damaged) {
            std::string bytes = ReadFile(dir / "frag" / "big.zip.2");
            // Flips the lowest bit of one byte, 0x41 to 0x40 for example. The fragment keeps its
            // length, so only its content can give the damage away.
            bytes[100] ^= 1;
            WriteFile(dir / "frag" / "big.zip.2", bytes);
        }
        // Counting from here ties each round to its own notification: the wait ends at before + 1,
        // and back() is then the one just sent.
        const std::size_t before = notifications.calls.size();
        // The answer is lined up before the click, so it is ready when the check's message box
        // opens.
        boxes.AnswerWith(Answer::Ok);
        Click(108);
        WaitForIdle();
        ASSERT_TRUE(SpinUntil("the next notification",
                              [&] { return notifications.calls.size() == before + 1; }));
        EXPECT_EQ(notifications.calls.back().arguments().value(4).toString(),
                  damaged ? "The check of big.zip found faults."
                          : "The check of big.zip found the set intact.");
    }
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST(DesktopWithoutBusTest, NeitherServiceDoesAnythingWithoutABus) {
    // No socket exists at this path, so the attempt yields a connection object that is not
    // connected.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/ravelin-test-bus"), QStringLiteral("none"));
    ASSERT_FALSE(none.isConnected());
    NotifyDesktop(QStringLiteral("Ravelin"), QStringLiteral("The merge is done."), none);
    SleepInhibitor lock(none);
    lock.Acquire(QStringLiteral("A file is being split or merged"));
    Settle();
    EXPECT_FALSE(lock.Held());
    // Release is called here with no lock held, as happens at a job's end when there was no bus to
    // grant one.
    lock.Release();
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

} // namespace
} // namespace ravelin::test
