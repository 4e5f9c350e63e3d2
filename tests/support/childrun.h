#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// User ids that no account of this machine has, of this test process alone
// (tests run side by side: each process takes ids of its own): the ordinary
// user the code under test runs as, and a neighbour whose files and folders
// it finds. Only root can run code as them or give them files.
namespace TestUsers {

inline uid_t firstFreeId()
{
    static const uid_t base = [] {
        // Four ids a process, from its process number.
        uid_t id = 2000000 + uid_t(::getpid() % 500000) * 4;
        while (::getpwuid(id) || ::getpwuid(id + 1) || ::getgrgid(id) || ::getgrgid(id + 1))
            id += 4 * 500000;
        return id;
    }();
    return base;
}

inline uid_t user() { return firstFreeId(); }
inline uid_t neighbour() { return firstFreeId() + 1; }

// Why code cannot be run as another user here; empty when it can.
inline QString unavailable()
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("running code as another user needs root");
}

// Whether path lies in the temporary folder, where the tests make their
// own folders: nothing else is ever given away.
inline bool isTestPath(const QString &path)
{
    const QString temp = QDir::cleanPath(QDir::tempPath()) + QLatin1Char('/');
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()).startsWith(temp);
}

// Gives path (not followed when a link) to the uid, and its group. Only a
// path of the temporary folder: false for any other.
inline bool give(const QString &path, uid_t uid)
{
    return isTestPath(path) && ::lchown(QFile::encodeName(path).constData(), uid, gid_t(uid)) == 0;
}

// Gives path and everything below it to the uid (in the temporary folder
// only).
inline bool giveTree(const QString &path, uid_t uid)
{
    if (!give(path, uid))
        return false;
    bool ok = true;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink()) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &name : names)
            ok = giveTree(path + QLatin1Char('/') + name, uid) && ok;
    }
    return ok;
}

} // namespace TestUsers

// Runs a piece of the code under test in a child process (fork) in which what
// would change the whole test process may be done: a mount namespace of its
// own (a small file system mounted, /proc taken away), then the identity of
// an ordinary user (CI runs as root, which opens any file). The child
// reports what it found as text; a child that takes longer than its limit is
// killed and reported as hung (the code under test waited on something).
// The child never returns into the test: it ends with _exit().
//
//     ChildRun child;
//     child.privateMounts().asRootFirst([&] { return ChildRun::mountTmpfs(folder, 64 * 1024); })
//          .asUser(TestUsers::user());
//     const ChildRun::Result result = child.run([&] { ...; return problems; });
//     if (!result.skipped.isEmpty())
//         QSKIP(qPrintable(result.skipped));
//     QVERIFY2(result.ok(), qPrintable(result.report));
class ChildRun
{
public:
    struct Result
    {
        // Why the child could not be set up as asked: the test is skipped.
        QString skipped;
        // What the body reported (empty: all was as expected), or why it
        // failed.
        QString report;
        bool hung = false;
        bool ok() const { return skipped.isEmpty() && report.isEmpty() && !hung; }
    };

    // A mount namespace of the child's own, its mounts private to it.
    ChildRun &privateMounts()
    {
        m_privateMounts = true;
        return *this;
    }
    // Runs setup in the child as root (in its own mount namespace when asked)
    // before the identity is dropped. A non-empty text is a reason to skip.
    ChildRun &asRootFirst(std::function<QString()> setup)
    {
        m_setups.push_back(std::move(setup));
        return *this;
    }
    // The body runs as this user (its group of the same number, no others).
    ChildRun &asUser(uid_t uid)
    {
        m_uid = uid;
        m_dropIdentity = true;
        return *this;
    }
    ChildRun &timeout(int milliseconds)
    {
        m_timeoutMs = milliseconds;
        return *this;
    }

    Result run(const std::function<QString()> &body) const
    {
        Result result;
        if ((m_privateMounts || m_dropIdentity || !m_setups.empty()) && ::geteuid() != 0) {
            result.skipped = QStringLiteral("the child needs root to be set up (mounts, another user)");
            return result;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.report = QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            result.report = QStringLiteral("no fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fds[0]);
            ::close(fds[1]);
            return result;
        }
        if (pid == 0) {
            ::close(fds[0]);
            childMain(fds[1], body);
        }
        ::close(fds[1]);
        QByteArray out;
        bool hung = !readAll(fds[0], &out);
        ::close(fds[0]);
        if (hung)
            ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const QString text = QString::fromUtf8(out);
        if (hung) {
            result.hung = true;
            result.report = QStringLiteral("the child did not end within %1 ms: the code under test hangs. %2")
                                .arg(m_timeoutMs)
                                .arg(text);
        } else if (text.startsWith(QLatin1String("SKIP:"))) {
            result.skipped = text.mid(5);
        } else if (text.startsWith(QLatin1String("DONE:"))) {
            result.report = text.mid(5);
        } else {
            result.report = QStringLiteral("the child ended without a report (status %1): %2").arg(status).arg(text);
        }
        return result;
    }

    // Setups, run in the child as root.

    // A tmpfs of that size at folder (made when missing), open to all as the
    // test's own folders are to their owner.
    static QString mountTmpfs(const QString &folder, qint64 bytes)
    {
        const QByteArray path = QFile::encodeName(folder);
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
        if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            return QStringLiteral("a tmpfs cannot be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }

    // No /proc in the child's mount namespace, as in a chroot without it.
    static QString hideProc()
    {
        if (::umount2("/proc", MNT_DETACH) != 0)
            return QStringLiteral("/proc cannot be taken away: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }

    // Every flock() fails with ENOLCK from now on, in this process and what
    // it starts, as on a file system without locks (a home on NFS without
    // its lock manager). Each process that runs the code under test this way
    // gets it; nothing else changes.
    static QString refuseFileLocks()
    {
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOLCK & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog program {};
        program.len = sizeof filter / sizeof filter[0];
        program.filter = filter;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return QStringLiteral("file locks cannot be refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }

    // Fills the file system of folder with a file of its own there
    // ("filler"), then frees bytes of it again (rounded to whole pages).
    // Returns what went wrong, empty when it is full as asked.
    static QString fillUp(const QString &folder, qint64 freeBytes = 0)
    {
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return QStringLiteral("no filler: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        static const char block[4096] = {};
        qint64 written = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block, sizeof block);
            if (n <= 0)
                break;
            written += n;
        }
        const qint64 page = ::sysconf(_SC_PAGESIZE);
        const qint64 keep = written - (freeBytes + page - 1) / page * page;
        const bool ok = keep >= 0 && ::ftruncate(fd, keep) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        return ok ? QString() : QStringLiteral("the filler cannot be cut to free %1 bytes").arg(freeBytes);
    }

private:
    [[noreturn]] void childMain(int out, const std::function<QString()> &body) const
    {
        const auto finish = [out](const QByteArray &text) {
            const char *data = text.constData();
            qint64 left = text.size();
            while (left > 0) {
                const ssize_t n = ::write(out, data, size_t(left));
                if (n <= 0)
                    break;
                data += n;
                left -= n;
            }
            ::_exit(0);
        };
        if (m_privateMounts) {
            if (::unshare(CLONE_NEWNS) != 0)
                finish("SKIP:no mount namespace of its own: " + QByteArray(std::strerror(errno)));
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                finish("SKIP:the mounts cannot be made private: " + QByteArray(std::strerror(errno)));
        }
        for (const auto &setup : m_setups) {
            const QString why = setup();
            if (!why.isEmpty())
                finish("SKIP:" + why.toUtf8());
        }
        if (m_dropIdentity) {
            const gid_t gid = gid_t(m_uid);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(m_uid, m_uid, m_uid) != 0)
                finish("SKIP:the identity cannot be changed: " + QByteArray(std::strerror(errno)));
        }
        finish("DONE:" + body().toUtf8());
        ::_exit(0);
    }

    // Reads until the other end closes; false when that takes longer than
    // the limit.
    bool readAll(int fd, QByteArray *out) const
    {
        struct timespec start {};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            struct timespec now {};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const qint64 elapsed = qint64(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (elapsed >= m_timeoutMs)
                return false;
            struct pollfd p {fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(m_timeoutMs - elapsed));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return true;
            out->append(buffer, int(n));
        }
    }

    bool m_privateMounts = false;
    bool m_dropIdentity = false;
    uid_t m_uid = 0;
    int m_timeoutMs = 60000;
    std::vector<std::function<QString()>> m_setups;
};

// What a child found, as one text: each check that failed adds a line.
class ChildChecks
{
public:
    void that(bool condition, const QString &what)
    {
        if (!condition)
            m_lines << what;
    }
    template <class A, class B>
    void equal(const A &actual, const B &expected, const QString &what)
    {
        if (!(actual == expected))
            m_lines << QStringLiteral("%1: %2 instead of %3").arg(what, text(actual), text(expected));
    }
    QString report() const { return m_lines.join(QLatin1Char('\n')); }

private:
    static QString text(const QString &value) { return QLatin1Char('"') + value + QLatin1Char('"'); }
    static QString text(const char *value) { return text(QString::fromUtf8(value)); }
    static QString text(const QByteArray &value) { return text(QString::fromUtf8(value)); }
    static QString text(const QStringList &value) { return QLatin1Char('[') + value.join(QStringLiteral(", ")) + QLatin1Char(']'); }
    static QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    template <class T>
    static QString text(const T &value)
    {
        return QString::number(value);
    }

    QStringList m_lines;
};
