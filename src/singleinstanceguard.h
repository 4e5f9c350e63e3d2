#pragma once

#include "fileutils/openfolder.h"

#include <QString>
#include <QStringList>

// Keeps one running instance of the program per user and executable path.
// The first instance holds a lock on a file named from the application name
// and a hash of the executable path and the user, kept until the guard is
// destroyed. The lock is the system's lock on the open file (flock), which
// goes with the process that holds it: a file that no live process holds
// (one left by an instance that died, an empty one) is simply taken, however
// old it is, and a lock is never "stale" while its holder runs.
//
// The file lies in a folder only the user can write: the runtime folder
// (XDG_RUNTIME_DIR) when it is the user's own and closed to others, else the
// user's cache folder's "<organisation>/<application>", made and checked as
// PrivateFolder does. It is opened, made and locked through the folder's
// descriptor, and never followed as a symbolic link; a file there that is not
// the user's own (or not a plain file of one name) is no lock of an instance:
// it is removed and a new one made.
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
        LockError,      // the lock file cannot be made or locked: nothing is guarded
    };

    // This program: the application's name and its executable's path, in
    // the default lock folder.
    SingleInstanceGuard();
    // Any program: the lock file is lockFolder/lockFileName(applicationName,
    // executablePath); an empty lockFolder is the default one. A folder given
    // must be the user's own and closed to others.
    SingleInstanceGuard(const QString &applicationName, const QString &executablePath,
                        const QString &lockFolder = QString());
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when another instance holds the lock. Otherwise this guard takes it
    // (when it does not hold it already) and false is returned. A lock file
    // that cannot be made or locked at all (a folder refused, say) is logged
    // and guards nothing: the program may run.
    bool isAnotherInstanceRunning();
    // The same test without a log entry; logOutcome() writes it.
    Outcome tryLock();
    // The log entry of the last test.
    void logOutcome() const;
    // This guard holds the lock.
    bool isLocked() const { return m_fd >= 0; }
    QString lockFilePath() const { return m_path; }

    // The runtime folder when it can hold the lock, else the private folder
    // in the cache folder (which is not made here).
    static QString defaultLockFolder();
    // "<application name>-<16 hex digits of a hash of the executable's absolute
    // path and the user>.lock".
    static QString lockFileName(const QString &applicationName, const QString &executablePath);

private:
    // The lock file's folder, opened and checked; not open (with m_problem
    // set) when it cannot hold the lock.
    OpenFolder openFolder();
    // Opens the lock file in folder, a file not ours removed first; -1 with
    // m_problem set when that fails.
    int openLockFile(const OpenFolder &folder);
    void release();

    QString m_folderPath; // empty: the default folder
    QString m_name;
    QString m_path;
    // The folder of the lock file while the lock is held, and the file.
    OpenFolder m_folder;
    int m_fd = -1;
    Outcome m_outcome = Outcome::NotAsked;
    // Of the instance that holds the lock, for the log.
    qint64 m_ownerPid = 0;
    QString m_ownerApplication;
    // Why nothing is guarded, for the log.
    QString m_problem;
    // What was done to the folder and the file on the way, for the log.
    QStringList m_notices;
};
