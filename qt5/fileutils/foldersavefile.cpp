#include "fileutils/foldersavefile.h"

#include "fileutils/openfolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries for a temporary name that is not taken.
constexpr int NAME_TRIES = 100;
// writeFrom() reads its source in pieces of this size.
constexpr qint64 PIECE_BYTES = 256 * 1024;

QByteArray randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(".");
    for (int i = 0; i < 6; ++i)
        out += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return out;
}

} // namespace

FolderSaveFile::FolderSaveFile(const OpenFolder &folder, const QString &name)
    : m_name(name)
    , m_path(folder.filePath(name))
{
    if (folder.isOpen())
        m_folder = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
}

FolderSaveFile::~FolderSaveFile()
{
    closeAndRemove();
    if (m_folder >= 0)
        ::close(m_folder);
}

bool FolderSaveFile::fail(int error)
{
    m_errno = error;
    m_error = OpenFolder::errorText(error);
    closeAndRemove();
    return false;
}

void FolderSaveFile::closeAndRemove()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty()) {
        ::unlinkat(m_folder, m_tempName.constData(), 0);
        m_tempName.clear();
    }
}

bool FolderSaveFile::open(mode_t mode)
{
    if (m_folder < 0)
        return fail(EBADF);
    if (m_fd >= 0)
        return true;
    const QByteArray name = QFile::encodeName(m_name);
    if (name.isEmpty() || name.contains('/'))
        return fail(ENOENT);
    // What stands at the name now may only be replaced when it is a file.
    struct stat st {};
    if (::fstatat(m_folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return fail(ELOOP);
        if (!S_ISREG(st.st_mode))
            return fail(EINVAL);
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    for (int i = 0; i < NAME_TRIES; ++i) {
        const QByteArray candidate = name + randomSuffix();
        int fd;
        do {
            fd = ::openat(m_folder, candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            m_fd = fd;
            m_tempName = candidate;
            m_error.clear();
            m_errno = 0;
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool FolderSaveFile::write(const QByteArray &bytes)
{
    if (m_fd < 0)
        return fail(EBADF);
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        data += n;
        left -= n;
    }
    return true;
}

bool FolderSaveFile::writeFrom(QIODevice &source, QCryptographicHash *hash)
{
    for (;;) {
        const QByteArray piece = source.read(PIECE_BYTES);
        if (piece.isEmpty()) {
            if (source.atEnd())
                return true;
            m_errno = 0;
            m_error = QStringLiteral("cannot be read: %1").arg(source.errorString());
            closeAndRemove();
            return false;
        }
        if (hash)
            hash->addData(piece);
        if (!write(piece))
            return false;
    }
}

bool FolderSaveFile::commit(mode_t mode)
{
    if (m_fd < 0)
        return fail(EBADF);
    if (::fchmod(m_fd, mode) != 0 || ::fsync(m_fd) != 0)
        return fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        return fail(errno);
    if (::renameat(m_folder, m_tempName.constData(), m_folder, QFile::encodeName(m_name).constData()) != 0)
        return fail(errno);
    m_tempName.clear();
    // The rename itself reaches the disk with the folder. The file is whole
    // under its name whatever this gives.
    ::fsync(m_folder);
    return true;
}

void FolderSaveFile::cancel()
{
    closeAndRemove();
}
