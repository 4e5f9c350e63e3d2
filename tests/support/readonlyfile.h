#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes an existing file read-only for this process while the object lives,
// and writable again when it goes. For an ordinary user the write permission
// bits are taken away; root writes whatever the bits say, so for root the file
// is made immutable instead (the file system must allow it: isValid() tells).
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path)
        : m_path(QFile::encodeName(path))
    {
        struct stat st;
        if (::stat(m_path.constData(), &st) != 0)
            return;
        m_mode = st.st_mode & 07777;
        m_immutable = ::geteuid() == 0;
        m_valid = m_immutable ? setImmutable(true) : ::chmod(m_path.constData(), m_mode & ~0222) == 0;
    }
    ~ReadOnlyFile()
    {
        if (!m_valid)
            return;
        if (m_immutable)
            setImmutable(false);
        else
            ::chmod(m_path.constData(), m_mode);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    bool isValid() const { return m_valid; }

private:
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    mode_t m_mode = 0;
    bool m_immutable = false;
    bool m_valid = false;
};
