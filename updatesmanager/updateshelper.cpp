/*
 * Parses an update-info document into UpdateInfo entries held in m_updates. It stores the fetched
 * bytes in the updates folder and reads them back, and filters the entries against the running
 * program's version. saveUpdateInfo parses before it writes, so only a document that yields at
 * least one valid entry replaces the stored one. Storing and reading share one process-wide mutex.
 * Every public step clears m_errorString first and sets one message on failure.
 */
#include "updatesmanager/updateshelper.h"

#include "updatesmanager/updatesfolder.h"

#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "logger/bytearraydump.h"
#include "zip/regularfile.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>

namespace {

#if defined(Q_OS_WIN)
// The key is chosen at compile time. Any other operating system stops the build, so there is no
// run-time default.
const QString PLATFORM_KEY = QStringLiteral("Q_OS_WIN32");
#elif defined(Q_OS_LINUX)
const QString PLATFORM_KEY = QStringLiteral("Q_OS_LINUX");
#else
#error "No update-info key for this operating system"
#endif

// A document that does not parse is logged by this many bytes from where the
// parser stopped.
constexpr int LOGGED_TAIL_BYTES = 256;

// Serialises storing and reading the document file in the whole process.
QMutex &updatesFileMutex()
{
    // The function-local static mutex is shared by every UpdatesHelper in the process.
    static QMutex mutex;
    return mutex;
}

} // namespace

UpdatesHelper::UpdatesHelper(QObject *parent)
    : QObject(parent)
{
}

UpdatesHelper::~UpdatesHelper() = default;

QString UpdatesHelper::platformKey()
{
    return PLATFORM_KEY;
}

bool UpdatesHelper::parseUpdateInfo(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // The message carries the parser's error number and text. The bytes from where the parser
        // stopped go only to the log.
        m_errorString = QStringLiteral("%1: [%2] %3")
                            .arg(tr("Invalid data format"))
                            .arg(int(parseError.error))
                            .arg(parseError.errorString());
        QString tail;
        QTextStream stream(&tail);
        stream << logNewLine << ByteArrayDump(data.mid(parseError.offset, LOGGED_TAIL_BYTES), "UTF-8");
        qWarning().noquote() << "UPDATE_INFO_PARSE_ERROR OFFSET=" << parseError.offset << "SIZE=" << data.size()
                             << tail;
        return false;
    }
    // A document whose top level is an array gives an empty object here, so it fails as having no
    // key for this system.
    const QJsonObject root = document.object();
    if (!root.contains(PLATFORM_KEY)) {
        m_errorString = tr("There are not updates for your operating system");
        return false;
    }
    const QJsonArray entries = root.value(PLATFORM_KEY).toArray();
    if (entries.isEmpty()) {
        m_errorString = tr("There are not updates for your operating system");
        return false;
    }
    // The held list is cleared only once the document has an entry array, so a document that fails
    // earlier leaves the former list.
    m_updates.clear();
    for (const QJsonValue &entry : entries)
        addUpdateInfo(entry.toObject());
    // When every entry is invalid, for example an array of only empty objects, the list stays
    // empty and the document is refused.
    if (m_updates.isEmpty()) {
        m_errorString = tr("There are not valid updates for your operating system");
        return false;
    }
    return true;
}

bool UpdatesHelper::addUpdateInfo(const QJsonObject &entry)
{
    const UpdateInfo info(entry);
    if (!info.isValid())
        return false;
    m_updates.append(info);
    return true;
}

bool UpdatesHelper::saveUpdateInfo(const QByteArray &data)
{
    // The lock is held across parsing and writing, so loadUpdateInfo never reads while the file is
    // being replaced.
    QMutexLocker locker(&updatesFileMutex());
    m_errorString.clear();
    // Bytes that do not parse are never written, and the stored document stays as it was.
    if (!parseUpdateInfo(data))
        return false;
    QString folderError;
    const OpenFolder folder = UpdatesFolder::openForWriting(&folderError);
    if (!folder.isOpen()) {
        m_errorString = folderError;
        return false;
    }
    qDebug().noquote() << "SAVE_UPDATE_INFO" << folder.filePath(UpdatesFolder::documentName());
    // Written whole under a temporary name and put in place at the end, so
    // that a reader never sees half a document and a failed write keeps the
    // former one.
    if (!UpdatesFolder::clearName(folder, UpdatesFolder::documentName())) {
        m_errorString = tr("File opening error: ") + OpenFolder::errorText(errno);
        return false;
    }
    // Temporary copies a killed write left behind are removed before a new one is made under the
    // same name.
    UpdatesFolder::removeLeftCopies(folder, UpdatesFolder::documentName());
    FolderSaveFile file(folder, UpdatesFolder::documentName());
    if (!file.open(UpdatesFolder::FILE_MODE)) {
        qWarning().noquote() << "UPDATE_INFO_NOT_STORED" << file.fileName() << file.errorString();
        m_errorString = tr("File opening error: ") + file.errorString();
        return false;
    }
    // write stops at the first failure, and commit then never runs, so the former file stays in
    // place.
    if (!file.write(data) || !file.commit(UpdatesFolder::FILE_MODE)) {
        m_errorString = tr("File writing error: ") + file.errorString();
        return false;
    }
    return true;
}

bool UpdatesHelper::loadUpdateInfo()
{
    QMutexLocker locker(&updatesFileMutex());
    m_errorString.clear();
    QString folderError;
    const OpenFolder folder = UpdatesFolder::openForReading(&folderError);
    // An empty folderError with a folder that is not open means the folder does not exist. It is
    // handled below as "no document".
    if (!folderError.isEmpty()) {
        m_errorString = folderError;
        return false;
    }
    // No folder: no document either. What stands at its name and is no file
    // of the user's own is not read through: it is set aside.
    int error = ENOENT;
    // Without a folder, the descriptor is -1 and error keeps ENOENT. Something set aside at the
    // name also gives ENOENT, so it reads as "There is not updates information".
    const RegularFile::Descriptor fd(folder.isOpen() ? UpdatesFolder::openOwnFile(folder, UpdatesFolder::documentName())
                                                     : -1);
    // errno is read right after openOwnFile, before any other call can change it.
    if (folder.isOpen() && !fd.isValid())
        error = errno;
    if (!fd.isValid()) {
        m_errorString = error == ENOENT ? tr("There is not updates information")
                                        : tr("File opening error: ") + OpenFolder::errorText(error);
        return false;
    }
    QFile file;
    // DontCloseHandle leaves the descriptor open when QFile is done, so it stays owned by fd.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        m_errorString = tr("File opening error: ") + file.errorString();
        return false;
    }
    return parseUpdateInfo(file.readAll());
}

QList<UpdateInfo> UpdatesHelper::availableUpdates(const QString &appVersion, const QDateTime &appBuildDate)
{
    m_errorString.clear();
    QList<UpdateInfo> offered;
    if (m_updates.isEmpty()) {
        m_errorString = tr("There are not updates for your operating system");
        return offered;
    }
    // Each held entry is kept when checkVersion accepts the running version and build date.
    // Document order is kept.
    for (const UpdateInfo &info : qAsConst(m_updates)) {
        if (info.checkVersion(appVersion, appBuildDate))
            offered.append(info);
    }
    if (offered.isEmpty())
        m_errorString = tr("You have the last program version");
    return offered;
}

bool UpdatesHelper::loadAvailableUpdates(const QString &appVersion, const QDateTime &appBuildDate)
{
    const bool read = loadUpdateInfo();
    // The held list is replaced even when the read failed. True needs both a successful read and
    // at least one offered entry.
    m_updates = availableUpdates(appVersion, appBuildDate);
    return read && !m_updates.isEmpty();
}
