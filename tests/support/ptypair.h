#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>

// A pseudo-terminal: the code under test opens the slave as a serial port, the
// test plays the device on the raw, non-blocking master. A spare slave
// descriptor keeps the terminal up while the port is closed and opened again.
class PtyPair
{
public:
    using Receiver = std::function<void(const QByteArray &)>;

    PtyPair() = default;
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;
    ~PtyPair() { close(); }

    // Opens the terminal; bytes the host writes go to onReceived, when given,
    // as soon as the event loop sees them.
    bool open(const Receiver &onReceived = Receiver())
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return false;
        char name[128] = {};
        if (::ptsname_r(m_master, name, sizeof name) != 0)
            return false;
        m_slavePath = QString::fromLocal8Bit(name);
        termios raw{};
        if (::tcgetattr(m_master, &raw) != 0)
            return false;
        ::cfmakeraw(&raw);
        if (::tcsetattr(m_master, TCSANOW, &raw) != 0)
            return false;
        m_spareSlave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_spareSlave < 0)
            return false;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        if (onReceived) {
            m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                             [this, onReceived] { onReceived(readAvailable()); });
        }
        return true;
    }

    // The terminal goes away, as an unplugged adapter would.
    void close()
    {
        m_notifier.reset();
        if (m_spareSlave >= 0)
            ::close(m_spareSlave);
        if (m_master >= 0)
            ::close(m_master);
        m_spareSlave = m_master = -1;
    }

    QString slavePath() const { return m_slavePath; }
    int master() const { return m_master; }

    // Writes all bytes to the master, waiting while the terminal is full;
    // false (with errno set) when the write fails.
    bool write(const QByteArray &bytes) const
    {
        const char *data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(m_master, data, size_t(left));
            if (n < 0 && errno == EAGAIN) {
                QTest::qWait(1);
                continue;
            }
            if (n <= 0)
                return false;
            data += n;
            left -= n;
        }
        return true;
    }

    // What the host has written so far and nobody read yet.
    QByteArray readAvailable() const
    {
        QByteArray bytes;
        char chunk[256];
        ssize_t n = 0;
        while ((n = ::read(m_master, chunk, sizeof chunk)) > 0)
            bytes.append(chunk, int(n));
        return bytes;
    }

private:
    int m_master = -1;
    int m_spareSlave = -1;
    QString m_slavePath;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
