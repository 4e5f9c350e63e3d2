/*
 * Checks the updates store end to end: parsing an update document into entries, storing it byte
 * for byte in an owner-only cache folder, reading it back and filtering entries newer than the
 * running version, mapping download URLs to local file names, and the updates settings.
 * initTestCase fixes the cache location and starts message capture, and init empties the updates
 * folder and the captured messages before every test. Tests that need another user or private
 * mounts run their body in a ChildRun child, which returns its checks as a report. Those tests are
 * skipped when TestUsers reports no users available or the child skips.
 */
#include "support/childrun.h"
#include "support/messagecapture.h"
#include "support/rawsettings.h"
#include "support/testfiles.h"
#include "support/testsettingsfolder.h"

#include "updatesmanager/updatesfolder.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatessettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Build time of the running program, paired with RUNNING for the availability filter; every
// entry() carries a later build time.
const QDateTime RUNNING_BUILD = QDateTime::fromString(QStringLiteral("2017-08-08T15:51:15"), Qt::ISODate);
// The running version: entries at or below it are not offered, so 1.0.22 and above count as
// updates.
const QString RUNNING = QStringLiteral("1.0.21");

// One well-formed update entry with every key filled; tests remove keys or put other JSON values
// in its place to make invalid entries. The type defaults to a full package.
QJsonObject entry(const QString &version, const QString &type = QStringLiteral("full"))
{
    return QJsonObject{
        {"version", version},
        {"minimumVersion", "any"},
        {"build", "2017-09-01T10:00:00"},
        {"resourceType", type},
        {"description", "Версия " + version},
        {"changelog", "http://127.0.0.1/tovik/updates/changelog-" + version + ".html"},
        {"file", "http://127.0.0.1/tovik/updates/frlumira-" + version + ".run"},
        {"sha1", "0123456789abcdef0123456789abcdef01234567"},
        {"fileSize", 1000},
    };
}

// Puts the entries under the platform key next to an unrelated key the parser must pass over;
// compact output keeps the bytes fixed, so stored files can be compared with what was passed in.
QByteArray document(const QJsonArray &entries, const QString &key = UpdatesHelper::platformKey())
{
    return QJsonDocument(QJsonObject{{key, entries}, {"comment", "ignored"}}).toJson(QJsonDocument::Compact);
}

// Versions in list order, so a comparison checks both which entries survive and their order.
QStringList versions(const QList<UpdateInfo> &list)
{
    QStringList out;
    for (const UpdateInfo &info : list)
        out << info.version();
    return out;
}

// Expected error when the platform's list is absent, empty or not an array.
const QString NO_UPDATES = QStringLiteral("There are not updates for your operating system");
// Expected error when a list exists but none of its entries is valid.
const QString NO_VALID = QStringLiteral("There are not valid updates for your operating system");
// Expected error when every stored entry is at or below the running version.
const QString LATEST = QStringLiteral("You have the last program version");

// Permission bits of path without the type bits (0600, 0700 and so on), or -1 when stat fails, so
// a missing file never matches an expected mode.
int mode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace

class TestUpdatesStore : public QObject
{
    Q_OBJECT

private:
    // Checked in initTestCase with isValid; settingsKeys writes through it.
    TestSettingsFolder settings;
    // Created once so every test's messages are captured; init clears them between tests.
    std::unique_ptr<MessageCapture> capture;
    // The generic cache location; the store lives in cache + "/tovik/updates".
    QString cache;

    // Follows XDG_CACHE_HOME, which the child runs point elsewhere.
    QString storedPath() const { return UpdatesFolder::documentPath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(settings.isValid());
        cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        // The cache must lie under XDG_CACHE_HOME, so the removeRecursively in init only touches
        // the test's own folder.
        QVERIFY2(cache.startsWith(qEnvironmentVariable("XDG_CACHE_HOME")) && !cache.isEmpty(), qPrintable(cache));
        capture = std::make_unique<MessageCapture>();
    }
    void init()
    {
        // Each test starts with no updates folder and so no stored document.
        QDir(cache + "/tovik").removeRecursively();
        MessageCapture::clear();
    }

    void platformKeyIsTheBuilds()
    {
        QCOMPARE(UpdatesHelper::platformKey(), QString("Q_OS_LINUX"));
    }

    // A document in memory: what the list holds and the error left.
    void parse_data()
    {
        // Input bytes, the parse result, the versions held afterwards and the error left.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("held");
        QTest::addColumn<QString>("error");
        // What the helper holds before each row: a failure about the document's shape keeps it,
        // while a document whose entries are all invalid empties the list.
        const QStringList before{"9.9.9"};
        // An entry lacking fileSize is invalid.
        QJsonObject noSize = entry("1.0.23");
        noSize.remove("fileSize");

        QTest::newRow("two valid entries") << document({entry("1.0.22"), entry("1.0.23", "incremental")}) << true
                                           << QStringList{"1.0.22", "1.0.23"} << QString();
        // Invalid entries are dropped one by one; the parse succeeds while at least one entry
        // remains.
        QTest::newRow("one valid among invalid") << document({noSize, entry("1.0.22"), QJsonValue(5)}) << true
                                                 << QStringList{"1.0.22"} << QString();
        QTest::newRow("entries missing keys") << document({noSize}) << false << QStringList() << NO_VALID;
        QTest::newRow("entries of wrong types") << document({QJsonValue("1.0.22"), QJsonValue(true)}) << false
                                                << QStringList() << NO_VALID;
        QTest::newRow("other platform only") << document({entry("1.0.22")}, "Q_OS_WIN32") << false << before
                                             << NO_UPDATES;
        QTest::newRow("empty list") << document({}) << false << before << NO_UPDATES;
        QTest::newRow("list is an object")
            << QJsonDocument(QJsonObject{{UpdatesHelper::platformKey(), entry("1.0.22")}}).toJson() << false
            << before << NO_UPDATES;
        QTest::newRow("root is an array") << QByteArray("[1, 2]") << false << before << NO_UPDATES;
        // Format errors carry the QJsonParseError code in brackets and its text: 5 for an illegal
        // value, 10 for an unterminated string.
        QTest::newRow("not JSON") << QByteArray("<html>502</html>") << false << before
                                  << "Invalid data format: [5] illegal value";
        // Forty bytes end inside a string value of the first entry.
        QTest::newRow("cut off") << document({entry("1.0.22")}).left(40) << false << before
                                 << "Invalid data format: [10] unterminated string";
        QTest::newRow("empty") << QByteArray() << false << before << "Invalid data format: [5] illegal value";
    }
    void parse()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, ok);
        QFETCH(QStringList, held);
        QFETCH(QString, error);
        UpdatesHelper helper;
        // A known entry is loaded first so each row shows whether a failed parse keeps or clears
        // what was held.
        QVERIFY(helper.parseUpdateInfo(document({entry("9.9.9")})));
        QCOMPARE(helper.parseUpdateInfo(data), ok);
        QCOMPARE(versions(helper.updates()), held);
        QCOMPARE(helper.count(), held.size());
        // A successful parse leaves no error behind.
        if (ok)
            QCOMPARE(helper.errorString(), QString());
        else
            QCOMPARE(helper.errorString(), error);
    }

    void parseErrorLogsTheTail()
    {
        UpdatesHelper helper;
        // The bracket is closed by a brace, so parsing stops partway through the input.
        QVERIFY(!helper.parseUpdateInfo("{\"Q_OS_LINUX\": [} tail"));
        const QStringList lines = MessageCapture::texts().filter("UPDATE_INFO_PARSE_ERROR");
        QCOMPARE(lines.size(), 1);
        // The single log line carries the offset where parsing stopped, 17, and the input from
        // there on.
        QVERIFY2(lines.first().contains("OFFSET= 17") && lines.first().contains(" tail"), qPrintable(lines.first()));
    }

    // Storing: only a document that parses replaces the stored one, byte for
    // byte, in an owner-only folder and file.
    void store()
    {
        UpdatesHelper helper;
        const QByteArray first = document({entry("1.0.22")});
        QVERIFY(helper.saveUpdateInfo(first));
        QCOMPARE(helper.errorString(), QString());
        QFile file(storedPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), first);
        file.close();
        // The file is owner read and write only, and the folder owner only.
        QCOMPARE(mode(storedPath()), 0600);
        QCOMPARE(mode(cache + "/tovik/updates"), 0700);
        QVERIFY(storedPath().startsWith(cache + "/tovik/updates/"));

        // A document that does not parse, has no entries or only invalid ones is refused with an
        // error and leaves the stored bytes as they were.
        for (const QByteArray &bad : {QByteArray("garbage"), document({}), document({QJsonValue(1)})}) {
            QVERIFY(!helper.saveUpdateInfo(bad));
            QVERIFY(!helper.errorString().isEmpty());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), first);
            file.close();
        }
        // No temporary file is left beside it.
        QCOMPARE(QDir(cache + "/tovik/updates").entryList(QDir::Files), QStringList{UpdatesFolder::documentName()});
    }

    // A store killed part way leaves its temporary copy beside the
    // document: the next store removes it, and only that (a copy of the
    // document's name that is no file of the user's own, and other names,
    // stay).
    void copiesLeftByAStoreAreRemoved()
    {
        UpdatesHelper helper;
        QVERIFY(helper.saveUpdateInfo(document({entry("1.0.22")})));
        const QString folder = cache + "/tovik/updates";
        // The document's name plus a dot and six letters or digits is taken as a leftover copy;
        // the same with five characters is not.
        const QString left = storedPath() + ".AbC123";
        const QString link = storedPath() + ".Lnk001";
        const QString near = storedPath() + ".abc12";
        QFile copy(left);
        // A full page of data, so the copy is removed whatever it holds.
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(QByteArray(4096, 'x')) == 4096);
        copy.close();
        // A symbolic link with a copy-like name is not a file of the user's own, so it must stay.
        QVERIFY(QFile::link(storedPath(), link));
        QFile other(near);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(helper.saveUpdateInfo(document({entry("1.0.23")})));
        QVERIFY(!QFileInfo::exists(left));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(near));
        // The document, the link and the five-character file remain; System makes the listing
        // count the link.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::System).size(), 3);
    }

    void folderOpenToOthersIsClosed()
    {
        QVERIFY(QDir().mkpath(cache + "/tovik/updates"));
        // All permission flags on an existing folder; the next store must narrow them to the
        // owner.
        QFile::setPermissions(cache + "/tovik/updates", QFileDevice::Permissions(0x7777));
        QVERIFY(UpdatesHelper().saveUpdateInfo(document({entry("1.0.22")})));
        QCOMPARE(mode(cache + "/tovik/updates"), 0700);
    }

    void folderThatCannotBeMade()
    {
        // A file where the folder should be.
        QVERIFY(QDir().mkpath(cache + "/tovik"));
        // A plain file at the folder's path makes the folder impossible to create, and the error
        // names UpdatesFolder::path().
        QFile blocker(cache + "/tovik/updates");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UpdatesHelper helper;
        QVERIFY(!helper.saveUpdateInfo(document({entry("1.0.22")})));
        QCOMPARE(helper.errorString(), "Invalid updates path: " + UpdatesFolder::path());
    }

    // As an ordinary user: what stands at the document's name and is no
    // file of the user's own (a link, another user's document, a FIFO, a
    // folder, a second link) is never read through, written through or
    // waited on: reading it finds no document and sets it aside, untouched,
    // and the next store makes a file of the user's own.
    void plantedDocumentIsSetAside_data()
    {
        // Each row names what is planted at the document's name before the child reads.
        QTest::addColumn<QString>("kind");
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("link to an existing file") << "link";
        QTest::newRow("another user's document") << "foreign";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a second link of the user's file") << "hard link";
    }
    void plantedDocumentIsSetAside()
    {
        QFETCH(QString, kind);
        // These rows need a second user to own the planted entries.
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        // Everything is built outside the test's cache so it can be handed to the test user.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString linked = outside.path() + "/elsewhere.json";
        const QByteArray foreign = document({entry("9.9.9")});
        // The user's cache folder, of this test's own.
        const QString userCache = outside.path() + "/cache";
        const QString folder = userCache + "/tovik/updates";
        const QString stored = folder + '/' + UpdatesFolder::documentName();
        const QByteArray path = QFile::encodeName(stored);
        QVERIFY(QDir().mkpath(folder));
        // Except for the dangling link, the planted document is written either at the document's
        // name or where the links point.
        if (kind != "dangling link") {
            QFile file(kind == "foreign" ? stored : linked);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(foreign);
        }
        // Symbolic links go at the document's name; the hard link shares the user's file, so its
        // link count is two.
        if (kind.endsWith("link") && kind != "hard link")
            QVERIFY(QFile::link(linked, stored));
        else if (kind == "hard link")
            QVERIFY(::link(QFile::encodeName(linked).constData(), path.constData()) == 0);
        else if (kind == "fifo")
            QVERIFY(::mkfifo(path.constData(), 0666) == 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(stored));
        // The whole tree goes to the user first; another user's document and the FIFO are then
        // handed to the neighbour so they are not the user's own.
        QVERIFY(TestUsers::giveTree(outside.path(), user));
        if (kind == "foreign" || kind == "fifo")
            QVERIFY(TestUsers::give(stored, TestUsers::neighbour()));

        ChildRun child;
        // The time limit ends the run if a read waits on the FIFO instead of hanging the test.
        child.asUser(user).timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            // From here storedPath resolves into the planted folder, which the first check
            // confirms.
            qputenv("XDG_CACHE_HOME", QFile::encodeName(userCache));
            checks.equal(storedPath(), stored, "the document's path");
            UpdatesHelper reader;
            checks.that(!reader.loadUpdateInfo(), "a document is read");
            checks.equal(reader.errorString(), QString("There is not updates information"), "the reader's error");
            checks.equal(reader.count(), 0, "entries read");
            // Setting aside renames the entry to the document name plus ".set-aside-" and a
            // suffix; exactly one must appear.
            const QStringList aside = QDir(folder).entryList({UpdatesFolder::documentName() + ".set-aside-*"},
                                                             QDir::AllEntries | QDir::System);
            checks.equal(aside.size(), 1, "the entries set aside");
            UpdatesHelper helper;
            checks.that(helper.saveUpdateInfo(document({entry("1.0.22")})), "the store: " + helper.errorString());
            checks.that(reader.loadUpdateInfo() && reader.count() == 1, "the stored document is read");
            struct stat st {};
            // lstat does not follow links: the new document must be a regular file of the user's,
            // with one link and mode 0600, so nothing planted was reused.
            checks.that(::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user
                            && st.st_nlink == 1 && (st.st_mode & 07777) == 0600,
                        "the document is the user's own");
            // Planted content survives: in the set-aside entry for another user's document, at the
            // link target for links.
            if (kind != "dangling link" && kind != "fifo" && kind != "folder")
                checks.equal(TestFiles::readFile(kind == "foreign" ? folder + '/' + aside.value(0) : linked), foreign,
                             "what was planted");
            checks.that(kind != "dangling link" || !QFileInfo::exists(linked), "nothing is made where a link points");
            // Exactly one set-aside warning is logged.
            checks.equal(MessageCapture::texts(QtWarningMsg).filter("UPDATES_FILE_SET_ASIDE").size(), 1,
                         "UPDATES_FILE_SET_ASIDE entries");
            return checks.report();
        });
        // The child reports a skip when it cannot run as the user.
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // A store on a full disk keeps the document stored before, whole, and
    // says why.
    void storeOnAFullDisk()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString userCache = base.path() + "/cache";
        const QString top = userCache + "/tovik";
        QVERIFY(QDir().mkpath(userCache));
        QVERIFY(TestUsers::giveTree(base.path(), user));
        ChildRun child;
        // Private mounts with a 64 KiB tmpfs over the tovik folder, mounted and given to the user
        // as root before the child drops to that user.
        child.privateMounts()
            .asRootFirst([&] { return ChildRun::mountTmpfs(top, 64 * 1024); })
            .asRootFirst([&] { return TestUsers::give(top, user) ? QString() : QStringLiteral("the tmpfs cannot be given to the user"); })
            .asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            qputenv("XDG_CACHE_HOME", QFile::encodeName(userCache));
            const QByteArray first = document({entry("1.0.22")});
            checks.that(UpdatesHelper().saveUpdateInfo(first), "the first store");
            // The tmpfs is filled so the next store cannot write.
            checks.that(ChildRun::fillUp(top).isEmpty(), "the disk is filled");
            UpdatesHelper helper;
            checks.that(!helper.saveUpdateInfo(document({entry("1.0.23"), entry("1.0.24")})), "the store on a full disk");
            // The error text carries the system's message for a full device.
            checks.equal(helper.errorString(), QString("File writing error: No space left on device"), "the error");
            checks.equal(TestFiles::readFile(storedPath()), first, "the stored document");
            // No temporary copy is left, hidden ones included.
            checks.equal(QDir(top + "/updates").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                         QStringList{UpdatesFolder::documentName()}, "the updates folder");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    void readBack()
    {
        UpdatesHelper reader;
        // Nothing stored yet: both reads fail with their own error.
        QVERIFY(!reader.loadUpdateInfo());
        QCOMPARE(reader.errorString(), QString("There is not updates information"));
        QVERIFY(!reader.loadAvailableUpdates(RUNNING, RUNNING_BUILD));
        QCOMPARE(reader.errorString(), NO_UPDATES);

        QVERIFY(UpdatesHelper().saveUpdateInfo(
            document({entry("1.0.20"), entry("1.0.22"), entry("1.0.21"), entry("1.0.23", "incremental")})));
        QVERIFY(reader.loadUpdateInfo());
        QCOMPARE(reader.count(), 4);
        // 1.0.20 and 1.0.21 are not above RUNNING and are left out; availableUpdates filters
        // without changing what is held, so count stays 4.
        QCOMPARE(versions(reader.availableUpdates(RUNNING, RUNNING_BUILD)), (QStringList{"1.0.22", "1.0.23"}));
        QCOMPARE(reader.errorString(), QString());
        QCOMPARE(reader.count(), 4);

        // loadAvailableUpdates reads and keeps only the offered entries.
        QVERIFY(reader.loadAvailableUpdates(RUNNING, RUNNING_BUILD));
        QCOMPARE(versions(reader.updates()), (QStringList{"1.0.22", "1.0.23"}));

        // Everything older or equal: nothing offered.
        QVERIFY(UpdatesHelper().saveUpdateInfo(document({entry("1.0.20"), entry("1.0.21")})));
        // Nothing above the running version is a failure that also clears the list.
        QVERIFY(!reader.loadAvailableUpdates(RUNNING, RUNNING_BUILD));
        QCOMPARE(reader.errorString(), LATEST);
        QCOMPARE(reader.count(), 0);
    }

    void readBackAfterTheFileWentBad()
    {
        UpdatesHelper reader;
        QVERIFY(UpdatesHelper().saveUpdateInfo(document({entry("1.0.22")})));
        QVERIFY(reader.loadAvailableUpdates(RUNNING, RUNNING_BUILD));
        QFile file(storedPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{broken");
        file.close();
        // The last good read stays.
        QVERIFY(!reader.loadAvailableUpdates(RUNNING, RUNNING_BUILD));
        QCOMPARE(versions(reader.updates()), QStringList{"1.0.22"});
    }

    // The local name of an update file: the last path segment, decoded, and
    // nothing that could lie anywhere but in the folder.
    void fileNames_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        // The name is the last path segment, percent-decoded; an empty result means no local name
        // and no path.
        QTest::newRow("plain") << "http://127.0.0.1/tovik/updates/frlumira-1.0.22.run" << "frlumira-1.0.22.run";
        QTest::newRow("encoded blank") << "http://127.0.0.1/a/frlumira%201.0.22.run" << "frlumira 1.0.22.run";
        // The query is no part of the name.
        QTest::newRow("query ignored") << "http://127.0.0.1/a/setup.run?x=/../../etc" << "setup.run";
        QTest::newRow("cyrillic") << "http://127.0.0.1/a/%D0%BE%D0%B1%D0%BD.run" << "обн.run";
        // Dot segments are resolved before the last segment is taken.
        QTest::newRow("dot segments resolved") << "http://127.0.0.1/a/../b/setup.run" << "setup.run";
        // Decoded separators or dot names would reach outside the folder, so they give no name.
        QTest::newRow("encoded slash") << "http://127.0.0.1/a/..%2F..%2F.bashrc" << QString();
        QTest::newRow("encoded backslash") << "http://127.0.0.1/a/..%5Cevil.exe" << QString();
        QTest::newRow("dot dot") << "http://127.0.0.1/a/%2E%2E" << QString();
        QTest::newRow("dot") << "http://127.0.0.1/a/%2E" << QString();
        QTest::newRow("ends in a slash") << "http://127.0.0.1/a/" << QString();
        QTest::newRow("no path") << "http://127.0.0.1" << QString();
        QTest::newRow("control character") << "http://127.0.0.1/a/set%0Aup.run" << QString();
        QTest::newRow("nul") << "http://127.0.0.1/a/setup.run%00.txt" << QString();
        QTest::newRow("drive letter") << "http://127.0.0.1/a/C:%5Cx.exe" << QString();
        // The stored document's own name is refused.
        QTest::newRow("the document itself") << "http://127.0.0.1/a/tovik-update-info.json" << QString();
        QTest::newRow("a blank") << "http://127.0.0.1/a/%20" << QString();
        QTest::newRow("blanks and a tab") << "http://127.0.0.1/a/%20%09%20" << QString();
        // Cached change logs are named by the SHA-1 hex of their URL, so a 40-digit hex name is
        // refused in either case, while 39 digits or an added suffix is allowed.
        const QString cacheName = QCryptographicHash::hash("http://127.0.0.1/changelog.html", QCryptographicHash::Sha1).toHex();
        QTest::newRow("a change log's cache name") << "http://127.0.0.1/a/" + cacheName << QString();
        QTest::newRow("a change log's cache name in capitals") << "http://127.0.0.1/a/" + cacheName.toUpper() << QString();
        QTest::newRow("39 hexadecimal digits") << "http://127.0.0.1/a/" + cacheName.left(39) << cacheName.left(39);
        QTest::newRow("40 hexadecimal digits and a suffix")
            << "http://127.0.0.1/a/" + cacheName + ".run" << cacheName + ".run";
    }
    void fileNames()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // TolerantMode parses the URLs as written.
        const QUrl parsed(url, QUrl::TolerantMode);
        QCOMPARE(UpdatesFolder::fileNameForUrl(parsed), name);
        const QString path = UpdatesFolder::filePathForUrl(parsed);
        if (name.isEmpty()) {
            QCOMPARE(path, QString());
        } else {
            QCOMPARE(path, UpdatesFolder::path() + name);
            // The path's folder is exactly UpdatesFolder::path(), which ends in a slash.
            QCOMPARE(QFileInfo(path).absolutePath() + '/', UpdatesFolder::path());
        }
    }

    void changelogCacheNames()
    {
        // The cache name is the lowercase SHA-1 hex of the URL text, inside the updates folder.
        const QString path = UpdatesFolder::changelogPath(QUrl("http://127.0.0.1/tovik/updates/changelog.html"));
        QVERIFY(path.startsWith(UpdatesFolder::path()));
        QCOMPARE(QFileInfo(path).fileName(),
                 QString(QCryptographicHash::hash("http://127.0.0.1/tovik/updates/changelog.html",
                                                  QCryptographicHash::Sha1).toHex()));
    }

    void settingsKeys()
    {
        // The server variable is saved and cleared so the defaults show, then restored at the end.
        const QByteArray environment = qgetenv(UpdatesSettings::SERVER_VARIABLE);
        qunsetenv(UpdatesSettings::SERVER_VARIABLE);
        QCOMPARE(UpdatesSettings().filename(), QString());
        QCOMPARE(UpdatesSettings().checksumm(), QString());
        QCOMPARE(UpdatesSettings().server(), QUrl("http://update.veltrano.ru"));
        QCOMPARE(UpdatesSettings().updateInfoUrl(),
                 QUrl("http://update.veltrano.ru/tovik/updates/tovik-update-info.json"));

        // Setters write under the UPDATES group with the keys as spelled.
        UpdatesSettings().setFilename("/home/u/.cache/tovik/updates/setup.run");
        UpdatesSettings().setChecksumm("00ff");
        UpdatesSettings().setServer(QUrl("http://127.0.0.1:8080/"));
        const RawSettings raw;
        QCOMPARE(raw.value("UPDATES/filename").toString(), QString("/home/u/.cache/tovik/updates/setup.run"));
        QCOMPARE(raw.value("UPDATES/checksumm").toString(), QString("00ff"));
        QCOMPARE(raw.value("UPDATES/server").toString(), QString("http://127.0.0.1:8080/"));
        // The document's URL is the configured server plus a fixed path.
        QCOMPARE(UpdatesSettings().updateInfoUrl(),
                 QUrl("http://127.0.0.1:8080/tovik/updates/tovik-update-info.json"));

        // The environment wins over the setting.
        qputenv(UpdatesSettings::SERVER_VARIABLE, "http://127.0.0.1:9");
        QCOMPARE(UpdatesSettings().updateInfoUrl(), QUrl("http://127.0.0.1:9/tovik/updates/tovik-update-info.json"));
        qputenv(UpdatesSettings::SERVER_VARIABLE, environment);
    }
};

QTEST_GUILESS_MAIN(TestUpdatesStore)
#include "tst_updatesstore.moc"
