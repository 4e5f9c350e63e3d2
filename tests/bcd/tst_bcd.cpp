/*
 * Checks BCD packing and unpacking and two table-driven CRCs. toBcd must pad to the asked digit
 * count yet grow to fit the value, and each packed row must read back unchanged. fromBcd and
 * bcdBytesToBinary must treat nibbles as decimal digits even when one exceeds 9. The CRC tables
 * must give fixed results and entries.
 */
#include "bcd/bcdutils.h"
#include "bcd/crctable.h"

#include <QtTest>

class TestBcd : public QObject
{
    Q_OBJECT

private slots:
    void toBcd_data()
    {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QByteArray>("expected");
        // Two digits fill one byte, so 4 digits give 2 bytes and 10 digits give 5.
        QTest::newRow("1234/4") << quint64(1234) << 4 << QByteArray::fromHex("1234");
        QTest::newRow("5/4 padded") << quint64(5) << 4 << QByteArray::fromHex("0005");
        // 123 needs three digits; asked for two, the output grows to two bytes with a leading zero
        // nibble rather than dropping a digit.
        QTest::newRow("123/2 grows") << quint64(123) << 2 << QByteArray::fromHex("0123");
        QTest::newRow("7/1") << quint64(7) << 1 << QByteArray::fromHex("07");
        QTest::newRow("45/1") << quint64(45) << 1 << QByteArray::fromHex("45");
        QTest::newRow("0/1") << quint64(0) << 1 << QByteArray::fromHex("00");
        QTest::newRow("0/2") << quint64(0) << 2 << QByteArray::fromHex("00");
        QTest::newRow("0/10") << quint64(0) << 10 << QByteArray::fromHex("0000000000");
        QTest::newRow("10/1") << quint64(10) << 1 << QByteArray::fromHex("10");
        // A digit count of zero still yields one byte, so the output is never empty.
        QTest::newRow("0/0 still one byte") << quint64(0) << 0 << QByteArray::fromHex("00");
        QTest::newRow("14 digits")
            << quint64(12345678901234ULL) << 14 << QByteArray::fromHex("12345678901234");
        // The largest quint64 has 20 digits, so it packs into 10 bytes whatever count is asked.
        QTest::newRow("max")
            << quint64(18446744073709551615ULL) << 2 << QByteArray::fromHex("18446744073709551615");
    }
    void toBcd()
    {
        QFETCH(quint64, value);
        QFETCH(int, digits);
        QFETCH(QByteArray, expected);
        QCOMPARE(BcdUtils::toBcd(value, quint8(digits)).toHex(), expected.toHex());
        // Every packed value reads back unchanged.
        QCOMPARE(BcdUtils::fromBcd(expected), value);
    }

    void fromBcd_data()
    {
        QTest::addColumn<QByteArray>("bcd");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("empty") << QByteArray() << quint64(0);
        QTest::newRow("123456") << QByteArray::fromHex("123456") << quint64(123456);
        QTest::newRow("100") << QByteArray::fromHex("00000100") << quint64(100);
        // A nibble above 9 is not rejected: 0x1A reads as 1*10 + 10 = 20.
        QTest::newRow("nibble above 9") << QByteArray::fromHex("1A") << quint64(20);
        QTest::newRow("seven bytes")
            << QByteArray::fromHex("99999999999999") << quint64(99999999999999ULL);
    }
    void fromBcd()
    {
        QFETCH(QByteArray, bcd);
        QFETCH(quint64, expected);
        QCOMPARE(BcdUtils::fromBcd(bcd), expected);
    }

    void bcdBytesToBinary()
    {
        uchar bytes[] = {0x12, 0x99, 0x00, 0x1A};
        // Converts in place, each byte becoming its high nibble times ten plus its low nibble:
        // 0x99 becomes 99 and 0x1A becomes 20.
        BcdUtils::bcdBytesToBinary(bytes, 4);
        QCOMPARE(int(bytes[0]), 12);
        QCOMPARE(int(bytes[1]), 99);
        QCOMPARE(int(bytes[2]), 0);
        QCOMPARE(int(bytes[3]), 20);
        BcdUtils::bcdBytesToBinary(nullptr, 3); // must not crash
    }

    void crc8_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("expected");
        // Empty data returns the register's starting value, 0xFF here and 0xFFFF for the 16-bit
        // table.
        QTest::newRow("empty") << QByteArray() << 0xFF;
        QTest::newRow("00") << QByteArray(1, '\0') << 0xAC;
        QTest::newRow("check") << QByteArray("123456789") << 0xF7;
    }
    void crc8()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, expected);
        const Crc8Table table;
        QCOMPARE(int(table.compute(data)), expected);
    }

    void crc16_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
        QTest::newRow("check") << QByteArray("123456789") << 0x29B1;
    }
    void crc16()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, expected);
        const Crc16Table table;
        QCOMPARE(int(table.compute(data)), expected);
    }

    void tableEntries()
    {
        const Crc8Table t8;
        QCOMPARE(int(t8.entry(0)), 0);
        // Entry 1 equals the generator polynomial and entry 2 is that value shifted left once:
        // 0x31 << 1 = 0x62 and 0x1021 << 1 = 0x2042.
        QCOMPARE(int(t8.entry(1)), 0x31);
        QCOMPARE(int(t8.entry(2)), 0x62);
        const Crc16Table t16;
        QCOMPARE(int(t16.entry(1)), 0x1021);
        QCOMPARE(int(t16.entry(2)), 0x2042);
    }
};

// No application object is created, since nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestBcd)
#include "tst_bcd.moc"
