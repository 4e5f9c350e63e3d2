/*
 * Tests the gzuncompress and compress functions of GzipStreamWrapper with QtTest data-driven
 * pairs: each _data slot builds rows and the slot of the same name fetches them, calls the wrapper
 * and checks the bytes returned. The inputs are made here with zlib: pack frames the data as gzip,
 * zlib or raw deflate; noise gives bytes that barely compress; text gives repetitive ones.
 * MessageCapture collects the warnings logged during the call, and an empty result stands for
 * refusal.
 */
#include "gz/gzipstreamwrapper.h"

#include "support/messagecapture.h"

#include <QtTest>

#include <zlib.h>

namespace {

enum class Wrap { Gzip, Zlib, Raw };

// A compressed copy of data: a gzip member, a zlib stream or bare deflate.
QByteArray pack(const QByteArray &data, Wrap wrap, int level = Z_DEFAULT_COMPRESSION)
{
    // In zlib's windowBits, 15 means a 32K window with a zlib header, adding 16 asks for a gzip
    // header and trailer instead, and -15 gives bare deflate with neither.
    const int bits = wrap == Wrap::Gzip ? 15 + 16 : wrap == Wrap::Zlib ? 15 : -15;
    z_stream s {};
    if (deflateInit2(&s, level, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound is the worst case for a single Z_FINISH call, and the extra 64 bytes add
    // margin. If deflate still cannot finish, rc is not Z_STREAM_END and an empty array comes
    // back.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))) + 64, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    const int rc = deflate(&s, Z_FINISH);
    // Shrinks the buffer to the bytes deflate actually wrote.
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Bytes that do not compress to nothing: a simple generator, the same every run.
QByteArray noise(int size, quint32 seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        // A linear congruential step. Bits 16 to 23 of the state become each byte, so the same
        // seed always gives the same bytes.
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 16);
    }
    return out;
}

QByteArray text(int size)
{
    QByteArray line = "Центр управления: строка журнала 0123456789\n";
    QByteArray out;
    while (out.size() < size)
        out += line;
    // Cuts to exactly size bytes, even inside a multi-byte UTF-8 character.
    out.resize(size);
    return out;
}

} // namespace

class TestGzipStreamWrapper : public QObject
{
    Q_OBJECT

private slots:
    // Input -> the bytes given back (empty: refused) and the warning logged.
    void gzuncompress_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("warning"); // a part of the one warning; empty: none

        const QByteArray small = text(5000);
        const QByteArray exact = noise(4 * 1024);
        const QByteArray big = noise(300000);
        const QByteArray gz = pack(small, Wrap::Gzip);
        // The expected value for rows that must be refused.
        const QByteArray ok;

        QTest::newRow("gzip text") << gz << small << QString();
        QTest::newRow("gzip of incompressible bytes") << pack(big, Wrap::Gzip) << big << QString();
        QTest::newRow("zlib stream") << pack(small, Wrap::Zlib) << small << QString();
        QTest::newRow("stored, level 0") << pack(small, Wrap::Gzip, 0) << small << QString();
        QTest::newRow("size a multiple of 1024") << pack(exact, Wrap::Gzip) << exact << QString();
        QTest::newRow("empty member") << pack(QByteArray(), Wrap::Gzip) << QByteArray() << QString();
        QTest::newRow("two members: the first only")
            << pack(small, Wrap::Gzip) + pack("second", Wrap::Gzip) << small << QString();
        QTest::newRow("bytes after the member ignored") << gz + "trailing" << small << QString();

        QTest::newRow("4 bytes") << gz.left(4) << ok << "Input data is truncated";
        QTest::newRow("nothing") << QByteArray() << ok << "Input data is truncated";
        // A gzip header from deflateInit2 is 10 bytes, so 12 bytes hold the header and only 2
        // bytes of deflate data.
        QTest::newRow("cut after the header") << gz.left(12) << ok << "ends before the end";
        QTest::newRow("cut in the middle") << gz.left(gz.size() / 2) << ok << "ends before the end";
        // The gzip trailer is 8 bytes (CRC-32, then length). Removing 8 drops all of it, and
        // removing 3 cuts inside the length field.
        QTest::newRow("cut before the trailer") << gz.left(gz.size() - 8) << ok << "ends before the end";
        QTest::newRow("cut in the trailer") << gz.left(gz.size() - 3) << ok << "ends before the end";

        QByteArray badCrc = gz;
        // Index size-6 falls inside the CRC-32, so the data inflates but the check value no longer
        // matches.
        badCrc[badCrc.size() - 6] = char(badCrc.at(badCrc.size() - 6) ^ 0x55);
        QTest::newRow("wrong check value") << badCrc << ok << "Damaged input";
        QByteArray badBlock = gz;
        // Index 10 is the first deflate byte after the 10-byte header.
        badBlock[10] = char(0xFF); // an invalid block type
        QTest::newRow("invalid deflate block") << badBlock << ok << "Damaged input";
        QTest::newRow("not compressed at all") << text(100) << ok << "Damaged input";
        // Raw deflate has neither a gzip nor a zlib header, so the wrapper must not accept it.
        QTest::newRow("bare deflate, no header") << pack(small, Wrap::Raw) << ok << "Damaged input";
    }

    void gzuncompress()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(QString, warning);

        MessageCapture capture;
        const QByteArray out = GzipStreamWrapper::gzuncompress(input);
        // Comparing sizes first gives a readable message when the contents differ.
        QCOMPARE(out.size(), expected.size());
        QVERIFY(out == expected);
        const QStringList warnings = capture.texts(QtWarningMsg);
        if (warning.isEmpty()) {
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        } else {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.constFirst().contains(warning), qPrintable(warnings.constFirst()));
            // "default" is Qt's category for messages logged without a named category.
            QCOMPARE(capture.messages().constFirst().category, QString("default"));
        }
    }

    // The cap: exactly the limit unpacks, one byte more is refused; the
    // caller's own limit likewise, and the caller is told why.
    void outputCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit"); // 0: the default one
        QTest::addColumn<bool>("accepted");
        const int max = GzipStreamWrapper::MAX_OUTPUT_SIZE;
        QTest::newRow("at the limit") << max << 0 << true;
        QTest::newRow("one byte over") << max + 1 << 0 << false;
        QTest::newRow("far over") << max * 2 << 0 << false;
        QTest::newRow("at the caller's limit") << 600000 << 600000 << true;
        QTest::newRow("one byte over the caller's limit") << 600001 << 600000 << false;
        // The built-in cap still applies when the caller asks for more.
        QTest::newRow("a caller's limit above the cap") << max + 1 << max * 2 << false;
    }

    void outputCap()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(bool, accepted);
        // All-zero input at level 9 shrinks by far more than 500 to 1, so a small input expands to
        // size bytes.
        const QByteArray bomb = pack(QByteArray(size, '\0'), Wrap::Gzip, 9);
        QVERIFY(bomb.size() < size / 500);

        MessageCapture capture;
        // Starts at the opposite of the expected value, so the check below proves the call set it.
        bool tooLarge = !accepted;
        // limit 0 uses the one-argument overload, which applies MAX_OUTPUT_SIZE.
        const QByteArray out = limit == 0 ? GzipStreamWrapper::gzuncompress(bomb)
                                          : GzipStreamWrapper::gzuncompress(bomb, limit, &tooLarge);
        QCOMPARE(out.size(), accepted ? size : 0);
        QCOMPARE(capture.count(QtWarningMsg, "refused"), accepted ? 0 : 1);
        QCOMPARE(tooLarge, !accepted);
        // Refused for what it is, not for its size.
        if (limit != 0) {
            // Half the member is truncated input, refused as damaged, so tooLarge must come back
            // false.
            QVERIFY(GzipStreamWrapper::gzuncompress(bomb.left(bomb.size() / 2), limit, &tooLarge).isEmpty());
            QVERIFY(!tooLarge);
        }
    }

    void compressRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << text(10000);
        QTest::newRow("noise") << noise(70000);
    }

    void compressRoundTrip()
    {
        QFETCH(QByteArray, data);
        const QByteArray packed = GzipStreamWrapper::compress(data);
        QVERIFY(!packed.isEmpty());
        QCOMPARE(quint8(packed.at(0)), quint8(0x78)); // a zlib header
        QVERIFY(GzipStreamWrapper::gzuncompress(packed) == data);
    }
};

QTEST_GUILESS_MAIN(TestGzipStreamWrapper)
#include "tst_gzipstreamwrapper.moc"
