#include "singleinstanceguard.h"

#include "fileutils/privatefolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HASH_DIGITS = 16;
constexpr mode_t LOCK_FILE_MODE = 0600;
// A lock file removed by its holder between our opening and our locking it
// is opened again, a few times at most.
constexpr int LOCK_TRIES = 5;
// The most of a lock file read for its holder's process and name.
constexpr qint64 INFO_BYTES = 512;

QString currentUser()
{
    return QString::number(::getuid());
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

// Why the open folder cannot hold the lock: it must be the user's own and
// closed to the writes of others. Empty when it can.
QString lockFolderProblem(const OpenFolder &folder, bool privateOnly)
{
    struct stat st {};
    if (::fstat(folder.descriptor(), &st) != 0)
        return systemText(errno);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to another user");
    const mode_t closedTo = privateOnly ? mode_t(077) : mode_t(S_IWGRP | S_IWOTH);
    if (st.st_mode & closedTo)
        return QStringLiteral("is open to other users (mode %1)").arg(modeText(st.st_mode));
    return QString();
}

// The runtime folder named by XDG_RUNTIME_DIR, open, when it is the user's
// own and private; else not open, with *why set when one is named.
OpenFolder runtimeFolder(QString *why)
{
    const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (path.isEmpty())
        return OpenFolder();
    if (QDir::isRelativePath(path)) {
        *why = QStringLiteral("the runtime folder %1 is no absolute path").arg(path);
        return OpenFolder();
    }
    OpenFolder folder = OpenFolder::open(path);
    if (!folder.isOpen()) {
        *why = QStringLiteral("the runtime folder %1 cannot be opened: %2").arg(path, systemText(folder.error()));
        return OpenFolder();
    }
    const QString problem = lockFolderProblem(folder, true);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("the runtime folder %1 %2").arg(path, problem);
        return OpenFolder();
    }
    return folder;
}

QString cacheBase()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

// The levels of the private lock folder below the cache folder.
QStringList privateLevels()
{
    QStringList levels;
    for (QString name : {QCoreApplication::organizationName(), QCoreApplication::applicationName()}) {
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String(".."))
            levels << name;
    }
    if (levels.isEmpty())
        levels << QStringLiteral("locks");
    return levels;
}

QString privateFolderPath()
{
    return QDir::cleanPath(cacheBase() + QLatin1Char('/') + privateLevels().join(QLatin1Char('/')));
}

// The process and application a lock file names: "<pid>\n<application>\n".
void readOwner(int fd, qint64 *pid, QString *application)
{
    QByteArray bytes(int(INFO_BYTES), '\0');
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(n > 0 ? int(n) : 0);
    const QList<QByteArray> lines = bytes.split('\n');
    *pid = lines.value(0).trimmed().toLongLong();
    *application = QString::fromUtf8(lines.value(1).trimmed());
}

bool writeOwner(int fd)
{
    const QByteArray info = QByteArray::number(qint64(::getpid())) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) != 0)
        return false;
    return ::pwrite(fd, info.constData(), size_t(info.size()), 0) == ssize_t(info.size());
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard()
    : SingleInstanceGuard(QCoreApplication::applicationName(),
                          QCoreApplication::applicationFilePath())
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &applicationName,
                                         const QString &executablePath, const QString &lockFolder)
    : m_folderPath(lockFolder)
    , m_name(lockFileName(applicationName, executablePath))
    , m_path(QDir(lockFolder.isEmpty() ? defaultLockFolder() : lockFolder).absoluteFilePath(m_name))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    release();
}

bool SingleInstanceGuard::isAnotherInstanceRunning()
{
    const bool asked = !isLocked();
    const bool running = tryLock() == Outcome::AnotherRunning;
    if (asked)
        logOutcome();
    return running;
}

OpenFolder SingleInstanceGuard::openFolder()
{
    if (!m_folderPath.isEmpty()) {
        OpenFolder folder = OpenFolder::open(m_folderPath);
        if (!folder.isOpen()) {
            m_problem = QStringLiteral("the folder %1 cannot be opened: %2").arg(m_folderPath, systemText(folder.error()));
            return OpenFolder();
        }
        const QString problem = lockFolderProblem(folder, false);
        if (!problem.isEmpty()) {
            m_problem = QStringLiteral("the folder %1 %2").arg(m_folderPath, problem);
            return OpenFolder();
        }
        return folder;
    }

    QString why;
    OpenFolder runtime = runtimeFolder(&why);
    if (runtime.isOpen())
        return runtime;
    PrivateFolder::Opened opened = PrivateFolder::open(cacheBase(), privateLevels(), true);
    if (!why.isEmpty())
        m_notices << QStringLiteral("%1: the lock is kept in %2").arg(why, privateFolderPath());
    m_notices << opened.closed;
    if (opened.refusal != PrivateFolder::Refusal::None) {
        m_problem = QStringLiteral("the folder %1 %2").arg(opened.refusedPath, opened.problem);
        return OpenFolder();
    }
    return std::move(opened.folder);
}

int SingleInstanceGuard::openLockFile(const OpenFolder &folder)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = folder.openFile(m_name, O_RDWR | O_CREAT, LOCK_FILE_MODE);
        QString notOurs;
        if (fd < 0) {
            if (errno != ELOOP && errno != EINVAL) {
                m_problem = OpenFolder::errorText(errno);
                return -1;
            }
            notOurs = OpenFolder::errorText(errno);
        } else {
            struct stat st {};
            if (::fstat(fd, &st) != 0) {
                m_problem = systemText(errno);
                ::close(fd);
                return -1;
            }
            if (st.st_uid == ::geteuid() && st.st_nlink == 1)
                return fd;
            ::close(fd);
            notOurs = st.st_uid != ::geteuid() ? QStringLiteral("the file belongs to another user (%1)").arg(st.st_uid)
                                               : QStringLiteral("the file has %1 names").arg(st.st_nlink);
        }
        // No instance of ours made it: it does not count, and goes.
        if (!folder.remove(m_name)) {
            m_problem = QStringLiteral("%1 and cannot be removed: %2").arg(notOurs, systemText(errno));
            return -1;
        }
        m_notices << QStringLiteral("%1 was no lock of an instance (%2): removed").arg(m_path, notOurs);
    }
    m_problem = QStringLiteral("the file keeps being replaced");
    return -1;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryLock()
{
    if (isLocked())
        return m_outcome;
    m_problem.clear();
    m_notices.clear();
    m_folder = openFolder();
    if (!m_folder.isOpen()) {
        m_outcome = Outcome::LockError;
        return m_outcome;
    }
    m_path = m_folder.filePath(m_name);
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
        const int fd = openLockFile(m_folder);
        if (fd < 0)
            break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                readOwner(fd, &m_ownerPid, &m_ownerApplication);
                ::close(fd);
                m_outcome = Outcome::AnotherRunning;
                return m_outcome;
            }
            m_problem = systemText(errno);
            ::close(fd);
            break;
        }
        // Its holder may have removed it at its end between our opening and
        // our locking it: only the file that has the name counts.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) != 0
            || ::fstatat(m_folder.descriptor(), QFile::encodeName(m_name).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // One left by an earlier instance gets the mode of a new one.
        if (::fchmod(fd, LOCK_FILE_MODE) != 0 || !writeOwner(fd))
            m_notices << QStringLiteral("%1: this process is not named in it: %2").arg(m_path, systemText(errno));
        m_fd = fd;
        m_outcome = Outcome::Locked;
        return m_outcome;
    }
    if (m_problem.isEmpty())
        m_problem = QStringLiteral("the file keeps being replaced");
    m_folder = OpenFolder();
    m_outcome = Outcome::LockError;
    return m_outcome;
}

void SingleInstanceGuard::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held: whoever opened it meanwhile sees that the
    // file it locks has lost its name, and opens the name again.
    m_folder.remove(m_name);
    ::close(m_fd);
    m_fd = -1;
    m_folder = OpenFolder();
}

void SingleInstanceGuard::logOutcome() const
{
    for (const QString &notice : m_notices)
        qInfo().noquote() << "SINGLE_INSTANCE_LOCK_NOTICE" << notice;
    switch (m_outcome) {
    case Outcome::NotAsked:
        break;
    case Outcome::Locked:
        qDebug() << "SINGLE_INSTANCE_LOCKED" << m_path;
        break;
    case Outcome::AnotherRunning:
        qInfo() << "SINGLE_INSTANCE_RUNNING" << m_path << "PID=" << m_ownerPid << m_ownerApplication;
        break;
    case Outcome::LockError:
        qWarning() << "SINGLE_INSTANCE_LOCK_ERROR" << m_path << m_problem << "- another instance is not excluded";
        break;
    }
}

QString SingleInstanceGuard::defaultLockFolder()
{
    QString why;
    const OpenFolder runtime = runtimeFolder(&why);
    return runtime.isOpen() ? runtime.path() : privateFolderPath();
}

QString SingleInstanceGuard::lockFileName(const QString &applicationName,
                                          const QString &executablePath)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QFileInfo(executablePath).absoluteFilePath().toUtf8());
    hash.addData(QByteArray(1, '\0'));
    hash.addData(currentUser().toUtf8());
    const QString digits = QString::fromLatin1(hash.result().toHex().left(HASH_DIGITS));
    QString name = applicationName;
    // The name is a file name: no separators in it.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("%1-%2.lock").arg(name, digits);
}
