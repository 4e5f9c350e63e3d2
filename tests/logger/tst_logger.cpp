/*
 * Tests the logger manager end to end. Each test sets the manager's static settings and starts
 * logging into a fresh temporary folder. It then raises messages through the toolkit's message
 * functions with a fixed source context. What lands in files or on standard error is compared with
 * regular expressions built from the entry layout. Helpers at the top build those patterns, read
 * and write files, read permission bits without following links, and for a scope redirect standard
 * error, cap the file size or override an environment variable; cleanup stops logging, drains
 * background work and restores every setting so tests stay independent.
 */
#include "logger/loggermanager.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTextCodec>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include "support/childrun.h"
#include "support/zipentry.h"
#include "fileutils/setaside.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fixed day the housekeeping tests pass to zipOldLogs, so a file's age in days is set by its name
// and not by the day the tests run.
const QDate HOUSEKEEPING_DAY(2026, 12, 14);

// Name of today's day file: the current date as yyyy-MM-dd, an underscore, the application name
// set in initTestCase, a dot and the suffix; the suffix "log.hfl" gives the hfl category's file.
QString todayLogName(const QString &suffix = QStringLiteral("log"))
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_FrLumira.")
        + suffix;
}

// Name of a day file that is age days older than HOUSEKEEPING_DAY; dayName(3) is the name dated
// three days before it, and the tail lets rows build archives, other categories' files or another
// program's names.
QString dayName(int age, const QString &tail = QStringLiteral("_FrLumira.log"))
{
    return HOUSEKEEPING_DAY.addDays(-age).toString(QStringLiteral("yyyy-MM-dd")) + tail;
}

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Decodes as UTF-8; tests that depend on the logger's own codec decode with
// LoggerManager::logCodec instead.
QString readText(const QString &path)
{
    return QString::fromUtf8(readBytes(path));
}

// True only if the file opened, was truncated and took every byte.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Uses lstat, so for a symbolic link it reports the link itself and never its target; returns the
// permission bits including setuid, setgid and sticky (the 07777 mask), or -1 when nothing stands
// at the path. A sticky folder open to all gives 01777.
int modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Also lstat based: false both for a missing path and for anything that is not a link.
bool isSymLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names starting with a dot, hidden and system entries included, without "." and ".."; the
// housekeeping tests expect this list empty, so no temporary file is left behind in the folder.
QStringList hiddenEntries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The calling thread's native id in lowercase hex, the form the entry header is expected to show
// in its thread column.
QString threadId()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

// Escapes text so it matches literally inside a larger pattern.
QString esc(const QString &text)
{
    return QRegularExpression::escape(text);
}

// One entry as the log writes it. line < 0 accepts any line number.
QString entryPattern(const QString &label, const QString &file, int line, const QString &function,
                     const QString &message = QString(), const QString &thread = threadId())
{
    // The time stamp "[hh:mm:ss.zzz] " takes 15 characters; only its shape is checked, since the
    // time varies.
    QString pattern = QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] ");
    // An empty label (info messages) adds nothing, not 16 spaces, so the file column then starts
    // right after the time stamp.
    if (!label.isEmpty())
        pattern += esc(label.leftJustified(16));
    // leftJustified pads to the width but never truncates, so a name longer than 32 characters
    // pushes the later columns right instead of being cut.
    pattern += esc(file.leftJustified(32));
    // For any line number a lookahead first demands exactly five characters of digits and spaces
    // followed by "THREAD_ID:", then the digits and padding are consumed, so the column width
    // still holds. Otherwise the number is padded to 5: 120 becomes "120  ".
    pattern += line < 0 ? QStringLiteral("(?=[0-9 ]{5}THREAD_ID:)[0-9]+ *")
                        : esc(QString::number(line).leftJustified(5));
    pattern += esc(QStringLiteral("THREAD_ID:").leftJustified(14));
    pattern += esc(thread.leftJustified(16));
    // The function goes on its own line indented by 15 spaces, the width of the time stamp.
    pattern += QStringLiteral("\n {15}") + esc(function);
    // isNull, not isEmpty: the default null message means no message line, while an empty but
    // non-null one still expects an indented empty line ending in a newline.
    if (!message.isNull())
        pattern += QStringLiteral("\n {15}") + esc(message) + QStringLiteral("\n");
    return pattern;
}

// Pattern of the record initLog writes when logging starts: two empty lines and a rule of 80
// dashes, then an info entry from loggermanager.cpp, any line, function initLog, message "Start
// logging"; thread lets a test name the thread that started logging.
QString startPattern(const QString &thread = threadId())
{
    return QStringLiteral("\n\n-{80}\n")
        + entryPattern(QStringLiteral("INFO IN:"), QStringLiteral("loggermanager.cpp"), -1,
                       QStringLiteral("initLog"), QStringLiteral("Start logging"), thread);
}

// Pattern of the "Stop logging" record releaseLog writes; unlike the start record it has no
// separator before it.
QString stopPattern(const QString &thread = threadId())
{
    return entryPattern(QStringLiteral("INFO IN:"), QStringLiteral("loggermanager.cpp"), -1,
                        QStringLiteral("releaseLog"), QStringLiteral("Stop logging"), thread);
}

// Anchored at both ends, so any extra entry, missing newline or leftover text fails the match.
bool matchesWhole(const QString &text, const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\A") + pattern + QStringLiteral("\\z")).match(text).hasMatch();
}

// Fixed context every raised message carries, so patterns can name the line and function exactly;
// the log is expected to show only the file's last path part, "patol31.cpp".
const char *const SOURCE_FILE = "src/protocol/patol31.cpp";
const int SOURCE_LINE = 120;
const char *const SOURCE_FUNCTION = "void PAtol31::send(const QByteArray&)";

// A message as the toolkit's message functions raise it, with a fixed context.
void raise(QtMsgType type, const QString &text, const char *category = "default")
{
    // The logger carries the context and category, so the message reaches the installed handler as
    // if written at SOURCE_FILE and SOURCE_LINE in that category.
    const QMessageLogger logger(SOURCE_FILE, SOURCE_LINE, SOURCE_FUNCTION, category);
    switch (type) {
    case QtDebugMsg:
        // The text is passed through "%s" so a percent sign in it is not read as a format
        // directive.
        logger.debug("%s", qUtf8Printable(text));
        break;
    case QtInfoMsg:
        logger.info("%s", qUtf8Printable(text));
        break;
    case QtWarningMsg:
        logger.warning("%s", qUtf8Printable(text));
        break;
    case QtCriticalMsg:
        logger.critical("%s", qUtf8Printable(text));
        break;
    case QtFatalMsg:
        // QFAIL returns from raise and fails the test; a real fatal message would end the process.
        QFAIL("a fatal message would end the test");
    }
}

// Label the log is expected to print for each type: debug is labelled "INFO IN:", and info gets a
// null string because info entries carry no label, which entryPattern turns into no label column
// at all.
QString labelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("INFO IN:");
    case QtWarningMsg:
        return QStringLiteral("WARNING IN:");
    case QtCriticalMsg:
        return QStringLiteral("CRITICAL IN:");
    case QtFatalMsg:
        return QStringLiteral("FATAL IN:");
    case QtInfoMsg:
        break;
    }
    return QString();
}

// Redirects the process's standard error into a file while it lives.
class StderrCapture
{
public:
    // Flushing before the swap sends what stdio had buffered to the real standard error, not to
    // the capture; the original descriptor is kept in m_saved for restore.
    StderrCapture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    // Points descriptor 2 back at the saved one and closes the copy; m_saved becomes -1, so a
    // second call, including the destructor's, does nothing.
    void restore()
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
    }

    // Restores first, which flushes all buffered output into the file and ends the capture, so
    // later output goes to the real standard error. The file and descriptor 2 shared one open file
    // description, so its offset sits at the end of what was written; seek(0) reads from the
    // start.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Temporary file that takes descriptor 2's writes; removed when the capture is destroyed.
    QTemporaryFile m_file;
    // Duplicate of the original standard error descriptor, or -1 once restored.
    int m_saved = -1;
};

// Files of this process cannot grow beyond a size while it lives, as on a
// full disk: a write past it fails (with EFBIG, the signal it would raise is
// ignored meanwhile).
class FileSizeLimit
{
public:
    // Ignores SIGXFSZ first, then lowers only the soft limit (rlim_cur) and keeps the hard one, so
    // the old limit can be put back; m_set records whether setrlimit took it. The limit holds for
    // every file this process writes, the standard error capture file included.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Tests check this before relying on the limit; when false, writes are not capped.
    bool isSet() const { return m_set; }
    // Puts back the saved limit and the saved SIGXFSZ handler, each at most once; the destructor
    // calls it, so leaving the scope lifts the limit.
    void lift()
    {
        if (m_set) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            m_set = false;
        }
        if (m_savedSignal != SIG_ERR) {
            std::signal(SIGXFSZ, m_savedSignal);
            m_savedSignal = SIG_ERR;
        }
    }

private:
    // Limits in force before this object, restored by lift.
    rlimit m_saved {};
    // Previous SIGXFSZ handler; SIG_ERR marks nothing to restore, either because signal failed or
    // because it was already restored.
    void (*m_savedSignal)(int) = SIG_ERR;
    // True while the lowered limit is in force.
    bool m_set = false;
};

// Sets an environment variable for the object's lifetime, then restores it: the old value if it
// had one, otherwise the variable is unset again. The name is kept only as a pointer, so it must
// outlive the object; the tests pass string literals.
class EnvironmentOverride
{
public:
    // m_had tells an unset variable from one set to an empty value, which the qgetenv result alone
    // cannot.
    EnvironmentOverride(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Each private slot is a test run by the test framework, with init before and cleanup after every
// test function and every data row.
class TestLogger : public QObject
{
    Q_OBJECT

private:
    // Log folder inside this test's temporary folder; it is not created here, so tests that need
    // it to exist beforehand call mkpath.
    QString logDir() const { return m_tmp->filePath(QStringLiteral("logs")); }
    // Path of a file in the log folder, joined with '/'.
    QString logFile(const QString &name) const { return logDir() + QLatin1Char('/') + name; }

    // Starts logging into logDir with a retention of 10 days. Flags are set before initLog so the
    // start record already follows them. The filter rule turns debug of the default category on
    // after initLog, since after initLog alone such messages are not logged (see
    // debugOfDefaultIsOffAfterStart). m_logging makes cleanup stop logging even when a later check
    // fails first.
    void start(bool daily = true, int minLevel = 0, int flags = LoggerManager::OutputFile)
    {
        LoggerManager::setOutputFlags(flags);
        QVERIFY(LoggerManager::initLog(logDir(), 10, daily, minLevel));
        m_logging = true;
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    }

    // Writes the stop record through releaseLog and clears m_logging, so cleanup does not release
    // a second time.
    void stop()
    {
        LoggerManager::releaseLog();
        m_logging = false;
    }

    // Message handler the test framework had installed, put back by cleanup after each test.
    QtMessageHandler m_testHandler = nullptr;
    // Fresh temporary folder for each test, made in init and deleted at the end of cleanup.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // True between starting and stopping, including initLog calls made directly by tests.
    bool m_logging = false;

private slots:
    // The application name is set first, since log file names are built from it.
    // qInstallMessageHandler returns the handler it replaces, so installing nullptr and then
    // reinstalling the returned one reads the framework's handler without changing it.
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("FrLumira"));
        m_testHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_testHandler);
    }

    // Each test and data row gets its own empty folder, so files from one row never affect the
    // next.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    // Order matters: logging is stopped and the thread pool drained before the folder is deleted,
    // so no background housekeeping writes into a folder being removed. Every static setting a
    // test may change goes back to the value treated here as default, and pending set-aside
    // notices are taken so the next test counts only its own.
    void cleanup()
    {
        if (m_logging)
            stop();
        QThreadPool::globalInstance()->waitForDone();
        LoggerManager::setOutputFlags(LoggerManager::OutputStdErr);
        LoggerManager::setCategoryHandlers({});
        LoggerManager::setKeepFilesOpen(true);
        LoggerManager::setCleanupTree(false);
        LoggerManager::setZipNameFilters({});
        SetAside::takeNotices();
        qInstallMessageHandler(m_testHandler);
        m_tmp.reset();
    }

    // ---- entry layout ---------------------------------------------------

    void entryHeader_data()
    {
        // The type is stored as int and cast back to QtMsgType in the test.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("daily");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("shownFile");

        const QString path = QStringLiteral("src/protocol/patol31.cpp");
        // Each row gives the expected label and the file name as shown: only the part after the
        // last separator.
        QTest::newRow("debug") << int(QtDebugMsg) << path << true << "INFO IN:" << "patol31.cpp";
        QTest::newRow("warning") << int(QtWarningMsg) << path << true << "WARNING IN:" << "patol31.cpp";
        QTest::newRow("critical") << int(QtCriticalMsg) << path << true << "CRITICAL IN:" << "patol31.cpp";
        QTest::newRow("fatal") << int(QtFatalMsg) << path << true << "FATAL IN:" << "patol31.cpp";
        QTest::newRow("info has no label") << int(QtInfoMsg) << path << true << "" << "patol31.cpp";
        // Backslash separators split the path too, so only the last part is shown.
        QTest::newRow("backslash separators") << int(QtWarningMsg) << "C:\\build\\src\\korvoroot.cpp" << true
                                              << "WARNING IN:" << "korvoroot.cpp";
        // Nothing is cut: the whole long name shows and the columns after it move right.
        QTest::newRow("long file name pushes the columns, nothing cut")
            << int(QtDebugMsg) << "qt5/x/a_file_name_much_longer_than_thirty_two.cpp" << true << "INFO IN:"
            << "a_file_name_much_longer_than_thirty_two.cpp";
        // An empty file name leaves the 32-character file column blank.
        QTest::newRow("no source file") << int(QtDebugMsg) << "" << true << "INFO IN:" << "";
        // A record that is not daily starts with a "[yy-MM-dd]" date line.
        QTest::newRow("not daily: date line first") << int(QtWarningMsg) << path << false << "WARNING IN:"
                                                    << "patol31.cpp";
    }

    void entryHeader()
    {
        QFETCH(int, type);
        QFETCH(QString, file);
        QFETCH(bool, daily);
        QFETCH(QString, label);
        QFETCH(QString, shownFile);

        // The record is written straight through its stream operator, without the log manager; no
        // message is set, so the pattern ends after the function line, and the thread column is
        // expected to hold the calling thread's id.
        LogRecord record;
        record.daily = daily;
        record.file = file;
        record.function = QStringLiteral("void FrCommandsController::sendNext()");
        record.line = 4711;
        record.type = QtMsgType(type);

        QString text;
        QTextStream stream(&text);
        stream << record;
        // QTextStream buffers; flushing puts the text into the string before it is read.
        stream.flush();

        QString pattern;
        // Today's date as "[yy-MM-dd]" and a newline, expected before the header.
        if (!daily)
            pattern = esc(QStringLiteral("[%1]\n").arg(QDate::currentDate().toString(QStringLiteral("yy-MM-dd"))));
        pattern += entryPattern(label, shownFile, 4711, record.function);
        // The text passed as the failure message shows the actual output when the match fails.
        QVERIFY2(matchesWhole(text, pattern), qPrintable(text));
    }

    void entryColumns()
    {
        // Time stamp 1-15, label 16-31, file 32-63, line 64-68, "THREAD_ID:" 69-82, thread 83-98.
        LogRecord record;
        record.file = QStringLiteral("patol31.cpp");
        record.line = 77;
        record.type = QtCriticalMsg;
        QString text;
        QTextStream stream(&text);
        stream << record;
        stream.flush();
        const QString head = text.section(QLatin1Char('\n'), 0, 0);
        // 15 + 16 + 32 + 5 + 14 + 16 = 98 characters: the thread id padded to 16 ends the header
        // line.
        QCOMPARE(head.size(), 98);
        // mid is zero-based, so the label's columns 16 to 31 start at index 15.
        QCOMPARE(head.mid(15, 16), QStringLiteral("CRITICAL IN:    "));
        QCOMPARE(head.mid(31, 32), QStringLiteral("patol31.cpp").leftJustified(32));
        QCOMPARE(head.mid(63, 5), QStringLiteral("77   "));
        QCOMPARE(head.mid(68, 14), QStringLiteral("THREAD_ID:    "));
        // trimmed removes the padding after the id.
        QCOMPARE(head.mid(82).trimmed(), threadId());
    }

    void messageEntry_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("debug") << int(QtDebugMsg);
        QTest::newRow("info") << int(QtInfoMsg);
        QTest::newRow("warning") << int(QtWarningMsg);
        QTest::newRow("critical") << int(QtCriticalMsg);
    }

    // After one message the log file holds exactly the start record and the entry; an info entry
    // has no label.
    void messageEntry()
    {
        QFETCH(int, type);
        start();
        raise(QtMsgType(type), QStringLiteral("SEND_COMMAND ID=7"));
        const QString text = readText(logFile(todayLogName()));
        const QString pattern = startPattern()
            + entryPattern(labelOf(QtMsgType(type)), QStringLiteral("patol31.cpp"), SOURCE_LINE,
                           QString::fromLatin1(SOURCE_FUNCTION), QStringLiteral("SEND_COMMAND ID=7"));
        QVERIFY2(matchesWhole(text, pattern), qPrintable(text));
    }

    // A second start of the same day appends to the same file, again behind the separator; each
    // stop adds its stop record with no separator, so the file reads start, entry, stop, start,
    // stop.
    void startAndStopRecords()
    {
        start();
        raise(QtWarningMsg, QStringLiteral("NO_BUFFER_ANSWER"));
        stop();
        start();
        stop();
        const QString text = readText(logFile(todayLogName()));
        const QString entry = entryPattern(QStringLiteral("WARNING IN:"), QStringLiteral("patol31.cpp"),
                                           SOURCE_LINE, QString::fromLatin1(SOURCE_FUNCTION),
                                           QStringLiteral("NO_BUFFER_ANSWER"));
        QVERIFY2(matchesWhole(text, startPattern() + entry + stopPattern() + startPattern() + stopPattern()),
                 qPrintable(text));
    }

    // initLog is called directly, without start, so the debug filter rule start sets is not
    // applied. A debug message of the default category is then not written, while one of the hfl
    // category still reaches its own file. This three-argument call leaves the log daily and the
    // retention at 10.
    void debugOfDefaultIsOffAfterStart()
    {
        LoggerManager::setOutputFlags(LoggerManager::OutputFile);
        QVERIFY(LoggerManager::initLog(logDir(), 10, 0));
        m_logging = true;
        qDebug("hidden debug line");
        raise(QtDebugMsg, QStringLiteral("hfl debug line"), "hfl");
        QVERIFY(!readText(logFile(todayLogName())).contains(QStringLiteral("hidden debug line")));
        QVERIFY(readText(logFile(todayLogName(QStringLiteral("log.hfl")))).contains(QStringLiteral("hfl debug line")));
        QVERIFY(LoggerManager::isDaily());
        QCOMPARE(LoggerManager::retentionDays(), 10u);
    }

    // The folder holds exactly one file, today's, named by date, underscore, application name and
    // ".log".
    void dailyFileName()
    {
        start();
        raise(QtWarningMsg, QStringLiteral("x"));
        const QStringList files = QDir(logDir()).entryList(QDir::Files);
        QCOMPARE(files, QStringList(todayLogName()));
        QVERIFY(QRegularExpression(QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\d_FrLumira\\.log\\z"))
                    .match(files.first()).hasMatch());
    }

    void categoryFile_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("default: the main file") << QByteArray("default") << todayLogName();
        QTest::newRow("hfl: its own file") << QByteArray("hfl") << todayLogName(QStringLiteral("log.hfl"));
        QTest::newRow("any other category") << QByteArray("net.link") << todayLogName(QStringLiteral("log.net.link"));
    }

    // The default category writes into the main file after the start record; any other category
    // writes into a file whose suffix is "log." plus the category and which holds only the entry,
    // the start record staying in the main file alone.
    void categoryFile()
    {
        QFETCH(QByteArray, category);
        QFETCH(QString, fileName);
        start();
        raise(QtWarningMsg, QStringLiteral("Range bytes=0-262144"), category.constData());
        const QString entry = entryPattern(QStringLiteral("WARNING IN:"), QStringLiteral("patol31.cpp"),
                                           SOURCE_LINE, QString::fromLatin1(SOURCE_FUNCTION),
                                           QStringLiteral("Range bytes=0-262144"));
        const QString text = readText(logFile(fileName));
        if (category == "default") {
            QVERIFY2(matchesWhole(text, startPattern() + entry), qPrintable(text));
        } else {
            QVERIFY2(matchesWhole(text, entry), qPrintable(text));
            QVERIFY2(matchesWhole(readText(logFile(todayLogName())), startPattern()), "main file has the start only");
        }
    }

    // Without daily files the name has no date, and each entry, the start record included, is
    // preceded by a "[yy-MM-dd]" line; for the start record that line follows the separator.
    void nonDailyFile()
    {
        start(false);
        raise(QtWarningMsg, QStringLiteral("plain"));
        const QString date = esc(QStringLiteral("[%1]\n").arg(QDate::currentDate().toString(QStringLiteral("yy-MM-dd"))));
        const QString text = readText(logFile(QStringLiteral("FrLumira.log")));
        const QString start = QStringLiteral("\n\n-{80}\n") + date
            + entryPattern(QStringLiteral("INFO IN:"), QStringLiteral("loggermanager.cpp"), -1,
                           QStringLiteral("initLog"), QStringLiteral("Start logging"));
        const QString entry = date + entryPattern(QStringLiteral("WARNING IN:"), QStringLiteral("patol31.cpp"),
                                                  SOURCE_LINE, QString::fromLatin1(SOURCE_FUNCTION),
                                                  QStringLiteral("plain"));
        QVERIFY2(matchesWhole(text, start + entry), qPrintable(text));
        QVERIFY(!LoggerManager::isDaily());
    }

    // With files opened per entry instead of kept open, entries still land in their category's
    // file, in the order raised.
    void filesOpenedPerEntry()
    {
        LoggerManager::setKeepFilesOpen(false);
        start();
        raise(QtWarningMsg, QStringLiteral("first"));
        raise(QtCriticalMsg, QStringLiteral("second"), "hfl");
        raise(QtWarningMsg, QStringLiteral("third"));
        const QString main = readText(logFile(todayLogName()));
        QVERIFY(main.indexOf(QStringLiteral("first")) < main.indexOf(QStringLiteral("third")));
        QVERIFY(main.contains(QStringLiteral("third")));
        QVERIFY(readText(logFile(todayLogName(QStringLiteral("log.hfl")))).contains(QStringLiteral("second")));
    }

    void outputsAndLevels_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("minLevel");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<bool>("onStdErr");

        // Flags 1 is file only, 2 standard error only, 3 both and 0 neither, as the row names say.
        // With minimum level 2, debug and warning are dropped while critical and info are kept.
        QTest::newRow("file only") << 1 << 0 << int(QtWarningMsg) << true << false;
        QTest::newRow("standard error only") << 2 << 0 << int(QtWarningMsg) << false << true;
        QTest::newRow("both") << 3 << 0 << int(QtWarningMsg) << true << true;
        QTest::newRow("nothing") << 0 << 0 << int(QtCriticalMsg) << false << false;
        QTest::newRow("level 2 drops debug") << 3 << 2 << int(QtDebugMsg) << false << false;
        QTest::newRow("level 2 drops warning") << 3 << 2 << int(QtWarningMsg) << false << false;
        QTest::newRow("level 2 keeps critical") << 3 << 2 << int(QtCriticalMsg) << true << true;
        QTest::newRow("level 2 keeps info") << 3 << 2 << int(QtInfoMsg) << true << true;
    }

    void outputsAndLevels()
    {
        QFETCH(int, flags);
        QFETCH(int, minLevel);
        QFETCH(int, type);
        QFETCH(bool, inFile);
        QFETCH(bool, onStdErr);

        start(true, minLevel, flags);
        QCOMPARE(LoggerManager::outputFlags(), flags);
        // The capture begins after start, so the start record is not in errText, and on standard
        // error the entry must be the whole output.
        StderrCapture err;
        raise(QtMsgType(type), QStringLiteral("the message"));
        const QString errText = err.text();

        const QString entry = entryPattern(labelOf(QtMsgType(type)), QStringLiteral("patol31.cpp"), SOURCE_LINE,
                                           QString::fromLatin1(SOURCE_FUNCTION), QStringLiteral("the message"));
        const QString fileText = readText(logFile(todayLogName()));
        QCOMPARE(matchesWhole(fileText, startPattern() + entry), inFile);
        // Even when the entry is not in the file, the file holds the start record and nothing
        // else.
        if (!inFile)
            QVERIFY(matchesWhole(fileText, startPattern()));
        QCOMPARE(matchesWhole(errText, entry), onStdErr);
        // An empty capture shows that nothing of the dropped entry reached standard error by
        // another path.
        if (!onStdErr)
            QVERIFY2(errText.isEmpty(), qPrintable(errText));
    }

    void loggingOff_data()
    {
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<uint>("days");
        QTest::addColumn<bool>("noArguments");
        // Retention of one day or zero days, an empty folder, and initLog without arguments each
        // leave logging off.
        QTest::newRow("retention of one day") << true << 1u << false;
        QTest::newRow("retention of zero days") << true << 0u << false;
        QTest::newRow("no folder") << false << 10u << false;
        QTest::newRow("no arguments") << false << 0u << true;
    }

    // initLog still returns true here, but then neither the raised message nor a toolkit qWarning
    // appears on standard error, even with both outputs on, and the log folder is never created.
    void loggingOff()
    {
        QFETCH(bool, withFolder);
        QFETCH(uint, days);
        QFETCH(bool, noArguments);

        LoggerManager::setOutputFlags(LoggerManager::OutputFile | LoggerManager::OutputStdErr);
        StderrCapture err;
        if (noArguments)
            QVERIFY(LoggerManager::initLog());
        else
            QVERIFY(LoggerManager::initLog(withFolder ? logDir() : QString(), days, 0));
        raise(QtCriticalMsg, QStringLiteral("dropped"));
        qWarning("dropped too");
        QCOMPARE(err.text(), QString());
        QVERIFY(!QFileInfo::exists(logDir()));
    }

    // seen is captured by reference and only the first handler appends to it, so the second
    // registration being ignored shows in seen.
    void categoryHandlerTakesItsMessages()
    {
        QStringList seen;
        LoggerManager::setCategoryHandler(QStringLiteral("net"),
                                          [&seen](QtMsgType, const QMessageLogContext &context, const QString &text) {
                                              seen << QString::fromLatin1(context.category) + QLatin1Char(':') + text;
                                              // A handler runs outside the logger lock; what it
                                              // logs itself the toolkit prints to standard error.
                                              qWarning("relayed %s", qUtf8Printable(text));
                                          });
        // A category that has a handler keeps it.
        LoggerManager::setCategoryHandler(QStringLiteral("net"),
                                          [](QtMsgType, const QMessageLogContext &, const QString &) {});
        // Only one category is listed after the two registrations.
        QCOMPARE(LoggerManager::categoryHandlers().keys(), QStringList(QStringLiteral("net")));

        start();
        // Capture begins after start, so only what the message produces is checked.
        StderrCapture err;
        raise(QtWarningMsg, QStringLiteral("hello"), "net");
        // The handler received the message with its category; no "log.net" file was made and the
        // main file holds only the start record.
        QCOMPARE(seen, QStringList(QStringLiteral("net:hello")));
        QVERIFY(err.text().contains(QStringLiteral("relayed hello")));
        QVERIFY(!QFileInfo::exists(logFile(todayLogName(QStringLiteral("log.net")))));
        QVERIFY(matchesWhole(readText(logFile(todayLogName())), startPattern()));

        // After the handler is removed, the next "net" message goes to the category's file and the
        // lambda is not called again.
        LoggerManager::removeCategoryHandler(QStringLiteral("net"));
        raise(QtWarningMsg, QStringLiteral("again"), "net");
        QCOMPARE(seen.size(), 1);
        QVERIFY(readText(logFile(todayLogName(QStringLiteral("log.net")))).contains(QStringLiteral("again")));
    }

    void messageRaisedUnderTheLockDoesNotDeadlock()
    {
        // In a thread without an event loop, starting the housekeeping timer
        // makes the toolkit warn while the logger holds its lock.
        const QString dir = logDir();
        StderrCapture err;
        QString workerThread;
        // The logging runs in a plain std::thread, which has no event loop; the packaged_task
        // gives a future that can be waited on with a time limit.
        std::packaged_task<void()> task([dir, &workerThread] {
            workerThread = threadId();
            LoggerManager::setOutputFlags(LoggerManager::OutputFile);
            LoggerManager::initLog(dir, 10, true, 0);
            LoggerManager::releaseLog();
        });
        std::future<void> done = task.get_future();
        std::thread worker(std::move(task));
        // A deadlocked worker can be neither joined nor abandoned, since destroying a joinable
        // std::thread calls terminate, so after 30 seconds the capture is undone, the reason
        // printed and the process aborted instead of hanging.
        if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            err.restore();
            std::fputs("FAIL: the logger deadlocked on a message raised under its lock\n", stderr);
            std::abort();
        }
        // The join also makes workerThread, written by the worker, safe to read here.
        worker.join();

        const QString errText = err.text();
        // The toolkit's startTimer warning must have reached standard error: the message raised
        // under the lock was handled and did not block.
        QVERIFY2(errText.contains(QStringLiteral("startTimer")), qPrintable(errText));
        const QString fileText = readText(dir + QLatin1Char('/') + todayLogName());
        // Both the start and the stop record carry the worker's thread id, not the test thread's.
        QVERIFY2(matchesWhole(fileText, startPattern(workerThread) + stopPattern(workerThread)),
                 qPrintable(fileText));
    }

    // ---- files and folders -----------------------------------------------

    void folderAndFilesAreOwnerOnly()
    {
        // Two levels of missing folders: initLog creates both "program" and "logs", and both end
        // owner-only (0700).
        const QString dir = m_tmp->filePath(QStringLiteral("program/logs"));
        LoggerManager::setOutputFlags(LoggerManager::OutputFile);
        QVERIFY(LoggerManager::initLog(dir, 10, 0));
        m_logging = true;
        raise(QtWarningMsg, QStringLiteral("x"));
        raise(QtWarningMsg, QStringLiteral("y"), "hfl");

        QCOMPARE(modeOf(m_tmp->filePath(QStringLiteral("program"))), 0700);
        QCOMPARE(modeOf(dir), 0700);
        const QStringList files = QDir(dir).entryList(QDir::Files);
        // Exactly two files, the main one and the hfl one, each 0600.
        QCOMPARE(files.size(), 2);
        for (const QString &name : files)
            QCOMPARE(modeOf(dir + QLatin1Char('/') + name), 0600);
    }

    void existingLogFileIsMadeOwnerOnly()
    {
        QVERIFY(QDir().mkpath(logDir()));
        const QString path = logFile(todayLogName());
        QVERIFY(writeBytes(path, "earlier entries\n"));
        // 0666 is set with chmod so the umask cannot hide the change.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        start();
        // initLog tightens an existing file to 0600 and appends to it: the old contents stay in
        // front, followed by the separator's empty lines and dashes.
        QCOMPARE(modeOf(path), 0600);
        QVERIFY(readText(path).startsWith(QStringLiteral("earlier entries\n\n\n---")));
    }

    // A symbolic link at today's log file's name is neither followed nor
    // kept: it is set aside, what it points to stays as it was, and the log
    // goes to a file of the user's own.
    void symlinkedLogFileIsNotFollowed()
    {
        // The target sits outside the log folder with a known mode, so any write or chmod through
        // the link would show.
        QTemporaryDir outside;
        const QString target = outside.filePath(QStringLiteral("target.txt"));
        QVERIFY(writeBytes(target, "precious"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        QVERIFY(QDir().mkpath(logDir()));
        const QString link = logFile(todayLogName());
        QVERIFY(QFile::link(target, link));

        start();
        raise(QtWarningMsg, QStringLiteral("goes into a file of its own"));
        // Waits for background work so the set-aside entries are final before they are counted.
        QThreadPool::globalInstance()->waitForDone();
        stop();

        QCOMPARE(readBytes(target), QByteArray("precious"));
        QCOMPARE(modeOf(target), 0644);
        // Today's name now holds a regular owner-only file, not the link, and it starts with the
        // set-aside notice.
        QVERIFY(!isSymLink(link));
        QCOMPARE(modeOf(link), 0600);
        const QString text = readText(link);
        QVERIFY2(text.contains(QStringLiteral("LOG_FILE_SET_ASIDE %1 was a symbolic link").arg(link)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("goes into a file of its own")));
        // Exactly one entry matches the set-aside name, it is the link itself, and one notice is
        // queued for the user.
        const QStringList aside = QDir(logDir()).entryList({todayLogName() + ".set-aside-*"},
                                                           QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(isSymLink(logFile(aside.first())));
        QCOMPARE(SetAside::takeNotices().size(), 1);
    }

    // As an ordinary user: what stands at today's log file's name and is no
    // file of the user's own (left while the folder was open to others) is
    // never written to nor waited on: it is set aside as it is, the user is
    // told, and the log goes to a file of the user's own whose first entry
    // says what it replaced.
    void plantedLogFilesAreSetAside_data()
    {
        // kind picks what is planted at today's name before the child starts.
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's file") << "foreign";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a second link of the user's file") << "hard link";
    }
    void plantedLogFilesAreSetAside()
    {
        QFETCH(QString, kind);
        // Tests that need a second account skip with the reason TestUsers gives when it is not
        // empty.
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QVERIFY(QDir().mkpath(logDir()));
        const QString path = logFile(todayLogName());
        const QByteArray native = QFile::encodeName(path);
        const QString elsewhere = m_tmp->filePath(QStringLiteral("elsewhere.txt"));
        const QByteArray theirs("their file\n");
        // The hard-link case writes the file elsewhere and links today's name to it, so the user's
        // own file has a second name.
        if (kind == "foreign" || kind == "hard link") {
            QVERIFY(writeBytes(kind == "foreign" ? path : elsewhere, theirs));
            QVERIFY(::chmod(QFile::encodeName(kind == "foreign" ? path : elsewhere).constData(), 0666) == 0);
            if (kind == "hard link")
                QVERIFY(::link(QFile::encodeName(elsewhere).constData(), native.constData()) == 0);
        } else if (kind == "fifo") {
            QVERIFY(::mkfifo(native.constData(), 0666) == 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        // The whole temporary tree goes to the user the child runs as; the foreign file and the
        // FIFO then go to the neighbour account.
        QVERIFY(TestUsers::giveTree(m_tmp->path(), user));
        if (kind == "foreign" || kind == "fifo")
            QVERIFY(TestUsers::give(path, TestUsers::neighbour()));
        // planted records inode and mode, so the child can tell that what was set aside is the
        // very entry planted and not a copy.
        struct stat planted {};
        QVERIFY(::lstat(native.constData(), &planted) == 0);

        ChildRun child;
        child.asUser(user).timeout(20000);
        // The checks run inside the child; ChildChecks collects them and report gives the outcome.
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            start();
            raise(QtWarningMsg, QStringLiteral("the user's own entry"));
            QThreadPool::globalInstance()->waitForDone();
            stop();
            const QStringList aside = QDir(logDir()).entryList({todayLogName() + ".set-aside-*"},
                                                               QDir::AllEntries | QDir::System);
            checks.equal(aside.size(), 1, "the entries set aside");
            struct stat st {};
            checks.that(::lstat(QFile::encodeName(logFile(aside.value(0))).constData(), &st) == 0
                            && st.st_ino == planted.st_ino && st.st_mode == planted.st_mode,
                        "what was set aside is what was planted");
            if (kind == "foreign" || kind == "hard link")
                checks.equal(readBytes(logFile(aside.value(0))), theirs, "the planted file's bytes");
            // Today's log must be a regular file of the user with a single link and mode 0600, so
            // neither the second link nor the foreign file was reused.
            checks.that(::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user
                            && st.st_nlink == 1 && (st.st_mode & 07777) == 0600,
                        "today's log is the user's own");
            const QString text = readText(path);
            checks.that(text.contains(QStringLiteral("LOG_FILE_SET_ASIDE %1 was ").arg(path)), "the log says it: " + text);
            checks.that(text.contains(QStringLiteral("the user's own entry")), "the entry is in the user's log");
            checks.equal(SetAside::takeNotices().size(), 1, "the notices for the user");
            return checks.report();
        });
        // A child that could not run as asked skips the test; otherwise its report explains a
        // failure.
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // A log folder every account may write in (sticky or not, the system's
    // or an account's): each account that starts keeps a day file of its
    // own there, named by it, whoever came first, and another account's
    // file is never renamed nor written. A second start of the day goes on
    // in the account's own file.
    void sharedFolderGivesEachAccountItsFile_data()
    {
        // mode is the log folder's permission bits; owner says whether it stays the system's or
        // goes to the first account.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("owner");
        QTest::newRow("sticky, the system's") << 01777 << "system";
        QTest::newRow("open to all, the system's") << 0777 << "system";
        QTest::newRow("sticky, the first account's") << 01777 << "first";
    }
    void sharedFolderGivesEachAccountItsFile()
    {
        QFETCH(int, mode);
        QFETCH(QString, owner);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t first = TestUsers::user();
        const uid_t second = TestUsers::neighbour();
        // The installation's folder: every account may enter it.
        QVERIFY(::chmod(QFile::encodeName(m_tmp->path()).constData(), 0755) == 0);
        QVERIFY(QDir().mkpath(logDir()));
        // Each account gets a data folder of its own, later used as its XDG_DATA_HOME.
        for (const uid_t account : {first, second})
            QVERIFY(QDir().mkpath(m_tmp->filePath(QStringLiteral("data%1").arg(account))));
        QVERIFY(TestUsers::giveTree(m_tmp->filePath(QStringLiteral("data%1").arg(first)), first));
        QVERIFY(TestUsers::giveTree(m_tmp->filePath(QStringLiteral("data%1").arg(second)), second));
        if (owner == "first")
            QVERIFY(TestUsers::give(logDir(), first));
        QVERIFY(::chmod(QFile::encodeName(logDir()).constData(), mode_t(mode)) == 0);
        // One child run as the account: it logs a main and an hfl entry and returns the captured
        // error output only if it mentions "Cannot open", otherwise an empty string.
        const auto run = [&](uid_t account, const QString &entry) {
            ChildRun child;
            child.asUser(account).timeout(20000);
            return child.run([&] {
                qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp->filePath(QStringLiteral("data%1").arg(account))));
                StderrCapture err;
                start();
                raise(QtWarningMsg, entry);
                raise(QtWarningMsg, entry + QStringLiteral(" of the loader"), "hfl");
                stop();
                return err.text().contains(QStringLiteral("Cannot open")) ? err.text() : QString();
            });
        };
        // The first account starts twice with the second in between, so the last step checks that
        // the first account's own file is continued.
        for (const auto &step : {std::make_pair(first, QStringLiteral("the first account's entry")),
                                 std::make_pair(second, QStringLiteral("the second account's entry")),
                                 std::make_pair(first, QStringLiteral("the first account's second start"))}) {
            const ChildRun::Result result = run(step.first, step.second);
            if (!result.skipped.isEmpty())
                QSKIP(qPrintable(result.skipped));
            QVERIFY2(result.ok(), qPrintable(result.report));
        }
        const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const auto fileOf = [&](uid_t account, const QString &suffix) {
            // Per-account names put the account's uid between the date and the application name:
            // uid 1001 gives "<date>_1001_<name>.log".
            return logFile(QStringLiteral("%1_%2_FrLumira.%3").arg(date).arg(account).arg(suffix));
        };
        // Exactly these four names and nothing hidden: no set-aside copies and no shared file.
        QCOMPARE(QDir(logDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList({QFileInfo(fileOf(first, "log")).fileName(), QFileInfo(fileOf(first, "log.hfl")).fileName(),
                              QFileInfo(fileOf(second, "log")).fileName(), QFileInfo(fileOf(second, "log.hfl")).fileName()}));
        for (const uid_t account : {first, second}) {
            struct stat st {};
            QVERIFY(::lstat(QFile::encodeName(fileOf(account, "log")).constData(), &st) == 0);
            QCOMPARE(st.st_uid, account);
            QCOMPARE(int(st.st_mode & 07777), 0600);
        }
        const QString firstText = readText(fileOf(first, "log"));
        const QString secondText = readText(fileOf(second, "log"));
        // "Start logging" appears twice in the first account's file and once in the second's, and
        // neither file holds the other's entries.
        QCOMPARE(firstText.count(QStringLiteral("Start logging")), 2);
        QVERIFY(firstText.contains(QStringLiteral("the first account's entry\n")));
        QVERIFY(firstText.contains(QStringLiteral("the first account's second start\n")));
        QVERIFY(!firstText.contains(QStringLiteral("second account")));
        QCOMPARE(secondText.count(QStringLiteral("Start logging")), 1);
        QVERIFY(secondText.contains(QStringLiteral("the second account's entry\n")));
        QVERIFY(!secondText.contains(QStringLiteral("first account")));
        QVERIFY(!firstText.contains(QStringLiteral("SET_ASIDE")) && !secondText.contains(QStringLiteral("SET_ASIDE")));
        QVERIFY(readText(fileOf(second, "log.hfl")).contains(QStringLiteral("the second account's entry of the loader")));
        // The folder's mode is left as the test set it.
        QCOMPARE(modeOf(logDir()), mode);
    }

    // In a folder open to all another account may put something at this
    // account's file's name (a file, a link): it is left as it is, and the
    // day's log goes to the account's own folder, whose file says why.
    void sharedFolderWithSomethingAtTheAccountsName_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another account's file") << "file";
        QTest::newRow("another account's link") << "link";
    }
    void sharedFolderWithSomethingAtTheAccountsName()
    {
        QFETCH(QString, kind);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const uid_t other = TestUsers::neighbour();
        const QString data = m_tmp->filePath(QStringLiteral("data"));
        const QString theirs = m_tmp->filePath(QStringLiteral("theirs.txt"));
        QVERIFY(::chmod(QFile::encodeName(m_tmp->path()).constData(), 0755) == 0);
        QVERIFY(QDir().mkpath(logDir()) && QDir().mkpath(data));
        QVERIFY(writeBytes(theirs, "their bytes"));
        // The name this account's file would take, occupied beforehand and then given to the other
        // account.
        const QString name = logFile(QStringLiteral("%1_%2_FrLumira.log")
                                         .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))
                                         .arg(user));
        if (kind == "file")
            QVERIFY(writeBytes(name, "their log"));
        else
            QVERIFY(QFile::link(theirs, name));
        QVERIFY(TestUsers::give(name, other) && TestUsers::give(theirs, other));
        QVERIFY(TestUsers::giveTree(data, user));
        QVERIFY(::chmod(QFile::encodeName(logDir()).constData(), 0777) == 0);

        ChildRun child;
        child.asUser(user).timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("XDG_DATA_HOME", QFile::encodeName(data));
            start();
            raise(QtWarningMsg, QStringLiteral("the account's entry"));
            stop();
            // The fallback is AppDataLocation plus "/logs/", here under the data folder given
            // through XDG_DATA_HOME.
            const QString own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/logs/" + todayLogName();
            const QString text = readText(own);
            checks.that(text.contains(QStringLiteral("the account's entry\n")), "the entry in its own folder: " + text);
            checks.that(text.contains(QStringLiteral("LOG_FILE_ELSEWHERE %1 cannot be used").arg(name)), "why: " + text);
            checks.that(text.contains(QStringLiteral("Stop logging")), "the stop record");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
        // After the child, the planted entry still belongs to the other account and is still a
        // link or a file, and neither it nor its target changed.
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(name).constData(), &st) == 0);
        QCOMPARE(st.st_uid, other);
        QCOMPARE(S_ISLNK(st.st_mode), kind == "link");
        QCOMPARE(readBytes(theirs), QByteArray("their bytes"));
        if (kind == "file")
            QCOMPARE(readBytes(name), QByteArray("their log"));
        // The log folder still holds just the planted entry.
        QCOMPARE(QDir(logDir()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1);
    }

    // As an ordinary user, the housekeeping reads, zips and deletes only the
    // user's own logs: another user's old logs and a FIFO under an old log's
    // name are left as they are, never read nor waited on.
    void housekeepingLeavesPlantedEntriesAlone()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QVERIFY(QDir().mkpath(logDir()));
        // Ages 3 and 4 are of zipping age and 12 is past retention; age 2 is the user's own log of
        // zipping age.
        QVERIFY(writeBytes(logFile(dayName(3)), "theirs, to zip"));
        QVERIFY(writeBytes(logFile(dayName(12)), "theirs, to delete"));
        QVERIFY(::mkfifo(QFile::encodeName(logFile(dayName(4))).constData(), 0666) == 0);
        QVERIFY(writeBytes(logFile(dayName(2)), "mine, to zip"));
        QVERIFY(TestUsers::giveTree(m_tmp->path(), user));
        // The three planted entries go to the neighbour after the tree went to the user.
        for (int age : {3, 12, 4})
            QVERIFY(TestUsers::give(logFile(dayName(age)), TestUsers::neighbour()));

        ChildRun child;
        child.asUser(user).timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            // start(false) starts no timer, so the zipping runs only here, against the fixed day.
            start(false);
            LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);
            stop();
            checks.equal(readBytes(logFile(dayName(3))), QByteArray("theirs, to zip"), "another user's young log");
            checks.equal(readBytes(logFile(dayName(12))), QByteArray("theirs, to delete"), "another user's old log");
            checks.that(!QFileInfo::exists(logFile(dayName(3)) + ".zip"), "no archive of another user's log");
            struct stat st {};
            checks.that(::lstat(QFile::encodeName(logFile(dayName(4))).constData(), &st) == 0 && S_ISFIFO(st.st_mode),
                        "the FIFO is left");
            checks.equal(LumiraTest::zipEntry(logFile(dayName(2)) + ".zip", dayName(2)), QByteArray("mine, to zip"),
                         "the user's own log is zipped");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    void unusableFolderFallsBackToAppData()
    {
        // XDG_DATA_HOME points into the temporary folder so the fallback never touches the real
        // home.
        EnvironmentOverride data("XDG_DATA_HOME", QFile::encodeName(m_tmp->filePath(QStringLiteral("data"))));
        // "plain" is a regular file, so "plain/logs" can never be created.
        QVERIFY(writeBytes(m_tmp->filePath(QStringLiteral("plain")), "a file, not a folder"));
        const QString dir = m_tmp->filePath(QStringLiteral("plain/logs"));

        LoggerManager::setOutputFlags(LoggerManager::OutputFile);
        QVERIFY(LoggerManager::initLog(dir, 10, 0));
        m_logging = true;

        const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/logs/");
        // Confirms the override took effect before anything is compared.
        QVERIFY(expected.startsWith(m_tmp->path()));
        // logDir returns the fallback with a trailing slash, and the fallback folder is
        // owner-only.
        QCOMPARE(LoggerManager::logDir(), expected);
        QCOMPARE(modeOf(expected), 0700);
        const QString text = readText(expected + todayLogName());
        QVERIFY(text.contains(QStringLiteral("Start logging")));
        // Besides the start record, the file explains why the given folder was not used.
        QVERIFY2(text.contains(QStringLiteral("cannot be created or written")), qPrintable(text));
    }

    // A log folder that is a symbolic link is not used, wherever it
    // points: the per-user data folder takes the logs, with a warning.
    void symlinkedFolderIsNotFollowed()
    {
        EnvironmentOverride data("XDG_DATA_HOME", QFile::encodeName(m_tmp->filePath(QStringLiteral("data"))));
        const QString target = m_tmp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(target));
        // "logs" is made a link to an existing folder before logging starts.
        QVERIFY(QFile::link(target, logDir()));

        start();
        raise(QtWarningMsg, QStringLiteral("an entry"));
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/logs/");
        QCOMPARE(LoggerManager::logDir(), fallback);
        const QString text = readText(fallback + todayLogName());
        QVERIFY2(text.contains(QStringLiteral("is a symbolic link, logging to")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("an entry")));
        // Nothing, hidden entries included, was written into the link's target.
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // A folder made a link while logging runs is not written through
    // either: a file opened afterwards (another category's, a new day's) is
    // refused and its entries go to standard error.
    void folderReplacedByALinkIsNotFollowed()
    {
        start();
        raise(QtWarningMsg, QStringLiteral("before"));
        const QString target = m_tmp->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(target));
        // The real folder is removed with the open main file in it, and a link is put at its name.
        QVERIFY(QDir(logDir()).removeRecursively());
        QVERIFY(QFile::link(target, logDir()));

        StderrCapture err;
        // The hfl file is opened only now, through the replaced path.
        raise(QtWarningMsg, QStringLiteral("a loader entry"), "hfl");
        const QString errText = err.text();
        // Both the refusal and the entry itself are on standard error, and nothing reached the
        // target.
        QVERIFY2(errText.contains(QStringLiteral("the log folder is a symbolic link")), qPrintable(errText));
        QVERIFY2(errText.contains(QStringLiteral("a loader entry")), qPrintable(errText));
        QVERIFY(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    void openFolderOfOursIsTightened_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("open to everyone") << 0777 << 0700;
        QTest::newRow("open to the group") << 0750 << 0700;
        QTest::newRow("owner-only already") << 0700 << 0700;
    }

    void openFolderOfOursIsTightened()
    {
        QFETCH(int, mode);
        QFETCH(int, expected);
        QVERIFY(QDir().mkpath(logDir()));
        QVERIFY(::chmod(QFile::encodeName(logDir()).constData(), mode_t(mode)) == 0);
        start();
        raise(QtWarningMsg, QStringLiteral("an entry"));
        QCOMPARE(modeOf(logDir()), expected);
        const QString text = readText(logFile(todayLogName()));
        // The note appears only when the mode had to change; an owner-only folder gets none.
        QCOMPARE(text.contains(QStringLiteral("it is owner-only now")), mode != expected);
    }

    void missingFolderSendsEntriesToStdErr()
    {
        // Only the file output is on.
        start(true, 0, LoggerManager::OutputFile);
        QVERIFY(QDir(logDir()).removeRecursively());
        StderrCapture err;
        // With the folder gone, the stop record goes to standard error even though that output is
        // off, and the folder is not created again.
        stop();
        QVERIFY(err.text().contains(QStringLiteral("Stop logging")));
        QVERIFY(!QFileInfo::exists(logDir()));
    }

    // Entries that cannot be written (a full disk) are dropped: the failure
    // is said once on standard error, and the first entry written again says
    // how many were lost.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("keepOpen");
        QTest::addColumn<int>("room"); // bytes the file may still grow by
        // With room 0 the first lost entry fails at once; with 50 one entry writes its first 50
        // bytes before failing.
        QTest::newRow("file kept open") << true << 0;
        QTest::newRow("file opened per entry") << false << 0;
        QTest::newRow("an entry cut short") << true << 50;
    }

    void fullDisk()
    {
        QFETCH(bool, keepOpen);
        QFETCH(int, room);
        LoggerManager::setKeepFilesOpen(keepOpen);
        start();
        // Five entries give the file more than 1000 bytes.
        for (int i = 0; i < 5; ++i)
            raise(QtWarningMsg, QStringLiteral("written before"));
        // Waits for start's background work so the size read next is final.
        QThreadPool::globalInstance()->waitForDone();
        const QString path = logFile(todayLogName());
        const QByteArray before = readBytes(path);
        QVERIFY(before.size() > 1000); // room for the report on standard error below the limit

        StderrCapture err;
        {
            // The limit is the file's current size plus room, so the seven entries raised in this
            // scope are the ones lost; leaving the scope lifts it.
            FileSizeLimit full(rlim_t(before.size() + room));
            QVERIFY(full.isSet());
            for (int i = 0; i < 7; ++i)
                raise(QtWarningMsg, QStringLiteral("lost %1").arg(i));
        }
        const QString errText = err.text();
        // The file grew by exactly room bytes.
        QCOMPARE(readBytes(path).size(), before.size() + room);
        // One failure report for all seven entries, naming the file.
        QCOMPARE(errText.count(QStringLiteral("Cannot write the log file")), 1);
        QVERIFY2(errText.contains(path), qPrintable(errText));

        // The first entry after the limit is lifted comes after a LOG_ENTRIES_LOST record counting
        // 7 and giving the system's text for EFBIG.
        raise(QtWarningMsg, QStringLiteral("written again"));
        const QString text = readText(path);
        QVERIFY2(!text.contains(QStringLiteral("lost 0")), qPrintable(text));
        const QString lost = entryPattern(QStringLiteral("WARNING IN:"), QStringLiteral("loggermanager.cpp"), -1,
                                          QStringLiteral("LoggerManager::write"),
                                          QStringLiteral("LOG_ENTRIES_LOST 7: the log file could not be written "
                                                         "(File too large)"));
        const QString again = entryPattern(QStringLiteral("WARNING IN:"), QStringLiteral("patol31.cpp"), SOURCE_LINE,
                                           QString::fromLatin1(SOURCE_FUNCTION), QStringLiteral("written again"));
        // A line the failed write left unfinished is ended first.
        const QString cut = room > 0 ? QStringLiteral("[^\n]{%1}\n").arg(room) : QString();
        // Only what follows the bytes present before the limit is matched: the cut line if any,
        // the lost record, then the entry.
        QVERIFY2(matchesWhole(text.mid(before.size()), cut + lost + again), qPrintable(text.mid(before.size())));
    }

    // The same on a small file system of its own, filled up, as an ordinary
    // user: what the disk does not take is dropped and counted, and said once
    // the disk takes entries again.
    void fullDiskOfItsOwn()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QVERIFY(TestUsers::giveTree(m_tmp->path(), user));
        ChildRun child;
        // As root, a 64 KiB tmpfs is first mounted on the log folder and given to the user; then
        // the checks run as the user.
        child.privateMounts()
            .asRootFirst([&] { return ChildRun::mountTmpfs(logDir(), 64 * 1024); })
            .asRootFirst([&] { return TestUsers::give(logDir(), user) ? QString() : QStringLiteral("not given"); })
            .asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            start();
            raise(QtWarningMsg, QStringLiteral("written before"));
            // fillUp returns empty text when the file system was filled.
            checks.that(ChildRun::fillUp(logDir()).isEmpty(), "the disk is filled");
            const QString path = logFile(todayLogName());
            const qint64 before = QFileInfo(path).size();
            // Fifty entries of over 200 characters each; fewer than 4096 bytes may go in while the
            // disk is full.
            for (int i = 0; i < 50; ++i)
                raise(QtWarningMsg, QStringLiteral("lost %1 ").arg(i) + QString(200, 'x'));
            checks.that(QFileInfo(path).size() - before < 4096, "what went in while the disk was full");
            // Removing the filler frees space, so the next entry is written; the regular
            // expression accepts any count, since how many were lost depends on what still fit.
            QFile::remove(logFile(QStringLiteral("filler")));
            raise(QtWarningMsg, QStringLiteral("written again"));
            stop();
            const QString text = readText(path);
            checks.that(QRegularExpression(QStringLiteral("LOG_ENTRIES_LOST \\d+: the log file could not be written "
                                                          "\\(No space left on device\\)"))
                            .match(text).hasMatch(),
                        "the lost entries are counted: " + text.right(600));
            checks.that(text.contains(QStringLiteral("written again")), "the entry after them is written");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    void logCodec_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("chosen");
        // UTF-8 and the single-byte encodings that hold Cyrillic stay; ASCII, Latin-1 and no codec
        // at all give UTF-8.
        QTest::newRow("UTF-8 stays") << QByteArray("UTF-8") << QByteArray("UTF-8");
        QTest::newRow("Windows-1251 stays") << QByteArray("windows-1251") << QByteArray("windows-1251");
        QTest::newRow("KOI8-R stays") << QByteArray("KOI8-R") << QByteArray("KOI8-R");
        QTest::newRow("CP866 stays") << QByteArray("IBM866") << QByteArray("IBM866");
        QTest::newRow("C locale (ASCII): UTF-8") << QByteArray("US-ASCII") << QByteArray("UTF-8");
        QTest::newRow("Latin-1: UTF-8") << QByteArray("ISO-8859-1") << QByteArray("UTF-8");
        QTest::newRow("no codec: UTF-8") << QByteArray() << QByteArray("UTF-8");
    }

    void logCodec()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, chosen);
        // An empty name stands for no system codec and is passed as nullptr.
        QTextCodec *codec = system.isEmpty() ? nullptr : QTextCodec::codecForName(system);
        // Ensures each named codec exists on this system before the choice is tested.
        QVERIFY(system.isEmpty() || codec);
        QTextCodec *result = LoggerManager::chooseLogCodec(codec);
        QVERIFY(result);
        QCOMPARE(result->name(), chosen);
    }

    // The file's bytes are decoded with the codec the logger chose, so the Cyrillic text must come
    // back unchanged whatever that codec is.
    void cyrillicTextSurvives()
    {
        start();
        raise(QtWarningMsg, QStringLiteral("Чек успешно открыт"));
        const QString text = LoggerManager::logCodec()->toUnicode(readBytes(logFile(todayLogName())));
        QVERIFY(text.contains(QStringLiteral("Чек успешно открыт")));
    }

    // ---- housekeeping -----------------------------------------------------

    void housekeeping_data()
    {
        // name is the planted file, filters the extra zip name filters, outcome "kept", "zipped"
        // or "deleted".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QString>("outcome");

        const QStringList none;
        // With a retention of 10: ages 0 and 1 are kept, 2 to 5 zipped, 6 to 9 left as they are,
        // 10 and more deleted.
        QTest::newRow("today") << dayName(0) << none << "kept";
        QTest::newRow("1 day") << dayName(1) << none << "kept";
        QTest::newRow("2 days") << dayName(2) << none << "zipped";
        QTest::newRow("4 days") << dayName(4) << none << "zipped";
        QTest::newRow("5 days") << dayName(5) << none << "zipped";
        QTest::newRow("3 days, hfl") << dayName(3, QStringLiteral("_FrLumira.log.hfl")) << none << "zipped";
        QTest::newRow("6 days") << dayName(6) << none << "kept";
        QTest::newRow("9 days") << dayName(9) << none << "kept";
        QTest::newRow("10 days") << dayName(10) << none << "deleted";
        QTest::newRow("30 days") << dayName(30) << none << "deleted";
        // Archives are kept below 10 days and deleted at 10.
        QTest::newRow("archive of 3 days") << dayName(3, QStringLiteral("_FrLumira.log.zip")) << none << "kept";
        QTest::newRow("archive of 9 days") << dayName(9, QStringLiteral("_FrLumira.log.zip")) << none << "kept";
        QTest::newRow("archive of 10 days") << dayName(10, QStringLiteral("_FrLumira.log.zip")) << none << "deleted";
        // An upper-case ending at 3 days is left as it is and no new archive is made of it.
        QTest::newRow("upper-case archive") << dayName(3, QStringLiteral("_FrLumira.log.ZIP")) << none << "kept";
        // Names that are not dated day files of this program are never touched, even at 12 days.
        QTest::newRow("non-daily file") << QStringLiteral("FrLumira.log") << none << "kept";
        QTest::newRow("no date") << QStringLiteral("backup_FrLumira.log") << none << "kept";
        QTest::newRow("invalid date") << QStringLiteral("2026-13-40_FrLumira.log") << none << "kept";
        QTest::newRow("another program") << dayName(12, QStringLiteral("_Other.log")) << none << "kept";
        // An extra name filter brings other files of zipping age in.
        QTest::newRow("extra filter") << dayName(3, QStringLiteral("_dump.txt"))
                                      << QStringList(QStringLiteral("*.txt")) << "zipped";
    }

    void housekeeping()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, filters);
        QFETCH(QString, outcome);

        QVERIFY(QDir().mkpath(logDir()));
        QByteArray content;
        // Two hundred lines make content worth compressing.
        for (int i = 0; i < 200; ++i)
            content += "[10:00:00.000] INFO IN:        patol31.cpp  line " + QByteArray::number(i) + '\n';
        const QString path = logFile(name);
        QVERIFY(writeBytes(path, content));

        LoggerManager::setZipNameFilters(filters);
        start(false); // no timer: the housekeeping runs here, on a day of our choosing
        LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);

        const QString archive = path + QStringLiteral(".zip");
        if (outcome == "kept") {
            // startsWith, not equality, because the non-daily row's file is also the one
            // start(false) appends its start record to.
            QVERIFY(readBytes(path).startsWith(content));
            QVERIFY(!QFileInfo::exists(archive));
        } else if (outcome == "zipped") {
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(QFileInfo(archive).isFile());
            // The archive is owner-only and its entry, named after the log, holds the same bytes.
            QCOMPARE(modeOf(archive), 0600);
            bool ok = false;
            QCOMPARE(LumiraTest::zipEntry(archive, name, &ok), content);
            QVERIFY(ok);
        } else {
            QVERIFY(!QFileInfo::exists(path));
            QVERIFY(!QFileInfo::exists(archive));
        }
        // No hidden temporary file is left in the folder.
        QCOMPARE(hiddenEntries(logDir()), QStringList());
    }

    void failedArchiveKeepsTheOriginal()
    {
        QVERIFY(QDir().mkpath(logDir()));
        const QString path = logFile(dayName(3));
        // Bytes that do not compress, in an archive that cannot be written
        // whole (the file size limit stands for a full disk).
        QByteArray entries(64 * 1024, Qt::Uninitialized);
        // The seeded generator gives the same bytes each run; fillRange fills size/4 32-bit words,
        // the whole 64 KiB.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(entries.data()), entries.size() / 4);
        QVERIFY(writeBytes(path, entries));

        start(false);
        {
            // 16 KiB is below what the incompressible data needs, so writing the archive fails.
            FileSizeLimit full(16 * 1024);
            QVERIFY(full.isSet());
            LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);
        }

        // The original is intact, no archive and no hidden leftover remain, and the non-daily log
        // reports the failure.
        QCOMPARE(readBytes(path), entries);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".zip")));
        QCOMPARE(hiddenEntries(logDir()), QStringList());
        QVERIFY(readText(logFile(QStringLiteral("FrLumira.log"))).contains(QStringLiteral("is not zipped")));
    }

    // Two housekeepings of the same folder at once (two programs started a
    // moment apart): whichever zips the log first, the log or an archive
    // that holds it stays, in every round.
    void twoHousekeepingsAtOnceLoseNoLog()
    {
        constexpr int Rounds = 4;
        QVERIFY(QDir().mkpath(logDir()));
        // Large enough that the two zip the same log at the same time.
        QByteArray content;
        // Multiplying by 7919 varies the lines; the loop stops once 8 MiB are reached.
        for (int i = 0; content.size() < 8 * 1024 * 1024; ++i)
            content += "[10:00:00.000] INFO IN:        patol31.cpp  line " + QByteArray::number(i * 7919) + '\n';
        const QString name = dayName(3);
        const QString path = logFile(name);
        const QString archive = path + QStringLiteral(".zip");
        start(false);
        // Each round starts from the log alone: the last round's archive is removed and the log
        // rewritten.
        for (int round = 0; round < Rounds; ++round) {
            QFile::remove(archive);
            QVERIFY(writeBytes(path, content));
            // Both threads wait on one shared future, so set_value releases them together.
            std::promise<void> go;
            const std::shared_future<void> ready = go.get_future().share();
            const auto housekeeping = [ready] {
                ready.wait();
                LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);
            };
            std::thread first(housekeeping);
            std::thread second(housekeeping);
            go.set_value();
            first.join();
            second.join();

            bool ok = false;
            const bool logStays = readBytes(path) == content;
            const bool archiveHoldsIt = LumiraTest::zipEntry(archive, name, &ok) == content && ok;
            // On failure the message says whether the log changed or is gone and whether the
            // archive lacks the log or is gone.
            QVERIFY2(logStays || archiveHoldsIt,
                     qPrintable(QStringLiteral("round %1: log %2, archive %3")
                                    .arg(round)
                                    .arg(QFileInfo::exists(path) ? "changed" : "gone")
                                    .arg(QFileInfo::exists(archive) ? "without the log" : "gone")));
            QCOMPARE(hiddenEntries(logDir()), QStringList());
        }
    }

    // Links stand at ages 3 (zipping), 12 (deleting) and 4, the last pointing to a file that does
    // not exist.
    void housekeepingLeavesSymlinksAlone()
    {
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(logDir()));
        const QString young = outside.filePath(QStringLiteral("young.txt"));
        const QString old = outside.filePath(QStringLiteral("old.txt"));
        QVERIFY(writeBytes(young, "young"));
        QVERIFY(writeBytes(old, "old"));
        QVERIFY(QFile::link(young, logFile(dayName(3))));
        QVERIFY(QFile::link(old, logFile(dayName(12))));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("gone.txt")), logFile(dayName(4))));

        start(false);
        LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);

        // Each link stays a link, no archive is made of it, and the targets keep their bytes.
        for (int age : {3, 12, 4}) {
            QVERIFY2(isSymLink(logFile(dayName(age))), qPrintable(dayName(age)));
            QVERIFY(!QFileInfo::exists(logFile(dayName(age)) + QStringLiteral(".zip")));
        }
        QCOMPARE(readBytes(young), QByteArray("young"));
        QCOMPARE(readBytes(old), QByteArray("old"));
        // The non-daily log notes the links.
        QVERIFY(readText(logFile(QStringLiteral("FrLumira.log"))).contains(QStringLiteral("symbolic link")));
    }

    void symlinkAtTheArchiveNameIsNotFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(QDir().mkpath(logDir()));
        const QString victim = outside.filePath(QStringLiteral("victim.txt"));
        QVERIFY(writeBytes(victim, "precious"));
        const QString path = logFile(dayName(3));
        QVERIFY(writeBytes(path, "log"));
        // A link stands where the archive will be written.
        QVERIFY(QFile::link(victim, path + QStringLiteral(".zip")));

        start(false);
        LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);

        // The target is untouched; the link is replaced by a real archive holding the log, and the
        // log is removed.
        QCOMPARE(readBytes(victim), QByteArray("precious"));
        QVERIFY(!isSymLink(path + QStringLiteral(".zip")));
        bool ok = false;
        QCOMPARE(LumiraTest::zipEntry(path + QStringLiteral(".zip"), dayName(3), &ok), QByteArray("log"));
        QVERIFY(ok);
        QVERIFY(!QFileInfo::exists(path));
    }

    // A daily start runs housekeeping itself against today, so the file is dated three days before
    // the real current date.
    void housekeepingRunsAtStart()
    {
        QVERIFY(QDir().mkpath(logDir()));
        const QString name = QDate::currentDate().addDays(-3).toString(QStringLiteral("yyyy-MM-dd"))
            + QStringLiteral("_FrLumira.log");
        QVERIFY(writeBytes(logFile(name), "three days old\n"));
        start();
        // The zipping runs on the global thread pool, so the test waits for it before looking.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(!QFileInfo::exists(logFile(name)));
        bool ok = false;
        QCOMPARE(LumiraTest::zipEntry(logFile(name) + QStringLiteral(".zip"), name, &ok),
                 QByteArray("three days old\n"));
        QVERIFY(ok);
    }

    void cleanupTree()
    {
        QTemporaryDir outside;
        const QString deep = logDir() + QStringLiteral("/sub/deeper");
        QVERIFY(QDir().mkpath(deep));
        // longAgo is well over ten days before HOUSEKEEPING_DAY; recent is the day before it.
        const QDateTime longAgo(QDate(2026, 11, 1), QTime(12, 0));
        const QDateTime recent(QDate(2026, 12, 13), QTime(12, 0));
        // The flush comes before setFileTime, so no buffered write changes the modification time
        // afterwards.
        auto make = [](const QString &path, const QDateTime &modified) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && file.flush()
                && file.setFileTime(modified, QFileDevice::FileModificationTime);
        };
        QVERIFY(make(logDir() + QStringLiteral("/sub/old.txt"), longAgo));
        QVERIFY(make(logDir() + QStringLiteral("/sub/new.txt"), recent));
        QVERIFY(make(deep + QStringLiteral("/old.bin"), longAgo));
        QVERIFY(make(deep + QStringLiteral("/noext"), recent));
        QVERIFY(make(outside.filePath(QStringLiteral("old.txt")), longAgo));
        // A link inside the tree leads to an outside folder holding an old file.
        QVERIFY(QFile::link(outside.path(), logDir() + QStringLiteral("/linked")));

        // With tree cleanup on, housekeeping deletes old files in subfolders whatever their
        // extension, keeps recent ones and the folders, and does not follow the link.
        LoggerManager::setCleanupTree(true);
        start(false);
        LoggerManager::zipOldLogs(HOUSEKEEPING_DAY);

        QVERIFY(!QFileInfo::exists(logDir() + QStringLiteral("/sub/old.txt")));
        QVERIFY(QFileInfo::exists(logDir() + QStringLiteral("/sub/new.txt")));
        QVERIFY(!QFileInfo::exists(deep + QStringLiteral("/old.bin")));
        QVERIFY(QFileInfo::exists(deep + QStringLiteral("/noext")));
        QVERIFY(QFileInfo(deep).isDir());
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("old.txt"))));
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
