#pragma once

#include "support/childrun.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs mounted at a folder for the life of the object, in a mount
// namespace of the calling thread's own (the test's GUI thread, where the
// code under test runs), so that nothing outside the test sees it. Only
// root may mount: isValid() is false otherwise, and why() says so.
//
//     SmallFileSystem disk(folder, 64 * 1024);
//     if (!disk.isValid())
//         QSKIP(qPrintable(disk.why()));
//     disk.fill();   // full, but for the bytes asked
class SmallFileSystem
{
public:
    SmallFileSystem(const QString &folder, qint64 bytes)
        : m_folder(folder)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a small file system needs root");
            return;
        }
        if (!privateNamespace(&m_why))
            return;
        m_why = ChildRun::mountTmpfs(folder, bytes);
        m_mounted = m_why.isEmpty();
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    bool isValid() const { return m_mounted; }
    QString why() const { return m_why; }
    // Fills it up with a file "filler" in the folder, leaving freeBytes
    // (whole pages); empty when done, else what went wrong.
    QString fill(qint64 freeBytes = 0) const { return ChildRun::fillUp(m_folder, freeBytes); }
    // Frees what fill() took.
    void empty() const { QFile::remove(m_folder + QStringLiteral("/filler")); }

private:
    // Once per thread: its mounts are its own from then on.
    static bool privateNamespace(QString *why)
    {
        static thread_local QString problem = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return QStringLiteral("no mount namespace of its own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return QStringLiteral("the mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }();
        *why = problem;
        return problem.isEmpty();
    }

    QString m_folder;
    QString m_why;
    bool m_mounted = false;
};
