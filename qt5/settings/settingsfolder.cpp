#include "settings/settingsfolder.h"

#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "fileutils/privatefolder.h"
#include "fileutils/setaside.h"
#include "zip/regularfile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <memory>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t FILE_MODE = 0600;

// A settings folder held open, with the identity of what was opened.
struct HeldFolder
{
    QString path;
    OpenFolder folder;
    dev_t device = 0;
    ino_t inode = 0;
};

QMutex &heldMutex()
{
    static QMutex mutex;
    return mutex;
}

// Every folder held so far, the latest of a path last. One replaced by a
// new folder at its path stays open: an access handed out names it for the
// rest of the process.
std::vector<std::unique_ptr<HeldFolder>> &heldFolders()
{
    static std::vector<std::unique_ptr<HeldFolder>> folders;
    return folders;
}

// The refusals logged, as "<file>\n<why>"; one goes when its file is used.
QSet<QString> &loggedRefusals()
{
    static QSet<QString> refusals;
    return refusals;
}

const HeldFolder *heldFolder(const QString &path)
{
    const auto &folders = heldFolders();
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if ((*it)->path == path)
            return it->get();
    }
    return nullptr;
}

// The folder opened now at its path, held: the one held already when it is
// the same folder, else this one.
const HeldFolder *hold(const QString &path, OpenFolder folder)
{
    struct stat st {};
    if (::fstat(folder.descriptor(), &st) != 0)
        return nullptr;
    const HeldFolder *held = heldFolder(path);
    if (held && held->device == st.st_dev && held->inode == st.st_ino)
        return held;
    auto entry = std::make_unique<HeldFolder>();
    entry->path = path;
    entry->folder = std::move(folder);
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    heldFolders().push_back(std::move(entry));
    return heldFolders().back().get();
}

// The temporary copies of the settings file that a save killed part way
// left: no save of this process writes one while the settings lock is
// held, and one another process writes is locked.
void removeLeftCopies(const OpenFolder &folder, const QString &name)
{
    for (const QString &copy : FolderSaveFile::removeLeftCopies(folder, name))
        qInfo().noquote() << "SETTINGS_COPY_REMOVED" << copy << "- left by a save that did not end";
}

void logRefusal(const QString &filePath, const QString &entry)
{
    const QString key = filePath + QLatin1Char('\n') + entry;
    if (loggedRefusals().contains(key))
        return;
    loggedRefusals().insert(key);
    qWarning().noquote() << entry;
}

void forgetRefusals(const QString &filePath)
{
    const QString prefix = filePath + QLatin1Char('\n');
    auto &refusals = loggedRefusals();
    for (auto it = refusals.begin(); it != refusals.end();) {
        if (it->startsWith(prefix))
            it = refusals.erase(it);
        else
            ++it;
    }
}

QString fileRefusal(const QString &filePath, const QString &why)
{
    return QStringLiteral("SETTINGS_FILE_REFUSED %1 %2 - it is neither read nor written").arg(filePath, why);
}

SettingsFolder::Access refused(const QString &filePath, SettingsFolder::Problem problem, const QString &entry)
{
    logRefusal(filePath, entry);
    return SettingsFolder::Access{problem, nullptr, QString()};
}

SettingsFolder::Problem folderProblem(PrivateFolder::Refusal refusal)
{
    switch (refusal) {
    case PrivateFolder::Refusal::None:
        return SettingsFolder::Problem::None;
    case PrivateFolder::Refusal::Link:
        return SettingsFolder::Problem::FolderLink;
    case PrivateFolder::Refusal::OtherUser:
        return SettingsFolder::Problem::FolderOfOtherUser;
    case PrivateFolder::Refusal::Other:
        break;
    }
    return SettingsFolder::Problem::FolderUnusable;
}

// Takes group and other permissions from the open file; false when they
// could not be taken.
bool restrictOpenFile(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if ((st.st_mode & 077) == 0)
        return true;
    return ::fchmod(fd, st.st_mode & 0700) == 0;
}

} // namespace


namespace {

SettingsFolder::Stamp stampOf(const struct stat &st)
{
    SettingsFolder::Stamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

// Looks at what stands at the file's name; false with errno set when that
// cannot be done (a missing file is not that: it has no stamp).
bool lookAt(const SettingsFolder::Access &access, struct stat *st, bool *exists)
{
    if (::fstatat(access.folder->descriptor(), QFile::encodeName(access.name).constData(), st, AT_SYMLINK_NOFOLLOW)
        == 0) {
        *exists = true;
        return true;
    }
    *exists = false;
    return errno == ENOENT;
}

} // namespace

namespace SettingsFolder {

bool Stamp::operator==(const Stamp &other) const
{
    if (exists != other.exists)
        return false;
    return !exists
        || (device == other.device && inode == other.inode && size == other.size && modified == other.modified
            && changed == other.changed);
}

Access open(const QString &filePath, bool create)
{
    const QFileInfo file(filePath);
    const QString folderPath = QDir::cleanPath(file.absolutePath());
    const QString name = file.fileName();
    const QFileInfo folderInfo(folderPath);
    const QString base = QDir::cleanPath(folderInfo.absolutePath());
    const QStringList levels = base == folderPath ? QStringList() : QStringList{folderInfo.fileName()};

    QMutexLocker locker(&heldMutex());
    PrivateFolder::Opened opened = PrivateFolder::open(base, levels, create);
    for (const QString &closed : qAsConst(opened.closed))
        qInfo().noquote() << "SETTINGS_FOLDER_CLOSED" << closed;
    if (opened.missing)
        return Access{Problem::Missing, nullptr, QString()};
    if (opened.refusal != PrivateFolder::Refusal::None)
        return refused(filePath, folderProblem(opened.refusal),
                       QStringLiteral("SETTINGS_FOLDER_REFUSED %1 %2 - the settings file %3 is neither read nor written")
                           .arg(opened.refusedPath, opened.problem, filePath));
    const std::size_t heldBefore = heldFolders().size();
    const HeldFolder *held = hold(folderPath, std::move(opened.folder));
    // What an earlier run left goes when the folder is first held.
    if (held && heldFolders().size() != heldBefore)
        removeLeftCopies(held->folder, name);
    if (!held)
        return refused(filePath, Problem::FolderUnusable,
                       QStringLiteral("SETTINGS_FOLDER_REFUSED %1 cannot be looked at - "
                                      "the settings file %2 is neither read nor written")
                           .arg(folderPath, filePath));
    const Access access{Problem::None, &held->folder, name};

    // What stands at the file's name, never followed.
    struct stat st {};
    bool exists = false;
    if (!lookAt(access, &st, &exists))
        return refused(filePath, Problem::FileNotRead,
                       fileRefusal(filePath, QStringLiteral("cannot be looked at: %1").arg(OpenFolder::errorText(errno))));
    if (exists && S_ISLNK(st.st_mode))
        return refused(filePath, Problem::FileLink, fileRefusal(filePath, QStringLiteral("is a symbolic link")));
    const QString problem = exists ? SetAside::problemOf(st) : QString();
    if (!problem.isEmpty()) {
        const QString setAside = SetAside::entry(held->folder, name, st);
        if (setAside.isEmpty())
            return refused(filePath, Problem::FileNotOwn,
                           fileRefusal(filePath, QStringLiteral("is %1 and cannot be set aside: %2")
                                                     .arg(problem, OpenFolder::errorText(errno))));
        qWarning().noquote() << "SETTINGS_FILE_SET_ASIDE" << filePath << "was" << problem
                             << "- it is not read; renamed to" << setAside;
    } else if (exists && (st.st_mode & 077)) {
        const RegularFile::Descriptor fd(held->folder.openOwnFile(name, O_RDONLY));
        if (!fd.isValid() || !restrictOpenFile(fd.get()))
            qWarning().noquote() << "Cannot restrict the permissions of the settings file" << filePath;
    }
    forgetRefusals(filePath);
    return access;
}

bool stamp(const Access &access, Stamp *stamp, int *error)
{
    struct stat st {};
    bool exists = false;
    if (!lookAt(access, &st, &exists)) {
        *error = errno;
        return false;
    }
    *stamp = exists ? stampOf(st) : Stamp();
    return true;
}

bool read(const Access &access, QByteArray *bytes, Stamp *stamp, int *error)
{
    bytes->clear();
    *stamp = Stamp();
    const RegularFile::Descriptor fd(access.folder->openOwnFile(access.name, O_RDONLY));
    if (!fd.isValid()) {
        *error = errno;
        return errno == ENOENT;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = errno;
        return false;
    }
    QByteArray content;
    content.reserve(int(qMin<off_t>(st.st_size, 64 * 1024 * 1024)));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, int(n));
    }
    *bytes = content;
    *stamp = stampOf(st);
    return true;
}

bool write(const Access &access, const QByteArray &bytes, Stamp *stamp, Problem *problem, int *error)
{
    *problem = Problem::FileNotWritten;
    *error = 0;
    const OpenFolder &folder = *access.folder;
    // The new file keeps what the user allowed of the old one: a file its
    // owner made read-only is not written at all.
    mode_t mode = FILE_MODE;
    {
        const RegularFile::Descriptor old(folder.openOwnFile(access.name, O_WRONLY));
        if (old.isValid()) {
            struct stat st {};
            if (::fstat(old.get(), &st) == 0)
                mode = st.st_mode & 0700;
        } else if (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY) {
            *problem = Problem::FileReadOnly;
            *error = errno;
            return false;
        } else if (errno != ENOENT) {
            *error = errno;
            return false;
        }
    }
    removeLeftCopies(folder, access.name);
    FolderSaveFile file(folder, access.name);
    if (!file.open(FILE_MODE) || !file.write(bytes) || !file.commit(mode)) {
        *error = file.error();
        return false;
    }
    int lookError = 0;
    if (!SettingsFolder::stamp(access, stamp, &lookError))
        *stamp = Stamp();
    return true;
}

} // namespace SettingsFolder
