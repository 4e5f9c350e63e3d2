#include "httpfileloader/httpfileloader.h"

#include "support/childrun.h"
#include "support/messagecapture.h"
#include "support/nginxfixture.h"
#include "support/residentmemory.h"
#include "support/scriptedhttpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int WAIT_MS = 60000;

QByteArray noise(int size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The Range headers a download of size bytes asks for, resumed at offset,
// with a block size that stays the same.
QStringList expectedRanges(qint64 offset, qint64 size, qint64 block)
{
    QStringList out;
    qint64 at = offset;
    do {
        out << QStringLiteral("bytes=%1-%2").arg(at).arg(at + block);
        at += block + 1;
    } while (at < size);
    return out;
}

QList<QByteArray> repeated(const QByteArray &item, int times)
{
    QList<QByteArray> out;
    for (int i = 0; i < times; ++i)
        out << item;
    return out;
}

} // namespace

// Gets what the loader sends to its receiver.
class Receiver : public QObject
{
    Q_OBJECT

public:
    QStringList results;
    QList<QPair<QString, int>> progressValues;

public slots:
    void onFinished(QString fileName) { results << fileName; }
    void onProgress(QString file, int value) { progressValues << qMakePair(file, value); }
};

class TestHttpFileLoader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<NginxFixture> nginx;
    QByteArray image;

    HttpFileLoader::Timings quick() const
    {
        HttpFileLoader::Timings t;
        t.requestTimeoutMs = 30000; // a request that hangs ends the test in time
        t.failedRetryMs = 20;
        t.timeoutRetryMs = 20;
        return t;
    }

    QString target(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }
    QByteArray changedImage() const { return noise(image.size(), 8); }

    // Runs one download to its end: the result the receiver got ("" on failure).
    QString run(const QString &url, const QString &file, qint32 block, Receiver &receiver)
    {
        QPointer<QThread> thread = HttpFileLoader::download(url, file, &receiver, SLOT(onFinished(QString)),
                                                            SLOT(onProgress(QString,int)), block);
        if (!thread)
            return QStringLiteral("<no thread>");
        if (!LumiraTest::waitFor([&] { return !receiver.results.isEmpty(); }, WAIT_MS))
            return QStringLiteral("<no result>");
        // The thread ends and deletes itself.
        if (!LumiraTest::waitFor([&] { return thread.isNull(); }, WAIT_MS))
            return QStringLiteral("<thread still there>");
        return receiver.results.constFirst();
    }

    QStringList nginxRanges(int from = 0) const
    {
        QStringList out;
        const QList<NginxFixture::Access> list = nginx->accesses();
        for (int i = from; i < list.size(); ++i)
            out << list.at(i).range;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        HttpFileLoader::setDefaultTimings(quick());
        image = noise(600000, 7);
        nginx = std::make_unique<NginxFixture>();
        QVERIFY(nginx->writeFile(QStringLiteral("zalmet"), image));
        QVERIFY(nginx->writeFile(QStringLiteral("exact.bin"), image.left(262145)));
        QByteArray text;
        while (text.size() < 300000)
            text += "Журнал смены: строка, которую gzip сжимает хорошо.\n";
        QVERIFY(nginx->writeFile(QStringLiteral("notes.txt"), text));
        // Blocks of the first two sizes tried stall (one byte a second).
        // A file that changes after its first block: the first block of a
        // download (a range from 0) comes from version "a", every later one
        // from version "b", of the same size and another date.
        nginx->setHttpConfig(QStringLiteral(
            "    map $http_range $fixture_rate { default 0; \"bytes=0-262144\" 1; \"bytes=0-131072\" 1; }\n"
            "    map $http_range $fixture_version { default b; \"~^bytes=0-\" a; }\n"));
        const QString versions = dir.path() + QStringLiteral("/versions");
        nginx->setServerConfig(QStringLiteral("        location /slow/ { limit_rate $fixture_rate; }\n"
                                              "        location /changing/ { root \"%1/$fixture_version\"; }\n"
                                              "        location /changing-dated/ { root \"%1/$fixture_version\"; "
                                              "etag off; }\n")
                                   .arg(versions));
        QVERIFY(nginx->writeFile(QStringLiteral("slow/zalmet"), image));
        for (const QString &location : {QStringLiteral("changing"), QStringLiteral("changing-dated")}) {
            const QString a = versions + QStringLiteral("/a/%1/zalmet").arg(location);
            const QString b = versions + QStringLiteral("/b/%1/zalmet").arg(location);
            QVERIFY(QDir().mkpath(QFileInfo(a).absolutePath()) && QDir().mkpath(QFileInfo(b).absolutePath()));
            QVERIFY(writeFile(a, image) && writeFile(b, changedImage()));
            QFile older(a);
            QVERIFY(older.open(QIODevice::ReadWrite));
            QVERIFY(older.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC),
                                      QFileDevice::FileModificationTime));
        }
        QVERIFY2(nginx->start(), qPrintable(nginx->errorString()));
    }

    void cleanupTestCase()
    {
        nginx.reset();
    }

    void init()
    {
        HttpFileLoader::setDefaultTimings(quick());
        const QStringList names = QDir(dir.path()).entryList(QDir::Files);
        for (const QString &name : names)
            QFile::remove(target(name));
    }

    // Against nginx: what lies in the part file before, the block size, and
    // the ranges asked for, the statuses and the result.
    void againstNginx_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("partBytes");    // of the file, at the start of the part file; -1: none
        QTest::addColumn<QByteArray>("partExtra"); // bytes after them in the part file
        QTest::addColumn<int>("block");
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<int>>("progress");

        const qint64 n = 600000;
        const int b = 262144;
        QTest::newRow("fresh, three blocks") << "/zalmet" << -1 << QByteArray() << b
                                             << expectedRanges(0, n, b) << QList<int>{206, 206, 206}
                                             << QList<int>{43, 87, 100};
        QTest::newRow("fresh, one block of exactly the file") << "/exact.bin" << -1 << QByteArray() << b
                                                              << expectedRanges(0, 262145, b)
                                                              << QList<int>{206} << QList<int>{100};
        QTest::newRow("resumed at 1000") << "/zalmet" << 1000 << QByteArray() << b
                                         << QStringList{"bytes=1000-263144", "bytes=263145-525289", "bytes=525290-787434"}
                                         << QList<int>{206, 206, 206} << QList<int>{43, 87, 100};
        QTest::newRow("resumed at 1") << "/zalmet" << 1 << QByteArray() << b << expectedRanges(1, n, b)
                                      << QList<int>{206, 206, 206} << QList<int>{43, 87, 100};
        QTest::newRow("resumed at a block's end") << "/zalmet" << 262145 << QByteArray() << b
                                                  << expectedRanges(262145, n, b) << QList<int>{206, 206}
                                                  << QList<int>{87, 100};
        QTest::newRow("resumed one byte before the end") << "/zalmet" << 599999 << QByteArray() << b
                                                         << QStringList{"bytes=599999-862143"}
                                                         << QList<int>{206} << QList<int>{100};
        QTest::newRow("small blocks") << "/zalmet" << -1 << QByteArray() << 99999 << expectedRanges(0, n, 99999)
                                      << QList<int>{206, 206, 206, 206, 206, 206}
                                      << QList<int>{16, 33, 50, 66, 83, 100};
        QTest::newRow("complete part file: 416, finished from the total")
            << "/zalmet" << 600000 << QByteArray() << b << QStringList{"bytes=600000-862144"} << QList<int>{416}
            << QList<int>{100};
        QTest::newRow("part file longer than the file: 416, restarted from 0")
            << "/zalmet" << 600000 << QByteArray("extra") << b
            << (QStringList{"bytes=600005-862149"} + expectedRanges(0, n, b)) << QList<int>{416, 206, 206, 206}
            << QList<int>{43, 87, 100};
        QTest::newRow("gzip on: asked for without encoding")
            << "/notes.txt" << -1 << QByteArray() << b << expectedRanges(0, 300000 + 0, b)
            << QList<int>{206, 206} << QList<int>{-1, 100};
    }

    void againstNginx()
    {
        QFETCH(QString, path);
        QFETCH(int, partBytes);
        QFETCH(QByteArray, partExtra);
        QFETCH(int, block);
        QFETCH(QStringList, ranges);
        QFETCH(QList<int>, statuses);
        QFETCH(QList<int>, progress);

        const QByteArray expected = readFile(nginx->rootPath() + path);
        QVERIFY(!expected.isEmpty());
        if (path == QLatin1String("/notes.txt"))
            ranges = expectedRanges(0, expected.size(), block);
        const QString file = target(QStringLiteral("sub/folder/zalmet_device.bin"));
        const QString part = HttpFileLoader::partFileName(file);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        if (partBytes >= 0)
            QVERIFY(writeFile(part, expected.left(partBytes) + partExtra));
        QVERIFY(writeFile(file, "an older download"));

        const int before = nginx->accesses().size();
        MessageCapture capture;
        Receiver receiver;
        QCOMPARE(run(nginx->url(path), file, block, receiver), file);

        QVERIFY(readFile(file) == expected);
        QVERIFY(!QFile::exists(part));
        // nginx logs a request once it has answered it, which may be after
        // the loader reported.
        QTRY_COMPARE(nginxRanges(before), ranges);
        const QList<NginxFixture::Access> accesses = nginx->accesses().mid(before);
        QList<int> seen;
        for (const NginxFixture::Access &a : accesses) {
            seen << a.status;
            QCOMPARE(a.method, QString("GET"));
            QCOMPARE(a.referer, QString("127.0.0.1"));
            QCOMPARE(a.acceptEncoding, QString("identity"));
            QCOMPARE(a.contentEncoding, QString());
        }
        QCOMPARE(seen, statuses);
        // A block that continues the part file asks for it only while the
        // file is the one of the download's first answer.
        QString validator;
        for (const NginxFixture::Access &a : accesses) {
            const QString expected = a.range.startsWith(QLatin1String("bytes=0-")) ? QString() : validator;
            QCOMPARE(a.ifRange, expected);
            if (a.status == 206 && validator.isEmpty()) {
                validator = a.etag;
                QVERIFY(validator.startsWith(QLatin1Char('"')));
            }
        }
        QList<int> values;
        for (const auto &p : qAsConst(receiver.progressValues)) {
            QCOMPARE(p.first, QString("zalmet_device.bin"));
            values << p.second;
        }
        if (progress.value(0) == -1) // the text's size is not a round number
            progress[0] = values.value(0);
        QCOMPARE(values, progress);
        // One log line per request, in the loader's category; a block that
        // brought bytes starts the count again.
        QStringList attempts;
        for (const MessageCapture::Message &m : capture.messages()) {
            if (m.text.startsWith(QLatin1String("Attempt #"))) {
                QCOMPARE(m.category, QString("hfl"));
                attempts << m.text.section(QLatin1Char('.'), 0, 0);
            }
        }
        QCOMPARE(attempts.size(), ranges.size());
        QCOMPARE(attempts.value(0), QString("Attempt #1"));
        QVERIFY(capture.contains(QStringLiteral("Offcet = %1. BlockSize = %2. URL = %3")
                                     .arg(qMax(partBytes, 0) + partExtra.size()).arg(block).arg(nginx->url(path))));
    }

    // A request that gets no answer in time is dropped and asked again with
    // half the block size.
    void blockSizeHalving()
    {
        HttpFileLoader::Timings t = quick();
        t.requestTimeoutMs = 1500;
        HttpFileLoader::setDefaultTimings(t);
        const QString file = target(QStringLiteral("halved.bin"));
        const int before = nginx->accesses().size();
        MessageCapture capture;
        Receiver receiver;
        QCOMPARE(run(nginx->url(QStringLiteral("/slow/zalmet")), file, 262144, receiver), file);
        QVERIFY(readFile(file) == image);
        QCOMPARE(capture.count(QtWarningMsg, "DOWNLOAD TIMEOUT"), 2);
        // The stalled requests end in the log when nginx notices the client left.
        QTRY_VERIFY_WITH_TIMEOUT(nginx->accesses().size() - before == 2 + expectedRanges(0, 600000, 65536).size(), 10000);
        const QStringList ranges = nginxRanges(before);
        QVERIFY2(ranges.contains("bytes=0-262144") && ranges.contains("bytes=0-131072"), qPrintable(ranges.join(' ')));
        QStringList rest = ranges;
        rest.removeAll("bytes=0-262144");
        rest.removeAll("bytes=0-131072");
        QCOMPARE(rest, expectedRanges(0, 600000, 65536));
    }

    void halvingStopsAtTheSmallestBlock()
    {
        // The stall answer of the scripted server: block sizes at and below
        // 16384 are not halved again.
        HttpFileLoader::Timings t = quick();
        t.requestTimeoutMs = 500;
        HttpFileLoader::setDefaultTimings(t);
        ScriptedHttpServer server;
        server.setBody(image.left(100000));
        server.setDefaultReply(ScriptedHttpServer::Stall);
        QVERIFY(server.listen());
        Receiver receiver;
        QCOMPARE(run(server.url(), target("s.bin"), 32768, receiver), QString());
        QCOMPARE(server.ranges(), (QList<QByteArray>{"bytes=0-32768", "bytes=0-16384", "bytes=0-16384",
                                                     "bytes=0-16384", "bytes=0-16384"}));
    }

    void notFound()
    {
        const QString file = target(QStringLiteral("missing.bin"));
        const int before = nginx->accesses().size();
        Receiver receiver;
        QCOMPARE(run(nginx->url(QStringLiteral("/no/such/file")), file, 262144, receiver), QString());
        QTRY_COMPARE(nginx->accesses().size() - before, 1);
        QVERIFY(!QFile::exists(file));
    }

    void invalidArguments_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("file");
        QTest::newRow("no url") << "" << "a.bin";
        QTest::newRow("no file") << "http://127.0.0.1:1/zalmet" << "";
    }

    void invalidArguments()
    {
        QFETCH(QString, url);
        QFETCH(QString, file);
        MessageCapture capture;
        Receiver receiver;
        QVERIFY(HttpFileLoader::download(url, file, &receiver, SLOT(onFinished(QString)), 1000).isNull());
        QCOMPARE(capture.texts(QtWarningMsg, "hfl"),
                 QStringList{QStringLiteral("Invalid fileName or url: %1 - %2").arg(file, url)});
        QTest::qWait(50);
        QVERIFY(receiver.results.isEmpty());
    }

    // A later download of a finished target starts again at 0 and replaces it.
    void downloadAgain()
    {
        const QString file = target(QStringLiteral("again.bin"));
        for (int round = 0; round < 2; ++round) {
            const int before = nginx->accesses().size();
            Receiver receiver;
            QCOMPARE(run(nginx->url(QStringLiteral("/exact.bin")), file, 262144, receiver), file);
            QTRY_COMPARE(nginxRanges(before), QStringList{"bytes=0-262144"});
            QCOMPARE(readFile(file).size(), 262145);
        }
    }

    // The receiver goes the moment its result has come, while the loader's
    // thread stops: the stop touches nothing of it (the firmware test's page
    // may close just then). Many rounds, as the two threads meet by chance.
    void receiverGoneAsTheLoaderStops()
    {
        const QString file = target(QStringLiteral("gone.bin"));
        for (int round = 0; round < 40; ++round) {
            auto *receiver = new Receiver;
            QPointer<QThread> thread = HttpFileLoader::download(nginx->url(QStringLiteral("/exact.bin")), file,
                                                                receiver, SLOT(onFinished(QString)),
                                                                SLOT(onProgress(QString,int)), 262144);
            QVERIFY(thread);
            QVERIFY(LumiraTest::waitFor([&] { return !receiver->results.isEmpty(); }, WAIT_MS));
            delete receiver;
            QVERIFY(LumiraTest::waitFor([&] { return thread.isNull(); }, WAIT_MS));
        }
    }

    // Progress in percent of a file larger than 2^31 / 100 bytes.
    void progressOfALargeFile()
    {
        const QByteArray big = noise(24 * 1024 * 1024, 3);
        QVERIFY(nginx->writeFile(QStringLiteral("big.bin"), big));
        const QString file = target(QStringLiteral("big.bin"));
        Receiver receiver;
        QCOMPARE(run(nginx->url(QStringLiteral("/big.bin")), file, 4 * 1024 * 1024, receiver), file);
        QVERIFY(readFile(file) == big);
        QList<int> values;
        for (const auto &p : qAsConst(receiver.progressValues))
            values << p.second;
        QList<int> expected;
        for (qint64 have = 4 * 1024 * 1024 + 1; have < big.size(); have += 4 * 1024 * 1024 + 1)
            expected << int(have * 100 / big.size());
        expected << 100;
        QCOMPARE(values, expected);
        QFile::remove(nginx->rootPath() + QStringLiteral("/big.bin"));
    }

    // The file changes on the server after the first block: the next block
    // asks for the rest only if the file is still the one of the first
    // answer (If-Range), so the server sends the new file whole instead.
    void fileChangedBetweenBlocks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("byDate");
        QTest::newRow("ETag") << "/changing/zalmet" << false;
        QTest::newRow("Last-Modified only") << "/changing-dated/zalmet" << true;
    }

    void fileChangedBetweenBlocks()
    {
        QFETCH(QString, path);
        QFETCH(bool, byDate);
        const QString file = target(QStringLiteral("changed.bin"));
        const int before = nginx->accesses().size();
        Receiver receiver;
        QCOMPARE(run(nginx->url(path), file, 262144, receiver), file);
        QVERIFY(readFile(file) == changedImage());
        QTRY_COMPARE(nginx->accesses().size() - before, 2);
        const QList<NginxFixture::Access> accesses = nginx->accesses().mid(before);
        QCOMPARE(accesses.at(0).status, 206);
        QCOMPARE(accesses.at(0).ifRange, QString());
        QCOMPARE(accesses.at(1).range, QString("bytes=262145-524289"));
        QCOMPARE(accesses.at(1).status, 200);
        if (byDate)
            QCOMPARE(accesses.at(1).ifRange, QString("Wed, 01 Jan 2020 12:00:00 GMT"));
        else
            QVERIFY(!accesses.at(1).ifRange.isEmpty() && accesses.at(1).ifRange == accesses.at(0).etag);
        QVERIFY(!QFile::exists(HttpFileLoader::partFileName(file)));
    }

    // A symbolic link at the part file or at the target is never followed:
    // the download is refused with a log entry that names the file, and
    // nothing outside the download folder changes. A part file that becomes
    // a link while the download runs is refused at its next opening. A hard
    // link at the part file (a second name of a file elsewhere) is refused
    // the same way; one at the target is replaced, not written through.
    void linksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("at");        // "part" or "target"
        QTest::addColumn<bool>("hard");         // a hard link, not a symbolic one
        QTest::addColumn<bool>("dangling");     // the link points at nothing
        QTest::addColumn<bool>("duringDownload"); // the part file is swapped for the link mid-way
        QTest::newRow("part file: dangling link") << "part" << false << true << false;
        QTest::newRow("part file: link to an existing file") << "part" << false << false << false;
        QTest::newRow("target: dangling link") << "target" << false << true << false;
        QTest::newRow("target: link to an existing file") << "target" << false << false << false;
        QTest::newRow("part file swapped for a link after the first block") << "part" << false << false << true;
        QTest::newRow("part file: hard link to a file elsewhere") << "part" << true << false << false;
        QTest::newRow("part file swapped for a hard link after the first block") << "part" << true << false << true;
        QTest::newRow("target: hard link to a file elsewhere, replaced") << "target" << true << false << false;
    }

    void linksAreNotFollowed()
    {
        QFETCH(QString, at);
        QFETCH(bool, hard);
        QFETCH(bool, dangling);
        QFETCH(bool, duringDownload);
        const QByteArray body = image.left(131074); // two blocks of 65537
        ScriptedHttpServer server;
        server.setBody(body);
        QVERIFY(server.listen());

        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString linked = outside.path() + QStringLiteral("/elsewhere.bin");
        const QByteArray before(100, 'e');
        if (!dangling)
            QVERIFY(writeFile(linked, before));
        const QString file = target(QStringLiteral("linked_device.bin"));
        const QString part = HttpFileLoader::partFileName(file);
        const QString link = at == QLatin1String("part") ? part : file;
        const auto plant = [&](const QString &name) {
            return hard ? ::link(QFile::encodeName(linked).constData(), QFile::encodeName(name).constData()) == 0
                        : QFile::link(linked, name);
        };
        if (duringDownload) {
            connect(&server, &ScriptedHttpServer::requestReceived, this, [&](int count) {
                if (count == 2) {
                    QFile::remove(part);
                    plant(part);
                }
            });
        } else {
            QVERIFY(plant(link));
        }
        // Nothing is written to the other file: the target's hard link is
        // replaced by the download.
        const bool replaced = hard && at == QLatin1String("target");

        MessageCapture capture;
        Receiver receiver;
        QCOMPARE(run(server.url(), file, 65536, receiver), replaced ? file : QString());
        QCOMPARE(server.requestCount(), duringDownload || replaced ? 2 : 0);
        if (!replaced) {
            const QString refusal = link + (hard ? QStringLiteral(" has more than one link")
                                                 : QStringLiteral(" is a symbolic link"));
            QVERIFY2(capture.contains(refusal), qPrintable(capture.texts().join(QLatin1Char('\n'))));
            // Refused at once, not retried.
            int attempts = 0;
            for (const MessageCapture::Message &m : capture.messages())
                attempts += m.text.startsWith(QLatin1String("Attempt #")) ? 1 : 0;
            QCOMPARE(attempts, duringDownload ? 2 : 0);
        }
        // Nothing was written through the link.
        if (!hard)
            QVERIFY(QFileInfo(link).isSymLink());
        if (replaced)
            QCOMPARE(readFile(file), body);
        if (dangling)
            QVERIFY(!QFileInfo::exists(linked));
        else
            QCOMPARE(readFile(linked), before);
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 dangling ? QStringList() : QStringList{QStringLiteral("elsewhere.bin")});
        QFile::remove(link);
        QFile::remove(part);
    }

    // A part file of another user (in a folder others may write) would give
    // the file its first bytes: it is refused, and stays as it is.
    void partFileOfAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        ScriptedHttpServer server;
        server.setBody(image.left(131074));
        QVERIFY(server.listen());
        const QString file = target(QStringLiteral("foreign_device.bin"));
        const QString part = HttpFileLoader::partFileName(file);
        const QByteArray before(100, 'f');
        QVERIFY(writeFile(part, before));
        QVERIFY(::chmod(QFile::encodeName(part).constData(), 0666) == 0);
        QVERIFY(::chown(QFile::encodeName(part).constData(), 65534, 65534) == 0);

        MessageCapture capture;
        Receiver receiver;
        QCOMPARE(run(server.url(), file, 65536, receiver), QString());
        QCOMPARE(server.requestCount(), 0);
        QVERIFY2(capture.contains(part + QStringLiteral(" belongs to another user")),
                 qPrintable(capture.texts().join(QLatin1Char('\n'))));
        QCOMPARE(readFile(part), before);
        QVERIFY(!QFile::exists(file));
        QFile::remove(part);
    }

    // As an ordinary user: a FIFO at the part file's or the target's name is
    // refused, never waited on, and stays as it is; on a full disk the
    // download ends without a file, and an older target stays whole.
    void fifoOrFullDiskAtTheDownload_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a FIFO at the part file's name") << "part fifo";
        QTest::newRow("a FIFO at the target's name") << "target fifo";
        QTest::newRow("a full disk") << "full";
    }
    void fifoOrFullDiskAtTheDownload()
    {
        QFETCH(QString, obstacle);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString folder = base.path() + QStringLiteral("/firmware");
        const QString file = folder + QStringLiteral("/zalmet_device.bin");
        const QString part = HttpFileLoader::partFileName(file);
        QVERIFY(QDir().mkpath(folder));
        if (obstacle != "full")
            QVERIFY(::mkfifo(QFile::encodeName(obstacle == "part fifo" ? part : file).constData(), 0666) == 0);
        QVERIFY(TestUsers::giveTree(base.path(), user));
        const QByteArray older("an older image");
        ChildRun child;
        if (obstacle == "full") {
            child.privateMounts()
                .asRootFirst([&] { return ChildRun::mountTmpfs(folder, 256 * 1024); })
                .asRootFirst([&] { return TestUsers::give(folder, user) ? QString() : QStringLiteral("not given"); });
        }
        child.asUser(user).timeout(WAIT_MS);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            if (obstacle == "full") {
                checks.that(writeFile(file, older), "the older image is written");
                checks.that(ChildRun::fillUp(folder, 64 * 1024).isEmpty(), "the disk is filled");
            }
            Receiver receiver;
            checks.equal(run(nginx->url(QStringLiteral("/zalmet")), file, 65536, receiver), QString(), "the result");
            struct stat st {};
            if (obstacle == "full") {
                checks.equal(readFile(file), older, "the older image");
            } else {
                const QString fifo = obstacle == "part fifo" ? part : file;
                checks.that(::lstat(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode),
                            "the FIFO stays");
            }
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // Replies that never end, or announce far more than the block asked for:
    // each is a failed block, read only as far as it may go, so the memory
    // stays bounded while the peer sends as fast as it can.
    void endlessReplies_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("rangesIgnored");
        using S = ScriptedHttpServer;
        QTest::newRow("206, chunked without end") << int(S::EndlessChunked) << false;
        QTest::newRow("206 without length") << int(S::EndlessUnsized) << false;
        QTest::newRow("206 of 10^12 bytes") << int(S::HugeLength) << false;
        QTest::newRow("200, chunked without end") << int(S::EndlessChunked) << true;
        QTest::newRow("200 without length") << int(S::EndlessUnsized) << true;
        QTest::newRow("200 of 10^12 bytes") << int(S::HugeLength) << true;
    }

    void endlessReplies()
    {
        QFETCH(int, reply);
        QFETCH(bool, rangesIgnored);
        ScriptedHttpServer server;
        server.setBody(image.left(131074));
        server.setDefaultReply(ScriptedHttpServer::Reply(reply));
        server.setRangesIgnored(rangesIgnored);
        QVERIFY(server.listen());
        const QString file = target(QStringLiteral("endless.bin"));

        const qint64 bound = 64 * ResidentMemory::MiB;
        QVERIFY(ResidentMemory::resetPeak());
        const qint64 before = ResidentMemory::bytes();
        QVERIFY(before > 0);
        MessageCapture capture;
        Receiver receiver;
        QPointer<QThread> thread = HttpFileLoader::download(server.url(), file, &receiver, SLOT(onFinished(QString)),
                                                            SLOT(onProgress(QString,int)), 65536);
        QVERIFY(thread);
        const bool ended = LumiraTest::waitFor(
            [&] {
                return !receiver.results.isEmpty()
                    || ResidentMemory::bytes() - before > ResidentMemory::stopWaitingAbove(bound);
            },
            WAIT_MS);
        const qint64 growth = ResidentMemory::peakBytes() - before;
        if (ResidentMemory::isMeaningful())
            QVERIFY2(growth < bound, qPrintable(QStringLiteral("%1 MiB more").arg(growth / ResidentMemory::MiB)));
        QVERIFY(ended);
        QCOMPARE(receiver.results, QStringList{QString()});
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), WAIT_MS);
        int attempts = 0;
        for (const MessageCapture::Message &m : capture.messages())
            attempts += m.text.startsWith(QLatin1String("Attempt #")) ? 1 : 0;
        QCOMPARE(attempts, HttpFileLoader::MAX_ATTEMPTS);
        // Nothing of such a reply is kept.
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(HttpFileLoader::partFileName(file)));
    }

    // The update loader's time limits: a server that sends its headers a
    // byte a second is given up once nothing was received for the idle time
    // (nothing counts before the headers are complete); a body that stops
    // after its headers is a timed-out block, asked for again with half the
    // block; a body that comes a byte a second ends by the whole download's
    // limit, which grows with the size the server announces. Each end is
    // logged with its reason, long before the request time-out.
    void timeLimits_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<int>("floorMs");
        QTest::addColumn<int>("msPerMiB");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<QByteArray>>("ranges");

        using S = ScriptedHttpServer;
        const int perMiB = HttpFileLoader::Timings().totalMsPerMiB;
        QTest::newRow("headers a byte a second: given up after the idle time")
            << int(S::SlowHeaders) << 131074 << 1500 << 600000 << perMiB << false
            << "DOWNLOAD GIVEN UP: no data received for 1.5 s" << QList<QByteArray>{"bytes=0-65536"};
        QTest::newRow("body stops after the headers: timed out, asked for again with half the block")
            << int(S::Stall) << 131074 << 700 << 600000 << perMiB << false
            << "DOWNLOAD TIMEOUT: no data received for 0.7 s"
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-32768", "bytes=0-16384", "bytes=0-16384", "bytes=0-16384"};
        QTest::newRow("body a byte a second: given up after the whole time")
            << int(S::Drip) << 131074 << 60000 << 2500 << 1000 << false
            << "DOWNLOAD GIVEN UP: not received in full within 2.5 s" << QList<QByteArray>{"bytes=0-65536"};
        // Three bytes at INT_MAX ms a MiB: about 6 s in all, past the floor.
        QTest::newRow("body a byte a second: the whole time grows with the size announced")
            << int(S::Drip) << 3 << 60000 << 1000 << std::numeric_limits<int>::max() << true << QString()
            << QList<QByteArray>{"bytes=0-65536"};
    }

    void timeLimits()
    {
        QFETCH(int, reply);
        QFETCH(int, bodySize);
        QFETCH(int, idleMs);
        QFETCH(int, floorMs);
        QFETCH(int, msPerMiB);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QList<QByteArray>, ranges);

        HttpFileLoader::Timings t = quick();
        t.idleTimeoutMs = idleMs;
        t.totalFloorMs = floorMs;
        t.totalMsPerMiB = msPerMiB;
        HttpFileLoader::setDefaultTimings(t);
        const QByteArray body = image.left(bodySize);
        ScriptedHttpServer server;
        server.setBody(body);
        server.setDefaultReply(ScriptedHttpServer::Reply(reply));
        QVERIFY(server.listen());

        const QString file = target(QStringLiteral("zalmet_device.bin"));
        MessageCapture capture;
        Receiver receiver;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run(server.url(), file, 65536, receiver), success ? file : QString());
        // Well within one request time-out.
        QVERIFY2(clock.elapsed() < quick().requestTimeoutMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(server.ranges(), ranges);
        if (success) {
            QCOMPARE(readFile(file), body);
            QVERIFY(capture.texts().filter("DOWNLOAD GIVEN UP").isEmpty());
        } else {
            QVERIFY2(capture.contains(message), qPrintable(capture.texts().join(QLatin1Char('\n'))));
            QVERIFY(!QFile::exists(file));
        }
    }

    // Peers that misbehave: each ends in success with the right bytes, or in
    // a failure within the retry limit.
    void misbehaving_data()
    {
        QTest::addColumn<QList<int>>("script"); // ScriptedHttpServer::Reply, first requests
        QTest::addColumn<int>("defaultReply");
        QTest::addColumn<int>("partBytes");     // -1: no part file; else of the body (or noise)
        QTest::addColumn<bool>("partIsNoise");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QList<QByteArray>>("ranges"); // empty: not compared
        QTest::addColumn<int>("requests");

        using S = ScriptedHttpServer;
        const QList<QByteArray> any;
        QTest::newRow("Range ignored: the whole body, longer than ten blocks, taken once")
            << QList<int>{} << int(S::IgnoreRange) << -1 << false << 8192 << 30000 << true
            << QList<QByteArray>{"bytes=0-8192"} << 1;
        QTest::newRow("Range ignored on resume: the part file is replaced")
            << QList<int>{} << int(S::IgnoreRange) << 5000 << true << 16384 << 30000 << true
            << QList<QByteArray>{"bytes=5000-21384"} << 1;
        QTest::newRow("Range ignored once, then served")
            << QList<int>{int(S::IgnoreRange)} << int(S::Serve) << 3000 << false << 65536 << 30000 << true
            << QList<QByteArray>{"bytes=3000-68536"} << 1;
        QTest::newRow("wrong Content-Range start once: restarted from 0")
            << QList<int>{int(S::WrongStart)} << int(S::Serve) << 1000 << false << 65536 << 30000 << true
            << QList<QByteArray>{"bytes=1000-66536", "bytes=0-65536", "bytes=65537-131073"} << 3;
        QTest::newRow("wrong Content-Range start always: fails")
            << QList<int>{} << int(S::WrongStart) << -1 << false << 65536 << 30000 << false
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-65536", "bytes=0-65536", "bytes=0-65536", "bytes=0-65536"}
            << 5;
        QTest::newRow("total changes between blocks: restarted from 0")
            << QList<int>{int(S::Serve), int(S::WrongTotal)} << int(S::Serve) << -1 << false << 65536 << 30000
            << true << QList<QByteArray>{"bytes=0-65536", "bytes=65537-131073", "bytes=0-65536", "bytes=65537-131073"}
            << 4;
        QTest::newRow("another file's ETag after the first block, If-Range ignored: restarted from 0")
            << QList<int>{int(S::Serve), int(S::ChangedFile)} << int(S::Serve) << -1 << false << 65536 << 30000
            << true << QList<QByteArray>{"bytes=0-65536", "bytes=65537-131073", "bytes=0-65536", "bytes=65537-131073"}
            << 4;
        QTest::newRow("total always one byte too large: fails")
            << QList<int>{} << int(S::WrongTotal) << -1 << false << 65536 << 30000 << false << any
            << 3 * (HttpFileLoader::MAX_RESTARTS + 1);
        QTest::newRow("closed mid-body once: retried")
            << QList<int>{int(S::CloseMidBody)} << int(S::Serve) << -1 << false << 65536 << 30000 << true
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-65536", "bytes=65537-131073"} << 3;
        QTest::newRow("ended without an error before its Content-Length once: the block is asked for again")
            << QList<int>{int(S::ShortChunked)} << int(S::Serve) << -1 << false << 65536 << 30000 << true
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-65536", "bytes=65537-131073"} << 3;
        QTest::newRow("closed mid-body always: fails after five requests")
            << QList<int>{} << int(S::CloseMidBody) << -1 << false << 65536 << 30000 << false
            << repeated("bytes=0-65536", 5) << 5;
        QTest::newRow("stall once: retried with half the block")
            << QList<int>{int(S::Stall)} << int(S::Serve) << -1 << false << 65536 << 700 << true
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-32768", "bytes=32769-65537", "bytes=65538-98306",
                                 "bytes=98307-131075"}
            << 5;
        QTest::newRow("stall always: fails after five requests")
            << QList<int>{} << int(S::Stall) << -1 << false << 65536 << 500 << false
            << QList<QByteArray>{"bytes=0-65536", "bytes=0-32768", "bytes=0-16384", "bytes=0-16384", "bytes=0-16384"}
            << 5;
        QTest::newRow("404: fails at once")
            << QList<int>{} << int(S::NotFound) << -1 << false << 65536 << 30000 << false
            << QList<QByteArray>{"bytes=0-65536"} << 1;
        QTest::newRow("404 after a good block: fails at once, the part file stays")
            << QList<int>{int(S::Serve)} << int(S::NotFound) << -1 << false << 65536 << 30000 << false
            << QList<QByteArray>{"bytes=0-65536", "bytes=65537-131073"} << 2;
        QTest::newRow("server error always: fails after five requests")
            << QList<int>{} << int(S::ServerError) << -1 << false << 65536 << 30000 << false
            << repeated("bytes=0-65536", 5) << 5;
    }

    void misbehaving()
    {
        QFETCH(QList<int>, script);
        QFETCH(int, defaultReply);
        QFETCH(int, partBytes);
        QFETCH(bool, partIsNoise);
        QFETCH(int, block);
        QFETCH(int, timeoutMs);
        QFETCH(bool, success);
        QFETCH(QList<QByteArray>, ranges);
        QFETCH(int, requests);

        HttpFileLoader::Timings t = quick();
        t.requestTimeoutMs = timeoutMs;
        HttpFileLoader::setDefaultTimings(t);
        const QByteArray body = image.left(131074); // two blocks of 65537
        ScriptedHttpServer server;
        server.setBody(body);
        for (int reply : qAsConst(script))
            server.script(ScriptedHttpServer::Reply(reply));
        server.setDefaultReply(ScriptedHttpServer::Reply(defaultReply));
        QVERIFY(server.listen());

        const QString file = target(QStringLiteral("zalmet_device.bin"));
        const QString part = HttpFileLoader::partFileName(file);
        if (partBytes >= 0)
            QVERIFY(writeFile(part, partIsNoise ? noise(partBytes, 99) : body.left(partBytes)));

        MessageCapture capture;
        Receiver receiver;
        QCOMPARE(run(server.url(), file, block, receiver), success ? file : QString());
        QCOMPARE(receiver.results.size(), 1);
        int attempts = 0;
        for (const MessageCapture::Message &m : capture.messages())
            attempts += m.text.startsWith(QLatin1String("Attempt #")) ? 1 : 0;
        QCOMPARE(attempts, requests);
        // When a connection closes before its answer was read, the toolkit
        // may send the same request once more on its own.
        const auto withoutRepeats = [](const QList<QByteArray> &list) {
            QList<QByteArray> out;
            for (const QByteArray &r : list)
                if (out.isEmpty() || out.constLast() != r)
                    out << r;
            return out;
        };
        if (server.requestCount() == requests) {
            if (!ranges.isEmpty())
                QCOMPARE(server.ranges(), ranges);
        } else {
            QVERIFY2(server.requestCount() > requests, qPrintable(QString::number(server.requestCount())));
            if (!ranges.isEmpty())
                QCOMPARE(withoutRepeats(server.ranges()), withoutRepeats(ranges));
        }
        if (success) {
            QVERIFY(readFile(file) == body);
            QVERIFY(!QFile::exists(part));
        } else {
            QVERIFY(!QFile::exists(file));
            // What arrived stays for a later resume, and is the file's beginning.
            const QByteArray kept = readFile(part);
            QVERIFY(body.startsWith(kept));
        }
    }
};

QTEST_GUILESS_MAIN(TestHttpFileLoader)
#include "tst_httpfileloader.moc"
