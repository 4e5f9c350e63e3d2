#include "updatesmanager/updatefilecheck.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace UpdateFileCheck {

QByteArray fileSha1(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!hash.addData(&file) || !file.atEnd())
        return QByteArray();
    return hash.result();
}

bool verify(const QString &path, const QString &expectedHex, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return fail(QStringLiteral("the file is missing"));
    const QByteArray expected = QByteArray::fromHex(expectedHex.trimmed().toLatin1());
    if (expected.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha1))
        return fail(QStringLiteral("no valid checksum is stored"));
    const QByteArray actual = fileSha1(path);
    if (actual.isEmpty())
        return fail(QStringLiteral("the file cannot be read"));
    if (actual != expected)
        return fail(QStringLiteral("the checksum differs: %1 instead of %2")
                        .arg(QString::fromLatin1(actual.toHex()), QString::fromLatin1(expected.toHex())));
    return true;
}

} // namespace UpdateFileCheck
