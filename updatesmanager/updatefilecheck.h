#pragma once

#include <QByteArray>
#include <QString>

// The last look at a downloaded update file before it is started: its SHA-1
// computed again from the disk and compared with the digest stored when it
// was downloaded.
namespace UpdateFileCheck {

// The SHA-1 of the file's bytes; empty when the file cannot be read whole.
QByteArray fileSha1(const QString &path);

// True when path is a regular file whose SHA-1 equals expectedHex (40
// hexadecimal digits, either case). Otherwise false with *reason set: the
// file is missing, cannot be read, no digest is stored, or the digest differs.
bool verify(const QString &path, const QString &expectedHex, QString *reason = nullptr);

} // namespace UpdateFileCheck
