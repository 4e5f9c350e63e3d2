#include "updatesmanager/updatefilecheck.h"

#include "updatesmanager/updatesfolder.h"

#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "zip/regularfile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString COPY_FOLDER_TEMPLATE = QStringLiteral("/frlumira-update-XXXXXX");
// The names mkdtemp makes of the template.
const QRegularExpression COPY_FOLDER_NAME(QStringLiteral("^frlumira-update-[A-Za-z0-9]{6}$"));

using FileId = QPair<quint64, quint64>; // device, inode

FileId idOf(const struct stat &st)
{
    return qMakePair(quint64(st.st_dev), quint64(st.st_ino));
}

// The names in the folder open at fd, less "." and "..".
QStringList namesIn(int fd)
{
    QStringList names;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << QFile::decodeName(name);
    }
    ::closedir(dir);
    return names;
}

// The files that processes of this user run or hold open.
QSet<FileId> filesInUse()
{
    QSet<FileId> files;
    const uid_t me = ::geteuid();
    const OpenFolder proc = OpenFolder::open(QStringLiteral("/proc"));
    if (!proc.isOpen())
        return files;
    for (const QString &pid : namesIn(proc.descriptor())) {
        bool isNumber = false;
        pid.toUInt(&isNumber);
        struct stat st {};
        const QByteArray native = QFile::encodeName(pid);
        if (!isNumber || ::fstatat(proc.descriptor(), native.constData(), &st, 0) != 0 || st.st_uid != me)
            continue;
        if (::fstatat(proc.descriptor(), (native + "/exe").constData(), &st, 0) == 0)
            files.insert(idOf(st));
        const OpenFolder fds = proc.openFolder(pid + QStringLiteral("/fd"));
        if (!fds.isOpen())
            continue;
        for (const QString &fd : namesIn(fds.descriptor())) {
            if (::fstatat(fds.descriptor(), QFile::encodeName(fd).constData(), &st, 0) == 0 && S_ISREG(st.st_mode))
                files.insert(idOf(st));
        }
    }
    return files;
}

qint64 millisecondsSince(const struct timespec &t)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec - t.tv_sec) * 1000 + (now.tv_nsec - t.tv_nsec) / 1000000;
}

// Why the folder name of temp, named like a copy, is not one to remove;
// empty when it is, with *file set to the name of its file (empty when it
// has none) and *fileId to that file.
QString keepReason(const OpenFolder &copy, int minAgeMs, QString *file, FileId *fileId)
{
    if (!copy.isOpen())
        return copy.error() == ELOOP ? QStringLiteral("is a symbolic link")
                                     : QStringLiteral("cannot be opened as a folder: %1").arg(OpenFolder::errorText(copy.error()));
    const uid_t me = ::geteuid();
    struct stat st {};
    if (::fstat(copy.descriptor(), &st) != 0)
        return OpenFolder::errorText(errno);
    if (st.st_uid != me)
        return QStringLiteral("belongs to another user");
    if ((st.st_mode & 07777) != 0700)
        return QStringLiteral("has mode %1, not 0700").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    if (millisecondsSince(st.st_mtim) < minAgeMs)
        return QStringLiteral("was made just now");
    const QStringList names = namesIn(copy.descriptor());
    if (names.size() > 1)
        return QStringLiteral("holds %1 entries").arg(names.size());
    file->clear();
    if (names.isEmpty())
        return QString();
    if (::fstatat(copy.descriptor(), QFile::encodeName(names.first()).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return OpenFolder::errorText(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("holds %1, not a regular file").arg(names.first());
    if (st.st_uid != me)
        return QStringLiteral("holds %1 of another user").arg(names.first());
    if (st.st_nlink != 1)
        return QStringLiteral("holds %1 with more than one link").arg(names.first());
    *file = names.first();
    *fileId = idOf(st);
    return QString();
}

} // namespace

namespace UpdateFileCheck {

QString privateCopy(const QString &path, const QString &expectedHex, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QByteArray expected = QByteArray::fromHex(expectedHex.trimmed().toLatin1());
    if (expected.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha1))
        return fail(QStringLiteral("no valid checksum is stored"));

    const RegularFile::Descriptor source(RegularFile::open(path, O_RDONLY));
    if (!source.isValid())
        return fail(OpenFolder::errorText(errno));
    QFile in;
    if (!in.open(source.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return fail(QStringLiteral("the file cannot be read: %1").arg(in.errorString()));

    QByteArray folderName = QFile::encodeName(QDir::tempPath() + COPY_FOLDER_TEMPLATE);
    if (!::mkdtemp(folderName.data()))
        return fail(QStringLiteral("no private folder can be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const OpenFolder folder = OpenFolder::open(QFile::decodeName(folderName));
    FolderSaveFile copy(folder, QFileInfo(path).fileName());
    const auto abandon = [&](const QString &why) {
        copy.cancel();
        ::rmdir(folderName.constData());
        return fail(why);
    };
    if (!copy.open(UpdatesFolder::FILE_MODE))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));

    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!copy.writeFrom(in, &hash))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));
    const QByteArray actual = hash.result();
    if (actual != expected)
        return abandon(QStringLiteral("the checksum differs: %1 instead of %2")
                           .arg(QString::fromLatin1(actual.toHex()), QString::fromLatin1(expected.toHex())));
    if (!copy.commit(UpdatesFolder::PROGRAM_MODE))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));
    return copy.fileName();
}

int removeLeftCopies(int minAgeMs)
{
    const OpenFolder temp = OpenFolder::open(QDir::tempPath());
    if (!temp.isOpen())
        return 0;
    int removed = 0;
    bool inUseKnown = false;
    QSet<FileId> inUse;
    for (const QString &name : namesIn(temp.descriptor())) {
        if (!COPY_FOLDER_NAME.match(name).hasMatch())
            continue;
        const OpenFolder copy = temp.openFolder(name);
        QString file;
        FileId fileId;
        QString reason = keepReason(copy, minAgeMs, &file, &fileId);
        if (reason.isEmpty() && !file.isEmpty()) {
            // Looked up once, and only when there is a copy to remove.
            if (!inUseKnown)
                inUse = filesInUse();
            inUseKnown = true;
            if (inUse.contains(fileId))
                reason = QStringLiteral("is in use");
        }
        if (!reason.isEmpty()) {
            qInfo().noquote() << "UPDATE_COPY_KEPT" << copy.path() << reason;
            continue;
        }
        // Through the folder checked; the folder itself only when empty.
        if ((!file.isEmpty() && !copy.remove(file))
            || ::unlinkat(temp.descriptor(), QFile::encodeName(name).constData(), AT_REMOVEDIR) != 0) {
            qWarning().noquote() << "UPDATE_COPY_NOT_REMOVED" << copy.path()
                                 << QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        qInfo().noquote() << "UPDATE_COPY_REMOVED" << copy.path();
        ++removed;
    }
    return removed;
}

} // namespace UpdateFileCheck
