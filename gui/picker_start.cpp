// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/picker_start.h"

#include "core/job/start_directory.h"

#include <QDir>
#include <QFileInfo>

namespace ravelin {

namespace {
QString Resolved(const QString& path) {
    return QString::fromStdString(ResolveAgainstStart(path.toStdString()));
}
} // namespace

// Each typed path is resolved first, because a relative one would otherwise be read against the
// process's current directory.
QString PickerStartFolder(const QString& typed, bool typedIsFolder, const QString& fallback) {
    if (!typed.isEmpty()) {
        const QFileInfo path(Resolved(typed));
        if (typedIsFolder && path.isDir()) return path.absoluteFilePath();
        // absolutePath() drops the last component, so a file not yet created still opens its
        // folder: "/data/new.zip" gives "/data".
        const QFileInfo parent(path.absolutePath());
        if (parent.isDir()) return parent.absoluteFilePath();
    }
    if (!fallback.isEmpty() && QFileInfo(Resolved(fallback)).isDir())
        return QFileInfo(Resolved(fallback)).absoluteFilePath();
    return QDir::homePath();
}

} // namespace ravelin
