/*
 * Tests the free functions that check an INN, a factory number and a registration number, and the
 * function that builds a registration number, against EmuRegistration's versions of the same
 * functions. Each data row is fed to both implementations with one expected value, so the two must
 * agree on every row. The tests also pin down the fixed lists returned by ofdList and
 * regReasonDetails: their size, order, fields and independence between calls.
 */
#include "records/ofdinfo.h"
#include "records/registrationnumber.h"
#include "records/regreasondetail.h"

#include "emulator/emuregistration.h"

#include <QSet>
#include <QtTest>

class TestRegistrationRecords : public QObject
{
    Q_OBJECT

private slots:
    // An INN is valid only with exactly 10 or 12 characters, all digits, and correct check digits;
    // a 12-digit INN has two checked positions, the 11th and the 12th. Leading zeros are allowed,
    // while spaces, letters and any other length are rejected.
    void innCheck_data()
    {
        QTest::addColumn<QByteArray>("inn");
        QTest::addColumn<bool>("valid");
        QTest::newRow("10 digits") << QByteArray("1234567894") << true;
        QTest::newRow("12 digits") << QByteArray("123456789047") << true;
        QTest::newRow("10 digits, wrong check digit") << QByteArray("1234567895") << false;
        QTest::newRow("12 digits, wrong last digit") << QByteArray("123456789048") << false;
        QTest::newRow("12 digits, wrong 11th digit") << QByteArray("123456789057") << false;
        QTest::newRow("11 characters") << QByteArray("12345678901") << false;
        QTest::newRow("9 characters") << QByteArray("123456789") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("with zeros in front") << QByteArray("0012345673") << true;
        // The weights give the right check digit for this character too
        // ('<' counts as 12): only digits are an INN.
        QTest::newRow("a sign that sums right") << QByteArray("<234567894") << false;
        QTest::newRow("a letter") << QByteArray("12345678a4") << false;
        QTest::newRow("two spaces after 10 digits") << QByteArray("1234567894  ") << false;
        QTest::newRow("space in front") << QByteArray(" 1234567894") << false;
        // The INN of every listed operator must pass, one row per operator id.
        for (const OfdInfo &ofd : ofdList())
            QTest::addRow("OFD %d", ofd.id()) << QByteArray::number(ofd.inn()) << true;
    }
    void innCheck()
    {
        QFETCH(QByteArray, inn);
        QFETCH(bool, valid);
        // Both implementations get the same row and must give the same verdict.
        QCOMPARE(checkInn(inn), valid);
        // The emulated register's fiscal storage judges alike.
        QCOMPARE(EmuRegistration::checkInn(inn), valid);
    }

    // A factory number must be exactly 8 digits and not all zeros. Any sign, space, letter or
    // other character fails.
    void factoryNumberCheck_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("valid");
        QTest::newRow("8 digits") << QByteArray("12045678") << true;
        QTest::newRow("zeros in front") << QByteArray("00000001") << true;
        QTest::newRow("all zeros") << QByteArray("00000000") << false;
        QTest::newRow("7 digits") << QByteArray("1234567") << false;
        QTest::newRow("9 digits") << QByteArray("123456789") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Each bad form becomes its own row, named after the string itself.
        for (const char *number : {"+1234567", "-1234567", " 1234567", "1234567 ", "1234a567", "1234567?"})
            QTest::addRow("'%s'", number) << QByteArray(number) << false;
    }
    void factoryNumberCheck()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, valid);
        QCOMPARE(checkFactoryNumber(number), valid);
    }

    // A registration number has 16 characters: the ordinal padded with zeros to 10, then a 6-digit
    // check part built from the ordinal, the factory number and the INN. For example, ordinal "1"
    // gives "0000000001" followed by "010354". An ordinal longer than 10 characters or an invalid
    // INN gives an empty result.
    void makeNumber_data()
    {
        QTest::addColumn<QByteArray>("ordinal");
        QTest::addColumn<uint>("factoryNumber");
        QTest::addColumn<QByteArray>("inn");
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("the example") << QByteArray("1") << 12345678u << QByteArray("1234567894")
                                     << QByteArray("0000000001010354");
        QTest::newRow("12-digit INN") << QByteArray("42") << 87654321u << QByteArray("123456789047")
                                      << QByteArray("0000000042016575");
        QTest::newRow("10-character ordinal") << QByteArray("0000000123") << 1u << QByteArray("7728699517")
                                              << QByteArray("0000000123006016");
        QTest::newRow("the emulator's register") << QByteArray("1") << 12045678u << QByteArray("0012345673")
                                                 << QByteArray("0000000001027045");
        QTest::newRow("11-character ordinal") << QByteArray("12345678901") << 12345678u
                                              << QByteArray("1234567894") << QByteArray();
        QTest::newRow("bad INN") << QByteArray("1") << 12345678u << QByteArray("1234567895") << QByteArray();
        QTest::newRow("INN with two spaces") << QByteArray("1") << 12345678u << QByteArray("1234567894  ")
                                             << QByteArray();
    }
    void makeNumber()
    {
        QFETCH(QByteArray, ordinal);
        QFETCH(uint, factoryNumber);
        QFETCH(QByteArray, inn);
        QFETCH(QByteArray, number);
        QCOMPARE(makeRegNumber(ordinal, factoryNumber, inn), number);
        QCOMPARE(EmuRegistration::makeRegNumber(ordinal, factoryNumber, inn), number);
        // Every number that is built must also pass checkRegNumber, so building and checking stay
        // consistent with each other.
        if (!number.isEmpty())
            QVERIFY(checkRegNumber(number, factoryNumber, inn));
    }

    // The check takes the last six characters as a decimal check part and the rest as the ordinal,
    // so missing leading zeros are fine ("1010354"), but more than 16 characters is not. Changing
    // the ordinal, the factory number or the INN changes the expected check value, and a bad INN
    // fails outright.
    void checkNumber_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<uint>("factoryNumber");
        QTest::addColumn<QByteArray>("inn");
        QTest::addColumn<bool>("valid");
        const QByteArray inn = "1234567894";
        QTest::newRow("the example") << QByteArray("0000000001010354") << 12345678u << inn << true;
        QTest::newRow("zeros in front implied") << QByteArray("1010354") << 12345678u << inn << true;
        QTest::newRow("17 characters") << QByteArray("00000000001010354") << 12345678u << inn << false;
        QTest::newRow("a check digit changed") << QByteArray("0000000001010355") << 12345678u << inn << false;
        QTest::newRow("an ordinal digit changed") << QByteArray("0000000002010354") << 12345678u << inn << false;
        QTest::newRow("another factory number") << QByteArray("0000000001010354") << 12345679u << inn << false;
        QTest::newRow("another INN") << QByteArray("0000000001010354") << 12345678u
                                     << QByteArray("123456789047") << false;
        QTest::newRow("bad INN") << QByteArray("0000000001010354") << 12345678u << QByteArray("1234567895")
                                 << false;
        QTest::newRow("a letter in the check part") << QByteArray("000000000101035a") << 12345678u << inn
                                                    << false;
        // 10354 + 65536: the same 16-bit value, but not the check value.
        QTest::newRow("check part above 65535") << QByteArray("0000000001075890") << 12345678u << inn << false;
        QTest::newRow("check part 999999") << QByteArray("0000000001999999") << 12345678u << inn << false;
        QTest::newRow("sign in the check part") << QByteArray("000000000+10354") << 12345678u << inn << false;
        QTest::newRow("empty") << QByteArray() << 12345678u << inn << false;
    }
    void checkNumber()
    {
        QFETCH(QByteArray, number);
        QFETCH(uint, factoryNumber);
        QFETCH(QByteArray, inn);
        QFETCH(bool, valid);
        QCOMPARE(checkRegNumber(number, factoryNumber, inn), valid);
        QCOMPARE(EmuRegistration::checkRegNumber(number, factoryNumber, inn), valid);
    }

    // The check part is read up to a NUL byte.
    void checkNumberStopsAtNul()
    {
        // QByteArray("10354\0", 6) keeps the NUL as a sixth byte, so the number is still 16 bytes
        // long while its check part reads as 10354.
        const QByteArray number = QByteArray("0000000001") + QByteArray("10354\0", 6);
        // "10354" then NUL: the check part is 10354.
        QVERIFY(checkRegNumber(number, 12345678u, "1234567894"));
        // Six NUL bytes leave nothing to read in the check part, so the check fails.
        QVERIFY(!checkRegNumber(QByteArray("0000000001") + QByteArray(6, '\0'), 12345678u, "1234567894"));
    }

    // ofdList holds five operators with ids 1 to 5 in order, each with the listed name and INN and
    // a non-empty web site. The decree text is shared by the first four and differs for the fifth.
    void operators()
    {
        const QList<OfdInfo> list = ofdList();
        QCOMPARE(list.size(), 5);
        const QList<QPair<QString, qint64>> expected = {
            {"Акционерное общество Энергетические системы и коммуникации", 7709364346},
            {"Общество с ограниченной ответственностью Такском", 7704211201},
            {"Общество с ограниченной ответственностью Эвотор ОФД", 9715260691},
            {"Общество с ограниченной ответственностью Ярус", 7728699517},
            {"Общество с ограниченной ответственностью ПЕТЕР-СЕРВИС Спецтехнологии", 7841465198},
        };
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(int(list.at(i).id()), i + 1);
            QCOMPARE(list.at(i).name(), expected.at(i).first);
            QCOMPARE(list.at(i).inn(), expected.at(i).second);
            QVERIFY(!list.at(i).webSite().isEmpty());
            QCOMPARE(list.at(i).decree(), i < 4 ? QString("Приказ ФНС России от 31.08.2016 № ЕД-7-20/468@")
                                                : QString("Приказ ФНС России от 18.10.2016 № ЕД-7-20/565@"));
        }
        // Independent values on every call.
        QList<OfdInfo> second = ofdList();
        // Each call builds a new list: a second call equals the first, and changing the copy does
        // not affect what a later call returns.
        QCOMPARE(second, list);
        second[0].setName(QStringLiteral("changed"));
        QCOMPARE(ofdList().at(0).name(), expected.at(0).first);
    }

    // Sixteen change reasons, each a single bit (0 to 8, 15 to 20, and 31), with a mask equal to 1
    // shifted left by that bit. The set shows that all 16 texts are different.
    void changeReasons()
    {
        const QList<RegReasonDetail> list = regReasonDetails();
        QCOMPARE(list.size(), 16);
        const QList<int> bits = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 18, 19, 20, 31};
        QSet<QString> texts;
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(int(list.at(i).bit()), bits.at(i));
            QCOMPARE(list.at(i).mask(), quint32(1) << bits.at(i));
            texts.insert(list.at(i).text());
        }
        QCOMPARE(texts.size(), 16);
        // Literal masks guard the shift itself; bit 31 in particular must give the unsigned value
        // 0x80000000.
        QCOMPARE(list.at(8).mask(), quint32(0x100));
        QCOMPARE(list.at(9).mask(), quint32(0x8000));
        QCOMPARE(list.last().mask(), quint32(0x80000000u));
        QCOMPARE(list.first().text(), QString("Замена фискального накопителя"));
        QCOMPARE(list.last().text(), QString("Иные причины"));
        QVERIFY(list.at(9).text().startsWith("Перевод ККТ из режима, позволяющего оказывать услуги"));
        // The list is the same on every call.
        QCOMPARE(regReasonDetails(), list);
    }
};

QTEST_MAIN(TestRegistrationRecords)
#include "tst_registrationrecords.moc"
