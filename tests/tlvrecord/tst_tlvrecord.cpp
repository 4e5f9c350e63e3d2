/*
 * Checks the byte layout that FrCommandsController::makeTlv writes and that TlvRecord reads back.
 * makeTlv writes the tag and then the value length, each as two little-endian bytes, ahead of the
 * value, and unless the record is nested it also puts the three bytes 00 01 00 in front. TlvRecord
 * parses a single record in the nested form and gives its value only when the length field equals
 * exactly the number of bytes after the four-byte header. The tests run the two against each
 * other, including a record built from two others, and check RekvItem::fromValue against the same
 * layout.
 */
#include "protocol/frcommandscontroller.h"
#include "protocol/tlvrecord.h"

#include <QtTest>

namespace {

// Turns hex text into bytes; fromHex skips the spaces, so the rows below can group bytes for
// reading.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestTlvRecord : public QObject
{
    Q_OBJECT

private slots:
    void makeTlv_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QByteArray>("expected");
        // Tag 1008 is 0x03F0, written low byte first as F0 03, and length 3 becomes 03 00.
        QTest::newRow("1008 abc") << 1008 << QByteArray("abc") << false
                                  << hex("00 01 00 F0 03 03 00 61 62 63");
        QTest::newRow("1008 abc nested") << 1008 << QByteArray("abc") << true
                                         << hex("F0 03 03 00 61 62 63");
        QTest::newRow("empty value") << 1008 << QByteArray() << false << hex("00 01 00 F0 03 00 00");
        QTest::newRow("empty value nested") << 1008 << QByteArray() << true << hex("F0 03 00 00");
        QTest::newRow("one byte flag") << 1001 << hex("01") << false << hex("00 01 00 E9 03 01 00 01");
        QTest::newRow("tag ffff") << 0xFFFF << hex("00") << true << hex("FF FF 01 00 00");
        // 255 still fits in the low length byte (FF 00), 256 carries into the high byte (00 01),
        // and 300 = 0x012C is written 2C 01.
        QTest::newRow("255 bytes") << 1048 << QByteArray(255, 'x') << true
                                   << hex("18 04 FF 00") + QByteArray(255, 'x');
        QTest::newRow("256 bytes: two-byte length") << 1048 << QByteArray(256, 'x') << true
                                                    << hex("18 04 00 01") + QByteArray(256, 'x');
        QTest::newRow("300 bytes: two-byte length") << 1009 << QByteArray(300, 'y') << false
                                                    << hex("00 01 00 F1 03 2C 01") + QByteArray(300, 'y');
    }
    void makeTlv()
    {
        QFETCH(int, tag);
        QFETCH(QByteArray, value);
        QFETCH(bool, nested);
        QFETCH(QByteArray, expected);
        // Comparing hex text instead of raw bytes makes a failure print both records readably.
        QCOMPARE(FrCommandsController::makeTlv(quint16(tag), value, nested).toHex(' '),
                 expected.toHex(' '));
    }

    void makeTlvStructured()
    {
        const QByteArray a("+79990001122");
        const QByteArray b(300, 'n'); // a long member makes the outer record long too
        // The 12-byte string gives inner1 a length field of 0c 00 and a size of 16, and the 300
        // bytes give inner2 2c 01 and a size of 304.
        const QByteArray inner1 = FrCommandsController::makeTlv(1085, a, true);
        const QByteArray inner2 = FrCommandsController::makeTlv(1086, b, true);
        QCOMPARE(inner1.size(), 4 + a.size());
        QCOMPARE(inner2.size(), 4 + b.size());
        QCOMPARE(inner1.left(4).toHex(' '), QByteArray("3d 04 0c 00"));
        QCOMPARE(inner2.left(4).toHex(' '), QByteArray("3e 04 2c 01"));

        // Only the outer record gets the 00 01 00 prefix; its value is the two nested records
        // joined.
        const QByteArray outer = FrCommandsController::makeTlv(1084, inner1 + inner2, false);
        const int valueSize = inner1.size() + inner2.size(); // 16 + 304 = 320 = 0x0140
        QCOMPARE(outer.left(7).toHex(' '), QByteArray("00 01 00 3c 04 40 01"));
        QCOMPARE(outer.mid(7), inner1 + inner2);
        QCOMPARE(outer.size(), 3 + 4 + valueSize);

        // The outer record reads back whole, and so does each member.
        const TlvRecord record(outer.mid(3));
        QCOMPARE(int(record.tag), 1084);
        QCOMPARE(record.value, inner1 + inner2);
        QCOMPARE(TlvRecord(record.value.left(inner1.size())).value, a);
        QCOMPARE(TlvRecord(record.value.mid(inner1.size())).value, b);
    }

    void makeTlvTooLong()
    {
        // A value the length field cannot describe is cut to what it can.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("TLV_VALUE_TOO_LONG"));
        // 0x10005 is five bytes past what a two-byte length can hold, so the record comes out with
        // length ff ff and only the first 0xFFFF value bytes; ignoreMessage also makes the test
        // fail unless the matching warning is logged.
        const QByteArray bytes = FrCommandsController::makeTlv(1008, QByteArray(0x10005, 'z'), true);
        QCOMPARE(bytes.left(4).toHex(' '), QByteArray("f0 03 ff ff"));
        QCOMPARE(bytes.size(), 4 + 0xFFFF);
        QCOMPARE(TlvRecord(bytes).value.size(), 0xFFFF);
    }

    void tlvRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("1008 abc") << hex("F0 03 03 00 61 62 63") << 1008 << hex("61 62 63");
        // A length that differs from the real value size by even one byte gives an empty value,
        // while the tag is still read.
        QTest::newRow("length one too large") << hex("F0 03 04 00 61 62 63") << 1008 << QByteArray();
        QTest::newRow("length one too small") << hex("F0 03 02 00 61 62 63") << 1008 << QByteArray();
        // With no value byte after the header, or with fewer than four bytes, the expected tag is
        // 0 too.
        QTest::newRow("four bytes") << hex("F0 03 00 00") << 0 << QByteArray();
        QTest::newRow("three bytes") << hex("F0 03 00") << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
        QTest::newRow("one value byte") << hex("E9 03 01 00 01") << 1001 << hex("01");
        // Bytes after the first record count against its length check, so two records in one
        // buffer give no value.
        QTest::newRow("second record not accepted")
            << hex("E9 03 01 00 01 EA 03 01 00 00") << 1001 << QByteArray();
        // FE is the high tag byte; it only gives 0xFEFF if each byte is taken as unsigned before
        // combining.
        QTest::newRow("high tag bytes unsigned") << hex("FF FE 01 00 07") << 0xFEFF << hex("07");
        QTest::newRow("two-byte length")
            << hex("F1 03 2C 01") + QByteArray(300, 'y') << 1009 << QByteArray(300, 'y');
        // A length of 0xFFFF over three value bytes is rejected and gives an empty value.
        QTest::newRow("length ffff, few bytes") << hex("F1 03 FF FF 00 00 00") << 1009 << QByteArray();
    }
    void tlvRecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tag);
        QFETCH(QByteArray, value);
        const TlvRecord record(bytes);
        QCOMPARE(int(record.tag), tag);
        QCOMPARE(record.value.toHex(), value.toHex());
    }

    void tlvRecordLengthNotWrapped()
    {
        // A length that only matches the size after wrapping at 65536 is no match.
        QByteArray bytes = hex("F0 03 03 00");
        // The value is now 65539 bytes, and 65539 mod 65536 = 3 equals the length field, so only a
        // comparison wrapped to 16 bits would accept it.
        bytes.append(QByteArray(65536 + 3, 'w'));
        QVERIFY(TlvRecord(bytes).value.isEmpty());
    }

    void rekvItem()
    {
        // fromValue is expected to give the same bytes as a non-nested makeTlv, prefix included.
        const RekvItem item = RekvItem::fromValue(1008, QByteArray("abc"));
        QCOMPARE(int(item.tag()), 1008);
        QCOMPARE(item.data().toHex(' '), QByteArray("00 01 00 f0 03 03 00 61 62 63"));
    }
};

QTEST_GUILESS_MAIN(TestTlvRecord)
#include "tst_tlvrecord.moc"
