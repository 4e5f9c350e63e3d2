#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>

class QDate;
class QFile;
class QTextCodec;
class QTextStream;

// The head of one log entry: time stamp, level label, source file, line,
// thread and function, laid out in fixed columns.
struct LogRecord
{
    bool daily = true;       // false: a "[yy-MM-dd]" line comes first
    QString file;            // source path; only its file name is written
    QString function;
    int line = 0;
    QtMsgType type = QtDebugMsg;

    static LogRecord fromContext(bool daily, QtMsgType type, const QMessageLogContext &context);
};

// Writes the entry head, ending with the function on its continuation line.
QTextStream &operator<<(QTextStream &stream, const LogRecord &record);

// The program's logger.
//
// The static part holds the configuration, the message handler that turns every
// message of every thread into a log entry, the start and stop of logging and the
// housekeeping of old logs. All of it is serialised by one non-recursive lock.
//
// An object is one writer: one log file (named from the folder, the date, the
// application name and its suffix) with its text stream; without a usable file
// the stream writes to standard error. Writers are made and used by the static
// part under the logger lock.
class LoggerManager
{
public:
    enum OutputFlag {
        OutputNone = 0,
        OutputFile = 1,
        OutputStdErr = 2,
    };

    using CategoryHandler = std::function<void(QtMsgType, const QMessageLogContext &, const QString &)>;
    using CategoryHandlers = QMap<QString, CategoryHandler>;

    // Housekeeping runs once at the start of logging and then every 24 hours.
    static constexpr int HOUSEKEEPING_INTERVAL_MS = 86400000;
    // Logs of this age range (in days) are zipped; the compression level on the 0 to 9 scale.
    static constexpr int ZIP_MIN_AGE_DAYS = 2;
    static constexpr int ZIP_MAX_AGE_DAYS = 5;
    static constexpr int ZIP_LEVEL = 4;

    explicit LoggerManager(const QString &suffix);
    virtual ~LoggerManager();
    LoggerManager(const LoggerManager &) = delete;
    LoggerManager &operator=(const LoggerManager &) = delete;

    // Brings the file and stream up to date: the file of today's name is opened
    // (the file of another day closed), else the stream writes to standard error.
    void openFile();
    void closeFile();
    QTextStream *stream() const;
    // Writes one whole entry and flushes it. An entry the file does not take
    // (a full disk) is dropped and counted: the first failure is said on
    // standard error, and once the file takes entries again an entry says
    // how many were lost. Called under the logger lock.
    void write(const QString &entry);

    // Starts logging into dir, creating it when missing. When dir cannot be
    // created or written, or is a symbolic link (never followed), the
    // per-user application data folder's "logs" is used instead, and a
    // warning says so. The folder used is made owner-only when it belongs to
    // this user (unless it is sticky and open to all, made for every account
    // to log in). In a folder other accounts may write in, each account's
    // files are named by it ("<date>_<account>_<application>.log") and
    // nothing of another account's there is renamed; a file the folder
    // does not let the account have goes to the account's own folder, the
    // data folder's "logs", whose file's first entry says why
    // (LOG_FILE_ELSEWHERE). A retention of 1 day or less, or an empty dir,
    // switches logging off. Always returns true.
    static bool initLog(const QString &dir, uint retentionDays, bool daily, int minLevel);
    static bool initLog(const QString &dir, uint retentionDays, int minLevel);
    static bool initLog();
    // Writes the stop record and gives the toolkit its default message handler back.
    static void releaseLog();

    static void setOutputFlags(int flags);
    static int outputFlags();

    static QString logDir();
    static bool isDaily();
    static uint retentionDays();
    static bool keepFilesOpen();
    static void setKeepFilesOpen(bool keep);
    static QString fileSuffix();
    static void setFileSuffix(const QString &suffix);
    static QStringList zipNameFilters();
    static void setZipNameFilters(const QStringList &filters);
    static bool cleanupTree();
    static void setCleanupTree(bool cleanup);

    // A category with a handler is passed to it and not written by the logger.
    static CategoryHandlers categoryHandlers();
    static void setCategoryHandler(const QString &category, const CategoryHandler &handler);
    static void removeCategoryHandler(const QString &category);
    static void setCategoryHandlers(const CategoryHandlers &handlers);

    static void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static void nullMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

    // Housekeeping of the log folder: zips logs 2 to 5 days old, deletes logs
    // and archives as old as the retention. Runs without the lock held.
    static void zipOldLogs();
    static void zipOldLogs(const QDate &today);
    // Deletes every file below dir last modified at least the retention ago.
    static void cleanupOldFiles(const QString &dir);
    static void cleanupOldFiles(const QString &dir, const QDate &today);

    // The descriptor of the main log file while a kept-open writer holds it,
    // else -1. It only reads an atomic value: a signal handler may call it to
    // write its last line into the log.
    static int mainFileDescriptor();

    // The text encoding of log files: the system's code page, or UTF-8 where
    // that cannot hold Cyrillic text (a C locale, say).
    static QTextCodec *logCodec();
    static QTextCodec *chooseLogCodec(QTextCodec *systemCodec);

private:
    static void zipOldLogsIn(const QString &folder, const QDate &today, bool shared);
    void makeStream();
    // The file of wanted's day and suffix in the account's own log folder,
    // when the log folder could not give it (why); its name and the first
    // entry it gets are set.
    std::unique_ptr<QFile> openInOwnFolder(const QString &wanted, const QString &why, QString *openedName,
                                           QString *notice);
    // Writes and flushes text; false (and why in *error) when the file did
    // not take all of it.
    bool put(const QString &text, QString *error);
    // The line end that closes a line the file was left in by a failed write.
    QString lineEndNeeded() const;
    // The kept-open writer of the main file offers its descriptor.
    void publishDescriptor(bool publish);

    QString m_suffix;
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QTextStream> m_stream;
    QString m_fileName;   // the name m_file was opened under
    QString m_wantedName; // the log folder's name it stands for
    bool m_publishesDescriptor = false;
};
