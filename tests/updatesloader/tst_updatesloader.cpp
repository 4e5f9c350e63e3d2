/*
 * Exercises UpdatesLoader end to end against a real nginx instance and against a
 * ScriptedHttpServer that misbehaves on purpose. Each test serves a document, change log or update
 * file, drives a loader living in its own AbstractWorkerThread through queued calls, and checks
 * both the signals a Recorder collected and what ended up in the updates folder. initTestCase
 * points XDG_CACHE_HOME into a TestSettingsFolder, so the updates folder lies inside the test's
 * own tree, and init wipes that folder before every test. The server a loader asks for the
 * document is set through UpdatesSettings::SERVER_VARIABLE, either by pointAt or by the test
 * itself, before the loader is made.
 */
#include "support/messagecapture.h"
#include "support/nginxfixture.h"
#include "support/pathswapper.h"
#include "support/residentmemory.h"
#include "support/scriptedhttpserver.h"
#include "support/testsettingsfolder.h"

#include "gz/gzipstreamwrapper.h"
#include "updatesmanager/updatesfolder.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatesloader.h"
#include "updatesmanager/updatessettings.h"
#include "worker/abstractworkerthread.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <zlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Joined to a prefix in two ways: without its leading slash as the file nginx serves, and with it
// as the URI the request is expected to show in nginx's log.
const QString DOCUMENT = QStringLiteral("/tovik/updates/tovik-update-info.json");
// Expectations mostly check only that an error starts with one of these prefixes, because the rest
// of the text comes from the network layer.
const QString LOADING_ERROR = QStringLiteral("Updates info loading error: ");
const QString FILE_LOADING_ERROR = QStringLiteral("Update file loading error: ");

// Builds one entry carrying every key the loader reads. By default the file URL is never fetched
// and the digest is a placeholder of 20 bytes, the SHA-1 length, which is stored hex-encoded.
QJsonObject entry(const QString &version, const QString &file = QStringLiteral("http://127.0.0.1/x.run"),
                  const QByteArray &sha1 = QByteArray(20, '\1'), int fileSize = 1000)
{
    return QJsonObject{
        {"version", version},          {"minimumVersion", "any"},
        {"build", "2017-09-01T10:00:00"}, {"resourceType", "full"},
        {"description", "Версия " + version},
        {"changelog", "http://127.0.0.1/changelog.html"},
        {"file", file},                {"sha1", QString::fromLatin1(sha1.toHex())},
        {"fileSize", fileSize},
    };
}

// Puts the entries under one platform key. The default key is this platform's, so the entries
// count as ours; the "other platform only" row passes a different key.
QByteArray document(const QJsonArray &entries, const QString &key = UpdatesHelper::platformKey())
{
    // The document is serialised once here, and the tests later compare stored bytes against
    // exactly this output.
    return QJsonDocument(QJsonObject{{key, entries}}).toJson();
}

// A gzip member, as a server sends a body with "Content-Encoding: gzip".
QByteArray gzip(const QByteArray &data)
{
    // Zero-initialised, so zlib's allocator fields are null and zlib uses its default allocation.
    z_stream stream {};
    // A window of 15 + 16 asks zlib for a gzip header and trailer instead of a zlib one, matching
    // what a "Content-Encoding: gzip" body carries.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound gives the worst-case output size for this input, and 32 bytes are added as
    // spare room, so a single deflate call with Z_FINISH has enough space to finish.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    // One call compresses everything. Only Z_STREAM_END means the whole input went in and the
    // trailer was written.
    const int result = deflate(&stream, Z_FINISH);
    // Shrinks the buffer to the bytes actually produced.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    // Returns an empty array on failure. The documents test then writes no file for that row, so
    // it would see a 404.
    return result == Z_STREAM_END ? out : QByteArray();
}

// Returns only the permission bits, because of the 0777 mask, so setuid, setgid and the sticky bit
// are dropped: a folder set to 01777 reads back as 0777. Returns -1 when stat fails, which no
// expected mode equals.
int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// What a loader reported, collected in the test's thread.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // Every error message, in the order it arrived.
    QStringList errors;
    // How many times updatesLoaded fired, so periodic fetches can be counted.
    int loaded = 0;
    // Counted apart from errors; tests wait for it on its own, since it may come after the error.
    int failedDownloads = 0;
    // Each change log as the URL asked for and the text delivered.
    QList<QPair<QUrl, QString>> changelogs;
    // Each finished download as the local path and the UpdateInfo sent along with it.
    QList<QPair<QString, UpdateInfo>> files;
    // Counts signals, not bytes; the tests only check that some progress was reported.
    int progress = 0;

public slots:
    void onLoaded() { ++loaded; }
    void onError(const QString &msg) { errors << msg; }
    void onChangelog(const QUrl &url, const QString &text) { changelogs << qMakePair(url, text); }
    void onFile(const QString &name, const UpdateInfo &info) { files << qMakePair(name, info); }
    void onProgress(qlonglong, qlonglong) { ++progress; }
    void onDownloadFailed() { ++failedDownloads; }
};

// A loader in its own worker thread, as the panel and the dialog run it.
class LoaderRun
{
public:
    // The loader is handed to the worker thread. The destructor deletes only the thread.
    LoaderRun(bool periodic, const UpdatesTimings &timings)
        : loader(new UpdatesLoader(periodic, timings))
        , thread(new AbstractWorkerThread(loader))
    {
        // Queued, so every slot runs in the test's thread, and only while the test processes
        // events, as the QTRY_ macros do while they wait.
        const auto q = Qt::QueuedConnection;
        QObject::connect(loader, &UpdatesLoader::updatesLoaded, &recorder, &Recorder::onLoaded, q);
        QObject::connect(loader, &UpdatesLoader::error, &recorder, &Recorder::onError, q);
        QObject::connect(loader, &UpdatesLoader::changelogLoaded, &recorder, &Recorder::onChangelog, q);
        QObject::connect(loader, &UpdatesLoader::fileLoaded, &recorder, &Recorder::onFile, q);
        QObject::connect(loader, &UpdatesLoader::downloadProgress, &recorder, &Recorder::onProgress, q);
        QObject::connect(loader, &UpdatesLoader::downloadFailed, &recorder, &Recorder::onDownloadFailed, q);
        // Started after every connection is made, so nothing the running loader emits goes
        // unrecorded.
        thread->start();
    }
    // A quit posted before the thread's event loop has started has no effect, so it is sent again
    // every 10 ms until the thread has really finished, and only then is the thread deleted.
    ~LoaderRun()
    {
        while (!thread->isFinished()) {
            thread->quit();
            thread->wait(10);
        }
        delete thread;
    }
    // Resolved by name at run time, so the name must match the loader's invokable method exactly;
    // the queued call makes it run in the loader's thread.
    void check() { QMetaObject::invokeMethod(loader, "checkUpdate", Qt::QueuedConnection); }
    void changelog(const QUrl &url)
    {
        QMetaObject::invokeMethod(loader, "downloadChangeLog", Qt::QueuedConnection, Q_ARG(QUrl, url));
    }
    // Passing UpdateInfo through a queued call needs the metatype registered in initTestCase.
    void download(const UpdateInfo &info)
    {
        QMetaObject::invokeMethod(loader, "downloadUpdate", Qt::QueuedConnection, Q_ARG(UpdateInfo, info));
    }
    // Done: a result or an error arrived.
    bool settled() const
    {
        // downloadFailed and progress do not count as settling, because they either come before a
        // result or go along with an error.
        return !recorder.errors.isEmpty() || recorder.loaded > 0 || !recorder.files.isEmpty()
            || !recorder.changelogs.isEmpty();
    }

    // Declared before the pointers, so it is constructed before the constructor's connects refer
    // to it.
    Recorder recorder;
    UpdatesLoader *loader;
    AbstractWorkerThread *thread;
};

// The body of the scripted server's update file.
const QByteArray SCRIPTED_BODY(200000, 'u');

// A scripted server that answers every request with reply.
bool serve(ScriptedHttpServer &server, int reply)
{
    // Its size of 200000 bytes appears in the expected messages, for example "after 100000 of the
    // 200000 bytes announced".
    server.setBody(SCRIPTED_BODY);
    // Data rows carry the reply as an int, which is cast back to the enum here.
    server.setDefaultReply(ScriptedHttpServer::Reply(reply));
    // Returns the result of listen, so callers can QVERIFY it.
    return server.listen();
}

// Puts the automatic first check an hour (3600000 ms) away, so within a test only explicit check,
// changelog and download calls make requests.
UpdatesTimings onDemand()
{
    UpdatesTimings timings;
    timings.loaderFirstCheckMs = 3600000;
    return timings;
}

} // namespace

// A Qt Test object: its private slots run in declaration order, init runs before each one, and
// each X_data slot supplies the rows for X.
class TestUpdatesLoader : public QObject
{
    Q_OBJECT

private:
    // The temporary root for settings and for the cache folder, checked in initTestCase.
    TestSettingsFolder settings;
    // The nginx server that serves fixture files and records each request it answered.
    NginxFixture nginx;
    // The absolute updates folder, computed once after XDG_CACHE_HOME is redirected.
    QString folder;
    // Created once and kept alive for the whole run, so MessageCapture's static queries see what
    // the loader logs; init clears those messages before each test.
    std::unique_ptr<MessageCapture> capture;

    QByteArray stored() const
    {
        QFile file(UpdatesFolder::documentPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }
    // The last request for uri that nginx logged (it logs a request once it
    // has answered it, which may be after the loader reported).
    NginxFixture::Access logged(const QString &uri) const
    {
        // Stays default unless a matching entry is found.
        NginxFixture::Access found;
        // Polls for up to 10 s, walking the list newest first, so a URI requested more than once
        // yields its latest request.
        const bool seen = LumiraTest::waitFor(
            [&] {
                const QList<NginxFixture::Access> list = nginx.accesses();
                for (int i = list.size() - 1; i >= 0; --i) {
                    if (list.at(i).uri == uri) {
                        found = list.at(i);
                        return true;
                    }
                }
                return false;
            },
            10000);
        // On timeout the URI becomes a marker that fails the caller's comparison with a readable
        // message.
        if (!seen)
            found.uri = QStringLiteral("<not logged: %1>").arg(uri);
        return found;
    }
    // Must be set before the loader asks for the document, since the loader takes the server from
    // this variable.
    void pointAt(const QString &prefix)
    {
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url(prefix).toLocal8Bit());
    }
    // Hidden is included so that a leftover temporary dot-file would also show up.
    QStringList folderFiles() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
    // Sums the sizes of the folder's files; endlessAnswers uses it to bound how much reaches the
    // disk.
    qint64 folderBytes() const
    {
        qint64 total = 0;
        for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
            total += info.size();
        return total;
    }

private slots:
    void initTestCase()
    {
        // Needed so that UpdateInfo can travel in queued calls and queued signals.
        qRegisterMetaType<UpdateInfo>("UpdateInfo");
        QVERIFY(settings.isValid());
        // The updates folder's parents are changed here: they are the test's own.
        QVERIFY(QDir().mkpath(settings.path() + "/cache"));
        // Set before the cache location is read on the next line, so that location resolves inside
        // the test's settings folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(settings.path() + "/cache"));
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/tovik/updates";
        // Sent as they are with a gzip encoding (the loader inflates them).
        nginx.setServerConfig(
            "location ~ ^/gz/ { gzip off; default_type application/json; add_header Content-Encoding gzip; }\n"
            "location /private/ { auth_basic \"updates\"; auth_basic_user_file "
            + nginx.rootPath() + "/../users; }\n"
            "types { text/html html; text/plain txt; application/json json; application/octet-stream run; }\n");
        // A single user entry. The loader is never given these credentials, so a /private/ request
        // is refused.
        QFile users(nginx.rootPath() + "/../users");
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.write("user:{PLAIN}secret\n");
        users.close();
        // errorString explains why nginx failed to start.
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
        capture = std::make_unique<MessageCapture>();
    }
    void init()
    {
        // Every test starts with no updates folder, so folderFiles reflects only that test.
        QDir(folder).removeRecursively();
        // Clears captured messages, so counts and look-ups see only this test's logging.
        MessageCapture::clear();
    }

    // The document as served → what the loader reports and stores.
    void documents_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("error");
        // Two entries for this platform, the form the loader accepts.
        const QByteArray valid = document({entry("1.0.22"), entry("1.0.23")});
        // An entry lacking its "file" key, which the loader counts as not valid.
        QJsonObject noFile = entry("1.0.22");
        noFile.remove("file");
        QTest::newRow("valid") << "/plain" << valid << true << QString();
        // Served compressed under /gz/, where nginx adds Content-Encoding: gzip.
        QTest::newRow("gzip") << "/gz/valid" << gzip(valid) << true << QString();
        // Only the first 60 bytes of the gzip stream, so inflating stops mid-stream; the expected
        // text is compared as a prefix of the loader's error.
        QTest::newRow("truncated gzip") << "/gz/cut" << gzip(valid).left(60) << false
                                        << "Invalid data format: [5] illegal value";
        QTest::newRow("missing keys") << "/nofile" << document({noFile}) << false
                                      << "There are not valid updates for your operating system";
        // Entries that are a number and a string, not objects.
        QTest::newRow("wrong types") << "/types" << document({QJsonValue(22), QJsonValue("1.0.22")}) << false
                                     << "There are not valid updates for your operating system";
        // Valid entries, but only under a key that is not this platform's.
        QTest::newRow("other platform only") << "/windows" << document({entry("1.0.22")}, "Q_OS_WIN32") << false
                                             << "There are not updates for your operating system";
        QTest::newRow("empty list") << "/empty" << document({}) << false
                                    << "There are not updates for your operating system";
        // An empty body means no file is written, so nginx answers 404.
        QTest::newRow("not found") << "/absent" << QByteArray() << false << LOADING_ERROR;
    }
    void documents()
    {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, served);
        QFETCH(bool, stored);
        QFETCH(QString, error);
        // The "not found" row writes nothing.
        if (!served.isEmpty())
            QVERIFY(nginx.writeFile(prefix.mid(1) + DOCUMENT, served));
        // A document stored before stays when the new one fails.
        const QByteArray before = document({entry("9.9.9")});
        // Stored first, so a failing row can show that the old document was kept.
        QVERIFY(UpdatesHelper().saveUpdateInfo(before));
        pointAt(prefix);

        // Non-periodic and on demand, so the explicit check below is the only request.
        LoaderRun run(false, onDemand());
        run.check();
        // Waits for an error or for updatesLoaded.
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        // nginx logs a request only after answering it, so logged polls for it.
        const NginxFixture::Access access = logged(prefix + DOCUMENT);
        QCOMPARE(access.uri, prefix + DOCUMENT);
        // The loader asks for gzip on every document request.
        QCOMPARE(access.acceptEncoding, QString("gzip"));
        if (stored) {
            QCOMPARE(run.recorder.loaded, 1);
            QCOMPARE(run.recorder.errors, QStringList());
            // Byte for byte as it was before the transfer encoding.
            QCOMPARE(this->stored(), prefix.startsWith("/gz/") ? QByteArray(GzipStreamWrapper::gzuncompress(served))
                                                               : served);
            // The stored document is readable and writable by its owner alone.
            QCOMPARE(mode(UpdatesFolder::documentPath()), 0600);
        } else {
            QCOMPARE(run.recorder.loaded, 0);
            // Exactly one error. The same text must also have been logged at critical level, and
            // the earlier document must be left as it was.
            QCOMPARE(run.recorder.errors.size(), 1);
            QVERIFY2(run.recorder.errors.first().startsWith(error), qPrintable(run.recorder.errors.first()));
            QVERIFY(MessageCapture::count(QtCriticalMsg, run.recorder.errors.first()) >= 1);
            QCOMPARE(this->stored(), before);
        }
    }

    void documentCompressedByTheServer()
    {
        // nginx compresses JSON for a client that accepts gzip.
        const QByteArray valid = document({entry("1.0.22")}) + QByteArray(2000, ' ');
        QVERIFY(nginx.writeFile("big" + DOCUMENT, valid));
        pointAt("/big");
        LoaderRun run(false, onDemand());
        run.check();
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList());
        // The log shows nginx answered compressed, so the loader had to inflate the body before
        // storing it.
        QCOMPARE(logged("/big" + DOCUMENT).contentEncoding, QString("gzip"));
        QCOMPARE(stored(), valid);
    }

    // A periodic loader fetches after its first delay and then at its
    // period; a non-periodic one fetches once after the delay and otherwise
    // only when asked.
    void periodicAndOnDemand()
    {
        QVERIFY(nginx.writeFile("periodic" + DOCUMENT, document({entry("1.0.22")})));
        pointAt("/periodic");
        UpdatesTimings periodicTimings;
        // Periodic: first fetch at 100 ms, then every 150 ms. The other loader fetches once at 50
        // ms.
        periodicTimings.loaderFirstCheckMs = 100;
        periodicTimings.loaderPeriodMs = 150;
        UpdatesTimings onceTimings = periodicTimings;
        onceTimings.loaderFirstCheckMs = 50;

        LoaderRun once(false, onceTimings);
        QVERIFY(!once.loader->isPeriodic());
        LoaderRun periodic(true, periodicTimings);
        QVERIFY(periodic.loader->isPeriodic());
        // The periodic loader is the clock: six fetches take 850 ms at least.
        QTRY_VERIFY_WITH_TIMEOUT(periodic.recorder.loaded >= 6, 30000);
        // By now the non-periodic loader has made only its single delayed fetch and never repeated
        // it.
        QCOMPARE(once.recorder.loaded, 1);
        // An explicit check adds exactly one more fetch.
        once.check();
        QTRY_COMPARE_WITH_TIMEOUT(once.recorder.loaded, 2, 20000);
        QCOMPARE(periodic.recorder.errors, QStringList());
        QCOMPARE(once.recorder.errors, QStringList());
    }

    void controllerReportsInItsThread()
    {
        QVERIFY(nginx.writeFile("ctl" + DOCUMENT, document({entry("1.0.22")})));
        pointAt("/ctl");
        UpdatesTimings timings;
        timings.loaderFirstCheckMs = 10;
        ConnectionThreadsController controller(nullptr, timings);
        QThread *reportedIn = nullptr;
        // A direct connection runs the lambda in whatever thread emits the signal, so reportedIn
        // shows which thread the controller reported from.
        connect(&controller, &ConnectionThreadsController::softwareUpdatesAvailable, this,
                [&] { reportedIn = QThread::currentThread(); }, Qt::DirectConnection);
        // With a 10 ms first delay, the controller's periodic loader fetches almost at once.
        controller.start();
        QVERIFY(controller.loader());
        QVERIFY(controller.loader()->isPeriodic());
        QTRY_VERIFY_WITH_TIMEOUT(reportedIn, 20000);
        QCOMPARE(reportedIn, QThread::currentThread());
        // Stopping leaves no threads and clears the loader pointer.
        controller.stop();
        QCOMPARE(controller.threadCount(), 0);
        QVERIFY(!controller.loader());
    }

    // Change logs: gzip-encoded or plain, cut at a zero byte.
    void changelogs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // Cyrillic text checks that UTF-8 is decoded as such.
        const QByteArray html = "<html><body><h3>Версия 1.0.22</h3><ul><li>Исправления</li></ul></body></html>";
        QTest::newRow("html") << "/log/changelog.html" << html << QString::fromUtf8(html) << QString();
        QTest::newRow("plain text") << "/log/changelog.txt" << QByteArray("Версия 1.0.22\n- исправления\n")
                                    << "Версия 1.0.22\n- исправления\n" << QString();
        QTest::newRow("gzip") << "/gz/changelog.html" << gzip(html) << QString::fromUtf8(html) << QString();
        // 15 bytes: 4 bytes of UTF-8 text, a zero byte and 10 more bytes. Only the part before the
        // zero byte is expected.
        QTest::newRow("zero byte") << "/log/zero.txt" << QByteArray("до\0после", 15) << "до" << QString();
        QTest::newRow("not found") << "/log/absent.html" << QByteArray() << QString() << LOADING_ERROR;
        // nginx answers 401 here; the loader reports a loading error and logs the refusal tag.
        QTest::newRow("server asks for a password") << "/private/changelog.html" << html << QString()
                                                    << LOADING_ERROR;
    }
    void changelogs()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, served);
        QFETCH(QString, text);
        QFETCH(QString, error);
        if (!served.isEmpty())
            QVERIFY(nginx.writeFile(path.mid(1), served));
        LoaderRun run(false, onDemand());
        const QUrl url(nginx.url(path));
        run.changelog(url);
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        // Change log requests also ask for gzip.
        QCOMPARE(logged(path).acceptEncoding, QString("gzip"));
        if (error.isEmpty()) {
            QCOMPARE(run.recorder.errors, QStringList());
            QCOMPARE(run.recorder.changelogs.size(), 1);
            QCOMPARE(run.recorder.changelogs.first().first, url);
            QCOMPARE(run.recorder.changelogs.first().second, text);
        } else {
            QCOMPARE(run.recorder.changelogs.size(), 0);
            QCOMPARE(run.recorder.errors.size(), 1);
            QVERIFY2(run.recorder.errors.first().startsWith(error), qPrintable(run.recorder.errors.first()));
        }
        if (path.startsWith("/private/"))
            QVERIFY(MessageCapture::contains("UPDATES_AUTHENTICATION_REFUSED"));
    }

    void changelogOfAnotherScheme()
    {
        LoaderRun run(false, onDemand());
        // A URL with a non-HTTP scheme; it is refused without any request being made.
        run.changelog(QUrl::fromLocalFile("/etc/passwd"));
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList{"Unsupported address: file:///etc/passwd"});
        // No request that mentions the file ever reached nginx.
        for (const NginxFixture::Access &access : nginx.accesses())
            QVERIFY(!access.uri.contains("passwd"));
    }

    // Update files from nginx: the digest decides; a failure leaves nothing
    // but what was there before.
    void downloads_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("rightDigest");
        QTest::addColumn<QString>("error");
        QTest::newRow("digest matches") << "/files/frlumira-1.0.22.run" << true << QString();
        // The exact checksum message is compared as a prefix after the file-error prefix.
        QTest::newRow("digest differs") << "/files/frlumira-1.0.22.run" << false << FILE_LOADING_ERROR + "Invalid file checksumm";
        QTest::newRow("not found") << "/files/absent.run" << true << FILE_LOADING_ERROR;
        // The name is percent-encoded in the URL and saved under its decoded form, with a blank in
        // it.
        QTest::newRow("name in the URL encoded") << "/files/frlumira%201.0.22.run" << true << QString();
    }
    void downloads()
    {
        QFETCH(QString, path);
        QFETCH(bool, rightDigest);
        QFETCH(QString, error);
        // 300000 bytes of varying values, so a misplaced or lost chunk changes the digest.
        QByteArray body(300000, '\0');
        for (int i = 0; i < body.size(); ++i)
            body[i] = char((i * 7 + i / 251) & 0xff);
        QVERIFY(nginx.writeFile("files/frlumira-1.0.22.run", body));
        // Both spellings exist, so the encoded-URL row finds its file under the decoded name.
        QVERIFY(nginx.writeFile("files/frlumira 1.0.22.run", body));
        // The decoded last path segment is the local name the loader is expected to use.
        const QString name = QUrl::fromPercentEncoding(path.section('/', -1).toUtf8());
        // An older download of the same name.
        QVERIFY(QDir().mkpath(folder));
        QFile older(folder + '/' + name);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        older.close();

        // A wrong digest is the SHA-1 of unrelated bytes, so only the checksum differs.
        const QByteArray digest = rightDigest ? QCryptographicHash::hash(body, QCryptographicHash::Sha1)
                                              : QCryptographicHash::hash("other", QCryptographicHash::Sha1);
        // The declared size matches the body, so only the digest or the server decides the
        // outcome.
        const UpdateInfo info(entry("1.0.22", nginx.url(path), digest, body.size()));
        LoaderRun run(false, onDemand());
        run.download(info);
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        const NginxFixture::Access access = logged(path);
        QCOMPARE(access.uri, path);
        // The loader's file request does not list "identity" among the encodings it accepts.
        QVERIFY(!access.acceptEncoding.contains("identity"));
        QFile file(folder + '/' + name);
        if (error.isEmpty()) {
            QCOMPARE(run.recorder.errors, QStringList());
            QCOMPARE(run.recorder.files.size(), 1);
            // The reported path uses native separators.
            QCOMPARE(run.recorder.files.first().first, QDir::toNativeSeparators(folder + '/' + name));
            QCOMPARE(run.recorder.files.first().second.sha1(), digest);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), body);
            // A downloaded file is owner-only and executable.
            QCOMPARE(mode(file.fileName()), 0700);
            QVERIFY(run.recorder.progress > 0);
        } else {
            QCOMPARE(run.recorder.files.size(), 0);
            QCOMPARE(run.recorder.errors.size(), 1);
            QVERIFY2(run.recorder.errors.first().startsWith(error), qPrintable(run.recorder.errors.first()));
            // downloadFailed may come after the error, so the test waits for it.
            QTRY_COMPARE(run.recorder.failedDownloads, 1);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The earlier file of the same name is left untouched.
            QCOMPARE(file.readAll(), QByteArray("older"));
        }
        // No temporary file is left behind.
        QCOMPARE(folderFiles(), QStringList{name});
    }

    // Peers that misbehave, and URLs that would write outside the folder.
    void misbehaving_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("error");
        // The scripted server closes the connection partway through the body.
        QTest::newRow("cut off mid-body") << int(ScriptedHttpServer::CloseMidBody) << "/up/setup.run" << true
                                          << FILE_LOADING_ERROR;
        // 100000 of the 200000 announced bytes arrive, and then the answer ends without a
        // transport error.
        QTest::newRow("ended without an error before its Content-Length")
            << int(ScriptedHttpServer::ShortChunked) << "/up/setup.run" << true
            << FILE_LOADING_ERROR + "the answer ended after 100000 of the 200000 bytes announced";
        // With transferTimeoutMs set to 500 in the test, the idle message reads "0.5 s".
        QTest::newRow("server stalls") << int(ScriptedHttpServer::Stall) << "/up/setup.run" << true
                                       << FILE_LOADING_ERROR + "no data received for 0.5 s";
        QTest::newRow("server error") << int(ScriptedHttpServer::ServerError) << "/up/setup.run" << true
                                      << FILE_LOADING_ERROR;
        // Percent-encoded slashes would decode into a path that climbs out of the folder; such a
        // name is refused before any request, so requested is false.
        QTest::newRow("encoded slashes") << int(ScriptedHttpServer::Serve) << "/up/..%2F..%2F.profile" << false
                                         << "Invalid update file name: ";
        QTest::newRow("encoded backslash") << int(ScriptedHttpServer::Serve) << "/up/..%5C..%5Cevil.exe" << false
                                           << "Invalid update file name: ";
        // Decodes to "..".
        QTest::newRow("dot dot") << int(ScriptedHttpServer::Serve) << "/up/%2E%2E" << false
                                 << "Invalid update file name: ";
        // A URL ending in a slash gives no file name at all.
        QTest::newRow("no name") << int(ScriptedHttpServer::Serve) << "/up/" << false << "Invalid update file name: ";
        // The name of the stored document cannot be taken by an update file.
        QTest::newRow("the stored document") << int(ScriptedHttpServer::Serve) << "/up/tovik-update-info.json"
                                             << false << "Invalid update file name: ";
        QTest::newRow("a blank") << int(ScriptedHttpServer::Serve) << "/up/%20" << false << "Invalid update file name: ";
        // The hex SHA-1 of the change log URL that entry() uses, which is the form the row calls a
        // change log's cache name.
        QTest::newRow("a change log's cache name")
            << int(ScriptedHttpServer::Serve)
            << "/up/" + QString::fromLatin1(
                   QCryptographicHash::hash("http://127.0.0.1/changelog.html", QCryptographicHash::Sha1).toHex())
            << false << "Invalid update file name: ";
    }
    void misbehaving()
    {
        QFETCH(int, reply);
        QFETCH(QString, path);
        QFETCH(bool, requested);
        QFETCH(QString, error);
        ScriptedHttpServer server;
        QVERIFY(serve(server, reply));
        // Digest and size below match what the scripted server sends, so only the scripted
        // misbehaviour can fail the download.
        const QByteArray &body = SCRIPTED_BODY;
        UpdatesTimings timings = onDemand();
        // A 500 ms idle limit keeps the stall row short and fixes its message to "0.5 s".
        timings.transferTimeoutMs = 500;
        const UpdateInfo info(entry("1.0.22", server.url(path), QCryptographicHash::hash(body, QCryptographicHash::Sha1),
                                    body.size()));
        LoaderRun run(false, timings);
        run.download(info);
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.files.size(), 0);
        QCOMPARE(run.recorder.errors.size(), 1);
        QVERIFY2(run.recorder.errors.first().startsWith(error), qPrintable(run.recorder.errors.first()));
        QTRY_COMPARE(run.recorder.failedDownloads, 1);
        // Refused names must fail before any request reaches the server; the other rows must have
        // made one.
        QCOMPARE(server.requestCount() > 0, requested);
        // A failed download leaves no file in the folder, temporary or final, and nothing at the
        // escaped path above it.
        QCOMPARE(folderFiles(), QStringList());
        QVERIFY(!QFile::exists(QDir(folder).filePath("../.profile")));
    }

    void fileOfAnotherScheme()
    {
        LoaderRun run(false, onDemand());
        // An update URL with a non-HTTP scheme is refused the same way as the change log one.
        run.download(UpdateInfo(entry("1.0.22", "file:///bin/sh")));
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList{"Unsupported address: file:///bin/sh"});
        QCOMPARE(folderFiles(), QStringList());
    }

    // A write that stops short fails the download; the file is not put in
    // place. The limit on the file size makes the disk refuse past 64 KiB.
    void shortWrite()
    {
        // 1 MiB, well past the 64 KiB limit set below.
        QByteArray body(1 << 20, 'w');
        QVERIFY(nginx.writeFile("files/big.run", body));
        const UpdateInfo info(entry("1.0.22", nginx.url("/files/big.run"),
                                    QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size()));
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Lowers only the soft file-size limit, and for the whole process, so the loader's thread
        // is bound by it as well.
        small.rlim_cur = 65536;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        LoaderRun run(false, onDemand());
        run.download(info);
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        // Restored before any comparison, since a failing QCOMPARE returns at once and would leave
        // the limit in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        QCOMPARE(run.recorder.files.size(), 0);
        QCOMPARE(run.recorder.errors.size(), 1);
        // A failed write is reported with its own prefix, not as a loading error.
        QVERIFY2(run.recorder.errors.first().startsWith("File writing error: "), qPrintable(run.recorder.errors.first()));
        QVERIFY(!QFile::exists(folder + "/big.run"));
        QCOMPARE(folderFiles(), QStringList());
    }

    // The updates folder and its parents: a folder of ours that is a symbolic
    // link is not followed, a parent that others may write is closed when
    // it is ours and refused when it is not (a sticky one, as /tmp, is
    // left as it is).
    void updatesFolderChecks_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("refused");
        QTest::newRow("updates folder is a link") << "updates link" << true;
        QTest::newRow("its parent is a link") << "tovik link" << true;
        QTest::newRow("parent open to others, ours") << "tovik open" << false;
        QTest::newRow("cache folder open to others, ours") << "cache open" << false;
        QTest::newRow("cache folder open to others, sticky") << "cache sticky" << false;
        QTest::newRow("cache folder open to others, another user's") << "cache foreign" << true;
    }
    void updatesFolderChecks()
    {
        QFETCH(QString, layout);
        QFETCH(bool, refused);
        // Changing a folder's owner requires root, so this row is skipped otherwise.
        if (layout == "cache foreign" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        const QString tovik = cache + "/tovik";
        // A link is removed, never followed.
        const auto clear = [tovik] {
            if (QFileInfo(tovik).isSymLink())
                QFile::remove(tovik);
            QDir(tovik).removeRecursively();
        };
        clear();
        const auto cleanUp = qScopeGuard(clear);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.path() + "/target";
        // A folder outside the cache with modes 0755, checked at the end to show nothing wrote to
        // it or changed it.
        QVERIFY(QDir().mkpath(target + "/updates"));
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(target + "/updates").constData(), 0755) == 0);
        // The cache folder's mode, owner and group are saved so the guard below can put them back.
        const int cacheMode = mode(cache);
        struct stat cacheInfo {};
        QCOMPARE(::stat(QFile::encodeName(cache).constData(), &cacheInfo), 0);
        // Runs when the test returns, whichever layout was set up.
        const auto restoreCache = qScopeGuard([&] {
            QVERIFY(::chown(QFile::encodeName(cache).constData(), cacheInfo.st_uid, cacheInfo.st_gid) == 0);
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), mode_t(cacheMode)) == 0);
        });
        if (layout == "updates link") {
            QVERIFY(QDir().mkpath(tovik));
            // Only the updates folder is a link, into the outside target.
            QVERIFY(QFile::link(target + "/updates", tovik + "/updates"));
        } else if (layout == "tovik link") {
            // The parent of the updates folder is itself a link.
            QVERIFY(QFile::link(target, tovik));
        } else if (layout == "tovik open") {
            QVERIFY(QDir().mkpath(tovik));
            // A parent of ours that anyone may write to; the loader is expected to close it.
            QVERIFY(::chmod(QFile::encodeName(tovik).constData(), 0777) == 0);
        } else if (layout == "cache open") {
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        } else if (layout == "cache sticky") {
            // World-writable but sticky, which the loader is expected to leave as it is.
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), 01777) == 0);
        } else if (layout == "cache foreign") {
            // Gives the cache folder a uid and gid other than the test's, then opens it to
            // everyone.
            QVERIFY(::chown(QFile::encodeName(cache).constData(), 65534, 65534) == 0);
            QVERIFY(::chmod(QFile::encodeName(cache).constData(), 0777) == 0);
        }

        QByteArray body(5000, 'f');
        QVERIFY(nginx.writeFile("files/checked.run", body));
        const UpdateInfo info(entry("1.0.22", nginx.url("/files/checked.run"),
                                    QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size()));
        LoaderRun run(false, onDemand());
        run.download(info);
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        if (refused) {
            // The loader reports the refused folder by its path.
            QCOMPARE(run.recorder.errors, QStringList{"Invalid updates path: " + UpdatesFolder::path()});
            QVERIFY(MessageCapture::contains("UPDATES_FOLDER_REFUSED"));
            QCOMPARE(run.recorder.files.size(), 0);
            // The folder linked to is neither written nor changed.
            QCOMPARE(QDir(target + "/updates").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
            QCOMPARE(mode(target), 0755);
            QCOMPARE(mode(target + "/updates"), 0755);
            // Nothing is made in a folder that others may change.
            if (layout == "cache foreign")
                QVERIFY(!QFileInfo::exists(tovik));
            // Storing the document and reading it back are refused as well.
            UpdatesHelper helper;
            // UpdatesHelper refuses both storing and reading the document, with the same message.
            QVERIFY(!helper.saveUpdateInfo(document({entry("1.0.22")})));
            QCOMPARE(helper.errorString(), "Invalid updates path: " + UpdatesFolder::path());
            QVERIFY(!helper.loadUpdateInfo());
            QCOMPARE(helper.errorString(), "Invalid updates path: " + UpdatesFolder::path());
        } else {
            QCOMPARE(run.recorder.errors, QStringList());
            QCOMPARE(run.recorder.files.size(), 1);
            // The updates folder is made owner-only.
            QCOMPARE(mode(folder), 0700);
            // Write bits for group and others are cleared on a parent that was open; the octal
            // mode is printed on failure.
            QVERIFY2((mode(tovik) & 022) == 0, qPrintable(QString::number(mode(tovik), 8)));
            if (layout == "cache sticky")
                QCOMPARE(mode(cache), 0777); // the sticky bit is not in the mask
            else
                QVERIFY2((mode(cache) & 022) == 0, qPrintable(QString::number(mode(cache), 8)));
        }
    }

    // Answers that never end, sent as fast as the loader takes them: the
    // document and a change log are held to MAX_TEXT_SIZE, an update file to
    // the size the document declares. Each request is given up there, the
    // memory stays bounded and nothing is left on disk.
    void endlessAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("error");
        using S = ScriptedHttpServer;
        // Text answers are capped at MAX_TEXT_SIZE, and the message names that limit.
        const QString tooLarge = LOADING_ERROR + QStringLiteral("the answer is larger than %1 bytes")
                                                     .arg(UpdatesLoader::MAX_TEXT_SIZE);
        // A file is capped at the size its entry declares, which here is SCRIPTED_BODY's size.
        const QString tooLong =
            FILE_LOADING_ERROR + QStringLiteral("the file is longer than the 200000 bytes declared");
        // An endless chunked answer, an answer without Content-Length, and an answer announcing
        // 10^12 bytes.
        const QList<QPair<const char *, int>> replies{
            {"chunked", int(S::EndlessChunked)}, {"without length", int(S::EndlessUnsized)},
            {"of 10^12 bytes", int(S::HugeLength)}};
        // Three kinds times three replies give nine rows.
        for (const char *kind : {"document", "change log", "file"}) {
            for (const auto &reply : replies)
                QTest::addRow("%s, %s", kind, reply.first)
                    << kind << reply.second << (QByteArray(kind) == "file" ? tooLong : tooLarge);
        }
    }
    void endlessAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(int, reply);
        QFETCH(QString, error);
        ScriptedHttpServer server;
        QVERIFY(serve(server, reply));
        const QByteArray &body = SCRIPTED_BODY;
        // Used only by the document row; the other kinds pass their URL directly.
        qputenv(UpdatesSettings::SERVER_VARIABLE, server.url("/endless").toLocal8Bit());

        // Neither memory growth nor bytes on disk may exceed 64 MiB.
        const qint64 bound = 64 * ResidentMemory::MiB;
        // Resets the peak, so peakBytes below measures only this run.
        QVERIFY(ResidentMemory::resetPeak());
        const qint64 before = ResidentMemory::bytes();
        LoaderRun run(false, onDemand());
        if (kind == "document")
            run.check();
        else if (kind == "change log")
            run.changelog(QUrl(server.url("/changelog.html")));
        else
            run.download(UpdateInfo(entry("1.0.22", server.url("/up/setup.run"),
                                          QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size())));
        // The wait also ends if memory or disk usage runs past the bound, so a loader that never
        // stops cannot exhaust the machine before the assertions report it.
        const bool ended = LumiraTest::waitFor(
            [&] {
                return run.settled() || ResidentMemory::bytes() - before > ResidentMemory::stopWaitingAbove(bound)
                    || folderBytes() > bound;
            },
            60000);
        // Measured from the peak, so a spike that later dropped still counts.
        const qint64 growth = ResidentMemory::peakBytes() - before;
        // Checked only where ResidentMemory can measure meaningfully.
        if (ResidentMemory::isMeaningful())
            QVERIFY2(growth < bound, qPrintable(QStringLiteral("%1 MiB more").arg(growth / ResidentMemory::MiB)));
        // Checked before ended, so a runaway shows up as a size rather than as a timeout.
        QVERIFY2(folderBytes() <= bound, qPrintable(QStringLiteral("%1 MiB on disk").arg(folderBytes() >> 20)));
        QVERIFY(ended);
        // Exactly one error with exactly the expected text, and no result of any kind.
        QCOMPARE(run.recorder.errors, QStringList{error});
        QCOMPARE(run.recorder.loaded + run.recorder.changelogs.size() + run.recorder.files.size(), 0);
        if (kind == "file")
            QTRY_COMPARE(run.recorder.failedDownloads, 1);
        QCOMPARE(folderFiles(), QStringList());
    }

    // Compressed answers are held to the same size once unpacked.
    void packedTooLarge_data()
    {
        QTest::addColumn<QString>("path");
        // The document followed by MAX_TEXT_SIZE spaces, so it inflates past the cap while its
        // gzip stays small.
        const QString padded = QString::fromUtf8(document({entry("1.0.22")}))
            + QString(UpdatesLoader::MAX_TEXT_SIZE, QLatin1Char(' '));
        // Written here in the data function, once for both rows.
        QVERIFY(nginx.writeFile("gz/bomb" + DOCUMENT, gzip(padded.toUtf8())));
        QVERIFY(nginx.writeFile("gz/bomb.html", gzip("<html>" + QByteArray(UpdatesLoader::MAX_TEXT_SIZE, 'x'))));
        QTest::newRow("document") << "/gz/bomb";
        QTest::newRow("change log") << "/gz/bomb.html";
    }
    void packedTooLarge()
    {
        QFETCH(QString, path);
        // Also set for the change log row, where it goes unused.
        pointAt(path);
        LoaderRun run(false, onDemand());
        // The path's suffix decides which request is made.
        if (path.endsWith(".html"))
            run.changelog(QUrl(nginx.url(path)));
        else
            run.check();
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors,
                 QStringList{LOADING_ERROR + QStringLiteral("the answer unpacks to more than %1 bytes")
                                                 .arg(UpdatesLoader::MAX_TEXT_SIZE)});
        QCOMPARE(run.recorder.loaded + run.recorder.changelogs.size(), 0);
        // init removed the folder, so any document found here would have come from this answer.
        QVERIFY(!QFile::exists(UpdatesFolder::documentPath()));
    }

    // A peer that sends a byte now and then is never idle: the document and
    // a change log have a time limit for the whole answer as well.
    void slowAnswers_data()
    {
        QTest::addColumn<bool>("changelog");
        QTest::newRow("document") << false;
        QTest::newRow("change log") << true;
    }
    void slowAnswers()
    {
        QFETCH(bool, changelog);
        ScriptedHttpServer server;
        // The body is tiny, so the trickle is what sets the pace.
        server.setBody("{}");
        server.setDefaultReply(ScriptedHttpServer::Trickle);
        QVERIFY(server.listen());
        qputenv(UpdatesSettings::SERVER_VARIABLE, server.url("/slow").toLocal8Bit());
        UpdatesTimings timings = onDemand();
        // An idle limit of 1 s and a total of 2 s; the expected message names the total, "2 s".
        timings.transferTimeoutMs = 1000;
        timings.transferTotalMs = 2000;
        LoaderRun run(false, timings);
        if (changelog)
            run.changelog(QUrl(server.url("/changelog.html")));
        else
            run.check();
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList{LOADING_ERROR + "not received in full within 2 s"});
        // At least 10 bytes arrived, so the peer was never idle and the total limit is what ended
        // the request.
        QVERIFY(server.floodedBytes() >= 10);
    }

    // A symbolic link at an update file's name is not written through: it is
    // set aside as it is, and the update lands in a file of the user's own.
    void linkAtTheUpdateFile_data()
    {
        QTest::addColumn<bool>("dangling");
        QTest::newRow("dangling link") << true;
        QTest::newRow("link to an existing file") << false;
    }
    void linkAtTheUpdateFile()
    {
        QFETCH(bool, dangling);
        const QByteArray body(5000, 'l');
        QVERIFY(nginx.writeFile("files/linked.run", body));
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // The link's target lies outside the updates folder.
        const QString linked = outside.path() + "/elsewhere.run";
        // Left absent in the dangling row, so the link points at nothing.
        if (!dangling) {
            QFile file(linked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("outside");
        }
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir::toNativeSeparators(folder + "/linked.run");
        // A symbolic link is placed under the name the update file will take.
        QVERIFY(QFile::link(linked, path));
        // Recorded so the test can show exactly one new request was made.
        const int before = nginx.accesses().size();

        LoaderRun run(false, onDemand());
        run.download(UpdateInfo(entry("1.0.22", nginx.url("/files/linked.run"),
                                      QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size())));
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList());
        QCOMPARE(run.recorder.files.size(), 1);
        QCOMPARE(nginx.accesses().size(), before + 1);
        // The name now holds a regular file carrying the downloaded bytes.
        QVERIFY(!QFileInfo(path).isSymLink());
        QFile loaded(path);
        QVERIFY(loaded.open(QIODevice::ReadOnly));
        QCOMPARE(loaded.readAll(), body);
        // System is included so that a dangling link is listed too.
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(names.size(), 2);
        // Two entries: the update file, and the old link set aside under a name containing
        // ".set-aside-", still a link.
        QVERIFY2(names.contains("linked.run") && QFileInfo(folder + '/' + names.filter(".set-aside-").value(0)).isSymLink(),
                 qPrintable(names.join(' ')));
        if (dangling) {
            // A dangling target is not created by writing through the link.
            QVERIFY(!QFileInfo::exists(linked));
        } else {
            QFile file(linked);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("outside"));
        }
        // The outside folder holds exactly what it held before.
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 dangling ? QStringList() : QStringList{"elsewhere.run"});
    }

    // A hard link at a file of the updates folder (a second name of a file
    // elsewhere): nothing in the folder is written through an old file, each
    // is made anew and renamed over its name, so the file elsewhere keeps its
    // bytes and the folder's file is one of its own.
    void hardLinkAtAFileIsReplaced_data()
    {
        QTest::addColumn<bool>("updateFile"); // else the document
        QTest::newRow("the update file") << true;
        QTest::newRow("the stored document") << false;
    }
    void hardLinkAtAFileIsReplaced()
    {
        QFETCH(bool, updateFile);
        const QByteArray body(5000, 'h');
        QVERIFY(nginx.writeFile("files/linked.run", body));
        const QByteArray served = document({entry("1.0.22")});
        // Serves the document under /hard, where pointAt sends the loader.
        QVERIFY(nginx.writeFile(QStringLiteral("hard") + DOCUMENT, served));
        pointAt("/hard");
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString linked = outside.path() + "/elsewhere";
        {
            QFile file(linked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("outside");
        }
        // Creates the updates folder, so the hard link below has somewhere to go.
        QVERIFY(UpdatesFolder::openForWriting().isOpen());
        const QString path = updateFile ? folder + "/linked.run" : UpdatesFolder::documentPath();
        // ::link makes a second name for the outside file inside the updates folder.
        QVERIFY(::link(QFile::encodeName(linked).constData(), QFile::encodeName(path).constData()) == 0);

        LoaderRun run(false, onDemand());
        if (updateFile)
            run.download(UpdateInfo(entry("1.0.22", nginx.url("/files/linked.run"),
                                          QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size())));
        else
            run.check();
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), updateFile ? body : served);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // A link count of 1 shows the folder's file is a new inode, no longer shared with the
        // outside file.
        QCOMPARE(int(st.st_nlink), 1);
        QFile other(linked);
        QVERIFY(other.open(QIODevice::ReadOnly));
        // The outside file keeps its bytes.
        QCOMPARE(other.readAll(), QByteArray("outside"));
    }

    // The updates folder swapped for a symbolic link to another folder, and
    // back, over and over while documents are stored and update files
    // downloaded: nothing is ever written, made or changed in the folder the
    // link points to, and nothing but finished files is left in the updates
    // folder.
    void folderSwappedForALink_data()
    {
        QTest::addColumn<bool>("updateFiles");
        QTest::newRow("stored documents") << false;
        QTest::newRow("downloaded update files") << true;
    }
    void folderSwappedForALink()
    {
        QFETCH(bool, updateFiles);
        const QByteArray body(20000, 's');
        QVERIFY(nginx.writeFile("files/swapped.run", body));
        const UpdateInfo info(entry("1.0.22", nginx.url("/files/swapped.run"),
                                    QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size()));
        // Stored first, so the folder exists and holds the document before swapping starts.
        const QByteArray stored = document({entry("1.0.22")});
        QVERIFY(UpdatesHelper().saveUpdateInfo(stored));
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.path() + "/updates";
        QVERIFY(QDir().mkpath(target));
        // 0755, checked at the end to show the target's mode did not change.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        // The link sits beside the folder, so PathSwapper can exchange the two names.
        const QString link = QFileInfo(folder).absolutePath() + "/updates-link";
        QVERIFY(QFile::link(target, link));
        // Removes whichever of the two names is the link when the test returns.
        const auto removeLink = qScopeGuard([link] { QFile::remove(link); });
        const auto outside = [&] {
            return QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };

        LoaderRun run(false, onDemand());
        // Swaps run in the background while the loop below stores documents or downloads files.
        PathSwapper swapper(folder, link);
        QVERIFY(swapper.start());
        // Rounds stop at the count, after 30 s, or as soon as anything shows up in the target.
        const int rounds = updateFiles ? 150 : 500;
        QDeadlineTimer deadline(30000);
        int done = 0;
        for (; done < rounds && !deadline.hasExpired() && outside().isEmpty(); ++done) {
            if (!updateFiles) {
                UpdatesHelper().saveUpdateInfo(stored);
                continue;
            }
            run.download(info);
            // Waits until this round's download has either finished or failed before the next one
            // starts.
            if (!LumiraTest::waitFor([&] { return run.recorder.failedDownloads + run.recorder.files.size() > done; },
                                     20000))
                break;
        }
        // Stopped before the checks, which expect the real folder back under its name.
        swapper.stop();
        QVERIFY2(outside().isEmpty(), qPrintable(QStringLiteral("after %1 rounds and %2 swaps: %3")
                                                     .arg(done).arg(swapper.exchanges())
                                                     .arg(outside().join(' '))));
        QCOMPARE(mode(target), 0755);
        QVERIFY(!QFileInfo(folder).isSymLink());
        QCOMPARE(mode(folder), 0700);
        // Sorted, because entryList returns names sorted by name.
        QStringList expected{UpdatesFolder::documentName()};
        if (updateFiles) {
            // Some were refused, seeing the link; the others went into the folder.
            QVERIFY(!run.recorder.files.isEmpty());
            expected << "swapped.run";
            expected.sort();
            // Every error seen is the folder refusal, not a partial write.
            for (const QString &error : qAsConst(run.recorder.errors))
                QCOMPARE(error, "Invalid updates path: " + UpdatesFolder::path());
        }
        QCOMPARE(folderFiles(), expected);
    }

    // An update file that comes a byte a second is never idle: its download
    // has a limit for the whole file as well, scaled by the size its entry
    // declares, never below a floor. Past it the download ends with a
    // message, and its temporary file goes.
    void fileTimeLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("floorMs");
        QTest::addColumn<QString>("error");
        // 1 MiB at 500 ms per MiB gives 500 ms, below the 2000 ms floor, so the limit is 2 s.
        QTest::newRow("1 MiB: the floor") << (1 << 20) << 2000 << FILE_LOADING_ERROR + "not received in full within 2 s";
        // 4 MiB at 500 ms per MiB gives 2000 ms, above the 1000 ms floor, so the limit is again 2
        // s.
        QTest::newRow("4 MiB: by its size") << (4 << 20) << 1000 << FILE_LOADING_ERROR + "not received in full within 2 s";
    }
    void fileTimeLimit()
    {
        QFETCH(int, size);
        QFETCH(int, floorMs);
        QFETCH(QString, error);
        ScriptedHttpServer server;
        const QByteArray body(size, 'd');
        server.setBody(body);
        // Sends the body about a byte a second, so the idle timeout never fires.
        server.setDefaultReply(ScriptedHttpServer::Drip);
        QVERIFY(server.listen());
        UpdatesTimings timings = onDemand();
        timings.fileTotalFloorMs = floorMs;
        timings.fileTotalMsPerMiB = 500;
        LoaderRun run(false, timings);
        run.download(UpdateInfo(entry("1.0.22", server.url("/up/slow.run"),
                                      QCryptographicHash::hash(body, QCryptographicHash::Sha1), body.size())));
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors, QStringList{error});
        QCOMPARE(run.recorder.files.size(), 0);
        QTRY_COMPARE(run.recorder.failedDownloads, 1);
        QCOMPARE(folderFiles(), QStringList());
    }

    // A redirect is not followed, and is told as one: nothing is taken as
    // the document, a change log or an update file.
    void redirects_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("document") << "document" << "/r" + DOCUMENT;
        QTest::newRow("change log") << "change log" << "/r/changelog.html";
        QTest::newRow("file") << "file" << "/r/setup.run";
    }
    void redirects()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        ScriptedHttpServer server;
        // Every request is answered with a redirect.
        QVERIFY(serve(server, ScriptedHttpServer::Redirect));
        qputenv(UpdatesSettings::SERVER_VARIABLE, server.url("/r").toLocal8Bit());
        // A stored document that must survive the redirect unchanged.
        const QByteArray before = document({entry("9.9.9")});
        QVERIFY(UpdatesHelper().saveUpdateInfo(before));
        LoaderRun run(false, onDemand());
        if (kind == "document")
            run.check();
        else if (kind == "change log")
            run.changelog(QUrl(server.url(path)));
        else
            run.download(UpdateInfo(entry("1.0.22", server.url(path),
                                          QCryptographicHash::hash(SCRIPTED_BODY, QCryptographicHash::Sha1),
                                          SCRIPTED_BODY.size())));
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        // A single request shows the redirect was not followed.
        QCOMPARE(server.requestCount(), 1);
        // The message ends with the redirect's target, built by redirectLocation from the
        // requested path.
        QCOMPARE(run.recorder.errors,
                 QStringList{(kind == "file" ? FILE_LOADING_ERROR : LOADING_ERROR) + "сервер перенаправил запрос: "
                             + QString::fromLatin1(ScriptedHttpServer::redirectLocation(path.toLatin1()))});
        QCOMPARE(run.recorder.loaded + run.recorder.changelogs.size() + run.recorder.files.size(), 0);
        if (kind == "file")
            QTRY_COMPARE(run.recorder.failedDownloads, 1);
        QCOMPARE(stored(), before);
        // Only the earlier document is in the folder; no update file was created.
        QCOMPARE(folderFiles(), QStringList{UpdatesFolder::documentName()});
    }

    // A document that is not JSON is logged by the start of what the parser
    // refused, not whole.
    void malformedDocumentLog()
    {
        QByteArray garbage;
        // The phrase is 16 bytes long, so the loop stops at exactly 3 × 1024 × 1024 = 3145728
        // bytes, the size the log line must report.
        while (garbage.size() < 3 * 1024 * 1024)
            garbage += "not a document, ";
        QVERIFY(nginx.writeFile("garbage" + DOCUMENT, garbage));
        pointAt("/garbage");
        LoaderRun run(false, onDemand());
        run.check();
        QTRY_VERIFY_WITH_TIMEOUT(run.settled(), 20000);
        QCOMPARE(run.recorder.errors.size(), 1);
        QVERIFY2(run.recorder.errors.first().startsWith("Invalid data format: "), qPrintable(run.recorder.errors.first()));
        // Only warnings carrying the parse-error tag are counted.
        const QStringList logged = MessageCapture::texts(QtWarningMsg).filter("UPDATE_INFO_PARSE_ERROR");
        QCOMPARE(logged.size(), 1);
        // The log line stays below 8192 characters, so the 3 MiB body is not logged whole.
        QVERIFY2(logged.first().size() < 8192, qPrintable(QString::number(logged.first().size())));
        QVERIFY2(logged.first().contains("SIZE= 3145728"), qPrintable(logged.first()));
    }
};

// Runs the tests with a QCoreApplication; the moc include is required because Q_OBJECT classes are
// defined in this .cpp.
QTEST_GUILESS_MAIN(TestUpdatesLoader)
#include "tst_updatesloader.moc"
