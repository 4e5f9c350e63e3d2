#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Small file helpers of the tests that make, read and hand over files and
// folders in their own temporary folders.
namespace TestFiles {

// The user the tests give files and folders to when they are root.
constexpr uid_t OTHER_USER = 65534;

// The permission bits of path itself (a link is not followed), or -1.
inline int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Gives path to OTHER_USER; root only.
inline bool giveToOtherUser(const QString &path)
{
    return ::chown(QFile::encodeName(path).constData(), OTHER_USER, OTHER_USER) == 0;
}

} // namespace TestFiles
