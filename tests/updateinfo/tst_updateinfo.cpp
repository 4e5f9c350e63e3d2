/*
 * Checks UpdateInfo, the record read from one JSON entry, and the free functions parseVersion and
 * compareVersions. entry() builds a complete entry and changed() alters one key of it. Each
 * entryKeys row therefore shows how that one key decides validity and what its accessor reads
 * back. parse and compare cover version texts on their own. versionRule feeds entries to
 * checkVersion together with a running version and build, and checks whether the entry is offered.
 */
#include "updatesmanager/updateinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Passed as the running program's build in every versionRule row but one. That row passes a null
// QDateTime and expects no offer, so this value has to parse as a valid date-time.
const QDateTime RUNNING_BUILD = QDateTime::fromString(QStringLiteral("2017-08-08T15:51:15"), Qt::ISODate);
// Forty hex digits, which read back as the 20 raw bytes of a SHA-1 digest; readsEveryKey checks
// both the bytes and the size.
const QString SHA1_HEX = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// A complete entry; the test changes one key at a time.
QJsonObject entry(const QString &version = QStringLiteral("1.0.22"),
                  const QString &type = QStringLiteral("full"),
                  const QString &minimumVersion = QStringLiteral("any"))
{
    // Of the keys that entryKeys_data removes, description is the one whose absence leaves the
    // entry valid; fileSize 1048576 lies inside the accepted positive range.
    return QJsonObject{
        {"version", version},
        {"minimumVersion", minimumVersion},
        {"build", "2017-09-01T10:00:00"},
        {"resourceType", type},
        {"description", "Исправления"},
        {"changelog", "http://127.0.0.1/tovik/updates/changelog-1.0.22.html"},
        {"file", "http://127.0.0.1/tovik/updates/frlumira-1.0.22.run"},
        {"sha1", SHA1_HEX},
        {"fileSize", 1048576},
    };
}

// The entry with one key set to a JSON text (a null value removes it).
QJsonObject changed(const QString &key, const QByteArray &json)
{
    QJsonObject object = entry();
    // An empty json, as QByteArray() in the data rows, removes the key instead of setting it; the
    // "no build" row, for example, leaves the entry without build.
    if (json.isEmpty()) {
        object.remove(key);
        return object;
    }
    // A QJsonDocument holds an object or an array, so the text is wrapped in brackets and the
    // first element taken; this lets bare values such as 1.9, 2147483648 or "\"FULL\"" be set as
    // well.
    const QJsonDocument wrapped = QJsonDocument::fromJson("[" + json + "]");
    object.insert(key, wrapped.array().at(0));
    return object;
}

} // namespace

class TestUpdateInfo : public QObject
{
    Q_OBJECT

private slots:
    void defaultRecordIsEmpty()
    {
        // A default-built record has no data: it is invalid, its type is Invalid, its digest empty
        // and its size 0, and checkVersion refuses to offer it.
        const UpdateInfo info;
        QVERIFY(!info.isValid());
        QCOMPARE(info.type(), UpdateInfo::Invalid);
        QVERIFY(info.build().isNull());
        QVERIFY(info.sha1().isEmpty());
        QCOMPARE(info.fileSize(), 0);
        QCOMPARE(info.typeName(), QString("Invalid"));
        QVERIFY(!info.checkVersion("1.0.21", RUNNING_BUILD));
    }

    void readsEveryKey()
    {
        // Mixed-case inputs show how reading normalises. "1.0.22RC1" and "ANY" come back lower
        // case, and "Incremental" still matches its type.
        const UpdateInfo info(entry("1.0.22RC1", "Incremental", "ANY"));
        QVERIFY(info.isValid());
        QCOMPARE(info.version(), QString("1.0.22rc1"));
        QCOMPARE(info.minimumVersion(), QString("any"));
        QCOMPARE(info.build(), QDateTime(QDate(2017, 9, 1), QTime(10, 0)));
        QCOMPARE(info.type(), UpdateInfo::Incremental);
        QCOMPARE(info.typeName(), QString("Incremental"));
        QCOMPARE(info.description(), QString("Исправления"));
        QCOMPARE(info.changelog(), QString("http://127.0.0.1/tovik/updates/changelog-1.0.22.html"));
        QCOMPARE(info.file(), QString("http://127.0.0.1/tovik/updates/frlumira-1.0.22.run"));
        // The digest is stored as raw bytes, not as the hex text found in the entry.
        QCOMPARE(info.sha1(), QByteArray::fromHex(SHA1_HEX.toLatin1()));
        QCOMPARE(info.sha1().size(), 20);
        QCOMPARE(info.fileSize(), 1048576);

        // A plain value: copies travel whole, also through a QVariant.
        const UpdateInfo copy = QVariant::fromValue(info).value<UpdateInfo>();
        QCOMPARE(copy.version(), info.version());
        QCOMPARE(copy.sha1(), info.sha1());
    }

    // One key of a complete entry changed: is the entry still complete, and
    // what does the field read as.
    void entryKeys_data()
    {
        // Each row names one key and the JSON text put there (empty removes it). It also gives
        // whether the entry then counts as valid and what the accessor for that key returns.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QVariant>("read");

        // The type is matched without regard to case, but only as a string and without trimming.
        // "FULL" is Full, while "full ", "patch" and the number 1 all read as Invalid.
        QTest::newRow("type FULL") << "resourceType" << QByteArray("\"FULL\"") << true << QVariant(int(UpdateInfo::Full));
        QTest::newRow("type with a trailing blank") << "resourceType" << QByteArray("\"full \"") << false
                                                   << QVariant(int(UpdateInfo::Invalid));
        QTest::newRow("type unknown") << "resourceType" << QByteArray("\"patch\"") << false
                                     << QVariant(int(UpdateInfo::Invalid));
        QTest::newRow("type a number") << "resourceType" << QByteArray("1") << false << QVariant(int(UpdateInfo::Invalid));
        // A fractional size is cut to its integer part, 1.9 to 1, and stays valid. Zero and
        // negative sizes make the entry invalid yet still read back, as 0 and -5.
        QTest::newRow("size 1.9") << "fileSize" << QByteArray("1.9") << true << QVariant(1);
        QTest::newRow("size 0") << "fileSize" << QByteArray("0") << false << QVariant(0);
        QTest::newRow("size negative") << "fileSize" << QByteArray("-5") << false << QVariant(-5);
        // A size given as text is not converted: it reads 0 and so also fails the positive-size
        // rule.
        QTest::newRow("size as text") << "fileSize" << QByteArray("\"1024\"") << false << QVariant(0);
        // 2147483648 is one past the qint32 maximum. The row expects it to read as the qint32
        // minimum, which the positive-size rule refuses; 2147483647 is the largest size accepted.
        QTest::newRow("size 2^31") << "fileSize" << QByteArray("2147483648") << false
                                  << QVariant(std::numeric_limits<qint32>::min());
        QTest::newRow("size 2^31-1") << "fileSize" << QByteArray("2147483647") << true
                                    << QVariant(std::numeric_limits<qint32>::max());
        // description is the one removed key here that keeps the entry valid. changelog and file
        // must be present and strings; a non-string reads as an empty QString.
        QTest::newRow("no description") << "description" << QByteArray() << true << QVariant(QString());
        QTest::newRow("no changelog") << "changelog" << QByteArray() << false << QVariant(QString());
        QTest::newRow("changelog a number") << "changelog" << QByteArray("5") << false << QVariant(QString());
        QTest::newRow("no file") << "file" << QByteArray() << false << QVariant(QString());
        QTest::newRow("file an object") << "file" << QByteArray("{\"url\":\"x\"}") << false << QVariant(QString());
        // An empty digest invalidates the entry; upper-case hex gives the same bytes as lower
        // case.
        QTest::newRow("empty sha1") << "sha1" << QByteArray("\"\"") << false << QVariant(QByteArray());
        QTest::newRow("sha1 upper case") << "sha1" << QByteArray("\"0123456789ABCDEF0123456789ABCDEF01234567\"")
                                        << true << QVariant(QByteArray::fromHex(SHA1_HEX.toLatin1()));
        // version must be a JSON string: the number 1.22 is not read as a version. A missing
        // minimumVersion invalidates the entry as well.
        QTest::newRow("no version") << "version" << QByteArray() << false << QVariant(QString());
        QTest::newRow("version a number") << "version" << QByteArray("1.22") << false << QVariant(QString());
        QTest::newRow("no minimum version") << "minimumVersion" << QByteArray() << false << QVariant(QString());
        // A build that does not parse as a date-time reads as a null QDateTime and invalidates the
        // entry, the same as a missing one.
        QTest::newRow("build not a date") << "build" << QByteArray("\"yesterday\"") << false << QVariant(QDateTime());
        QTest::newRow("no build") << "build" << QByteArray() << false << QVariant(QDateTime());
    }
    void entryKeys()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(QVariant, read);
        // changed() starts from a valid entry, so any change in validity comes from the row's one
        // key.
        const UpdateInfo info(changed(key, json));
        QCOMPARE(info.isValid(), valid);
        QVariant actual;
        // Each branch stores the value in the type that the row's expected QVariant holds, so
        // QCOMPARE on the two QVariants compares like with like. The type and size go in as int,
        // texts as QString, the digest as QByteArray and the build as QDateTime.
        if (key == "resourceType")
            actual = int(info.type());
        else if (key == "fileSize")
            actual = info.fileSize();
        else if (key == "description")
            actual = info.description();
        else if (key == "changelog")
            actual = info.changelog();
        else if (key == "file")
            actual = info.file();
        else if (key == "sha1")
            actual = info.sha1();
        else if (key == "version")
            actual = info.version();
        else if (key == "minimumVersion")
            actual = info.minimumVersion();
        else if (key == "build")
            actual = info.build();
        QCOMPARE(actual, read);
    }

    void parse_data()
    {
        // A version is three dot-separated numbers with an optional suffix after the third.
        // Surrounding blanks are dropped and the suffix is lowered, so "1.0.22B" gives build 22
        // and suffix "b".
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("release") << "1.0.21" << true << 1 << 0 << 21 << QString();
        QTest::newRow("blanks around") << "  1.0.21 " << true << 1 << 0 << 21 << QString();
        QTest::newRow("rc") << "1.0.22rc1" << true << 1 << 0 << 22 << "rc1";
        QTest::newRow("capital B") << "1.0.22B" << true << 1 << 0 << 22 << "b";
        QTest::newRow("alpha") << "1.0.22alpha" << true << 1 << 0 << 22 << "alpha";
        // "1.0.22beta" is refused while "1.0.22b" and "1.0.22alpha" parse, so not every run of
        // letters is taken as a suffix.
        QTest::newRow("beta: the a comes first") << "1.0.22beta" << false << 1 << 0 << 0 << QString();
        QTest::newRow("two parts") << "1.0" << false << 0 << 0 << 0 << QString();
        QTest::newRow("four parts") << "1.0.21.1" << false << 0 << 0 << 0 << QString();
        QTest::newRow("letter build") << "1.0.x" << false << 0 << 0 << 0 << QString();
        QTest::newRow("suffix only") << "1.0.a" << false << 0 << 0 << 0 << QString();
        QTest::newRow("empty part") << "1..21" << false << 0 << 0 << 0 << QString();
        QTest::newRow("empty") << "" << false << 0 << 0 << 0 << QString();
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        VersionNumber number;
        QCOMPARE(parseVersion(text, number), ok);
        // For refused texts only the result is checked; the numbers in those rows are never
        // fetched.
        if (!ok)
            return;
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, build);
        QFETCH(QString, suffix);
        QCOMPARE(number.major, major);
        QCOMPARE(number.minor, minor);
        QCOMPARE(number.build, build);
        QCOMPARE(number.suffix, suffix);
    }

    void compare_data()
    {
        // order is -1, 0 or 1 when a is below, equal to or above b.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.0.21" << "1.0.21" << 0;
        QTest::newRow("build") << "1.0.22" << "1.0.21" << 1;
        QTest::newRow("minor beats build") << "1.1.0" << "1.0.99" << 1;
        QTest::newRow("major beats minor") << "1.9.9" << "2.0.0" << -1;
        // Parts compare as numbers, so build 10 is above 9 even though "10" sorts before "9" as
        // text.
        QTest::newRow("numbers, not texts") << "1.0.10" << "1.0.9" << 1;
        // A release ranks above its own pre-releases, and a1 ranks below b1, which ranks below
        // rc1.
        QTest::newRow("release over rc") << "1.0.22" << "1.0.22rc1" << 1;
        QTest::newRow("a1 under b1") << "1.0.22a1" << "1.0.22b1" << -1;
        QTest::newRow("b1 under rc1") << "1.0.22b1" << "1.0.22rc1" << -1;
        // The number inside a suffix is not compared as a number: rc10 ranks below rc2, just as
        // the text "rc10" sorts before "rc2".
        QTest::newRow("rc10 under rc2") << "1.0.22rc10" << "1.0.22rc2" << -1;
        // Case makes no difference, since parseVersion lowers the suffix.
        QTest::newRow("same rc") << "1.0.22RC1" << "1.0.22rc1" << 0;
    }
    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        VersionNumber first;
        VersionNumber second;
        QVERIFY(parseVersion(a, first));
        QVERIFY(parseVersion(b, second));
        // Swapping the arguments must negate the result, so every row is checked in both
        // directions.
        QCOMPARE(compareVersions(first, second), order);
        QCOMPARE(compareVersions(second, first), -order);
    }

    // The version rule: is the entry offered to the running program.
    void versionRule_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QDateTime>("runningBuild");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<bool>("offered");
        const QDateTime b = RUNNING_BUILD;
        // A full entry is offered whenever it is newer than the running version. Its
        // minimumVersion is not consulted, even when it is above the running version or
        // unparsable.
        QTest::newRow("full newer, any") << "1.0.21" << b << "1.0.22" << "full" << "any" << true;
        QTest::newRow("full newer, minimum above") << "1.0.21" << b << "1.0.22" << "full" << "1.0.22" << true;
        QTest::newRow("full newer, minimum garbage") << "1.0.21" << b << "1.0.22" << "full" << "1.0" << true;
        QTest::newRow("full same") << "1.0.21" << b << "1.0.21" << "full" << "any" << false;
        QTest::newRow("full older") << "1.0.21" << b << "1.0.20" << "full" << "any" << false;
        // An incremental entry also needs the running version at or above minimumVersion, or a
        // minimumVersion of "any" in any case. An unparsable minimum refuses it.
        QTest::newRow("incremental, any") << "1.0.21" << b << "1.0.22" << "incremental" << "any" << true;
        QTest::newRow("incremental, Any") << "1.0.21" << b << "1.0.22" << "incremental" << "Any" << true;
        QTest::newRow("incremental, minimum equal") << "1.0.21" << b << "1.0.22" << "incremental" << "1.0.21" << true;
        QTest::newRow("incremental, minimum below") << "1.0.21" << b << "1.0.22" << "incremental" << "1.0.20" << true;
        QTest::newRow("incremental, minimum above") << "1.0.21" << b << "1.0.22" << "incremental" << "1.0.22" << false;
        QTest::newRow("incremental, minimum garbage") << "1.0.21" << b << "1.0.22" << "incremental" << "1.0" << false;
        // Running 1.0.22rc1 is offered release 1.0.22, but running 1.0.22 is not offered its rc.
        QTest::newRow("running rc, release offered") << "1.0.22rc1" << b << "1.0.22" << "full" << "any" << true;
        QTest::newRow("running release, rc older") << "1.0.22" << b << "1.0.22rc1" << "full" << "any" << false;
        // An unparsable entry or running version, an empty running version, a null running build
        // or an invalid entry each refuse the offer.
        QTest::newRow("entry version garbage") << "1.0.21" << b << "1.0.x" << "full" << "any" << false;
        QTest::newRow("running version garbage") << "1.0" << b << "1.0.22" << "full" << "any" << false;
        QTest::newRow("running version empty") << "" << b << "1.0.22" << "full" << "any" << false;
        QTest::newRow("running build invalid") << "1.0.21" << QDateTime() << "1.0.22" << "full" << "any" << false;
        QTest::newRow("entry not valid") << "1.0.21" << b << "1.0.22" << "patch" << "any" << false;
    }
    void versionRule()
    {
        QFETCH(QString, running);
        QFETCH(QDateTime, runningBuild);
        QFETCH(QString, version);
        QFETCH(QString, type);
        QFETCH(QString, minimum);
        QFETCH(bool, offered);
        // entry() fills in every other key, so only version, type and minimum vary between rows.
        const UpdateInfo info(entry(version, type, minimum));
        QCOMPARE(info.checkVersion(running, runningBuild), offered);
    }
};

QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_updateinfo.moc"
