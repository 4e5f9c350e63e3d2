#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

// The memory of a process as the kernel counts it (/proc/<pid>/status), for
// tests that hold a peer's flood to a bound:
//
//     ProcessMemory::resetPeak();
//     const qint64 before = ProcessMemory::resident();
//     ... the flood ...
//     QVERIFY(ProcessMemory::peakResident() - before < ProcessMemory::allowance(64 << 20));
namespace ProcessMemory {

// A field of /proc/<pid>/status ("VmRSS", "VmHWM") in bytes; pid 0 is this
// process. -1 when it cannot be read.
inline qint64 statusField(const QByteArray &name, qint64 pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith(name + ':'))
            continue;
        // "VmRSS:	   12345 kB"
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kib = parts.value(0).toLongLong(&ok);
        return ok ? kib * 1024 : -1;
    }
    return -1;
}

// Resident memory now.
inline qint64 resident(qint64 pid = 0)
{
    return statusField("VmRSS", pid);
}

// The most resident memory since the start or the last resetPeak().
inline qint64 peakResident(qint64 pid = 0)
{
    return statusField("VmHWM", pid);
}

// Starts the peak count again from the memory resident now.
inline bool resetPeak(qint64 pid = 0)
{
    QFile refs(pid == 0 ? QStringLiteral("/proc/self/clear_refs") : QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A growth bound for this build: AddressSanitizer keeps freed memory in its
// quarantine (256 MiB at most by default) before it reuses it.
inline qint64 allowance(qint64 bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    return bytes + (320LL << 20);
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return bytes + (320LL << 20);
#else
    return bytes;
#endif
#else
    return bytes;
#endif
}

} // namespace ProcessMemory
