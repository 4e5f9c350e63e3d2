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
#include <QMap>
#include <QSet>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString COPY_FOLDER_TEMPLATE = QStringLiteral("/frlumira-update-XXXXXX");
// The names mkdtemp makes of the template.
const QRegularExpression COPY_FOLDER_NAME(QStringLiteral("^frlumira-update-[A-Za-z0-9]{6}$"));

using FileId = QPair<quint64, quint64>; // device, inode

// The clean-up reads at most this many entries of the temporary folder and
// looks into at most this many folders named like a copy: a folder that
// others filled with names costs a start no more.
constexpr int MAX_TEMP_ENTRIES = 65536;
constexpr int MAX_COPY_FOLDERS = 32;

const QString MADE_JUST_NOW = QStringLiteral("was made just now");

FileId idOf(const struct stat &st)
{
    return qMakePair(quint64(st.st_dev), quint64(st.st_ino));
}

// The names in the folder open at fd, less "." and "..", at most limit of
// them (*cut set when there were more).
QStringList namesIn(int fd, int limit = std::numeric_limits<int>::max(), bool *cut = nullptr)
{
    QStringList names;
    if (cut)
        *cut = false;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (names.size() >= limit) {
            if (cut)
                *cut = true;
            break;
        }
        names << QFile::decodeName(name);
    }
    ::closedir(dir);
    return names;
}

// The files that processes of this user run or hold open; false when that
// cannot be known (no /proc).
bool filesInUse(QSet<FileId> *files)
{
    const uid_t me = ::geteuid();
    const OpenFolder proc = OpenFolder::open(QStringLiteral("/proc"));
    struct stat self {};
    if (!proc.isOpen() || ::fstatat(proc.descriptor(), "self", &self, 0) != 0)
        return false;
    for (const QString &pid : namesIn(proc.descriptor())) {
        bool isNumber = false;
        pid.toUInt(&isNumber);
        struct stat st {};
        const QByteArray native = QFile::encodeName(pid);
        if (!isNumber || ::fstatat(proc.descriptor(), native.constData(), &st, 0) != 0 || st.st_uid != me)
            continue;
        if (::fstatat(proc.descriptor(), (native + "/exe").constData(), &st, 0) == 0)
            files->insert(idOf(st));
        const OpenFolder fds = proc.openFolder(pid + QStringLiteral("/fd"));
        if (!fds.isOpen())
            continue;
        for (const QString &fd : namesIn(fds.descriptor())) {
            if (::fstatat(fds.descriptor(), QFile::encodeName(fd).constData(), &st, 0) == 0 && S_ISREG(st.st_mode))
                files->insert(idOf(st));
        }
    }
    return true;
}

// Why the temporary folder may hold no private copy and is not cleaned of
// them: another user could rename a copy's folder there and put a folder of
// theirs at its name, or rename a folder of the user's to a copy's name.
// Empty when it is the user's own or has its sticky bit.
QString temporaryFolderProblem(const OpenFolder &temp)
{
    struct stat st {};
    if (::fstat(temp.descriptor(), &st) != 0)
        return OpenFolder::errorText(errno);
    if (st.st_uid == ::geteuid() || (st.st_mode & S_ISVTX))
        return QString();
    return QStringLiteral("is neither the user's own nor sticky (mode %1, owner %2)")
        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
        .arg(st.st_uid);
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
        return MADE_JUST_NOW;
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

    const OpenFolder temp = OpenFolder::open(QDir::tempPath());
    const QString tempProblem = temp.isOpen() ? temporaryFolderProblem(temp) : OpenFolder::errorText(temp.error());
    if (!tempProblem.isEmpty())
        return fail(QStringLiteral("the temporary folder %1 %2").arg(QDir::tempPath(), tempProblem));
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
    const QString problem = temporaryFolderProblem(temp);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "UPDATE_COPIES_NOT_CLEANED" << temp.path() << problem;
        return 0;
    }
    bool cut = false;
    const QStringList names = namesIn(temp.descriptor(), MAX_TEMP_ENTRIES, &cut);
    int removed = 0;
    int copies = 0;
    int notRemoved = 0;
    QMap<QString, int> kept; // by why
    bool inUseKnown = false;
    bool inUseAsked = false;
    QSet<FileId> inUse;
    for (const QString &name : names) {
        if (!COPY_FOLDER_NAME.match(name).hasMatch())
            continue;
        if (++copies > MAX_COPY_FOLDERS) {
            cut = true;
            break;
        }
        const OpenFolder copy = temp.openFolder(name);
        QString file;
        FileId fileId;
        QString reason = keepReason(copy, minAgeMs, &file, &fileId);
        if (!reason.isEmpty())
            reason = reason == MADE_JUST_NOW ? QStringLiteral("made just now") : QStringLiteral("not a hand-off's copy");
        if (reason.isEmpty() && !file.isEmpty()) {
            // Looked up once, and only when there is a copy to remove.
            if (!inUseAsked)
                inUseKnown = filesInUse(&inUse);
            inUseAsked = true;
            if (!inUseKnown)
                reason = QStringLiteral("maybe in use (no /proc)");
            else if (inUse.contains(fileId))
                reason = QStringLiteral("in use");
        }
        if (!reason.isEmpty()) {
            ++kept[reason];
            continue;
        }
        // Through the folder checked; the folder itself only when empty.
        if ((!file.isEmpty() && !copy.remove(file))
            || ::unlinkat(temp.descriptor(), QFile::encodeName(name).constData(), AT_REMOVEDIR) != 0) {
            ++notRemoved;
            continue;
        }
        ++removed;
    }
    if (copies == 0 && !cut)
        return 0;
    QStringList keptParts;
    int keptCount = 0;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        keptParts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        keptCount += it.value();
    }
    QString line = QStringLiteral("UPDATE_COPIES_CLEANED %1: %2 removed, %3 kept").arg(temp.path()).arg(removed).arg(keptCount);
    if (!keptParts.isEmpty())
        line += QStringLiteral(" (%1)").arg(keptParts.join(QStringLiteral(", ")));
    line += QStringLiteral(", %1 not removed; %2 entries looked at").arg(notRemoved).arg(names.size());
    if (cut)
        line += QStringLiteral(", no more than %1 entries and %2 folders of a copy's name are").arg(MAX_TEMP_ENTRIES).arg(MAX_COPY_FOLDERS);
    qInfo().noquote() << line;
    return removed;
}

} // namespace UpdateFileCheck
