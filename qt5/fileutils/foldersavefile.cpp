#include "fileutils/foldersavefile.h"

#include "fileutils/openfolder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tries for a temporary name that is not taken.
constexpr int NAME_TRIES = 100;
// writeFrom() reads its source in pieces of this size.
constexpr qint64 PIECE_BYTES = 256 * 1024;

// The temporary name is the file's name, a dot and this many letters or
// digits.
constexpr int SUFFIX_CHARS = 6;

QByteArray randomSuffix()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(".");
    for (int i = 0; i < SUFFIX_CHARS; ++i)
        out += letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))];
    return out;
}

bool isLetterOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A temporary name of the file name: "<name>.<six letters or digits>".
bool isCopyName(const QByteArray &entry, const QByteArray &name)
{
    if (entry.size() != name.size() + 1 + SUFFIX_CHARS || !entry.startsWith(name) || entry.at(name.size()) != '.')
        return false;
    for (int i = name.size() + 1; i < entry.size(); ++i) {
        if (!isLetterOrDigit(entry.at(i)))
            return false;
    }
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the file at entry is still the one open as fd.
bool namesFile(int folder, const QByteArray &entry, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::fstatat(folder, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && sameFile(named, open);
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
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
        if (fd < 0)
            continue;
        // Locked while it is written, so that the clean-up of copies left
        // by an earlier run (removeLeftCopies) passes it over. One the
        // clean-up took between its making and its locking is left to it.
        // Where the file system locks no files the copy is written unlocked
        // (and the clean-up removes none).
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (taken || !namesFile(m_folder, candidate, fd)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_tempName = candidate;
        m_error.clear();
        m_errno = 0;
        return true;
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

QStringList FolderSaveFile::removeLeftCopies(const OpenFolder &folder, const QString &name)
{
    QStringList removed;
    const QByteArray own = QFile::encodeName(name);
    if (!folder.isOpen() || own.isEmpty() || own.contains('/'))
        return removed;
    // A descriptor of its own: a duplicate would share the held one's place
    // in the listing.
    const int listed = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return removed;
    }
    QList<QByteArray> copies;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (isCopyName(entryName, own))
            copies << entryName;
    }
    ::closedir(dir);

    const int folderFd = folder.descriptor();
    for (const QByteArray &copy : qAsConst(copies)) {
        // Only a regular file of the user's own with no other name, never
        // followed, and only while nobody writes it.
        struct stat st {};
        if (::fstatat(folderFd, copy.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        const int fd = ::openat(folderFd, copy.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && sameFile(st, opened) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && namesFile(folderFd, copy, fd) && ::unlinkat(folderFd, copy.constData(), 0) == 0)
            removed << folder.filePath(QFile::decodeName(copy));
        ::close(fd);
    }
    return removed;
}
