// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <string>

namespace ravelin {

// Ejects a removable disk through UDisks2: its file system is unmounted (which writes out
// what the kernel still holds, so that a FAT stick is never pulled dirty), then its drive is
// powered off where it can be. Where UDisks2 is not on the bus, nothing is offered.
class DiskEjector {
  public:
    explicit DiskEjector(QDBusConnection bus = QDBusConnection::systemBus());

    // True when UDisks2 runs on the bus or can be started there.
    bool Available() const;
    // UDisks2's object for the block device that holds `folder`; empty when no block device
    // does (tmpfs, a network file system) or UDisks2 is not there.
    QString BlockObjectOf(const std::string& folder) const;
    // Unmounts the block device's file system, then powers its drive off. Returns the error
    // text of a failed unmount, empty once the disk can be taken out. A drive that cannot be
    // powered off (many card readers) is no failure: its disk is unmounted.
    QString Eject(const QString& blockObject) const;

    // The last part of UDisks2's object path for a kernel device name: letters and digits as
    // they are, every other byte as _ and two hexadecimal digits ("dm-0" is "dm_2d0").
    static QString ObjectName(const QString& kernelName);

  private:
    QDBusMessage Call(const QString& object, const QString& interface, const QString& method,
                      const QVariantList& arguments) const;

    QDBusConnection bus_;
};

} // namespace ravelin
