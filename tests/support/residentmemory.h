#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// The resident memory of a process as the system counts it (VmRSS in
// /proc/<pid>/status), in bytes; of this process when pid is 0. -1 when it
// cannot be read (the process has ended, say).
namespace ResidentMemory {

inline qint64 bytes(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: the file is generated on the read, and short.
    const QByteArray text = status.readAll();
    const int at = text.indexOf("\nVmRSS:");
    if (at < 0)
        return -1;
    const int end = text.indexOf('\n', at + 1);
    QByteArray value = text.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed();
    if (!value.endsWith(" kB"))
        return -1;
    value.chop(3);
    bool ok = false;
    const qint64 kib = value.trimmed().toLongLong(&ok);
    return ok ? kib * 1024 : -1;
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

} // namespace ResidentMemory
