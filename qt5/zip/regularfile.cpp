/*
 * Opens a descriptor only for a regular file reached without following a final symbolic link. The
 * "own" variants also require the effective user as owner and a single hard link. Failures return
 * -1 with errno set. Descriptor closes the descriptor it holds when it is given another.
 */
#include "zip/regularfile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openChecked(int folder, const QString &name, int flags, mode_t mode, bool own)
{
    // An empty name fails with ENOENT without a system call.
    if (name.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const QByteArray native = QFile::encodeName(name);
    int fd;
    do {
        // Retried on EINTR; O_NONBLOCK keeps the open of a FIFO from blocking before fstat() turns
        // it away.
        fd = ::openat(folder, native.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    if (own && (st.st_uid != ::geteuid() || st.st_nlink > 1)) {
        ::close(fd);
        // A foreign owner reports EPERM even when there are extra links too; only extra links
        // report EMLINK.
        errno = st.st_uid != ::geteuid() ? EPERM : EMLINK;
        return -1;
    }
    // O_NONBLOCK only served the open itself; regular files ignore it, but
    // the descriptor is handed on, so leave it in the ordinary blocking mode.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

} // namespace

namespace RegularFile {

int open(const QString &path, int flags, mode_t mode)
{
    return openChecked(AT_FDCWD, path, flags, mode, false);
}

int openAt(int folder, const QString &name, int flags, mode_t mode)
{
    return openChecked(folder, name, flags, mode, false);
}

int openOwn(const QString &path, int flags, mode_t mode)
{
    return openChecked(AT_FDCWD, path, flags, mode, true);
}

int openOwnAt(int folder, const QString &name, int flags, mode_t mode)
{
    return openChecked(folder, name, flags, mode, true);
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

} // namespace RegularFile
