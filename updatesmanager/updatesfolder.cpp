#include "updatesmanager/updatesfolder.h"

#include "fileutils/fileutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString OWN_TOP = QStringLiteral("tovik");
const QString FOLDER = QStringLiteral("tovik/updates");
const QString DOCUMENT_NAME = QStringLiteral("tovik-update-info.json");

QString cacheBase()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QString folderPath()
{
    return QDir::cleanPath(cacheBase() + QLatin1Char('/') + FOLDER);
}

// The folders the program makes, from the top.
QStringList ownFolders()
{
    return {QDir::cleanPath(cacheBase() + QLatin1Char('/') + OWN_TOP), folderPath()};
}

// Why dir cannot hold the updates, or an empty text when it can (also when
// it is not there). A folder of ours that others may write is closed to them.
// own: one of the folders the program makes, which must not be a link and
// must be ours; the cache folder may be a link.
QString folderProblem(const QString &dir, bool own)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if ((own ? ::lstat(native.constData(), &st) : ::stat(native.constData(), &st)) != 0)
        return QString();
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    const bool ours = st.st_uid == ::geteuid();
    if (own && !ours)
        return QStringLiteral("belongs to another user");
    // Others may not write here, or only remove what is theirs (sticky).
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0)
        return QString();
    if (!ours)
        return QStringLiteral("is writable by other users and belongs to another user");
    const mode_t closed = st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (::chmod(native.constData(), closed) != 0)
        return QStringLiteral("is writable by other users and cannot be closed to them: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    qInfo().noquote() << "UPDATES_FOLDER_CLOSED" << dir
                      << QStringLiteral("was writable by other users (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

bool refuse(const QString &dir, const QString &why, QString *error)
{
    qWarning().noquote() << "UPDATES_FOLDER_REFUSED" << dir << why;
    if (error)
        *error = QCoreApplication::translate("UpdatesHelper", "Invalid updates path: ") + UpdatesFolder::path();
    return false;
}

// The folders from the cache folder down, those that are there, checked
// with folderProblem.
bool checkFolders(QString *error)
{
    const QString base = cacheBase();
    for (const QString &dir : QStringList{base} + ownFolders()) {
        const QString problem = folderProblem(dir, dir != base);
        if (!problem.isEmpty())
            return refuse(dir, problem, error);
    }
    return true;
}

// ensure() when create, else verify().
bool prepare(bool create, QString *error)
{
    const QString folder = folderPath();
    // Nothing is made through a link, nor where others may write.
    if (!checkFolders(error))
        return false;
    if (!QFileInfo::exists(folder)) {
        if (!create)
            return true;
        if (!FileUtils::makePath(folder, FileUtils::DIR_PERMISSIONS) || !QFileInfo(folder).isDir())
            return refuse(folder, QStringLiteral("cannot be created"), error);
        // Made while someone changed the folders above it?
        if (!checkFolders(error))
            return false;
    }
    // An older folder may have been made open to others.
    if (QFile::permissions(folder) != FileUtils::DIR_PERMISSIONS
        && !QFile::setPermissions(folder, FileUtils::DIR_PERMISSIONS))
        return refuse(folder, QStringLiteral("cannot be made owner-only"), error);
    return true;
}

// A name changelogPath() gives, in either case.
bool isChangelogCacheName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return form.match(name).hasMatch();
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
    return prepare(true, error);
}

bool verify(QString *error)
{
    return prepare(false, error);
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
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || hasControlCharacter(name)
        || name.compare(DOCUMENT_NAME, Qt::CaseInsensitive) == 0 || isChangelogCacheName(name))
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
