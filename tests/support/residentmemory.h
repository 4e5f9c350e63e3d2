#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// The resident memory of a process as the system counts it (VmRSS in
// /proc/<pid>/status), in bytes; of this process when pid is 0. -1 when it
// cannot be read (the process has ended, say).
namespace ResidentMemory {

// A field of /proc/<pid>/status given in kB ("VmRSS", "VmHWM"), in bytes.
inline qint64 statusField(const QByteArray &name, qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: the file is generated on the read, and short.
    const QByteArray text = status.readAll();
    const QByteArray key = '\n' + name + ':';
    const int at = text.indexOf(key);
    if (at < 0)
        return -1;
    const int end = text.indexOf('\n', at + 1);
    const int from = at + key.size();
    QByteArray value = text.mid(from, end < 0 ? -1 : end - from).trimmed();
    if (!value.endsWith(" kB"))
        return -1;
    value.chop(3);
    bool ok = false;
    const qint64 kib = value.trimmed().toLongLong(&ok);
    return ok ? kib * 1024 : -1;
}

inline qint64 bytes(qint64 pid = 0)
{
    return statusField("VmRSS", pid);
}

// The most the process had resident since it started or since resetPeak()
// (VmHWM).
inline qint64 peakBytes(qint64 pid = 0)
{
    return statusField("VmHWM", pid);
}

// Starts the peak count again from what is resident now.
inline bool resetPeak(qint64 pid = 0)
{
    QFile refs(pid > 0 ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

constexpr qint64 MiB = 1024 * 1024;

// Sanitizer builds keep freed memory in quarantine and map shadow memory:
// their resident size tells nothing about the program's own buffers.
constexpr bool isMeaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// How far a test lets a flood grow this process before it stops waiting: the
// bound it checks, or, where the resident size tells little, a margin that
// only keeps the machine safe.
constexpr qint64 stopWaitingAbove(qint64 bound)
{
    return isMeaningful() ? bound : 8 * bound;
}

} // namespace ResidentMemory
