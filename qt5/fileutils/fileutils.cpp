#include "fileutils/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace FileUtils {

bool makePath(const QString &path, QFileDevice::Permissions permissions)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (info.exists())
        return true;

    // Create level by level so that each folder we make gets the permissions,
    // not only the last one.
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    QStringList created;
    QString current = absolute;
    while (!QFileInfo::exists(current)) {
        created.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString &dir : qAsConst(created)) {
        if (!QDir().mkdir(dir) && !QFileInfo(dir).isDir())
            return false;
        QFile::setPermissions(dir, permissions);
    }
    return QFileInfo(absolute).isDir();
}

} // namespace FileUtils
