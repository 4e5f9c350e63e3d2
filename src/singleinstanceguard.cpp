#include "singleinstanceguard.h"

#include "fileutils/privatefolder.h"
#include "fileutils/setaside.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <functional>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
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

// Where the system makes each logged-in user's runtime folder, named by the
// user's id.
QString &runtimeRoot()
{
    static QString root = QStringLiteral("/run/user");
    return root;
}

QString uidRuntimePath()
{
    return QDir::cleanPath(runtimeRoot() + QLatin1Char('/') + QString::number(::geteuid()));
}

// The user's runtime folder, found from the user's id, open, when it is the
// user's own and private; else not open, with *why set when it is there
// (*missing when it is not).
OpenFolder runtimeFolder(QString *why, bool *missing)
{
    *missing = false;
    OpenFolder folder = OpenFolder::open(uidRuntimePath());
    if (!folder.isOpen()) {
        *missing = folder.error() == ENOENT;
        *why = QStringLiteral("the runtime folder cannot be opened: %1").arg(systemText(folder.error()));
        return OpenFolder();
    }
    const QString problem = lockFolderProblem(folder, true);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("the runtime folder %1").arg(problem);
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

// The private folder's name in the temporary folder.
QString temporaryLevel()
{
    QString name = QCoreApplication::applicationName().toLower();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("locks");
    return QStringLiteral("%1-%2").arg(name).arg(::geteuid());
}

QString privateFolderIn(const QString &base)
{
    return QDir::cleanPath(base + QLatin1Char('/') + privateLevels().join(QLatin1Char('/')));
}

QString privateFolderPath()
{
    return privateFolderIn(cacheBase());
}

// The folders another start of the user's may have kept its lock in, in
// whatever environment it ran: the places of this one, those the runtime
// and cache variables name now, and those of the user's home and of the
// system's temporary folder as a login without those variables finds them.
QStringList everyPlaceOfTheUser()
{
    QStringList places{uidRuntimePath()};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        places << QDir::cleanPath(runtime);
    places << privateFolderPath();
    if (const passwd *account = ::getpwuid(::geteuid())) {
        if (account->pw_dir && *account->pw_dir)
            places << privateFolderIn(QFile::decodeName(account->pw_dir) + QStringLiteral("/.cache"));
    }
    places << SingleInstanceGuard::temporaryLockFolder()
           << QDir::cleanPath(QStringLiteral("/tmp/") + temporaryLevel());
    places.removeDuplicates();
    return places;
}

bool sameFolder(const OpenFolder &a, const OpenFolder &b)
{
    struct stat sa {};
    struct stat sb {};
    return a.isOpen() && b.isOpen() && ::fstat(a.descriptor(), &sa) == 0 && ::fstat(b.descriptor(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

std::vector<std::function<SingleInstanceGuard::Place()>> SingleInstanceGuard::places()
{
    std::vector<std::function<Place()>> result;
    if (!m_folderPath.isEmpty()) {
        result.push_back([this] {
            Place place;
            place.path = m_folderPath;
            place.folder = OpenFolder::open(m_folderPath);
            if (!place.folder.isOpen())
                place.problem = QStringLiteral("the folder cannot be opened: %1").arg(systemText(place.folder.error()));
            else if (!lockFolderProblem(place.folder, false).isEmpty())
                place.problem = QStringLiteral("the folder %1").arg(lockFolderProblem(place.folder, false));
            if (!place.problem.isEmpty())
                place.folder = OpenFolder();
            return place;
        });
        return result;
    }
    // The user's runtime folder, the same whatever the environment names;
    // one the system did not make is passed over.
    result.push_back([] {
        Place place;
        place.path = uidRuntimePath();
        place.folder = runtimeFolder(&place.problem, &place.missing);
        return place;
    });
    // Made only when the places before could not hold the lock.
    const auto privateIn = [this](const QString &base, const QStringList &levels) {
        Place place;
        place.path = QDir::cleanPath(base + QLatin1Char('/') + levels.join(QLatin1Char('/')));
        PrivateFolder::Opened opened = PrivateFolder::open(base, levels, true);
        m_notices << opened.closed;
        if (opened.refusal != PrivateFolder::Refusal::None)
            place.problem = QStringLiteral("%1 %2").arg(opened.refusedPath, opened.problem);
        else
            place.folder = std::move(opened.folder);
        return place;
    };
    result.push_back([privateIn] { return privateIn(cacheBase(), privateLevels()); });
    result.push_back([privateIn] { return privateIn(QDir::cleanPath(QDir::tempPath()), {temporaryLevel()}); });
    return result;
}

int SingleInstanceGuard::openLockFile(const OpenFolder &folder, QString *problem)
{
    const QByteArray native = QFile::encodeName(m_name);
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
        struct stat st {};
        if (::fstatat(folder.descriptor(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *problem = QStringLiteral("the lock file cannot be looked at: %1").arg(systemText(errno));
                return -1;
            }
            const int fd = folder.openOwnFile(m_name, O_RDWR | O_CREAT | O_EXCL, LOCK_FILE_MODE);
            if (fd >= 0 || errno == EEXIST) {
                if (fd >= 0)
                    return fd;
                continue;
            }
            *problem = QStringLiteral("the lock file cannot be made: %1").arg(systemText(errno));
            return -1;
        }
        const QString notOurs = SetAside::problemOf(st);
        if (notOurs.isEmpty()) {
            const int fd = folder.openOwnFile(m_name, O_RDWR);
            if (fd >= 0)
                return fd;
            if (errno == ENOENT)
                continue;
            *problem = QStringLiteral("the lock file cannot be opened: %1").arg(OpenFolder::errorText(errno));
            return -1;
        }
        // No instance of ours made it: it does not count, and goes.
        if (::unlinkat(folder.descriptor(), native.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
            *problem = QStringLiteral("%1 stands at the lock file's name and cannot be removed: %2")
                           .arg(notOurs, systemText(errno));
            return -1;
        }
        m_notices << QStringLiteral("%1 was no lock of an instance (%2): removed").arg(folder.filePath(m_name), notOurs);
    }
    *problem = QStringLiteral("the lock file keeps being replaced");
    return -1;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::lockIn(Place &place, QString *problem)
{
    for (int attempt = 0; attempt < LOCK_TRIES; ++attempt) {
        const int fd = openLockFile(place.folder, problem);
        if (fd < 0)
            return Outcome::LockError;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                readOwner(fd, &m_ownerPid, &m_ownerApplication);
                ::close(fd);
                return Outcome::AnotherRunning;
            }
            ::close(fd);
            *problem = QStringLiteral("its file system does not lock files: %1").arg(systemText(error));
            return Outcome::LockError;
        }
        // Its holder may have removed it at its end between our opening and
        // our locking it: only the file that has the name counts.
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) != 0
            || ::fstatat(place.folder.descriptor(), QFile::encodeName(m_name).constData(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || locked.st_dev != named.st_dev || locked.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // One left by an earlier instance gets the mode of a new one.
        if (::fchmod(fd, LOCK_FILE_MODE) != 0 || !writeOwner(fd))
            m_notices << QStringLiteral("%1: this process is not named in it: %2").arg(m_path, systemText(errno));
        m_fd = fd;
        return Outcome::Locked;
    }
    *problem = QStringLiteral("the lock file keeps being replaced");
    return Outcome::LockError;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryLock()
{
    if (isLocked())
        return m_outcome;
    m_problem.clear();
    m_notices.clear();
    m_placesTried.clear();
    QStringList passedOver;
    for (const auto &makePlace : places()) {
        Place place = makePlace();
        if (place.missing)
            continue;
        QString problem = place.problem;
        if (place.folder.isOpen()) {
            m_path = place.folder.filePath(m_name);
            Outcome outcome = lockIn(place, &problem);
            if (outcome != Outcome::LockError) {
                if (!passedOver.isEmpty())
                    m_notices << QStringLiteral("%1: the lock is kept in %2").arg(passedOver.join(QStringLiteral("; ")),
                                                                                 place.path);
                if (outcome == Outcome::Locked) {
                    m_folder = std::move(place.folder);
                    // Another start of the user's, in another environment
                    // or before the runtime folder was there, may hold its
                    // lock elsewhere: looked at with this one held, so that
                    // of two starts at once at least one sees the other.
                    if (heldElsewhere()) {
                        release();
                        outcome = Outcome::AnotherRunning;
                    }
                }
                m_outcome = outcome;
                return m_outcome;
            }
        }
        passedOver << QStringLiteral("%1: %2").arg(place.path, problem);
        m_placesTried << place.path;
    }
    m_problem = passedOver.join(QStringLiteral("; "));
    m_path = m_folderPath.isEmpty() ? QString() : QDir(m_folderPath).absoluteFilePath(m_name);
    m_outcome = Outcome::LockError;
    return m_outcome;
}

bool SingleInstanceGuard::heldElsewhere()
{
    if (!m_folderPath.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(m_name);
    for (const QString &path : everyPlaceOfTheUser()) {
        const OpenFolder folder = OpenFolder::open(path);
        // Only a folder of the user's own that others cannot write holds a
        // lock of the user's.
        if (!folder.isOpen() || sameFolder(folder, m_folder) || !lockFolderProblem(folder, false).isEmpty())
            continue;
        struct stat st {};
        if (::fstatat(folder.descriptor(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !SetAside::problemOf(st).isEmpty())
            continue;
        const int fd = folder.openOwnFile(m_name, O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        // Shared: two starts looking at the same place do not take it from
        // each other.
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (held) {
            readOwner(fd, &m_ownerPid, &m_ownerApplication);
            m_notices << QStringLiteral("%1: the lock of a running instance, which this one gives up")
                             .arg(folder.filePath(m_name));
            m_path = folder.filePath(m_name);
        }
        ::close(fd);
        if (held)
            return true;
    }
    return false;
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
        qWarning().noquote() << "SINGLE_INSTANCE_LOCK_ERROR" << m_problem
                             << "- it is not known whether another instance runs";
        break;
    }
}

QString SingleInstanceGuard::temporaryLockFolder()
{
    return QDir::cleanPath(QDir::tempPath() + QLatin1Char('/') + temporaryLevel());
}

QString SingleInstanceGuard::defaultLockFolder()
{
    QString why;
    bool missing = false;
    const OpenFolder runtime = runtimeFolder(&why, &missing);
    return runtime.isOpen() ? uidRuntimePath() : privateFolderPath();
}

QString SingleInstanceGuard::userRuntimeRoot()
{
    return runtimeRoot();
}

void SingleInstanceGuard::setUserRuntimeRoot(const QString &root)
{
    runtimeRoot() = root;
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
