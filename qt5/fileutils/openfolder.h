#pragma once

#include <QString>

#include <sys/types.h>

// A folder held by an open descriptor. The files in it are opened, made,
// renamed, given their mode and removed relative to that descriptor, so that
// they stay in the folder that was opened (and checked) even when its path
// comes to name another folder meanwhile; no symbolic link in it is followed.
class OpenFolder
{
public:
    OpenFolder() = default;
    ~OpenFolder();
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    // The folder at path; links on the way to it are followed.
    static OpenFolder open(const QString &path);
    // The folder name in this one. A symbolic link there is not followed
    // (error() is ELOOP), and only a folder is taken (else ENOTDIR).
    OpenFolder openFolder(const QString &name) const;
    // Makes the folder name in this one (mode less the umask); false with
    // errno set.
    bool makeFolder(const QString &name, mode_t mode) const;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The errno of a failed opening; 0 for an open folder.
    int error() const { return m_error; }
    // The path it was opened by, and that of a file in it (for messages).
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Opens the file name in this folder as RegularFile::open does: a link
    // is refused (ELOOP), and so is anything but a regular file (EINVAL).
    // A descriptor owned by the caller, or -1 with errno set.
    int openFile(const QString &name, int flags, mode_t mode = 0600) const;
    // The same for a file that must be the user's own alone, as
    // RegularFile::openOwn opens it: another user's (EPERM) or one with more
    // than one link (EMLINK) is refused too.
    int openOwnFile(const QString &name, int flags, mode_t mode = 0600) const;
    // Removes the entry name (a link itself, never what it points to).
    bool remove(const QString &name) const;

    // What an errno of these openings means for a file, as a short text.
    static QString errorText(int error);

private:
    OpenFolder(int fd, int error, const QString &path);

    int m_fd = -1;
    int m_error = 0;
    QString m_path;
};
