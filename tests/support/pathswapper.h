#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>

// Exchanges two paths (a folder and a symbolic link, say) in a thread of its
// own, as fast as it can, from start() until stop(): each exchange is one
// atomic rename, so that either name always names one of the two. stop()
// leaves them as they were before start().
//
//     PathSwapper swapper(folder, link);
//     swapper.start();
//     ... what must never be misled by the swap ...
//     swapper.stop();
class PathSwapper
{
public:
    PathSwapper(const QString &first, const QString &second)
        : m_first(QFile::encodeName(first))
        , m_second(QFile::encodeName(second))
    {
    }
    ~PathSwapper() { stop(); }
    PathSwapper(const PathSwapper &) = delete;
    PathSwapper &operator=(const PathSwapper &) = delete;

    // False when the two cannot be exchanged (a file system without it).
    bool start()
    {
        if (!exchange() || !exchange())
            return false;
        m_stop = false;
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed)) {
                if (exchange())
                    ++m_exchanges;
            }
        });
        return true;
    }
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        if (m_exchanges % 2 != 0 && exchange())
            ++m_exchanges;
    }
    long exchanges() const { return m_exchanges; }

private:
    bool exchange()
    {
        return ::renameat2(AT_FDCWD, m_first.constData(), AT_FDCWD, m_second.constData(), RENAME_EXCHANGE) == 0;
    }

    QByteArray m_first;
    QByteArray m_second;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_exchanges{0};
    std::thread m_thread;
};
