#include "settings/settingsfolder.h"

#include "fileutils/openfolder.h"
#include "fileutils/privatefolder.h"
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
// new folder at its path stays open: the store keeps what it read under the
// path it read it by, so a descriptor's number may never come to name
// another folder.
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

// The folder open at the descriptor, by a path that names it whatever its
// own path names.
QString storeFolder(int descriptor)
{
    return QStringLiteral("/proc/self/fd/%1").arg(descriptor);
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
    // The store reaches the folder through the descriptor's name in /proc.
    struct stat reached {};
    if (::stat(QFile::encodeName(storeFolder(folder.descriptor())).constData(), &reached) != 0
        || reached.st_dev != st.st_dev || reached.st_ino != st.st_ino)
        return nullptr;
    auto entry = std::make_unique<HeldFolder>();
    entry->path = path;
    entry->folder = std::move(folder);
    entry->device = st.st_dev;
    entry->inode = st.st_ino;
    heldFolders().push_back(std::move(entry));
    return heldFolders().back().get();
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
    return SettingsFolder::Access{problem, QString()};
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

namespace SettingsFolder {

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
        return Access{Problem::Missing, QString()};
    if (opened.refusal != PrivateFolder::Refusal::None)
        return refused(filePath, folderProblem(opened.refusal),
                       QStringLiteral("SETTINGS_FOLDER_REFUSED %1 %2 - the settings file %3 is neither read nor written")
                           .arg(opened.refusedPath, opened.problem, filePath));
    const HeldFolder *held = hold(folderPath, std::move(opened.folder));
    if (!held)
        return refused(filePath, Problem::FolderUnusable,
                       QStringLiteral("SETTINGS_FOLDER_REFUSED %1 cannot be reached through its descriptor - "
                                      "the settings file %2 is neither read nor written")
                           .arg(folderPath, filePath));

    // What stands at the file's name, never followed.
    const int folder = held->folder.descriptor();
    const QByteArray native = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(folder, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return refused(filePath, Problem::FileNotWritten,
                           fileRefusal(filePath, QStringLiteral("cannot be looked at: %1").arg(OpenFolder::errorText(errno))));
        if (!create)
            return Access{Problem::Missing, QString()};
        const int fd = held->folder.openFile(name, O_WRONLY | O_CREAT | O_EXCL, FILE_MODE);
        if (fd < 0 && errno != EEXIST)
            return refused(filePath, Problem::FileNotWritten,
                           fileRefusal(filePath, QStringLiteral("cannot be created: %1").arg(OpenFolder::errorText(errno))));
        if (fd >= 0)
            ::close(fd);
        if (::fstatat(folder, native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return refused(filePath, Problem::FileNotWritten,
                           fileRefusal(filePath, QStringLiteral("cannot be looked at: %1").arg(OpenFolder::errorText(errno))));
    }
    if (S_ISLNK(st.st_mode))
        return refused(filePath, Problem::FileLink,
                       fileRefusal(filePath, QStringLiteral("is a symbolic link")));
    if (!S_ISREG(st.st_mode))
        return refused(filePath, Problem::FileNotRegular,
                       fileRefusal(filePath, QStringLiteral("is not a regular file")));
    if (st.st_mode & 077) {
        const RegularFile::Descriptor fd(held->folder.openFile(name, O_RDONLY));
        if (!fd.isValid() || !restrictOpenFile(fd.get()))
            qWarning().noquote() << "Cannot restrict the permissions of the settings file" << filePath;
    }
    forgetRefusals(filePath);
    return Access{Problem::None, storeFolder(folder) + QLatin1Char('/') + name};
}

void restrictFile(const QString &filePath)
{
    const QFileInfo file(filePath);
    QMutexLocker locker(&heldMutex());
    const HeldFolder *held = heldFolder(QDir::cleanPath(file.absolutePath()));
    if (!held)
        return;
    const RegularFile::Descriptor fd(held->folder.openFile(file.fileName(), O_RDONLY));
    if (fd.isValid() && !restrictOpenFile(fd.get()))
        qWarning().noquote() << "Cannot restrict the permissions of the settings file" << filePath;
}

Problem writeProblem(const QString &filePath)
{
    const QFileInfo file(filePath);
    QMutexLocker locker(&heldMutex());
    const HeldFolder *held = heldFolder(QDir::cleanPath(file.absolutePath()));
    if (!held)
        return Problem::FileNotWritten;
    const QByteArray native = QFile::encodeName(file.fileName());
    struct stat st {};
    if (::fstatat(held->folder.descriptor(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Problem::FileNotWritten;
    if (S_ISLNK(st.st_mode))
        return Problem::FileLink;
    if (::faccessat(held->folder.descriptor(), native.constData(), W_OK, 0) != 0)
        return Problem::FileReadOnly;
    return Problem::FileNotWritten;
}

} // namespace SettingsFolder
