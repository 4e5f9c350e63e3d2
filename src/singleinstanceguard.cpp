#include "singleinstanceguard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr int HASH_DIGITS = 16;

QString currentUser()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// A folder in which the lock file can be made.
bool usableFolder(const QString &folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard()
    : SingleInstanceGuard(QCoreApplication::applicationName(),
                          QCoreApplication::applicationFilePath())
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &applicationName,
                                         const QString &executablePath, const QString &lockFolder)
    : m_path(QDir(lockFolder).absoluteFilePath(lockFileName(applicationName, executablePath)))
    , m_lock(m_path)
{
    // The lock is held for the whole run: its age says nothing about its owner.
    m_lock.setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard() = default;

bool SingleInstanceGuard::isAnotherInstanceRunning()
{
    const bool asked = !m_locked;
    const bool running = tryLock() == Outcome::AnotherRunning;
    if (asked)
        logOutcome();
    return running;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::tryLock()
{
    if (m_locked)
        return m_outcome;
    if (m_lock.tryLock(0)) {
        m_locked = true;
        m_outcome = Outcome::Locked;
    } else if (m_lock.error() == QLockFile::LockFailedError) {
        QString host;
        m_lock.getLockInfo(&m_ownerPid, &host, &m_ownerApplication);
        m_outcome = Outcome::AnotherRunning;
    } else {
        m_lockError = int(m_lock.error());
        m_outcome = Outcome::LockError;
    }
    return m_outcome;
}

void SingleInstanceGuard::logOutcome() const
{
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
        qWarning() << "SINGLE_INSTANCE_LOCK_ERROR" << m_path << "error" << m_lockError
                   << "- another instance is not excluded";
        break;
    }
}

QString SingleInstanceGuard::defaultLockFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (usableFolder(runtime))
        return runtime;
    return QDir::tempPath();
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
