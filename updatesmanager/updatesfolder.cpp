#include "updatesmanager/updatesfolder.h"

#include "fileutils/fileutils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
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
const QString OWN_FOLDER = QStringLiteral("updates");
const QString DOCUMENT_NAME = QStringLiteral("tovik-update-info.json");

QString cacheBase()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QString folderPath()
{
    return QDir::cleanPath(cacheBase() + QLatin1Char('/') + OWN_TOP + QLatin1Char('/') + OWN_FOLDER);
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why a folder that cannot be opened cannot hold the updates.
QString openProblem(int error)
{
    switch (error) {
    case ELOOP:
        return QStringLiteral("is a symbolic link");
    case ENOTDIR:
        return QStringLiteral("is not a folder");
    default:
        return systemText(error);
    }
}

// Why the open folder cannot hold the updates, or an empty text when it
// can. own: one of the folders the program makes, which must be ours. A
// folder of ours that others may write is closed to them.
QString folderProblem(const OpenFolder &folder, bool own)
{
    struct stat st {};
    if (::fstat(folder.descriptor(), &st) != 0)
        return systemText(errno);
    const bool ours = st.st_uid == ::geteuid();
    if (own && !ours)
        return QStringLiteral("belongs to another user");
    // Others may not write here, or only remove what is theirs (sticky).
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0)
        return QString();
    if (!ours)
        return QStringLiteral("is writable by other users and belongs to another user");
    const mode_t closed = st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (::fchmod(folder.descriptor(), closed) != 0)
        return QStringLiteral("is writable by other users and cannot be closed to them: %1").arg(systemText(errno));
    qInfo().noquote() << "UPDATES_FOLDER_CLOSED" << folder.path()
                      << QStringLiteral("was writable by other users (mode %1)").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

OpenFolder refuse(const QString &dir, const QString &why, QString *error)
{
    qWarning().noquote() << "UPDATES_FOLDER_REFUSED" << dir << why;
    if (error)
        *error = QCoreApplication::translate("UpdatesHelper", "Invalid updates path: ") + UpdatesFolder::path();
    return OpenFolder();
}

// The updates folder opened level by level from the cache folder, each level
// checked on its own descriptor; the missing ones made when create is set.
// Not open, with *error left as it was, when a level is missing and create
// is not set.
OpenFolder openChecked(bool create, QString *error)
{
    const QString base = cacheBase();
    // The cache folder may be a link; the folders below it are ours.
    if (create && !QFileInfo::exists(base) && !FileUtils::makePath(base, FileUtils::DIR_PERMISSIONS))
        return refuse(base, QStringLiteral("cannot be created"), error);
    OpenFolder folder = OpenFolder::open(base);
    if (!folder.isOpen())
        return folder.error() == ENOENT && !create ? OpenFolder() : refuse(base, openProblem(folder.error()), error);
    QString problem = folderProblem(folder, false);
    if (!problem.isEmpty())
        return refuse(base, problem, error);

    for (const QString &name : {OWN_TOP, OWN_FOLDER}) {
        OpenFolder next = folder.openFolder(name);
        if (!next.isOpen() && next.error() == ENOENT && create) {
            if (!folder.makeFolder(name, 0700) && errno != EEXIST)
                return refuse(next.path(), QStringLiteral("cannot be created: %1").arg(systemText(errno)), error);
            next = folder.openFolder(name);
        }
        if (!next.isOpen())
            return next.error() == ENOENT && !create ? OpenFolder()
                                                     : refuse(next.path(), openProblem(next.error()), error);
        problem = folderProblem(next, true);
        if (!problem.isEmpty())
            return refuse(next.path(), problem, error);
        folder = std::move(next);
    }

    // An older folder may have been made open to others.
    struct stat st {};
    if (::fstat(folder.descriptor(), &st) != 0
        || ((st.st_mode & 07777) != 0700 && ::fchmod(folder.descriptor(), 0700) != 0))
        return refuse(folder.path(), QStringLiteral("cannot be made owner-only"), error);
    return folder;
}

// A name changelogName() gives, in either case.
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

OpenFolder openForWriting(QString *error)
{
    return openChecked(true, error);
}

OpenFolder openForReading(QString *error)
{
    return openChecked(false, error);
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

QString changelogName(const QUrl &url)
{
    const QByteArray digest =
        QCryptographicHash::hash(url.toDisplayString().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex());
}

QString changelogPath(const QUrl &url)
{
    return path() + changelogName(url);
}

} // namespace UpdatesFolder
