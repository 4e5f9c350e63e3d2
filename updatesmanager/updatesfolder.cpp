#include "updatesmanager/updatesfolder.h"

#include "fileutils/fileutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString FOLDER = QStringLiteral("tovik/updates");
const QString DOCUMENT_NAME = QStringLiteral("tovik-update-info.json");

QString folderPath()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                           + QLatin1Char('/') + FOLDER);
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

namespace UpdatesFolder {

QString path()
{
    return QDir::toNativeSeparators(folderPath() + QLatin1Char('/'));
}

bool ensure(QString *error)
{
    const QString folder = folderPath();
    if (!FileUtils::makePath(folder, FileUtils::DIR_PERMISSIONS) || !QFileInfo(folder).isDir()) {
        if (error)
            *error = QCoreApplication::translate("UpdatesHelper", "Invalid updates path: ") + path();
        return false;
    }
    // An older folder may have been made open to others.
    if (QFile::permissions(folder) != FileUtils::DIR_PERMISSIONS
        && !QFile::setPermissions(folder, FileUtils::DIR_PERMISSIONS)) {
        if (error)
            *error = QCoreApplication::translate("UpdatesHelper", "Invalid updates path: ") + path();
        return false;
    }
    return true;
}

QString documentName()
{
    return DOCUMENT_NAME;
}

QString documentPath()
{
    return path() + DOCUMENT_NAME;
}

QString fileNameForUrl(const QUrl &url)
{
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString lastSegment = encodedPath.mid(encodedPath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || hasControlCharacter(name)
        || name.compare(DOCUMENT_NAME, Qt::CaseInsensitive) == 0)
        return QString();
    return name;
}

QString filePathForUrl(const QUrl &url)
{
    const QString name = fileNameForUrl(url);
    if (name.isEmpty())
        return QString();
    const QString folder = folderPath();
    const QString file = QDir::cleanPath(folder + QLatin1Char('/') + name);
    if (QFileInfo(file).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return QDir::toNativeSeparators(file);
}

QString changelogPath(const QUrl &url)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.toDisplayString().toUtf8(), QCryptographicHash::Sha1);
    return path() + QString::fromLatin1(digest.toHex());
}

} // namespace UpdatesFolder
