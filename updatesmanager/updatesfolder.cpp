/*
 * Locates the per-user updates folder under the cache location and opens it checked, through
 * PrivateFolder. It readies names in it through the folder's descriptor, and derives the local
 * names for update files and cached change logs from their URLs. File operations take an already
 * open OpenFolder, so callers open the folder once and pass it to clearName, openOwnFile and
 * removeLeftCopies. Update file names are refused when they could collide with the document's name
 * or a change log's cache name, or could escape the folder.
 */
#include "updatesmanager/updatesfolder.h"

#include "fileutils/foldersavefile.h"

#include "fileutils/privatefolder.h"
#include "fileutils/setaside.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString OWN_TOP = QStringLiteral("tovik");
const QString OWN_FOLDER = QStringLiteral("updates");
const QString DOCUMENT_NAME = QStringLiteral("tovik-update-info.json");

QString cacheBase()
{
    // cleanPath removes doubled or trailing separators, so the paths built from this base compare
    // equal in filePathForUrl.
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
}

QString folderPath()
{
    return QDir::cleanPath(cacheBase() + QLatin1Char('/') + OWN_TOP + QLatin1Char('/') + OWN_FOLDER);
}

// The updates folder opened level by level from the cache folder, each level
// checked on its own descriptor; the missing ones made when create is set.
// Not open, with *error left as it was, when a level is missing and create
// is not set.
OpenFolder openChecked(bool create, QString *error)
{
    // Each closed level is logged. A refusal also puts a translated message into *error, which
    // openForReading's callers use to tell a refused folder from one that is not there.
    PrivateFolder::Opened opened = PrivateFolder::open(cacheBase(), {OWN_TOP, OWN_FOLDER}, create);
    for (const QString &closed : qAsConst(opened.closed))
        qInfo().noquote() << "UPDATES_FOLDER_CLOSED" << closed;
    if (opened.refusal != PrivateFolder::Refusal::None) {
        qWarning().noquote() << "UPDATES_FOLDER_REFUSED" << opened.refusedPath << opened.problem;
        if (error)
            *error = QCoreApplication::translate("UpdatesHelper", "Invalid updates path: ") + UpdatesFolder::path();
    }
    return std::move(opened.folder);
}

// A name changelogName() gives, in either case.
bool isChangelogCacheName(const QString &name)
{
    // The expression is compiled once. It matches exactly 40 hexadecimal digits in either case,
    // the form changelogName() produces.
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    return form.match(name).hasMatch();
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Format characters count as well, so direction marks that make a name read differently
        // are refused along with control characters.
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

bool clearName(const OpenFolder &folder, const QString &name)
{
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW examines a symbolic link itself, not its target. A name that is not
    // there is fine (true); any other stat failure is false with fstatat's errno.
    if (::fstatat(folder.descriptor(), QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    const QString problem = SetAside::problemOf(st);
    if (problem.isEmpty())
        return true;
    const QString newName = SetAside::entry(folder, name, st);
    if (newName.isEmpty()) {
        // errno is saved around the logging call, which may change it, because callers read errno
        // after false.
        const int error = errno;
        qWarning().noquote() << "UPDATES_FILE_REFUSED" << folder.filePath(name) << "is" << problem
                             << "and cannot be set aside:" << OpenFolder::errorText(error);
        errno = error;
        return false;
    }
    qWarning().noquote() << "UPDATES_FILE_SET_ASIDE" << folder.filePath(name) << "was" << problem
                         << "- it is not read; renamed to" << newName;
    return true;
}

int openOwnFile(const OpenFolder &folder, const QString &name)
{
    if (!clearName(folder, name))
        return -1;
    // The file is opened relative to the folder's descriptor, not by path, and only after
    // clearName has set aside anything else.
    return folder.openOwnFile(name, O_RDONLY);
}

void removeLeftCopies(const OpenFolder &folder, const QString &name)
{
    for (const QString &copy : FolderSaveFile::removeLeftCopies(folder, name))
        qInfo().noquote() << "UPDATES_COPY_REMOVED" << copy << "- left by a write that did not end";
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
    // The segment is taken from the encoded path before decoding. For "/dl/app%20setup.exe" the
    // segment "app%20setup.exe" becomes "app setup.exe", and an encoded "%2F" decodes to '/' and
    // is refused below.
    const QString name = QUrl::fromPercentEncoding(lastSegment.toUtf8());
    // For example, "/dl/" gives an empty segment and "/dl/%2E%2E" decodes to "..", and both are
    // refused. The document's name is compared without regard to case.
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
    // The file's parent must be the folder itself. Otherwise the empty string comes back.
    if (QFileInfo(file).absolutePath() != QFileInfo(folder).absoluteFilePath())
        return QString();
    return QDir::toNativeSeparators(file);
}

QString changelogName(const QUrl &url)
{
    // The display string is hashed, so the same URL always maps to the same 40 lower-case hex
    // digits, whatever change log it points to.
    const QByteArray digest =
        QCryptographicHash::hash(url.toDisplayString().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex());
}

QString changelogPath(const QUrl &url)
{
    return path() + changelogName(url);
}

} // namespace UpdatesFolder
