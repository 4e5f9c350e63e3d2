/*
 * Tests UpdatesDialog, which lists the updates newer than the running version, shows each one's
 * change log and downloads the chosen file before the hand-off. serve() writes a four-entry
 * document on the fixture's server and points the server variable at its prefix. Other tests write
 * one-entry documents or use a ScriptedHttpServer that redirects or stalls. Each test builds a
 * dialog and waits for the list and the change log, then checks the table, the change-log cache
 * and the dialogs that ScriptedDialogs records. Hand-off tests also check the stored filename and
 * checksum and the event loop's exit code.
 */
#include "support/nginxfixture.h"
#include "support/readonlyfile.h"
#include "support/scriptedhttpserver.h"
#include "support/testsettingsfolder.h"

#include "dialogs/scripteddialogs.h"
#include "updatesmanager/updatesdialog.h"
#include "updatesmanager/updatesfolder.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatessettings.h"
#include "worker/abstractworkerthread.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

namespace {

const QString DOCUMENT = QStringLiteral("/tovik/updates/tovik-update-info.json");
// A 22-byte script line repeated 500 times, 11000 bytes in all, served as the body of both update
// files; its SHA-1 becomes goodDigest.
const QByteArray FILE_BODY = QByteArray("#!/bin/sh\necho update\n").repeated(500);
// An HTML and a plain-text change log. The HTML one is shown as its text, with the heading and the
// list item on separate lines; the plain one is shown as it is.
const QString HTML_LOG = QStringLiteral("<html><body><h3>Версия 1.0.22</h3><ul><li>Исправления</li></ul></body></html>");
const QString TEXT_LOG = QStringLiteral("Версия 1.0.23\n- только изменения\n");

// The digest is passed as raw bytes and written as hex text. fileSize defaults to the real body
// length, so only a caller passing another size declares a wrong one.
QJsonObject entry(const QString &version, const QString &type, const QString &changelog, const QString &file,
                  const QByteArray &sha1, int fileSize = FILE_BODY.size())
{
    return QJsonObject{
        {"version", version},          {"minimumVersion", "any"},
        {"build", "2017-09-01T10:00:00"}, {"resourceType", type},
        {"description", "Версия " + version},
        {"changelog", changelog},      {"file", file},
        {"sha1", QString::fromLatin1(sha1.toHex())},
        {"fileSize", fileSize},
    };
}

// Moves only the loader's first scheduled fetch an hour away; the dialog still fetches the
// document as soon as it is built.
UpdatesTimings onDemand()
{
    UpdatesTimings timings;
    timings.loaderFirstCheckMs = 3600000;
    return timings;
}

// One "kind|title|text" string per recorded dialog, so a whole sequence compares at once.
// arg(title, text) fills %2 and %3 in one pass, so a % sign in the title is not substituted again.
QStringList lines(const QList<DialogRecord> &records)
{
    QStringList out;
    for (const DialogRecord &r : records)
        out << QStringLiteral("%1|%2|%3").arg(int(r.kind)).arg(r.title, r.text);
    return out;
}

} // namespace

class TestUpdatesDialog : public QObject
{
    Q_OBJECT

private:
    TestSettingsFolder settings;
    NginxFixture nginx;
    // SHA-1 of FILE_BODY, set in initTestCase before any document is served.
    QByteArray goodDigest;

    // A document with a full update (row 0), an incremental one (row 1) and a
    // full one whose digest is wrong (row 2, its size declared as row2Size),
    // served under prefix.
    void serve(const QString &prefix, const QString &fileUrl = QString(), int row2Size = FILE_BODY.size())
    {
        // Rows 0 and 1 and the unlisted 1.0.20 share one file URL, by default the 11000-byte file
        // on the fixture. disabledWhileDownloading passes a stalling server's URL instead.
        const QString file = fileUrl.isEmpty() ? nginx.url("/files/frlumira-1.0.22.run") : fileUrl;
        // The fourth entry, 1.0.20, is older than the running 1.0.21 and must not be listed. Row
        // 2's declared digest is that of the text "other", so its file fails the check even though
        // it has the same body.
        const QJsonArray entries{
            entry("1.0.22", "full", nginx.url("/logs/changelog-1.0.22.html"), file, goodDigest),
            entry("1.0.23", "incremental", nginx.url("/logs/changelog-1.0.23.txt"), file, goodDigest),
            entry("1.0.24", "full", nginx.url("/logs/changelog-1.0.22.html"), nginx.url("/files/frlumira-1.0.24.run"),
                  QCryptographicHash::hash("other", QCryptographicHash::Sha1), row2Size),
            entry("1.0.20", "full", nginx.url("/logs/old.html"), file, goodDigest),
        };
        // The document goes under the running platform's key, at prefix without its leading slash.
        QVERIFY(nginx.writeFile(prefix.mid(1) + DOCUMENT, QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), entries}}).toJson()));
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url(prefix).toLocal8Bit());
    }
    // Requests for path that nginx logged (it logs one once it has answered
    // it, which may be after the dialog showed the answer).
    int requestsFor(const QString &path) const
    {
        int count = 0;
        for (const NginxFixture::Access &access : nginx.accesses())
            count += access.uri == path ? 1 : 0;
        return count;
    }
    static QTableView *table(UpdatesDialog &d) { return d.findChild<QTableView *>("tvUpdates"); }
    static QTextBrowser *changelog(UpdatesDialog &d) { return d.findChild<QTextBrowser *>("tbChangelog"); }
    static QPushButton *downloadButton(UpdatesDialog &d) { return d.findChild<QPushButton *>("pbDownloadAndUpdate"); }
    // Rows alone are not enough, because the dialog is disabled while it loads. A list counts as
    // ready once the dialog is enabled as well.
    static bool listed(UpdatesDialog &d) { return table(d)->model()->rowCount() > 0 && d.isEnabled(); }

private slots:
    void initTestCase()
    {
        // Registering UpdateInfo under its name lets Qt's meta-type system find the type by that
        // name at run time, as queued signal arguments need.
        qRegisterMetaType<UpdateInfo>("UpdateInfo");
        QVERIFY(settings.isValid());
        // 1.0.21 is the running version; entries at or below it are left out of the list.
        QCoreApplication::setApplicationVersion("1.0.21");
        goodDigest = QCryptographicHash::hash(FILE_BODY, QCryptographicHash::Sha1);
        // Both files have the same body, so only the declared digest tells row 2 apart from row 0.
        QVERIFY(nginx.writeFile("files/frlumira-1.0.22.run", FILE_BODY));
        QVERIFY(nginx.writeFile("files/frlumira-1.0.24.run", FILE_BODY));
        QVERIFY(nginx.writeFile("logs/changelog-1.0.22.html", HTML_LOG.toUtf8()));
        QVERIFY(nginx.writeFile("logs/changelog-1.0.23.txt", TEXT_LOG.toUtf8()));
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    }
    void init()
    {
        // Each test starts with no cached change logs or files and no recorded filename or
        // checksum. The download and hand-off tests compare these values against empty.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/tovik").removeRecursively();
        UpdatesSettings().setFilename(QString());
        UpdatesSettings().setChecksumm(QString());
    }

    void listAndChangelogs()
    {
        serve("/list");
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        // The dialog stays disabled until the document arrives.
        QVERIFY(!dialog.isEnabled());
        QCOMPARE(dialog.windowTitle(), QString("Updates"));
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog) && !changelog(dialog)->toPlainText().isEmpty(), 20000);
        QAbstractItemModel *model = table(dialog)->model();
        QStringList headers;
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Version", "Build date", "Update type", "File size, bytes", "Description"}));
        // Only what is newer than 1.0.21, in document order.
        const QList<QStringList> rows{
            {"1.0.22", "Full", QString::number(FILE_BODY.size()), "Версия 1.0.22"},
            {"1.0.23", "Incremental", QString::number(FILE_BODY.size()), "Версия 1.0.23"},
            {"1.0.24", "Full", QString::number(FILE_BODY.size()), "Версия 1.0.24"},
        };
        // Three rows: 1.0.20 is dropped, the rest keep document order, and the build column holds
        // a QDateTime rather than text.
        QCOMPARE(model->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(model->index(r, 0).data().toString(), rows[r][0]);
            QCOMPARE(model->index(r, 1).data().toDateTime(), QDateTime(QDate(2017, 9, 1), QTime(10, 0)));
            QCOMPARE(model->index(r, 2).data().toString(), rows[r][1]);
            QCOMPARE(model->index(r, 3).data().toString(), rows[r][2]);
            QCOMPARE(model->index(r, 4).data().toString(), rows[r][3]);
        }
        // The first row is selected on load and its change log shown, the HTML turned into two
        // lines of text.
        QCOMPARE(table(dialog)->currentIndex().row(), 0);
        QVERIFY(downloadButton(dialog)->isEnabled());
        QCOMPARE(changelog(dialog)->toPlainText(), QString("Версия 1.0.22\nИсправления"));

        // Plain text stays plain.
        table(dialog)->selectRow(1);
        // Choosing a row not yet seen fetches its log and disables the dialog until the log
        // arrives.
        QTRY_COMPARE_WITH_TIMEOUT(changelog(dialog)->toPlainText(), TEXT_LOG, 20000);
        QTRY_VERIFY(dialog.isEnabled());
        // Back: from memory, without a request.
        const int before = requestsFor("/logs/changelog-1.0.22.html");
        // This dialog already fetched the 1.0.22 log, so selecting it again sends no request and
        // leaves the dialog enabled at once.
        table(dialog)->selectRow(0);
        QCOMPARE(changelog(dialog)->toPlainText(), QString("Версия 1.0.22\nИсправления"));
        QVERIFY(dialog.isEnabled());
        QCOMPARE(requestsFor("/logs/changelog-1.0.22.html"), before);
        // A fetched log is also written to a cache file whose name UpdatesFolder::changelogPath
        // derives from the log's URL.
        QVERIFY(QFile::exists(UpdatesFolder::changelogPath(QUrl(nginx.url("/logs/changelog-1.0.23.txt")))));
        QCOMPARE(script.records().size(), 0);

        // A new dialog fetches again.
        UpdatesDialog second(nullptr, onDemand());
        // The second dialog requests the 1.0.22 log again, even though a cache file for it exists.
        QTRY_VERIFY_WITH_TIMEOUT(listed(second) && !changelog(second)->toPlainText().isEmpty(), 20000);
        QTRY_COMPARE(requestsFor("/logs/changelog-1.0.22.html"), before + 1);
    }

    // A symbolic link at a change log's cache name: the change log is shown,
    // the link is not written through but set aside, and the cache is a file
    // of the user's own.
    void changelogCacheLinkIsNotFollowed()
    {
        serve("/cachelink");
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // The link's target lies outside the cache and has known contents, which are checked
        // unchanged at the end.
        const QString linked = outside.path() + "/elsewhere.html";
        QFile file(linked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("outside");
        file.close();
        const QString cachePath = UpdatesFolder::changelogPath(QUrl(nginx.url("/logs/changelog-1.0.22.html")));
        // init() removed the updates folder, so it is created again before the link is placed at
        // the cache name.
        QVERIFY(QDir().mkpath(UpdatesFolder::path()));
        QVERIFY(QFile::link(linked, cachePath));
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog) && !changelog(dialog)->toPlainText().isEmpty(), 20000);
        QCOMPARE(changelog(dialog)->toPlainText(), QString("Версия 1.0.22\nИсправления"));
        // Polled, because the cache file may be written after the log is shown.
        QTRY_VERIFY(QFileInfo(cachePath).isFile() && !QFileInfo(cachePath).isSymLink());
        // The link is renamed with a .set-aside- suffix. QDir::System is included so the entry is
        // listed even if the link's target were gone.
        const QStringList aside = QDir(UpdatesFolder::path())
                                      .entryList({QFileInfo(cachePath).fileName() + ".set-aside-*"}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFileInfo(UpdatesFolder::path() + aside.first()).isSymLink());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("outside"));
        QCOMPARE(script.records().size(), 0);
    }

    // A change log that the server redirects is not shown as loaded.
    void redirectedChangelog()
    {
        // A server that answers every request with a redirect, used only for the change log; the
        // document and the file come from the fixture.
        ScriptedHttpServer redirecting;
        redirecting.setDefaultReply(ScriptedHttpServer::Redirect);
        QVERIFY(redirecting.listen());
        const QJsonArray entries{entry("1.0.22", "full", redirecting.url("/changelog.html"),
                                       nginx.url("/files/frlumira-1.0.22.run"), goodDigest)};
        QVERIFY(nginx.writeFile("moved" + DOCUMENT, QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), entries}}).toJson()));
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url("/moved").toLocal8Bit());
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        // Exactly one warning, naming the redirect location. The redirected log is neither shown
        // nor cached.
        QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 1, 20000);
        QCOMPARE(lines(script.records()),
                 QStringList{QString("%1|Dowload error|Updates info loading error: сервер перенаправил запрос: %2")
                                 .arg(int(DialogKind::Warning))
                                 .arg(QString::fromLatin1(ScriptedHttpServer::redirectLocation("/changelog.html")))});
        QCOMPARE(changelog(dialog)->toPlainText(), QString());
        QVERIFY(!QFileInfo::exists(UpdatesFolder::changelogPath(QUrl(redirecting.url("/changelog.html")))));
        QTRY_VERIFY(dialog.isEnabled());
    }

    // The row chosen for "Download and update" → the dialogs shown and what
    // the settings then hold.
    void download_data()
    {
        // row picks the entry to download, row2Size is the size declared for row 2 only, and
        // dialogs is the full list of dialogs expected.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("row2Size");
        QTest::addColumn<QStringList>("dialogs");
        const int size = FILE_BODY.size();
        // The incremental row is refused before any file request. Row 2 is fetched once and then
        // refused, for its digest or, when declared as 1000 bytes, because 11000 arrive.
        QTest::newRow("incremental") << 1 << size
                                     << QStringList{QString("%1|Updates|Unsupported update file type!").arg(int(DialogKind::Warning))};
        QTest::newRow("wrong digest") << 2 << size
                                      << QStringList{QString("%1|Dowload error|Update file loading error: Invalid file checksumm")
                                                         .arg(int(DialogKind::Warning))};
        QTest::newRow("longer than declared")
            << 2 << 1000
            << QStringList{QString("%1|Dowload error|Update file loading error: the file is longer than the 1000 bytes "
                                   "declared")
                               .arg(int(DialogKind::Warning))};
    }
    void download()
    {
        QFETCH(int, row);
        QFETCH(int, row2Size);
        QFETCH(QStringList, dialogs);
        serve("/refused", QString(), row2Size);
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        table(dialog)->selectRow(row);
        // Waits until the chosen row's change log has come and the dialog is enabled again before
        // clicking.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 20000);
        // Requests for both file paths are counted, so a fetch of either one shows up.
        const int fileRequests = requestsFor("/files/frlumira-1.0.24.run") + requestsFor("/files/frlumira-1.0.22.run");
        downloadButton(dialog)->click();
        QTRY_COMPARE_WITH_TIMEOUT(lines(script.records()), dialogs, 20000);
        QTRY_VERIFY(dialog.isEnabled());
        QVERIFY(!dialog.isDownloading());
        // Only row 2 adds a file request; the count is polled because the server logs a request
        // only after answering it.
        QTRY_COMPARE(requestsFor("/files/frlumira-1.0.24.run") + requestsFor("/files/frlumira-1.0.22.run"),
                     fileRequests + (row == 2 ? 1 : 0));
        QCOMPARE(UpdatesSettings().filename(), QString());
        QCOMPARE(UpdatesSettings().checksumm(), QString());
        // Nothing of a refused file stays.
        const QStringList left = QDir(UpdatesFolder::path()).entryList(QDir::Files | QDir::Hidden).filter(".run");
        QCOMPARE(left, QStringList());
    }

    // A verified file: its path and digest are stored, the loader thread is
    // gone and the event loops end with the hand-off code.
    void handOff()
    {
        serve("/good");
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 20000);
        // The click is queued, so it runs inside the event loop started below. The hand-off ends
        // that loop, and exec() returns the code it ended with.
        QTimer::singleShot(0, downloadButton(dialog), &QPushButton::click);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Exits with 1 after 30 s, so a hand-off that never comes fails the comparison instead of
        // hanging the test.
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        const int code = QCoreApplication::exec();
        QCOMPARE(code, -44);
        QCOMPARE(script.records().size(), 0);
        // The file is kept in the updates folder under the name from its URL, and the stored
        // checksum is the digest's hex text.
        const QString path = UpdatesFolder::path() + "frlumira-1.0.22.run";
        QCOMPARE(UpdatesSettings().filename(), path);
        QCOMPARE(UpdatesSettings().checksumm(), QString::fromLatin1(goodDigest.toHex()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), FILE_BODY);
        // No worker thread is left as a child of the dialog after the hand-off.
        QVERIFY(dialog.findChildren<AbstractWorkerThread *>().isEmpty());
    }

    // A verified file while the program may not end now (the check set for
    // the hand-off says no: an operation on the register runs and the user
    // stays): nothing is recorded, the event loop goes on and the dialog is
    // usable again. The check is asked with the dialog as the box's parent.
    void handOffDeclined()
    {
        serve("/good");
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QList<QWidget *> asked;
        // The check is set on the class, not on one dialog. This one records each parent it is
        // asked with and declines.
        UpdatesDialog::setHandOffCheck([&asked](QWidget *parent) {
            asked << parent;
            return false;
        });
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 20000);
        QTimer::singleShot(0, downloadButton(dialog), &QPushButton::click);
        QTimer declined;
        // Polls every 50 ms and ends the loop with 1 once the check has been asked. A hand-off
        // would end the loop with its own code, and the watchdog with 2.
        connect(&declined, &QTimer::timeout, [&asked] {
            if (!asked.isEmpty())
                QCoreApplication::exit(1);
        });
        declined.start(50);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        watchdog.start(30000);
        const int code = QCoreApplication::exec();
        // Reset before any comparison, because a failing QCOMPARE returns at once and would leave
        // the declining check set for later tests.
        UpdatesDialog::setHandOffCheck(nullptr);
        QCOMPARE(code, 1);
        // The check was asked exactly once, with the dialog as the parent.
        QCOMPARE(asked, QList<QWidget *>{&dialog});
        QCOMPARE(script.records().size(), 0);
        QCOMPARE(UpdatesSettings().filename(), QString());
        QCOMPARE(UpdatesSettings().checksumm(), QString());
        QVERIFY(dialog.isEnabled());
        QVERIFY(!dialog.isDownloading());
    }

    // A verified file whose path the settings store does not take (its file
    // read-only): no hand-off, which would end the program for an update
    // that never starts; the user is told why, and the dialog stays.
    void handOffNotRecorded()
    {
        serve("/good");
        // The file this test reads and makes read-only, whose path the expected warning names; it
        // is not the recorded filename().
        const QString fileName = UpdatesSettings().fileName();
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Its contents before the attempt, compared at the end to show that nothing was written to
        // it.
        const QByteArray before = file.readAll();
        file.close();
        ReadOnlyFile readOnly(fileName);
        QVERIFY(readOnly.isValid());

        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 20000);
        QTimer::singleShot(0, downloadButton(dialog), &QPushButton::click);
        // The loop ends with the hand-off code, or here once the user has
        // been told.
        QTimer told;
        // Ends the loop with 1 once any dialog is recorded; the expected code 1 shows that the
        // hand-off did not end the loop first.
        connect(&told, &QTimer::timeout, [&script] {
            if (!script.records().isEmpty())
                QCoreApplication::exit(1);
        });
        told.start(50);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        watchdog.start(30000);
        QCOMPARE(QCoreApplication::exec(), 1);
        QCOMPARE(lines(script.records()),
                 QStringList({QStringLiteral("%1|Updates|The update is not installed: the downloaded file cannot be "
                                             "recorded: файл настроек %2 доступен только для чтения")
                                  .arg(int(DialogKind::Warning))
                                  .arg(fileName)}));
        QVERIFY(dialog.isEnabled());
        QVERIFY(!dialog.isDownloading());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // While the file comes, nothing enables the dialog, not even the
    // loader's later fetch of the document, and no second download starts.
    void disabledWhileDownloading()
    {
        // A server that stalls its replies; every file URL except row 2's points at it.
        ScriptedHttpServer stalling;
        stalling.setBody(FILE_BODY);
        stalling.setDefaultReply(ScriptedHttpServer::Stall);
        QVERIFY(stalling.listen());
        serve("/stall", stalling.url("/setup.run"));
        UpdatesTimings timings = onDemand();
        // The loader fetches the document again after 1.5 s, during the download. The transfer
        // gives up after 4 s without data, as the expected message states.
        timings.loaderFirstCheckMs = 1500;
        timings.transferTimeoutMs = 4000;
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, timings);
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), 20000);
        // A model reset marks the list reloaded by that later fetch.
        QSignalSpy resets(table(dialog)->model(), &QAbstractItemModel::modelReset);
        downloadButton(dialog)->click();
        // The click starts the download at once: the dialog reports downloading and is disabled
        // before the event loop runs.
        QVERIFY(dialog.isDownloading());
        QVERIFY(!dialog.isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(stalling.requestCount(), 1, 20000);
        // The document comes again and the list reloads.
        QTRY_VERIFY_WITH_TIMEOUT(resets.count() >= 1, 20000);
        QVERIFY(!dialog.isEnabled());
        // Calling the slot by name while the download runs must neither re-enable the dialog nor
        // send a second request.
        QMetaObject::invokeMethod(&dialog, "downloadAndUpdate");
        QVERIFY(!dialog.isEnabled());
        // The stall ends the download; only one request was ever sent.
        QTRY_VERIFY_WITH_TIMEOUT(!script.records().isEmpty(), 30000);
        QCOMPARE(script.records().first().title, QString("Dowload error"));
        QCOMPARE(script.records().first().text, QString("Update file loading error: no data received for 4 s"));
        QTRY_VERIFY(dialog.isEnabled());
        QVERIFY(!dialog.isDownloading());
        // One request in all, checked again after the error.
        QCOMPARE(stalling.requestCount(), 1);
    }

    void serverUnreachable()
    {
        // No server is expected to answer at this loopback address and port, so the document fetch
        // fails with one warning and the list stays empty.
        qputenv(UpdatesSettings::SERVER_VARIABLE, "http://127.0.0.1:9");
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 1, 20000);
        QCOMPARE(script.records().first().kind, DialogKind::Warning);
        QCOMPARE(script.records().first().title, QString("Dowload error"));
        QVERIFY(script.records().first().text.startsWith("Updates info loading error: "));
        QTRY_VERIFY(dialog.isEnabled());
        QCOMPARE(table(dialog)->model()->rowCount(), 0);
    }

    void nothingOffered()
    {
        // The only entry equals the running 1.0.21, so nothing is newer.
        const QJsonArray entries{entry("1.0.21", "full", nginx.url("/logs/old.html"), nginx.url("/files/a.run"),
                                       goodDigest)};
        QVERIFY(nginx.writeFile("older" + DOCUMENT, QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), entries}}).toJson()));
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url("/older").toLocal8Bit());
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 1, 20000);
        QCOMPARE(lines(script.records()),
                 QStringList{QString("%1|Updates|You have the last program version").arg(int(DialogKind::Information))});
        // With nothing offered, the dialog says so in an information box and stays disabled.
        QVERIFY(!dialog.isEnabled());
    }

    // Closing while a change log is on its way stops the loader's thread
    // before the dialog goes.
    void closeWhileLoading()
    {
        // The change log comes from a stalling server, so the loader's thread is still busy when
        // the dialog closes.
        ScriptedHttpServer stalling;
        stalling.setBody(HTML_LOG.toUtf8());
        stalling.setDefaultReply(ScriptedHttpServer::Stall);
        QVERIFY(stalling.listen());
        const QJsonArray entries{entry("1.0.22", "full", stalling.url("/changelog.html"), nginx.url("/files/a.run"),
                                       goodDigest)};
        QVERIFY(nginx.writeFile("slowlog" + DOCUMENT, QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), entries}}).toJson()));
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url("/slowlog").toLocal8Bit());
        ScriptedDialogs script;
        auto dialog = std::make_unique<UpdatesDialog>(nullptr, onDemand());
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(stalling.requestCount(), 1, 20000);
        QVERIFY(!dialog->isEnabled());
        // A guarded pointer to the loader's thread, which turns null once that thread object is
        // deleted.
        const QPointer<AbstractWorkerThread> thread = dialog->findChild<AbstractWorkerThread *>();
        QVERIFY(thread);
        // reject() has stopped the thread by the time it returns. Deleting the dialog then deletes
        // the thread, which is its child.
        dialog->reject();
        QVERIFY(thread->isFinished());
        dialog.reset();
        QVERIFY(thread.isNull());
    }

    void contextMenuAction()
    {
        serve("/menu");
        ScriptedDialogs script;
        UpdatesDialog dialog(nullptr, onDemand());
        QTRY_VERIFY_WITH_TIMEOUT(listed(dialog), 20000);
        auto *action = dialog.findChild<QAction *>("actionDownloadAndInstall");
        QVERIFY(action);
        QCOMPARE(action->text(), QString("Download and install"));
        // With no row selected the menu's action is disabled; with a row selected it is enabled.
        table(dialog)->clearSelection();
        QMetaObject::invokeMethod(&dialog, "onContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        QVERIFY(!action->isEnabled());
        table(dialog)->selectRow(0);
        QMetaObject::invokeMethod(&dialog, "onContextMenuRequested", Q_ARG(QPoint, QPoint(5, 5)));
        QVERIFY(action->isEnabled());
        // Closes any menu the two calls left open.
        for (QMenu *menu : dialog.findChildren<QMenu *>())
            menu->close();
    }
};

QTEST_MAIN(TestUpdatesDialog)
#include "tst_updatesdialog.moc"
