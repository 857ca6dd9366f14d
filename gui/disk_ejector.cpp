// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/disk_ejector.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ravelin {

namespace {
// Finds the UDisks2 object behind a folder, then unmounts it and powers off its drive through
// D-Bus. BlockObjectOf goes from the folder's device number through sysfs to a kernel name and on
// to an object path, or gives an empty string where there is no block device or no service. Eject
// takes such a path, so callers must check for the empty one first. Its calls wait for their
// replies.
const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString BlockDevices = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
} // namespace

DiskEjector::DiskEjector(QDBusConnection bus) : bus_(std::move(bus)) {}

bool DiskEjector::Available() const {
    if (!bus_.isConnected() || !bus_.interface()) return false;
    if (bus_.interface()->isServiceRegistered(Service)) return true;
    // A service that is not running yet still counts if the bus can start it on the first call.
    QDBusInterface daemon(QStringLiteral("org.freedesktop.DBus"),
                          QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus"), bus_);
    const QDBusReply<QStringList> names = daemon.call(QStringLiteral("ListActivatableNames"));
    return names.isValid() && names.value().contains(Service);
}

// Builds the last part of the object path, where D-Bus allows only letters, digits and
// underscores. Other bytes become an underscore and two hex digits: "dm-0" gives "dm_2d0", and an
// underscore itself gives "_5f".
QString DiskEjector::ObjectName(const QString& kernelName) {
    QString name;
    for (const char c : kernelName.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += QLatin1Char(c);
        else
            name +=
                QStringLiteral("_%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
    }
    return name;
}

QString DiskEjector::BlockObjectOf(const std::string& folder) const {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return {};
    // Device 8:17, for instance, resolves to a directory named sdb1. A file system without a block
    // device, such as tmpfs, has no entry here, so the canonical path is empty.
    const QString link =
        QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
    const QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty() || !Available()) return {};
    return BlockDevices + ObjectName(QFileInfo(device).fileName());
}

// Plain method calls: an interface object would ask UDisks2 to describe itself first.
QDBusMessage DiskEjector::Call(const QString& object, const QString& interface,
                               const QString& method, const QVariantList& arguments) const {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, object, interface, method);
    call.setArguments(arguments);
    return bus_.call(call);
}

// Returns the error message if unmounting fails, and then leaves the drive powered. Later steps
// report nothing: an empty result means the unmount succeeded, not that the power went off.
QString DiskEjector::Eject(const QString& blockObject) const {
    const QVariantMap noOptions;
    const QDBusMessage unmounted =
        Call(blockObject, QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
             QStringLiteral("Unmount"), {noOptions});
    if (unmounted.type() == QDBusMessage::ErrorMessage) return unmounted.errorMessage();

    const QDBusMessage drive =
        Call(blockObject, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.freedesktop.UDisks2.Block"), QStringLiteral("Drive")});
    if (drive.type() != QDBusMessage::ReplyMessage || drive.arguments().isEmpty()) return {};
    // Properties.Get wraps its value in a variant, so the variant is opened before the object path
    // is read.
    const QString drivePath =
        qdbus_cast<QDBusObjectPath>(qdbus_cast<QDBusVariant>(drive.arguments().front()).variant())
            .path();
    // UDisks2 gives "/" for a block device that belongs to no drive, such as a loop device.
    if (drivePath.isEmpty() || drivePath == QLatin1String("/")) return {};
    Call(drivePath, QStringLiteral("org.freedesktop.UDisks2.Drive"), QStringLiteral("PowerOff"),
         {noOptions});
    return {};
}

} // namespace ravelin
