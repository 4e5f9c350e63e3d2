/*
 * Checks the version helpers: buildDateToIso turning compiler-style date and time strings into ISO
 * text, the BUILD_DATE and APP_VERSION constants, VersionValue parsing and ordering, and
 * DatedVersionValue ordering. buildDateToIso switches the default locale to Russian, and cleanup
 * sets it back to C after every test.
 */
#include "version/version.h"
#include "version/versionvalue.h"

#include <QDateTime>
#include <QLocale>
#include <QtTest>

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    // Resets the locale even when a row fails partway.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void buildDateToIso_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("iso");
        // A day below ten padded with a blank, as the __DATE__ macro writes it.
        QTest::newRow("padded day") << "Aug  8 2017" << "15:51:15" << "2017-08-08T15:51:15";
        QTest::newRow("two-digit day") << "Dec 31 2023" << "23:59:59" << "2023-12-31T23:59:59";
        QTest::newRow("midnight") << "Jan  1 2024" << "00:00:00" << "2024-01-01T00:00:00";
        QTest::newRow("leap day") << "Feb 29 2024" << "12:00:01" << "2024-02-29T12:00:01";
        QTest::newRow("unpadded day") << "Mar 5 2021" << "08:07:06" << "2021-03-05T08:07:06";
        // Dates or times that do not exist, and empty input, give an empty string.
        QTest::newRow("no such day") << "Feb 30 2023" << "12:00:00" << "";
        QTest::newRow("unknown month") << "Foo  1 2020" << "12:00:00" << "";
        QTest::newRow("bad time") << "Aug  8 2017" << "25:00:00" << "";
        QTest::newRow("empty") << "" << "" << "";
    }
    void buildDateToIso()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, iso);
        QCOMPARE(::buildDateToIso(date, time), iso);
        // Month names are read in English whatever the user's locale.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(::buildDateToIso(date, time), iso);
    }

    void buildDateIsThisBuild()
    {
        // ISO 8601 without a zone: "yyyy-MM-ddThh:mm:ss".
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                     "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"))
                     .match(BUILD_DATE)
                     .hasMatch(),
                 qPrintable(BUILD_DATE));
        const QDateTime built = QDateTime::fromString(BUILD_DATE, Qt::ISODate);
        QVERIFY(built.isValid());
        // No zone is stamped, so the value is read as local time.
        QCOMPARE(built.timeSpec(), Qt::LocalTime);
        // Stamped before this executable was linked, and not in the future.
        QVERIFY2(built <= QDateTime::currentDateTime().addSecs(1), qPrintable(BUILD_DATE));
    }

    void appVersion()
    {
        QCOMPARE(APP_VERSION, QStringLiteral("1.0.21"));
        QVERIFY(VersionValue::fromString(APP_VERSION).isValid());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("majorVersion");
        QTest::addColumn<int>("minorVersion");
        QTest::addColumn<int>("buildVersion");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("printed");
        QTest::newRow("release") << "1.0.21" << 1 << 0 << 21 << "" << "1.0.21";
        // Each row gives the parts, with -1 for an invalid version, and the text toString prints.
        QTest::newRow("alpha") << "2.3.4a1" << 2 << 3 << 4 << "a1" << "2.3.4a1";
        QTest::newRow("candidate") << "1.0.21rc1" << 1 << 0 << 21 << "rc1" << "1.0.21rc1";
        // The suffix is stored and printed in lower case.
        QTest::newRow("upper-case suffix") << "1.0.0B2" << 1 << 0 << 0 << "b2" << "1.0.0b2";
        // Leading zeros are dropped when printed.
        QTest::newRow("leading zeros") << "01.002.3" << 1 << 2 << 3 << "" << "1.2.3";
        // Anything but three dot-separated numbers with an optional attached suffix is invalid:
        // every part is -1 and it prints as empty.
        QTest::newRow("two numbers") << "1.0" << -1 << -1 << -1 << "" << "";
        QTest::newRow("four numbers") << "1.0.0.1" << -1 << -1 << -1 << "" << "";
        QTest::newRow("separated suffix") << "1.0.0-rc1" << -1 << -1 << -1 << "" << "";
        QTest::newRow("negative") << "-1.0.0" << -1 << -1 << -1 << "" << "";
        // A number too big to hold makes the whole version invalid.
        QTest::newRow("too big") << "1.0.99999999999" << -1 << -1 << -1 << "" << "";
        QTest::newRow("empty") << "" << -1 << -1 << -1 << "" << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, majorVersion);
        QFETCH(int, minorVersion);
        QFETCH(int, buildVersion);
        QFETCH(QString, suffix);
        QFETCH(QString, printed);
        const VersionValue version = VersionValue::fromString(text);
        QCOMPARE(version.majorVersion(), majorVersion);
        QCOMPARE(version.minorVersion(), minorVersion);
        QCOMPARE(version.buildVersion(), buildVersion);
        QCOMPARE(version.suffix(), suffix);
        // A version is valid exactly when its major part is non-negative.
        QCOMPARE(version.isValid(), majorVersion >= 0);
        QCOMPARE(version.toString(), printed);
    }

    void order_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        // Numbers compare part by part, major first.
        QTest::newRow("build") << "1.0.9" << "1.0.21";
        QTest::newRow("minor over build") << "1.1.99" << "1.2.0";
        QTest::newRow("major over minor") << "1.99.99" << "2.0.0";
        // No suffix ranks above any suffix of the same numbers.
        QTest::newRow("release over candidate") << "1.0.21rc1" << "1.0.21";
        QTest::newRow("release over alpha") << "1.0.21a1" << "1.0.21";
        // Suffixes compare as text, so a2 is below b1 and b9 below rc1.
        QTest::newRow("suffixes as text") << "1.0.21a2" << "1.0.21b1";
        QTest::newRow("beta below candidate") << "1.0.21b9" << "1.0.21rc1";
        QTest::newRow("suffix only within a build") << "1.0.20" << "1.0.21a1";
        // An invalid version ranks below every valid one.
        QTest::newRow("invalid lowest") << "garbage" << "0.0.0a1";
    }
    void order()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const VersionValue a = VersionValue::fromString(lower);
        const VersionValue b = VersionValue::fromString(higher);
        // Each row checks all six operators, so they must agree with each other.
        QVERIFY(a < b);
        QVERIFY(b > a);
        QVERIFY(a <= b);
        QVERIFY(!(a >= b));
        QVERIFY(a != b);
        QVERIFY(a == VersionValue::fromString(lower));
    }

    void datedOrder()
    {
        const QDateTime early(QDate(2017, 8, 8), QTime(15, 51, 15));
        const QDateTime late = early.addSecs(60);
        const VersionValue v1 = VersionValue::fromString("1.0.21");
        const VersionValue v2 = VersionValue::fromString("1.0.22");
        // The date counts only between equal versions.
        QVERIFY(DatedVersionValue(v1, early) < DatedVersionValue(v1, late));
        QVERIFY(DatedVersionValue(v1, late) < DatedVersionValue(v2, early));
        QVERIFY(DatedVersionValue(v1, early) == DatedVersionValue(v1, early));
        QCOMPARE(DatedVersionValue(v2, late).version(), v2);
        QCOMPARE(DatedVersionValue(v2, late).buildDate(), late);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
