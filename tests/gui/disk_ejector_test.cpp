// SPDX-License-Identifier: GPL-3.0-or-later
// Ejecting a disk through UDisks2, against a stand-in for UDisks2 on a private message bus,
// and the prompts without UDisks2.
#include "gui/disk_ejector.h"
#include "gui/prompt_dialog.h"
#include "tests/gui/gui_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace ravelin::test {
namespace {

using ::testing::ElementsAre;

const QString Stick = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1");
const QString StickDrive = QStringLiteral("/org/freedesktop/UDisks2/drives/Stick");

// Answers what DiskEjector asks of UDisks2 and records it; the unmount fails when told to.
class FakeUDisks : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        const QString call = message.path() + " " + message.interface() + "." + message.member();
        {
            std::lock_guard lock(mutex);
            calls.push_back(call.toStdString());
        }
        if (message.member() == "Unmount" && failUnmount)
            return bus.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                QStringLiteral("Error unmounting /dev/sdb1: target is busy")));
        if (message.member() == "Get")
            return bus.send(message.createReply(QVariant::fromValue(
                QDBusVariant(QVariant::fromValue(QDBusObjectPath(StickDrive))))));
        return bus.send(message.createReply());
    }
    QString introspect(const QString&) const override { return {}; }

    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::atomic<bool> failUnmount{false};
    std::mutex mutex;
    std::vector<std::string> calls;
};

// A message bus of the test's own, with the stand-in registered as UDisks2 on a thread that
// serves it while the test's thread waits for the replies.
class DiskEjectorTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"),
                        nullptr};
        const int spawned = posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            daemon = 0;
            GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
        }
        // dbus-daemon prints its address once it listens.
        std::string line;
        bool ended = false; // the line, or the output
        const auto readAddress = [&] {
            pollfd fd{out[0], POLLIN, 0};
            char c = 0;
            while (!ended && ::poll(&fd, 1, 0) == 1) {
                if (::read(out[0], &c, 1) != 1 || c == '\n')
                    ended = true;
                else
                    line += c;
            }
            return ended;
        };
        EXPECT_TRUE(WaitFor("dbus-daemon to print its address", readAddress));
        ::close(out[0]);
        address = QString::fromStdString(line);
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon printed no address";
        std::promise<void> ready;
        server.emplace([this, &ready] {
            // Made here, so that its messages come to this thread.
            FakeUDisks fake;
            udisksOnServer = &fake;
            QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("udisks"));
            bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &fake,
                                      QDBusConnection::SubPath);
            bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
            QEventLoop loop;
            {
                std::lock_guard lock(loopMutex);
                serverLoop = &loop;
            }
            ready.set_value();
            loop.exec();
            bus.unregisterObject(QStringLiteral("/org/freedesktop/UDisks2"));
            QDBusConnection::disconnectFromBus(QStringLiteral("udisks"));
        });
        // The server thread holds on to `ready` until it has set it.
        if (const ::testing::AssertionResult served =
                WaitFor("the stand-in for UDisks2 to serve", ready.get_future());
            !served)
            EndHungTest(served);
    }

    void TearDown() override {
        if (server) {
            {
                std::lock_guard lock(loopMutex);
                QMetaObject::invokeMethod(serverLoop, &QEventLoop::quit, Qt::QueuedConnection);
            }
            server->Join("the stand-in for UDisks2 to stop");
            server.reset();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            EXPECT_TRUE(WaitForExit("dbus-daemon", daemon));
        }
        WindowFixture::TearDown();
    }

    DiskEjector Ejector() {
        return DiskEjector(QDBusConnection::connectToBus(address, QStringLiteral("client")));
    }

    pid_t daemon = 0;
    QString address;
    FakeUDisks* udisksOnServer = nullptr;
    FakeUDisks& udisks() { return *udisksOnServer; }
    std::optional<TestThread> server;
    std::mutex loopMutex;
    QEventLoop* serverLoop = nullptr;
};

// The file system is unmounted first, then the drive UDisks2 names for it is powered off;
// a failed unmount is told and nothing is powered off.
TEST_F(DiskEjectorTest, UnmountsThenPowersOffTheDrive) {
    const DiskEjector ejector = Ejector();
    EXPECT_TRUE(ejector.Available());
    EXPECT_EQ(ejector.Eject(Stick), QString());
    EXPECT_THAT(udisks().Calls(),
                ElementsAre(Stick.toStdString() + " org.freedesktop.UDisks2.Filesystem.Unmount",
                            Stick.toStdString() + " org.freedesktop.DBus.Properties.Get",
                            StickDrive.toStdString() + " org.freedesktop.UDisks2.Drive.PowerOff"));
    udisks().failUnmount = true;
    EXPECT_EQ(ejector.Eject(Stick), "Error unmounting /dev/sdb1: target is busy");
    EXPECT_EQ(udisks().Calls().size(), 4u);
}

TEST_F(DiskEjectorTest, NoBlockDeviceMeansNothingToEject) {
    // The test's folder is on whatever the machine runs on; tmpfs and overlays have no block
    // device, and /proc never has one.
    EXPECT_EQ(Ejector().BlockObjectOf("/proc/self"), QString());
    EXPECT_EQ(Ejector().BlockObjectOf((dir / "missing").string()), QString());
}

TEST(DiskEjectorNameTest, KernelNamesBecomeObjectNamesAsUDisks2EscapesThem) {
    EXPECT_EQ(DiskEjector::ObjectName("sdb1"), "sdb1");
    EXPECT_EQ(DiskEjector::ObjectName("mmcblk0p1"), "mmcblk0p1");
    EXPECT_EQ(DiskEjector::ObjectName("dm-0"), "dm_2d0");
    EXPECT_EQ(DiskEjector::ObjectName("a.b_c"), "a_2eb_5fc");
}

// Without UDisks2 (no system bus in a test) the prompt stays as it is; with an eject offer it
// gains the button, which is disabled once the disk is out.
TEST_F(WindowFixture, ThePromptOffersToEjectOnlyWhenAsked) {
    PromptRequest prompt;
    prompt.kind = PromptKind::ChangeDisk;
    prompt.name = "big.zip.2";
    PromptDialog plain(dialog, prompt);
    EXPECT_EQ(plain.EjectButton(), nullptr);
    EXPECT_EQ(plain.findChildren<QPushButton*>().size(), 3);

    PromptDialog offering(dialog, prompt);
    int ejected = 0;
    offering.OfferEject([&] {
        ++ejected;
        return QString();
    });
    ASSERT_NE(offering.EjectButton(), nullptr);
    EXPECT_EQ(offering.EjectButton()->text(), "&Eject disk");
    offering.EjectButton()->click();
    EXPECT_EQ(ejected, 1);
    EXPECT_FALSE(offering.EjectButton()->isEnabled());
}

} // namespace
} // namespace ravelin::test
