#pragma once

#include <QLockFile>
#include <QString>

// Keeps one running instance of the program per user and executable path.
// The first instance holds a lock file in the user's runtime folder (the temp
// folder when there is none), named from the application name and a hash of
// the executable path and the user; the lock is held until the guard is
// destroyed. A lock left behind by an instance that died is taken over: the
// lock file names its owner's process, and a dead owner counts as no owner.
// A lock that is merely old does not: the first instance may run for weeks.
//
//     SingleInstanceGuard guard;            // kept for the whole run
//     if (guard.isAnotherInstanceRunning()) // tell the user, end with -1
//
// The program asks before it opens its log (tryLock), so that a second
// instance leaves the logs alone, and logs the outcome afterwards.
class SingleInstanceGuard
{
public:
    enum class Outcome {
        NotAsked,
        Locked,         // this guard holds the lock
        AnotherRunning, // another instance holds it
        LockError,      // the lock file cannot be written: nothing is guarded
    };

    // This program: the application's name and its executable's path.
    SingleInstanceGuard();
    // Any program: the lock file is lockFolder/lockFileName(applicationName,
    // executablePath).
    SingleInstanceGuard(const QString &applicationName, const QString &executablePath,
                        const QString &lockFolder = defaultLockFolder());
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when another instance holds the lock. Otherwise this guard takes it
    // (when it does not hold it already) and false is returned. A lock file
    // that cannot be written at all (a folder without write access, say) is
    // logged and guards nothing: the program may run.
    bool isAnotherInstanceRunning();
    // The same test without a log entry; logOutcome() writes it.
    Outcome tryLock();
    // The log entry of the last test.
    void logOutcome() const;
    // This guard holds the lock.
    bool isLocked() const { return m_locked; }
    QString lockFilePath() const { return m_path; }

    // The per-user runtime folder, or the temp folder when there is none.
    static QString defaultLockFolder();
    // "<application name>-<16 hex digits of a hash of the executable's absolute
    // path and the user>.lock".
    static QString lockFileName(const QString &applicationName, const QString &executablePath);

private:
    QString m_path;
    QLockFile m_lock;
    bool m_locked = false;
    Outcome m_outcome = Outcome::NotAsked;
    // Of the instance that holds the lock, for the log.
    qint64 m_ownerPid = 0;
    QString m_ownerApplication;
    int m_lockError = 0;
};
