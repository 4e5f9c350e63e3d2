#pragma once

#include <QString>

#include <sys/types.h>

// Opening files that other users might have prepared for us. A symbolic link in
// the last component of the path is never followed, and only a regular file is
// accepted (a FIFO or a device named like a log is refused without blocking).
namespace RegularFile {

// Opens path with the given open(2) flags (O_NOFOLLOW, O_NONBLOCK and O_CLOEXEC
// are always added) and, when O_CREAT is among them, the given mode. Returns a
// descriptor owned by the caller, or -1 with errno set: ELOOP for a symbolic
// link, EINVAL for anything that is not a regular file.
int open(const QString &path, int flags, mode_t mode = 0600);
// The same for name in the folder open at descriptor folder (openat(2)).
int openAt(int folder, const QString &name, int flags, mode_t mode = 0600);
// As open() and openAt(), for a file that must be the user's own alone: one
// of another user is refused too (EPERM), and so is one with more than one
// link (EMLINK), since another name of it (a hard link planted here) may lie
// anywhere and what is written here would land there.
int openOwn(const QString &path, int flags, mode_t mode = 0600);
int openOwnAt(int folder, const QString &name, int flags, mode_t mode = 0600);

// Owns one descriptor and closes it when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    void reset(int fd = -1);

private:
    int m_fd;
};

} // namespace RegularFile
