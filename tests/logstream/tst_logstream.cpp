#include "support/messagecapture.h"
#include "logger/bytearraydump.h"

#include <QtTest>

namespace {

const QString indent = QStringLiteral("\n") + QString(15, QLatin1Char(' '));

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

QString sizeLine(int size)
{
    return QStringLiteral("Bytearrray size = %1").arg(size) + indent;
}

} // namespace

class TestLogStream : public QObject
{
    Q_OBJECT

private slots:
    void init() { MessageCapture::clear(); }

    void logNewLineIndents();
    void dumpLayout_data();
    void dumpLayout();
    void debugStreamWritesOneUnquotedItem();
    void codecName();
    void dumpOfAPrefix_data();
    void dumpOfAPrefix();
};

void TestLogStream::logNewLineIndents()
{
    QString text;
    QTextStream stream(&text);
    stream << "first" << logNewLine << "second";
    stream.flush();
    QCOMPARE(text, QStringLiteral("first\n               second"));
}

void TestLogStream::dumpLayout_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    const QString sixteen = QStringLiteral("30 31 32 33 34 35 36 37    38 39 41 42 43 44 45 46    ")
                            + QStringLiteral("0123456789ABCDEF");

    QTest::newRow("empty") << QByteArray() << sizeLine(0) + QStringLiteral("Byte array is empty\n");
    QTest::newRow("one byte") << QByteArray("A")
                              << sizeLine(1) + QStringLiteral("41 ") + spaces(51) + QStringLiteral("A");
    QTest::newRow("seven bytes") << QByteArray("ABCDEFG")
                                 << sizeLine(7) + QStringLiteral("41 42 43 44 45 46 47 ") + spaces(33)
                                        + QStringLiteral("ABCDEFG");
    QTest::newRow("eight bytes") << QByteArray("ABCDEFGH")
                                 << sizeLine(8) + QStringLiteral("41 42 43 44 45 46 47 48    ")
                                        + spaces(27) + QStringLiteral("ABCDEFGH");
    QTest::newRow("ten bytes") << QByteArray("ABCDEFGHIJ")
                               << sizeLine(10) + QStringLiteral("41 42 43 44 45 46 47 48    49 4a ")
                                      + spaces(21) + QStringLiteral("ABCDEFGHIJ");
    QTest::newRow("sixteen bytes") << QByteArray("0123456789ABCDEF") << sizeLine(16) + sixteen;
    QTest::newRow("seventeen bytes") << QByteArray("0123456789ABCDEFG")
                                     << sizeLine(17) + sixteen + indent + QStringLiteral("47 ")
                                            + spaces(51) + QStringLiteral("G");
    QTest::newRow("twenty bytes") << QByteArray("0123456789ABCDEFGHIJ")
                                  << sizeLine(20) + sixteen + indent + QStringLiteral("47 48 49 4a ")
                                         + spaces(42) + QStringLiteral("GHIJ");
    QTest::newRow("control bytes")
        << QByteArray("a\nb\r\0\x1f\x7f", 7)
        << sizeLine(7) + QStringLiteral("61 0a 62 0d 00 1f 7f ") + spaces(33)
               + QStringLiteral("a.b...") + QChar(0x7f);
    QTest::newRow("invalid utf-8") << QByteArray("\xff")
                                   << sizeLine(1) + QStringLiteral("ff ") + spaces(51) + QChar(0xfffd);
    // 15 ASCII bytes and a two-byte letter cut by the end of the first line:
    // the letter is shown on the line where it ends.
    QTest::newRow("character across lines")
        << QByteArray("0123456789ABCDE\xd0\x9f")
        << sizeLine(17) + QStringLiteral("30 31 32 33 34 35 36 37    38 39 41 42 43 44 45 d0    ")
               + QStringLiteral("0123456789ABCDE") + indent + QStringLiteral("9f ") + spaces(51)
               + QString::fromUtf8("\xd0\x9f");
}

void TestLogStream::dumpLayout()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);

    QCOMPARE(ByteArrayDump(data, "UTF-8").toText(), expected);

    QString text;
    QTextStream stream(&text);
    stream << ByteArrayDump(data, "UTF-8");
    stream.flush();
    QCOMPARE(text, expected);
}

void TestLogStream::debugStreamWritesOneUnquotedItem()
{
    MessageCapture capture;
    qDebug() << ByteArrayDump(QByteArray("AB"), "UTF-8") << QStringLiteral("after");
    QCOMPARE(MessageCapture::texts().size(), 1);
    QCOMPARE(MessageCapture::texts().first(),
             sizeLine(2) + QStringLiteral("41 42 ") + spaces(48) + QStringLiteral("AB after"));
}

void TestLogStream::codecName()
{
    QCOMPARE(ByteArrayDump(QByteArray("x")).codecName(), QByteArray("System"));
    QCOMPARE(ByteArrayDump(QByteArray("x"), nullptr).codecName(), QByteArray("System"));
    QCOMPARE(ByteArrayDump(QByteArray("x"), "UTF-8").codecName(), QByteArray("UTF-8"));
    // The system code page and an unknown codec still give the text column.
    QVERIFY(ByteArrayDump(QByteArray("x")).toText().endsWith(QStringLiteral("78 ") + spaces(51) + "x"));
    QVERIFY(ByteArrayDump(QByteArray("x"), "no-such-codec").toText().endsWith(QStringLiteral("x")));
}


void TestLogStream::dumpOfAPrefix_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QString>("expected");

    const QString sixteen = QStringLiteral("30 31 32 33 34 35 36 37    38 39 41 42 43 44 45 46    ")
                            + QStringLiteral("0123456789ABCDEF");
    QTest::newRow("longer than the prefix")
        << QByteArray("0123456789ABCDEFGHIJ") << 16
        << sizeLine(20) + sixteen + indent + QStringLiteral("... 4 more bytes not shown");
    QTest::newRow("no bytes shown") << QByteArray("ABC") << 0
                                    << sizeLine(3) + QStringLiteral("... 3 more bytes not shown");
    QTest::newRow("as long as the prefix") << QByteArray("0123456789ABCDEF") << 16 << sizeLine(16) + sixteen;
    QTest::newRow("shorter than the prefix")
        << QByteArray("A") << 16 << sizeLine(1) + QStringLiteral("41 ") + spaces(51) + QStringLiteral("A");
    QTest::newRow("empty") << QByteArray() << 16 << sizeLine(0) + QStringLiteral("Byte array is empty\n");
}

// A dump of a long array that shows its first bytes only tells the whole
// size and how much it leaves out.
void TestLogStream::dumpOfAPrefix()
{
    QFETCH(QByteArray, data);
    QFETCH(int, maxBytes);
    QFETCH(QString, expected);
    const ByteArrayDump dump(data, "UTF-8", maxBytes);
    QCOMPARE(dump.size(), data.size());
    QCOMPARE(dump.toText(), expected);
}

QTEST_GUILESS_MAIN(TestLogStream)
#include "tst_logstream.moc"
