#pragma once

#include "support/ptypair.h"

#include "emulator/emuframecodec.h"
#include "protocol/frportsettings.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A device that sends without pause: one pattern of bytes, repeated for as
// long as the host's end stays open, from a thread of its own. What the host
// writes meanwhile is kept.
namespace DeviceStream {

enum class Pattern {
    EndlessFE,          // start bytes only
    EndlessFD,          // escape bytes only
    RandomBytes,        // noise, now and then something like a frame
    LongestFramesBadCrc, // frames of the greatest length, FD ED pairs, wrong check byte
    LongestFrames,      // the same, well formed: every one a frame about nothing
    SmallFrames,        // one small well-formed frame about nothing, again and again
    FramesOfEveryId,    // small well-formed frames under every identifier in turn: some
                        // are about the host's task, or replies to its requests
    StartByteBursts,    // 16 start bytes, then a pause of BurstPauseMs
};

// The pause of StartByteBursts after each burst.
constexpr int BurstPauseMs = 2;

inline const char *name(Pattern pattern)
{
    switch (pattern) {
    case Pattern::EndlessFE: return "endless FE";
    case Pattern::EndlessFD: return "endless FD";
    case Pattern::RandomBytes: return "random bytes";
    case Pattern::LongestFramesBadCrc: return "longest frames of FD ED, bad check byte";
    case Pattern::LongestFrames: return "longest frames of FD ED";
    case Pattern::SmallFrames: return "small frames";
    case Pattern::FramesOfEveryId: return "frames of every identifier";
    case Pattern::StartByteBursts: return "bursts of start bytes";
    }
    return "";
}

// The patterns of a device that streams without pause (StartByteBursts
// pauses, and never sends much).
inline QList<Pattern> allPatterns()
{
    return {Pattern::EndlessFE, Pattern::EndlessFD, Pattern::RandomBytes, Pattern::LongestFramesBadCrc,
            Pattern::LongestFrames};
}

// One piece of the endless stream; the writer pauses after each piece for
// pauseAfter(pattern) ms.
inline QByteArray chunk(Pattern pattern)
{
    constexpr int Size = 64 * 1024;
    constexpr int LongestPayload = (0x7E << 7) | 0x7F;
    switch (pattern) {
    case Pattern::EndlessFE:
        return QByteArray(Size, char(0xFE));
    case Pattern::EndlessFD:
        return QByteArray(Size, char(0xFD));
    case Pattern::RandomBytes: {
        QRandomGenerator random(20240917);
        QByteArray bytes(16 * Size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        return bytes;
    }
    case Pattern::LongestFramesBadCrc:
    case Pattern::LongestFrames: {
        const auto check = pattern == Pattern::LongestFrames ? EmuFrame::CheckByte::Good
                                                               : EmuFrame::CheckByte::Corrupted;
        return EmuFrame::encode(0x30, QByteArray(LongestPayload, char(0xFD)), check);
    }
    case Pattern::SmallFrames: {
        const QByteArray frame = EmuFrame::encode(0x30, QByteArray(1, char(0x01)));
        QByteArray bytes;
        while (bytes.size() < Size)
            bytes += frame;
        return bytes;
    }
    case Pattern::FramesOfEveryId: {
        QByteArray bytes;
        // A task still in progress ("A2"), which leaves it as it is.
        for (int id = 0; id < 0xE0; ++id)
            bytes += EmuFrame::encode(quint8(id), QByteArray(1, char(0xA2)));
        return bytes;
    }
    case Pattern::StartByteBursts:
        return QByteArray(16, char(0xFE));
    }
    return QByteArray();
}

inline int pauseAfter(Pattern pattern)
{
    return pattern == Pattern::StartByteBursts ? BurstPauseMs : 0;
}

// Writes the pattern to a non-blocking descriptor until stop() or until the
// far end goes away, and reads what comes back.
class Writer
{
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { stop(); }

    void start(int fd, Pattern pattern)
    {
        stop();
        m_stop = false;
        m_thread = std::thread([this, fd, bytes = chunk(pattern), pause = pauseAfter(pattern)] {
            run(fd, bytes, pause);
        });
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    qint64 written() const { return m_written; }
    // The far end has closed: writing failed.
    bool farEndGone() const { return m_gone; }
    QByteArray received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

private:
    // The pause of pauseMs is the device's own, after each whole chunk.
    void run(int fd, const QByteArray &bytes, int pauseMs)
    {
        int at = 0;
        while (!m_stop) {
            pollfd p{fd, POLLOUT | POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN) {
                char in[4096];
                const ssize_t n = ::read(fd, in, sizeof in);
                if (n > 0) {
                    QMutexLocker lock(&m_mutex);
                    m_received.append(in, int(n));
                }
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                m_gone = true;
                return;
            }
            if (!(p.revents & POLLOUT))
                continue;
            ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == ENOTSOCK) // a pseudo-terminal
                n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                m_gone = true;
                return;
            }
            if (n <= 0)
                continue;
            m_written += n;
            at = int((at + n) % bytes.size());
            if (at == 0 && pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_written{0};
    std::atomic<bool> m_gone{false};
    mutable QMutex m_mutex;
    QByteArray m_received;
};

// The device on 127.0.0.1: it streams to the first connection it takes.
class TcpDevice : public QTcpServer
{
public:
    ~TcpDevice() override
    {
        writer.stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool listen(Pattern pattern)
    {
        m_pattern = pattern;
        return QTcpServer::listen(QHostAddress::LocalHost, 0);
    }
    bool hasClient() const { return m_fd >= 0; }

    Writer writer;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_fd >= 0) {
            ::close(int(descriptor));
            return;
        }
        m_fd = int(descriptor);
        writer.start(m_fd, m_pattern);
    }

private:
    Pattern m_pattern = Pattern::EndlessFE;
    int m_fd = -1;
};

// The device behind a pseudo-terminal: it streams into the master from the
// start; the host opens the slave as its serial port.
class PtyDevice
{
public:
    ~PtyDevice() { writer.stop(); }

    bool open(Pattern pattern)
    {
        if (!m_pty.open())
            return false;
        writer.start(m_pty.master(), pattern);
        return true;
    }
    QString path() const { return m_pty.slavePath(); }

    Writer writer;

private:
    PtyPair m_pty;
};

// The streaming device of the link the settings name: on 127.0.0.1 or
// behind a pseudo-terminal. open() points the link settings at it.
class LinkDevice
{
public:
    bool open(bool tcp, Pattern pattern)
    {
        FrPortSettings link;
        link.setTcpUse(tcp);
        m_tcp = tcp;
        if (tcp) {
            if (!m_tcpDevice.listen(pattern))
                return false;
            link.setTcpAddress(QStringLiteral("127.0.0.1"));
            link.setTcpPort(m_tcpDevice.serverPort());
            return true;
        }
        if (!m_ptyDevice.open(pattern))
            return false;
        link.setPortName(m_ptyDevice.path());
        return true;
    }

    Writer &writer() { return m_tcp ? m_tcpDevice.writer : m_ptyDevice.writer; }
    // Over TCP: the host has connected.
    bool hasClient() const { return m_tcpDevice.hasClient(); }

private:
    bool m_tcp = true;
    TcpDevice m_tcpDevice;
    PtyDevice m_ptyDevice;
};

} // namespace DeviceStream
