/*
 * Wraps a folder held by an open descriptor and resolves every later name against that descriptor
 * rather than against a path. Each OpenFolder owns its descriptor: it can be moved but not copied,
 * and the destructor closes it. A failed opening still yields an object, carrying the errno and
 * the path it was tried by. Child folders are opened with O_NOFOLLOW, and file openings are handed
 * to RegularFile, so that a link at a name is not followed there.
 */
#include "fileutils/openfolder.h"

#include "zip/regularfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// EINTR is retried, so a failure here carries a real errno. O_DIRECTORY makes anything but a
// folder fail, and extraFlags lets openFolder() add O_NOFOLLOW.
int openFolderAt(int parent, const QByteArray &name, int extraFlags)
{
    int fd;
    do {
        fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

OpenFolder::OpenFolder(int fd, int error, const QString &path)
    : m_fd(fd)
    , m_error(error)
    , m_path(path)
{
}

OpenFolder::~OpenFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The source is left at -1, so only one of the two objects closes the descriptor.
OpenFolder::OpenFolder(OpenFolder &&other) noexcept
    : m_fd(other.m_fd)
    , m_error(other.m_error)
    , m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

OpenFolder &OpenFolder::operator=(OpenFolder &&other) noexcept
{
    if (this != &other) {
        // The held descriptor is closed before it is replaced; the self-move check keeps it from
        // closing the descriptor it is about to take.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

OpenFolder OpenFolder::open(const QString &path)
{
    if (path.isEmpty())
        return OpenFolder(-1, ENOENT, path);
    // AT_FDCWD resolves a relative path against the working folder. Without O_NOFOLLOW, links
    // along the path and at its end are followed.
    const int fd = openFolderAt(AT_FDCWD, QFile::encodeName(path), 0);
    return OpenFolder(fd, fd < 0 ? errno : 0, path);
}

OpenFolder OpenFolder::openFolder(const QString &name) const
{
    // The child's path is built before the checks, so that even a failed opening names the folder
    // it was meant to be.
    const QString childPath = filePath(name);
    if (m_fd < 0 || name.isEmpty())
        return OpenFolder(-1, m_fd < 0 ? EBADF : ENOENT, childPath);
    const QByteArray native = QFile::encodeName(name);
    const int fd = openFolderAt(m_fd, native, O_NOFOLLOW);
    int error = fd < 0 ? errno : 0;
    // A link is no folder either (ENOTDIR): tell it apart.
    struct stat st {};
    // The entry is looked at without following it; if it is itself a link, ELOOP is reported, so
    // callers see one error for a link whichever errno the opening gave.
    if (error == ENOTDIR && ::fstatat(m_fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        error = ELOOP;
    return OpenFolder(fd, error, childPath);
}

bool OpenFolder::makeFolder(const QString &name, mode_t mode) const
{
    return ::mkdirat(m_fd, QFile::encodeName(name).constData(), mode) == 0;
}

QString OpenFolder::filePath(const QString &name) const
{
    // Text only, nothing is checked: "/a/" and "b" give "/a/b", and so do "/a" and "b".
    return m_path.endsWith(QLatin1Char('/')) ? m_path + name : m_path + QLatin1Char('/') + name;
}

int OpenFolder::openFile(const QString &name, int flags, mode_t mode) const
{
    if (m_fd < 0) {
        // errno is set as a failed system call would set it, so callers treat this case like any
        // other failure.
        errno = EBADF;
        return -1;
    }
    return RegularFile::openAt(m_fd, name, flags, mode);
}

int OpenFolder::openOwnFile(const QString &name, int flags, mode_t mode) const
{
    if (m_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return RegularFile::openOwnAt(m_fd, name, flags, mode);
}

bool OpenFolder::remove(const QString &name) const
{
    // A closed folder gives false without touching errno.
    return m_fd >= 0 && ::unlinkat(m_fd, QFile::encodeName(name).constData(), 0) == 0;
}

QString OpenFolder::errorText(int error)
{
    // The four codes that these openings give for a refused file get this module's meaning; any
    // other code gets the system's text.
    switch (error) {
    case ELOOP:
        return QStringLiteral("the file is a symbolic link");
    case EINVAL:
        return QStringLiteral("the file is not a regular file");
    case EMLINK:
        return QStringLiteral("the file has more than one link");
    case EPERM:
        return QStringLiteral("the file belongs to another user");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
