#include "updatesmanager/updatefilecheck.h"

#include "updatesmanager/updatesfolder.h"

#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "zip/regularfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString COPY_FOLDER_TEMPLATE = QStringLiteral("/frlumira-update-XXXXXX");

} // namespace

namespace UpdateFileCheck {

QString privateCopy(const QString &path, const QString &expectedHex, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    const QByteArray expected = QByteArray::fromHex(expectedHex.trimmed().toLatin1());
    if (expected.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha1))
        return fail(QStringLiteral("no valid checksum is stored"));

    const RegularFile::Descriptor source(RegularFile::open(path, O_RDONLY));
    if (!source.isValid())
        return fail(OpenFolder::errorText(errno));
    QFile in;
    if (!in.open(source.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return fail(QStringLiteral("the file cannot be read: %1").arg(in.errorString()));

    QByteArray folderName = QFile::encodeName(QDir::tempPath() + COPY_FOLDER_TEMPLATE);
    if (!::mkdtemp(folderName.data()))
        return fail(QStringLiteral("no private folder can be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    const OpenFolder folder = OpenFolder::open(QFile::decodeName(folderName));
    FolderSaveFile copy(folder, QFileInfo(path).fileName());
    const auto abandon = [&](const QString &why) {
        copy.cancel();
        ::rmdir(folderName.constData());
        return fail(why);
    };
    if (!copy.open(UpdatesFolder::FILE_MODE))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));

    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!copy.writeFrom(in, &hash))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));
    const QByteArray actual = hash.result();
    if (actual != expected)
        return abandon(QStringLiteral("the checksum differs: %1 instead of %2")
                           .arg(QString::fromLatin1(actual.toHex()), QString::fromLatin1(expected.toHex())));
    if (!copy.commit(UpdatesFolder::PROGRAM_MODE))
        return abandon(QStringLiteral("the file cannot be copied: %1").arg(copy.errorString()));
    return copy.fileName();
}

} // namespace UpdateFileCheck
