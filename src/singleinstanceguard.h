#pragma once

#include "fileutils/openfolder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Keeps one running instance of the program per user and executable path.
// The first instance holds a lock on a file named from the application name
// and a hash of the executable path and the user, kept until the guard is
// destroyed. The lock is the system's lock on the open file (flock), which
// goes with the process that holds it: a file that no live process holds
// (one left by an instance that died, an empty one) is simply taken, however
// old it is, and a lock is never "stale" while its holder runs.
//
// The file lies in a folder only the user can write, the first of these
// places that can hold the lock:
//  1. the user's runtime folder, found from the user's id (/run/user/<uid>),
//     when it is there, the user's own and closed to others; so that every
//     start of the user's, from the desktop, su, ssh or cron, with or without
//     XDG_RUNTIME_DIR, keeps its lock in the one place;
//  2. the user's cache folder's "<organisation>/<application>", made and
//     checked as PrivateFolder does;
//  3. "<application in lower case>-<uid>" in the temporary folder, made and
//     checked the same way (a shared temporary folder must be sticky).
// A place that cannot hold it (refused, or its file system does not lock
// files, as a home on NFS without its lock manager) is passed over for the
// next, and the log says why and where the lock is kept. The file is opened,
// made and locked through its folder's descriptor and never followed as a
// symbolic link; what stands at its name and is no plain file of the user's
// own (another user's file, a link, a FIFO, an empty folder) is no lock of
// an instance: it is removed and a new one made. Only a lock found held
// counts as another instance; when no place can hold the lock, nothing is
// known (LockError) and the program asks the user whether to go on.
//
// With its lock taken, a start looks at every other place a running
// instance of the user's may hold one in (the places above as another
// environment names them: the runtime folder XDG_RUNTIME_DIR names, the
// cache folder of the user's home, the system's temporary folder), and gives
// its lock up when one is held there: another instance runs.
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
        LockError,      // no place can hold the lock: it is not known whether another runs
    };

    // This program: the application's name and its executable's path, in
    // the default places.
    SingleInstanceGuard();
    // Any program: the lock file is lockFolder/lockFileName(applicationName,
    // executablePath); an empty lockFolder stands for the default places. A
    // folder given is the only place; it must be the user's own and closed to
    // others.
    SingleInstanceGuard(const QString &applicationName, const QString &executablePath,
                        const QString &lockFolder = QString());
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    // True when another instance holds the lock. Otherwise this guard takes it
    // (when it does not hold it already) and false is returned. When no place
    // can hold it, that is logged and false returned: tryLock() tells this
    // LockError apart.
    bool isAnotherInstanceRunning();
    // The same test without a log entry; logOutcome() writes it.
    Outcome tryLock();
    // The log entry of the last test.
    void logOutcome() const;
    // This guard holds the lock.
    bool isLocked() const { return m_fd >= 0; }
    QString lockFilePath() const { return m_path; }
    // After LockError: the folders tried, each with why it could not hold
    // the lock, for the user.
    QStringList placesTried() const { return m_placesTried; }

    // The user's runtime folder when it can hold the lock, else the private
    // folder in the cache folder (which is not made here).
    static QString defaultLockFolder();
    // The folder in which the system makes each user's runtime folder,
    // "/run/user"; a test gives one of its own.
    static QString userRuntimeRoot();
    static void setUserRuntimeRoot(const QString &root);
    // The private folder of the last place in the temporary folder.
    static QString temporaryLockFolder();
    // "<application name>-<16 hex digits of a hash of the executable's absolute
    // path and the user>.lock".
    static QString lockFileName(const QString &applicationName, const QString &executablePath);

private:
    // A place to try, opened and checked; one that cannot be used is not
    // open and has its problem set.
    struct Place
    {
        QString path;
        OpenFolder folder;
        QString problem;
        // Not there, and nothing to make: not tried.
        bool missing = false;
    };
    // What opens each place, in order: a place is made only when it is tried.
    std::vector<std::function<Place()>> places();
    // The lock taken or found held in the place: Locked, AnotherRunning, or
    // LockError with *problem set.
    Outcome lockIn(Place &place, QString *problem);
    // Opens the lock file in folder, what is not ours removed first; -1 with
    // *problem set when that fails.
    int openLockFile(const OpenFolder &folder, QString *problem);
    // Whether a lock of the same name is held in another place of the
    // user's (the owner then noted); never with a folder given.
    bool heldElsewhere();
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
    QStringList m_placesTried;
    // What was done to the folder and the file on the way, for the log.
    QStringList m_notices;
};
