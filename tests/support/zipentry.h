#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

namespace LumiraTest {

// The bytes of the entry name in the zip archive; empty, and *ok false
// (when given), when it cannot be read whole.
inline QByteArray zipEntry(const QString &archive, const QString &name, bool *ok = nullptr)
{
    if (ok)
        *ok = false;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name, QuaZip::csSensitive))
        return QByteArray();
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.readAll();
    file.close();
    if (file.getZipError() != UNZ_OK)
        return QByteArray();
    if (ok)
        *ok = true;
    return bytes;
}

} // namespace LumiraTest
