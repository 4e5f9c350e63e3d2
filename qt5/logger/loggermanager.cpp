#include "logger/loggermanager.h"

#include "logger/bytearraydump.h"

#include "fileutils/fileutils.h"
#include "fileutils/openfolder.h"
#include "fileutils/setaside.h"
#include "zip/regularfile.h"
#include "zip/zipwriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int LABEL_WIDTH = 16;
constexpr int FILE_WIDTH = 32;
constexpr int LINE_WIDTH = 5;
constexpr int THREAD_LABEL_WIDTH = 14;
constexpr int THREAD_ID_WIDTH = 16;
constexpr int START_RULE_LENGTH = 80;
constexpr mode_t LOG_FILE_MODE = 0600;

// Constant-initialised: a message may arrive while other statics are still being made.
// (The sized constructor is the constant expression; the one that counts the
// characters calls strlen.)
constexpr char DEFAULT_SUFFIX_TEXT[] = "log";
constexpr char DEFAULT_CATEGORY_TEXT[] = "default";
constexpr QLatin1String DEFAULT_SUFFIX(DEFAULT_SUFFIX_TEXT, int(sizeof DEFAULT_SUFFIX_TEXT) - 1);
constexpr QLatin1String DEFAULT_CATEGORY(DEFAULT_CATEGORY_TEXT, int(sizeof DEFAULT_CATEGORY_TEXT) - 1);

struct LoggerState
{
    QMutex mutex; // not recursive: nothing done while it is held may log
    int outputFlags = LoggerManager::OutputStdErr;
    int minLevel = 0;
    bool daily = false;
    bool keepFilesOpen = true;
    QString logDir;
    QString fileSuffix = QString(DEFAULT_SUFFIX);
    QStringList zipNameFilters;
    bool cleanupTree = false;
    uint retentionDays = 7;
    LoggerManager::CategoryHandlers categoryHandlers;
    QMap<QString, std::shared_ptr<LoggerManager>> openWriters;
    std::unique_ptr<QTimer> housekeepingTimer;
    QString lastFailedFile; // a file that could not be opened is reported once
    // The log folder is shared with other accounts (others may write in
    // it): this account's files there are named by it, and no entry of
    // another account's there is ever renamed.
    bool sharedLogDir = false;
    QString account;
    // This account's own folder, for a file the log folder cannot take.
    QString ownLogDir;
    // Entries a file did not take (a full disk), by writer suffix.
    struct LostEntries
    {
        quint64 count = 0;
        QString reason; // of the first failure
    };
    QHash<QString, LostEntries> lostEntries;
};

// The main log file's descriptor for a signal handler: constant-initialised
// and lock-free, so reading it is async-signal-safe.
std::atomic<int> mainDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the descriptor");

// Messages may arrive until the very end of the process, during the
// destruction of other statics too, so the state is never destroyed.
LoggerState &state()
{
    static LoggerState *const s = new LoggerState;
    return *s;
}

// Set while this thread holds the logger lock. A message raised meanwhile (a
// toolkit warning from inside a write) cannot take the lock again; it goes
// straight to standard error instead.
thread_local bool t_holdsLoggerLock = false;

class LoggerLock
{
public:
    LoggerLock()
    {
        state().mutex.lock();
        t_holdsLoggerLock = true;
    }
    ~LoggerLock() { unlock(); }
    LoggerLock(const LoggerLock &) = delete;
    LoggerLock &operator=(const LoggerLock &) = delete;

    void unlock()
    {
        if (m_locked) {
            m_locked = false;
            t_holdsLoggerLock = false;
            state().mutex.unlock();
        }
    }

private:
    bool m_locked = true;
};

// The continuation of an entry on its next line.
QTextStream &continuation(QTextStream &stream)
{
    stream.setFieldWidth(0);
    return stream << logNewLine;
}

const char *levelLabel(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "INFO IN:";
    case QtWarningMsg:
        return "WARNING IN:";
    case QtCriticalMsg:
        return "CRITICAL IN:";
    case QtFatalMsg:
        return "FATAL IN:";
    case QtInfoMsg:
        break;
    }
    return nullptr;
}

QString fileNamePart(const QString &path)
{
    const int slash = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

void writeEntry(QTextStream &stream, const LogRecord &record, const QString &message)
{
    stream << record;
    continuation(stream) << message << '\n';
}

void writeToStdErr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString entryText(const LogRecord &record, const QString &message)
{
    QString text;
    QTextStream stream(&text);
    writeEntry(stream, record, message);
    stream.flush();
    return text;
}

// The entry of a message raised while this thread holds the logger lock.
void writeBypassingLock(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    writeToStdErr(entryText(LogRecord::fromContext(true, type, context), message));
}

QString effectiveSuffix(const QString &suffix)
{
    return suffix.isEmpty() ? QString(DEFAULT_SUFFIX) : suffix;
}

// The file of suffix in folder now: named by the account in a folder
// shared with other accounts.
QString fileNameIn(const LoggerState &s, const QString &dir, bool byAccount, const QString &suffix)
{
    const QString folder = QDir(dir).absolutePath();
    QString app = QCoreApplication::applicationName();
    if (byAccount)
        app.prepend(s.account + QLatin1Char('_'));
    if (s.daily)
        return QStringLiteral("%1/%2_%3.%4")
            .arg(folder, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), app, suffix);
    return QStringLiteral("%1/%2.%3").arg(folder, app, suffix);
}

// The file a writer of suffix writes to now; empty without a log folder.
QString currentFileName(const LoggerState &s, const QString &suffix)
{
    if (s.logDir.isEmpty())
        return QString();
    return fileNameIn(s, s.logDir, s.sharedLogDir, suffix);
}

// Opens (creating it owner-only) a log file of the user's own. What stands
// at its name and is none (another user's file, one with a second link, a
// link, a FIFO, a folder: it may have been planted while the folder was open
// to others) is never opened but set aside, what was done noted in
// *setAside for the log, and a new file made.
//
// In a folder shared with other accounts what another account has there is
// never renamed: the file is not opened (*error says why).
std::unique_ptr<QFile> openLogFile(const QString &fileName, bool shared, QString *error, QString *setAside)
{
    int fd = RegularFile::openOwn(fileName, O_RDWR | O_APPEND | O_CREAT, LOG_FILE_MODE);
    struct stat st {};
    const QByteArray native = QFile::encodeName(fileName);
    if (fd < 0 && ::lstat(native.constData(), &st) == 0 && !SetAside::problemOf(st).isEmpty()) {
        const QFileInfo info(fileName);
        const QString problem = SetAside::problemOf(st);
        if (shared && st.st_uid != ::geteuid()) {
            *error = QStringLiteral("it is %1 in a folder shared with other accounts, which is left alone").arg(problem);
            return nullptr;
        }
        const QString newName = SetAside::entry(OpenFolder::open(info.absolutePath()), info.fileName(), st);
        if (newName.isEmpty()) {
            *error = QStringLiteral("it is %1 and cannot be set aside: %2")
                         .arg(problem, QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
        *setAside = QStringLiteral("LOG_FILE_SET_ASIDE %1 was %2 - it is not written; renamed to %3")
                        .arg(fileName, problem, newName);
        fd = RegularFile::openOwn(fileName, O_RDWR | O_APPEND | O_CREAT | O_EXCL, LOG_FILE_MODE);
    }
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("it is a symbolic link") : OpenFolder::errorText(errno);
        return nullptr;
    }
    // A file made before, by us or by someone else, is made owner-only too.
    ::fchmod(fd, LOG_FILE_MODE);
    auto file = std::make_unique<QFile>();
    // Unbuffered: what a write could not put into the file (a full disk) is
    // dropped, not kept in memory for later.
    if (!file->open(fd, QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Whether other accounts may write in the folder: this account's files there
// are then its own by name.
bool isSharedFolder(const QString &dir)
{
    struct stat st {};
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0
        && (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)));
}

// The account's name as it may stand in a file name; its id when it has
// none.
QString accountName()
{
    const passwd *account = ::getpwuid(::geteuid());
    QString name = account && account->pw_name ? QString::fromLocal8Bit(account->pw_name) : QString();
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')))
            c = QLatin1Char('-');
    }
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QString::number(::geteuid()) : name;
}

// The per-user application data folder's "logs": the account's own folder
// for logs; empty when there is none.
QString ownLogFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base.isEmpty() ? QString() : base + QLatin1String("/logs/");
}

bool isWritableFolder(const QString &dir)
{
    return QFileInfo(dir).isDir() && ::access(QFile::encodeName(dir).constData(), W_OK | X_OK) == 0;
}

// A folder name that is a symbolic link itself (not one of its parents).
bool isSymLinkedFolder(const QString &dir)
{
    struct stat st;
    return ::lstat(QFile::encodeName(QDir::cleanPath(dir)).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A log folder of ours that others may enter is made owner-only, unless it
// is sticky and open to all (made so for every account to log in); one of
// another user is left as it is. Returns what was done, for the log.
QString tightenLogDir(const QString &dir)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return QString();
    // One made for all accounts to log in, as a shared temporary folder is,
    // stays so.
    if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH))
        return QString();
    if (::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("The log folder %1 is open to other users and cannot be made owner-only: %2")
            .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("The log folder %1 was open to other users (mode %2); it is owner-only now")
        .arg(dir)
        .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0'));
}

// Why dir cannot hold the logs, or an empty text when it can. A missing
// folder is created first.
QString logDirProblem(const QString &dir)
{
    if (isSymLinkedFolder(dir))
        return QStringLiteral("is a symbolic link");
    if (!QFileInfo(dir).isDir())
        FileUtils::makePath(dir, FileUtils::DIR_PERMISSIONS);
    if (!isWritableFolder(dir))
        return QStringLiteral("cannot be created or written");
    return QString();
}

// The folder logging goes to: dir, created when missing, or, when dir cannot
// be used (it cannot be created or written, or it is a symbolic link, which
// is never followed), the per-user application data folder's "logs". The
// folder used is made owner-only when it is ours.
QString usableLogDir(const QString &dir, QStringList *notices)
{
    const QString problem = logDirProblem(dir);
    if (problem.isEmpty()) {
        const QString tightened = tightenLogDir(dir);
        if (!tightened.isEmpty())
            notices->append(tightened);
        return dir;
    }

    // Where dir cannot be written, logging into it still falls back to
    // standard error; a symbolic link is not used at all.
    const QString unusable = isSymLinkedFolder(dir) ? QString() : dir;
    const QString fallback = ownLogFolder();
    if (fallback.isEmpty())
        return unusable;
    if (!logDirProblem(fallback).isEmpty()) {
        notices->append(QStringLiteral("The log folder %1 %2, and so is the folder %3: no log file is written")
                            .arg(dir, problem, fallback));
        return unusable;
    }
    const QString tightened = tightenLogDir(fallback);
    notices->append(QStringLiteral("The log folder %1 %2, logging to %3").arg(dir, problem, fallback));
    if (!tightened.isEmpty())
        notices->append(tightened);
    return fallback;
}

// A timer is stopped and deleted in its own thread only.
void dropHousekeepingTimer(LoggerState &s)
{
    if (!s.housekeepingTimer)
        return;
    if (s.housekeepingTimer->thread() == QThread::currentThread())
        s.housekeepingTimer.reset();
    else
        s.housekeepingTimer.release()->deleteLater();
}

void startHousekeeping()
{
    QThreadPool::globalInstance()->start([] { LoggerManager::zipOldLogs(); });
}

QTextCodec *systemCodePage()
{
    if (QTextCodec *codec = QTextCodec::codecForName("System"))
        return codec;
    const char *codeset = ::nl_langinfo(CODESET);
    return codeset && *codeset ? QTextCodec::codecForName(codeset) : nullptr;
}

bool isSymLink(const QFileInfo &info)
{
    if (!info.isSymLink())
        return false;
    qWarning().noquote() << "Log housekeeping leaves the symbolic link alone:" << info.absoluteFilePath();
    return true;
}

// A file of the user's own with one link, not one set aside: the only kind
// the housekeeping reads, zips or deletes. What another user planted is left
// alone.
bool isOwnFile(const QFileInfo &info)
{
    struct stat st {};
    return !SetAside::isSetAsideName(info.fileName())
        && ::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0
        && SetAside::problemOf(st).isEmpty();
}

void zipLogFile(const QFileInfo &info, bool shared)
{
    const QString path = info.absoluteFilePath();
    const QString name = info.fileName();
    const QString zipPath = QDir::fromNativeSeparators(QStringLiteral("%1.zip").arg(path));

    // What stands at the archive's name and is no file of the user's own is
    // set aside, not replaced unseen.
    struct stat st {};
    if (::lstat(QFile::encodeName(zipPath).constData(), &st) == 0 && !SetAside::problemOf(st).isEmpty()) {
        const QString problem = SetAside::problemOf(st);
        // Another account's entry in a shared folder is left as it is.
        if (shared && st.st_uid != ::geteuid()) {
            qWarning().noquote() << "Log file" << path << "is not zipped, it stays:" << zipPath << "is" << problem;
            return;
        }
        const QString newName = SetAside::entry(OpenFolder::open(info.absolutePath()), name + QLatin1String(".zip"), st);
        if (newName.isEmpty()) {
            qWarning().noquote() << "Log file" << path << "is not zipped, it stays:" << zipPath << "is" << problem;
            return;
        }
        qWarning().noquote() << "LOG_FILE_SET_ASIDE" << zipPath << "was" << problem << "- renamed to" << newName;
    }

    // The archive lands only once it has been read back and found to hold
    // the log as it stands; a failed step leaves whatever has its name (the
    // archive of another program's housekeeping, say) alone. Only then does
    // the log go.
    ZipWriter zip;
    ZipWriter::ErrorCode code = zip.create(zipPath);
    if (code == ZipWriter::Ok)
        code = zip.addFile(path, name, LoggerManager::ZIP_LEVEL);
    if (code == ZipWriter::Ok)
        code = zip.close();
    if (code != ZipWriter::Ok) {
        qWarning().noquote() << "Log file" << path << "is not zipped, it stays:" << ZipWriter::errorText(code);
        return;
    }
    if (!QFile::remove(path)) {
        qWarning().noquote() << "Log file" << path << "is zipped but cannot be removed";
        return;
    }
    qDebug().noquote() << "Log file zipped into" << zipPath;
}

} // namespace

// ---- LogRecord ------------------------------------------------------------

LogRecord LogRecord::fromContext(bool daily, QtMsgType type, const QMessageLogContext &context)
{
    LogRecord record;
    record.daily = daily;
    record.file = context.file ? QString::fromUtf8(context.file) : QString();
    record.function = context.function ? QString::fromUtf8(context.function) : QString();
    record.line = context.line;
    record.type = type;
    return record;
}

QTextStream &operator<<(QTextStream &stream, const LogRecord &record)
{
    stream.setFieldWidth(0);
    if (!record.daily)
        stream << QStringLiteral("[%1]").arg(QDate::currentDate().toString(QStringLiteral("yy-MM-dd")))
               << '\n';
    stream << QTime::currentTime().toString(QStringLiteral("[hh:mm:ss.zzz] "));

    const QTextStream::FieldAlignment alignment = stream.fieldAlignment();
    stream.setFieldAlignment(QTextStream::AlignLeft);
    if (const char *label = levelLabel(record.type)) {
        stream.setFieldWidth(LABEL_WIDTH);
        stream << QLatin1String(label);
    }
    stream.setFieldWidth(FILE_WIDTH);
    stream << fileNamePart(record.file);
    stream.setFieldWidth(LINE_WIDTH);
    stream << QString::number(record.line);
    stream.setFieldWidth(THREAD_LABEL_WIDTH);
    stream << QLatin1String("THREAD_ID:");
    stream.setFieldWidth(THREAD_ID_WIDTH);
    stream << QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
    stream.setFieldWidth(0);
    stream.setFieldAlignment(alignment);

    continuation(stream) << record.function;
    return stream;
}

// ---- the writer -----------------------------------------------------------

LoggerManager::LoggerManager(const QString &suffix)
    : m_suffix(suffix)
{
    openFile();
}

LoggerManager::~LoggerManager()
{
    closeFile();
}

void LoggerManager::openFile()
{
    LoggerState &s = state();
    const QString fileName = currentFileName(s, m_suffix);
    if (m_file && m_wantedName == fileName) {
        if (!m_stream)
            makeStream();
        return;
    }

    // A file of another name: the first entry of a new day, or a new folder.
    closeFile();

    QString notice;
    if (!fileName.isEmpty()) {
        QString error;
        QString openedName = fileName;
        if (isSymLinkedFolder(s.logDir)) {
            error = QStringLiteral("the log folder is a symbolic link");
        } else if (!QFileInfo(s.logDir).isDir()) {
            error = QStringLiteral("the log folder is missing");
        } else {
            m_file = openLogFile(fileName, s.sharedLogDir, &error, &notice);
            // What the log folder does not let this account have (another
            // account's entry at its name in a shared folder, say) goes to
            // the account's own folder: never a day without a log file.
            if (!m_file)
                m_file = openInOwnFolder(fileName, error, &openedName, &notice);
        }
        if (m_file) {
            m_fileName = openedName;
            m_wantedName = fileName;
            publishDescriptor(m_publishesDescriptor);
            if (s.lastFailedFile == fileName)
                s.lastFailedFile.clear();
        } else if (s.lastFailedFile != fileName) {
            s.lastFailedFile = fileName;
            writeToStdErr(QStringLiteral("Cannot open the log file %1 (%2), entries go to standard error\n")
                              .arg(fileName, error));
        }
    }
    makeStream();
    // The new file's first entry says what it replaced, or why it is where
    // it is.
    if (m_file && !notice.isEmpty()) {
        LogRecord record;
        record.daily = s.daily;
        record.file = QString::fromUtf8(__FILE__);
        record.line = __LINE__;
        record.function = QStringLiteral("LoggerManager::openFile");
        record.type = QtWarningMsg;
        write(entryText(record, notice));
    }
}

std::unique_ptr<QFile> LoggerManager::openInOwnFolder(const QString &wanted, const QString &why, QString *openedName,
                                                      QString *notice)
{
    const LoggerState &s = state();
    if (s.ownLogDir.isEmpty() || QDir::cleanPath(s.ownLogDir) == QDir::cleanPath(s.logDir)
        || !logDirProblem(s.ownLogDir).isEmpty())
        return nullptr;
    tightenLogDir(s.ownLogDir);
    const QString own = fileNameIn(s, s.ownLogDir, false, m_suffix);
    QString error;
    QString setAside;
    std::unique_ptr<QFile> file = openLogFile(own, false, &error, &setAside);
    if (!file)
        return nullptr;
    *openedName = own;
    *notice = QStringLiteral("LOG_FILE_ELSEWHERE %1 cannot be used (%2) - this account logs to %3").arg(wanted, why, own);
    if (!setAside.isEmpty())
        *notice += QLatin1Char('\n') + setAside;
    return file;
}

void LoggerManager::makeStream()
{
    m_stream.reset();
    if (m_file)
        m_stream = std::make_unique<QTextStream>(m_file.get());
    else
        m_stream = std::make_unique<QTextStream>(stderr, QIODevice::ReadWrite);
    m_stream->setCodec(logCodec());
}

void LoggerManager::publishDescriptor(bool publish)
{
    m_publishesDescriptor = publish;
    if (publish)
        mainDescriptor.store(m_file ? m_file->handle() : -1);
}

void LoggerManager::closeFile()
{
    if (m_publishesDescriptor)
        mainDescriptor.store(-1);
    m_stream.reset();
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    m_fileName.clear();
    m_wantedName.clear();
}

QTextStream *LoggerManager::stream() const
{
    return m_stream.get();
}

void LoggerManager::write(const QString &entry)
{
    QString error;
    if (!m_file) {
        put(entry, &error); // standard error: nothing better to do when that fails
        return;
    }
    LoggerState::LostEntries &lost = state().lostEntries[m_suffix];
    if (lost.count > 0) {
        LogRecord record;
        record.daily = state().daily;
        record.file = QString::fromUtf8(__FILE__);
        record.line = __LINE__;
        record.function = QStringLiteral("LoggerManager::write");
        record.type = QtWarningMsg;
        const QString notice = entryText(record, QStringLiteral("LOG_ENTRIES_LOST %1: the log file could not be "
                                                                "written (%2)")
                                                     .arg(lost.count)
                                                     .arg(lost.reason));
        if (!put(lineEndNeeded() + notice, &error)) {
            ++lost.count;
            return;
        }
        lost = LoggerState::LostEntries();
    }
    if (put(entry, &error))
        return;
    lost.count = 1;
    lost.reason = error;
    writeToStdErr(QStringLiteral("Cannot write the log file %1 (%2): entries are lost until it can be written "
                                 "again\n")
                      .arg(m_fileName, error));
}

bool LoggerManager::put(const QString &text, QString *error)
{
    errno = 0;
    *m_stream << text;
    m_stream->flush();
    if (m_stream->status() == QTextStream::Ok)
        return true;
    *error = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : m_file ? m_file->errorString()
                                                                             : QStringLiteral("write failed");
    m_stream->resetStatus();
    return false;
}

QString LoggerManager::lineEndNeeded() const
{
    struct stat st;
    char last = '\n';
    const int fd = m_file ? m_file->handle() : -1;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0 || ::pread(fd, &last, 1, st.st_size - 1) != 1)
        return QString();
    return last == '\n' ? QString() : QStringLiteral("\n");
}

int LoggerManager::mainFileDescriptor()
{
    return mainDescriptor.load();
}

// ---- start and stop -------------------------------------------------------

// The start or stop record, through a writer of its own. It is written whatever
// the output flags and the minimum level say.
static void writeMarker(const LoggerState &s, const QString &function, int line,
                        const QString &text, bool withRule)
{
    LoggerManager writer(effectiveSuffix(s.fileSuffix));
    LogRecord record;
    record.daily = s.daily;
    record.file = QString::fromUtf8(__FILE__);
    record.line = line;
    record.function = function;
    QString entry;
    QTextStream out(&entry);
    if (withRule)
        out << "\n\n" << QString(START_RULE_LENGTH, QLatin1Char('-')) << '\n';
    out << record;
    continuation(out) << text << '\n';
    out.flush();
    writer.write(entry);
}

bool LoggerManager::initLog(const QString &dir, uint retentionDays, bool daily, int minLevel)
{
    if (retentionDays <= 1 || dir.isEmpty()) {
        qInstallMessageHandler(nullMessageHandler);
        return true;
    }

    QStringList folderNotices;
    {
        LoggerLock lock;
        LoggerState &s = state();
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        s.daily = daily;
        s.logDir = usableLogDir(dir, &folderNotices);
        s.account = accountName();
        s.ownLogDir = ownLogFolder();
        s.sharedLogDir = !s.logDir.isEmpty() && isSharedFolder(s.logDir);
        s.retentionDays = retentionDays;
        s.minLevel = minLevel;

        writeMarker(s, QStringLiteral("initLog"), __LINE__,
                    QCoreApplication::translate("LoggerManager", "Start logging"), true);

        qInstallMessageHandler(messageHandler);

        if (daily) {
            dropHousekeepingTimer(s); // a second start replaces the first one's timer
            s.housekeepingTimer.reset(new QTimer);
            s.housekeepingTimer->setInterval(HOUSEKEEPING_INTERVAL_MS);
            QObject::connect(s.housekeepingTimer.get(), &QTimer::timeout, &startHousekeeping);
            s.housekeepingTimer->start();
            startHousekeeping();
        }
    }
    for (const QString &notice : qAsConst(folderNotices))
        qWarning().noquote() << notice;
    return true;
}

bool LoggerManager::initLog(const QString &dir, uint retentionDays, int minLevel)
{
    return initLog(dir, retentionDays, true, minLevel);
}

bool LoggerManager::initLog()
{
    return initLog(QString(), 0, 0);
}

void LoggerManager::releaseLog()
{
    LoggerLock lock;
    LoggerState &s = state();
    dropHousekeepingTimer(s);
    s.openWriters.clear();

    writeMarker(s, QStringLiteral("releaseLog"), __LINE__,
                QCoreApplication::translate("LoggerManager", "Stop logging"), false);

    qInstallMessageHandler(nullptr);
}

// ---- configuration --------------------------------------------------------

void LoggerManager::setOutputFlags(int flags)
{
    LoggerLock lock;
    state().outputFlags = flags;
}

int LoggerManager::outputFlags()
{
    LoggerLock lock;
    return state().outputFlags;
}

QString LoggerManager::logDir()
{
    LoggerLock lock;
    return state().logDir;
}

bool LoggerManager::isDaily()
{
    LoggerLock lock;
    return state().daily;
}

uint LoggerManager::retentionDays()
{
    LoggerLock lock;
    return state().retentionDays;
}

bool LoggerManager::keepFilesOpen()
{
    LoggerLock lock;
    return state().keepFilesOpen;
}

void LoggerManager::setKeepFilesOpen(bool keep)
{
    LoggerLock lock;
    state().keepFilesOpen = keep;
}

QString LoggerManager::fileSuffix()
{
    LoggerLock lock;
    return state().fileSuffix;
}

void LoggerManager::setFileSuffix(const QString &suffix)
{
    LoggerLock lock;
    state().fileSuffix = suffix;
}

QStringList LoggerManager::zipNameFilters()
{
    LoggerLock lock;
    return state().zipNameFilters;
}

void LoggerManager::setZipNameFilters(const QStringList &filters)
{
    LoggerLock lock;
    state().zipNameFilters = filters;
}

bool LoggerManager::cleanupTree()
{
    LoggerLock lock;
    return state().cleanupTree;
}

void LoggerManager::setCleanupTree(bool cleanup)
{
    LoggerLock lock;
    state().cleanupTree = cleanup;
}

LoggerManager::CategoryHandlers LoggerManager::categoryHandlers()
{
    LoggerLock lock;
    return state().categoryHandlers;
}

void LoggerManager::setCategoryHandler(const QString &category, const CategoryHandler &handler)
{
    LoggerLock lock;
    CategoryHandlers &handlers = state().categoryHandlers;
    if (!handlers.contains(category))
        handlers.insert(category, handler);
}

void LoggerManager::removeCategoryHandler(const QString &category)
{
    LoggerLock lock;
    state().categoryHandlers.remove(category);
}

void LoggerManager::setCategoryHandlers(const CategoryHandlers &handlers)
{
    LoggerLock lock;
    state().categoryHandlers = handlers;
}

// ---- message handlers -----------------------------------------------------

void LoggerManager::messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_holdsLoggerLock) {
        writeBypassingLock(type, context, message);
        return;
    }

    const QString category = context.category ? QString::fromUtf8(context.category) : QString();

    LoggerLock lock;
    LoggerState &s = state();
    if (!category.isEmpty()) {
        const CategoryHandler handler = s.categoryHandlers.value(category);
        if (handler) {
            lock.unlock();
            handler(type, context, message);
            return;
        }
    }

    if (s.outputFlags == OutputNone || int(type) < s.minLevel)
        return;
    const LogRecord record = LogRecord::fromContext(s.daily, type, context);

    if (s.outputFlags & OutputStdErr) {
        QTextStream err(stderr, QIODevice::WriteOnly);
        writeEntry(err, record, message);
        err.flush();
    }

    if (s.outputFlags & OutputFile) {
        QString suffix = effectiveSuffix(s.fileSuffix);
        if (category != DEFAULT_CATEGORY)
            suffix += QLatin1Char('.') + category;

        if (s.daily && s.keepFilesOpen) {
            std::shared_ptr<LoggerManager> &writer = s.openWriters[suffix];
            if (writer) {
                writer->openFile();
            } else {
                writer = std::make_shared<LoggerManager>(suffix);
                writer->publishDescriptor(category == DEFAULT_CATEGORY);
            }
            writer->write(entryText(record, message));
        } else {
            LoggerManager writer(suffix);
            writer.write(entryText(record, message));
        }
    }
}

void LoggerManager::nullMessageHandler(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// ---- housekeeping ---------------------------------------------------------

void LoggerManager::zipOldLogs()
{
    zipOldLogs(QDate::currentDate());
}

void LoggerManager::zipOldLogs(const QDate &today)
{
    const QString folder = logDir();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QString own;
    bool shared = false;
    {
        LoggerLock lock;
        own = state().ownLogDir;
        shared = state().sharedLogDir;
    }
    zipOldLogsIn(folder, today, shared);
    // The account's own folder holds the files the log folder did not take.
    if (!own.isEmpty() && QDir::cleanPath(own) != QDir::cleanPath(folder) && QFileInfo(own).isDir()
        && !isSymLinkedFolder(own))
        zipOldLogsIn(own, today, false);

    if (cleanupTree())
        cleanupOldFiles(folder, today);
}

void LoggerManager::zipOldLogsIn(const QString &folder, const QDate &today, bool shared)
{
    const qint64 retention = retentionDays();

    QStringList patterns = zipNameFilters();
    patterns << QStringLiteral("*%1.log*").arg(QCoreApplication::applicationName());
    const QFileInfoList entries =
        QDir(folder).entryInfoList(patterns, QDir::Files | QDir::System, QDir::Name);

    for (const QFileInfo &info : entries) {
        if (isSymLink(info) || !info.isFile() || !isOwnFile(info))
            continue;
        const QString name = info.fileName();
        const QDate date = QDate::fromString(name.section(QLatin1Char('_'), 0, 0),
                                             QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid())
            continue;

        if (date.addDays(retention) <= today) {
            if (!QFile::remove(info.absoluteFilePath()))
                qWarning().noquote() << "Old log file cannot be deleted:" << info.absoluteFilePath();
        } else if (date.addDays(ZIP_MIN_AGE_DAYS) <= today && date.addDays(ZIP_MAX_AGE_DAYS) >= today
                   && !name.toLower().endsWith(QLatin1String(".zip"))) {
            zipLogFile(info, shared);
        }
    }
}

void LoggerManager::cleanupOldFiles(const QString &dir)
{
    cleanupOldFiles(dir, QDate::currentDate());
}

void LoggerManager::cleanupOldFiles(const QString &dir, const QDate &today)
{
    const qint64 retention = retentionDays();
    const QDir folder(dir);
    const QFileInfoList files = folder.entryInfoList(
        {QStringLiteral("*"), QStringLiteral("*.*")}, QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo &info : files) {
        if (isSymLink(info) || !info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        if (modified.isValid() && modified.date().addDays(retention) <= today
            && !QFile::remove(info.absoluteFilePath()))
            qWarning().noquote() << "Old file cannot be deleted:" << info.absoluteFilePath();
    }

    // Linked folders are not descended into: the clean-up stays inside the tree.
    const QFileInfoList folders =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : folders)
        cleanupOldFiles(info.absoluteFilePath(), today);
}

// ---- text encoding --------------------------------------------------------

QTextCodec *LoggerManager::logCodec()
{
    static QTextCodec *const codec = chooseLogCodec(systemCodePage());
    return codec;
}

QTextCodec *LoggerManager::chooseLogCodec(QTextCodec *systemCodec)
{
    static const QString cyrillic = QStringLiteral(
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    if (systemCodec && systemCodec->canEncode(cyrillic))
        return systemCodec;
    return QTextCodec::codecForName("UTF-8");
}
