/*
 * Tests the log stream helpers logNewLine, ByteArrayDump, CodecText, LogLines and IndentedJson.
 * Each helper is written into a QTextStream over a QString, or into qDebug, where MessageCapture
 * collects the finished message. A continuation line in a log entry starts with a line feed and 15
 * spaces (indent), and the multi-line helpers place their lines after such breaks. The expected
 * strings are therefore built from indent, sizeLine and spaces. In a debug statement each helper
 * is one item, and the tests pin how quoting treats it and the items after it.
 */
#include "support/messagecapture.h"
#include "logger/bytearraydump.h"
#include "logger/logwriters.h"

#include <QTextCodec>
#include <QtTest>

namespace {

// The break before a continuation line, a line feed and 15 spaces, which logNewLine writes.
const QString indent = QStringLiteral("\n") + QString(15, QLatin1Char(' '));

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

// The size header that opens every dump, then the break onto its first row.
QString sizeLine(int size)
{
    return QStringLiteral("Bytearrray size = %1").arg(size) + indent;
}

// Each line on a continuation line of its own, as a log entry shows it.
QString indented(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += indent + line;
    return text;
}

// Writes the value through its QTextStream operator and flushes, so the string holds everything
// written.
template <typename T>
QString written(const T &value)
{
    QString text;
    QTextStream stream(&text);
    stream << value;
    stream.flush();
    return text;
}

// Gives the raw bytes that the named codec makes of the text, which CodecText must then decode
// back.
QByteArray encoded(const char *codec, const QString &text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

} // namespace

class TestLogStream : public QObject
{
    Q_OBJECT

private slots:
    // Captured messages are cleared before each test function, so none sees another's output.
    void init() { MessageCapture::clear(); }

    void logNewLineIndents();
    void dumpLayout_data();
    void dumpLayout();
    void debugStreamWritesOneUnquotedItem();
    void codecName();
    void dumpOfAPrefix_data();
    void dumpOfAPrefix();
    void codecTextConstruction();
    void codecText_data();
    void codecText();
    void codecTextInADebugStream_data();
    void codecTextInADebugStream();
    void stringList_data();
    void stringList();
    void stringListInADebugStream();
    void structuredValue_data();
    void structuredValue();
    void structuredValueInADebugStream();
};

void TestLogStream::logNewLineIndents()
{
    QString text;
    QTextStream stream(&text);
    stream << "first" << logNewLine << "second";
    stream.flush();
    QCOMPARE(text, QStringLiteral("first\n               second"));
}

// Each row shows up to 16 bytes as lowercase hex pairs, each pair followed by a space, with three
// extra spaces after the 8th and the 16th pair. Spaces then pad the hex part to 54 characters
// before the text column. For ten bytes: 8 pairs (24) + gap (3) + 2 pairs (6) = 33, plus 21 spaces
// = 54. One byte gives 3 + 51 = 54.
void TestLogStream::dumpLayout_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");

    const QString sixteen = QStringLiteral("30 31 32 33 34 35 36 37    38 39 41 42 43 44 45 46    ")
                            + QStringLiteral("0123456789ABCDEF");

    // An empty array gets no rows, only a message ending in a line feed.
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
    // Bytes below 0x20 show as "." in the text column, while 0x7f is passed through as its own
    // character.
    QTest::newRow("control bytes")
        << QByteArray("a\nb\r\0\x1f\x7f", 7)
        << sizeLine(7) + QStringLiteral("61 0a 62 0d 00 1f 7f ") + spaces(33)
               + QStringLiteral("a.b...") + QChar(0x7f);
    // A byte that is not valid UTF-8 decodes to the replacement character U+FFFD.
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

// The text form and the stream operator must give the same layout.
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

// The dump and the following string make one message. The string follows without quotes, so after
// a dump the statement is no longer quoted, unlike the LogLines and IndentedJson cases below,
// where the item after is quoted.
void TestLogStream::debugStreamWritesOneUnquotedItem()
{
    MessageCapture capture;
    qDebug() << ByteArrayDump(QByteArray("AB"), "UTF-8") << QStringLiteral("after");
    QCOMPARE(MessageCapture::texts().size(), 1);
    QCOMPARE(MessageCapture::texts().first(),
             sizeLine(2) + QStringLiteral("41 42 ") + spaces(48) + QStringLiteral("AB after"));
}

// With no codec or a null one the dump reports "System"; a given name is kept as given. With the
// system code page or an unknown codec name, the ASCII byte still shows in the text column.
void TestLogStream::codecName()
{
    QCOMPARE(ByteArrayDump(QByteArray("x")).codecName(), QByteArray("System"));
    QCOMPARE(ByteArrayDump(QByteArray("x"), nullptr).codecName(), QByteArray("System"));
    QCOMPARE(ByteArrayDump(QByteArray("x"), "UTF-8").codecName(), QByteArray("UTF-8"));
    // The system code page and an unknown codec still give the text column.
    QVERIFY(ByteArrayDump(QByteArray("x")).toText().endsWith(QStringLiteral("78 ") + spaces(51) + "x"));
    QVERIFY(ByteArrayDump(QByteArray("x"), "no-such-codec").toText().endsWith(QStringLiteral("x")));
}


// maxBytes limits the rows shown, but the size line still gives the full count. A last line tells
// how many bytes were left out, e.g. 20 bytes with 16 shown gives 4. With a limit of 0 no rows are
// shown. An array no longer than the limit gets no such line.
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

// Both forms take the system's code page when given no codec name; a null
// string is an empty text.
void TestLogStream::codecTextConstruction()
{
    QCOMPARE(CodecText(QByteArray("abc")).text(), QByteArray("abc"));
    QCOMPARE(CodecText(QByteArray("abc")).codecName(), QByteArray("System"));
    QCOMPARE(CodecText("abc").text(), QByteArray("abc"));
    QCOMPARE(CodecText("abc").codecName(), QByteArray("System"));
    QCOMPARE(CodecText("abc", nullptr).codecName(), QByteArray("System"));
    QCOMPARE(CodecText(QByteArray("abc"), "CP866").codecName(), QByteArray("CP866"));
    QCOMPARE(CodecText("abc", "CP866").codecName(), QByteArray("CP866"));
    // A null char pointer picks the const char* form; the text is empty and writes nothing to the
    // stream.
    const char *none = nullptr;
    QVERIFY(CodecText(none).text().isEmpty());
    QCOMPARE(CodecText(none, "UTF-8").codecName(), QByteArray("UTF-8"));
    QCOMPARE(written(CodecText(none)), QString());
}

// Each row decodes the bytes with the named codec, and an unknown name still gives the ASCII text.
// A text with no line feed is written as it is. With line feeds, each line, the first included,
// goes on a continuation line of its own.
void TestLogStream::codecText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("codec");
    QTest::addColumn<QString>("expected");

    const QString cyrillic = QString::fromUtf8("Смена закрыта");
    QTest::newRow("one line") << QByteArray("abc") << QByteArray("UTF-8") << "abc";
    QTest::newRow("empty") << QByteArray() << QByteArray("UTF-8") << "";
    QTest::newRow("cp866") << encoded("CP866", cyrillic) << QByteArray("CP866") << cyrillic;
    QTest::newRow("windows-1251") << encoded("windows-1251", cyrillic) << QByteArray("windows-1251")
                                  << cyrillic;
    QTest::newRow("utf-8") << cyrillic.toUtf8() << QByteArray("UTF-8") << cyrillic;
    QTest::newRow("unknown codec") << QByteArray("abc") << QByteArray("no-such-codec") << "abc";
    // A carriage return without a line feed breaks no line.
    QTest::newRow("lone carriage return") << QByteArray("a\rb") << QByteArray("UTF-8") << "a\rb";
    QTest::newRow("lines") << QByteArray("a\nb") << QByteArray("UTF-8") << indented({"a", "b"});
    QTest::newRow("crlf lines") << QByteArray("a\r\nb\r\nc") << QByteArray("UTF-8")
                                << indented({"a", "b", "c"});
    // "\r\r\n" is "\r\n" after one pass and "\n" after the next.
    QTest::newRow("carriage returns before a line feed")
        << QByteArray("a\r\r\nb") << QByteArray("UTF-8") << indented({"a", "b"});
    // Leading, inner and trailing empty lines are kept: splitting "\na\n\nb\n" at its line feeds
    // gives five lines: "", "a", "", "b", "".
    QTest::newRow("empty lines kept") << QByteArray("\na\n\nb\n") << QByteArray("UTF-8")
                                      << indented({"", "a", "", "b", ""});
    // CRLF pairs in CP866 bytes split lines the same way as in UTF-8.
    QTest::newRow("cp866 lines") << encoded("CP866", cyrillic + "\r\n" + cyrillic) << QByteArray("CP866")
                                 << indented({cyrillic, cyrillic});
}

void TestLogStream::codecText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, codec);
    QFETCH(QString, expected);
    QCOMPARE(written(CodecText(text, codec.constData())), expected);
}

// Quoted, the whole text is one quoted string, breaks included, with the line feeds written as \n,
// and "after" stays quoted. Unquoted, the breaks are written as they are.
void TestLogStream::codecTextInADebugStream_data()
{
    QTest::addColumn<bool>("quoted");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // The text is one item of the statement, quoted as the stream quotes.
    QTest::newRow("quoted") << true << QByteArray("abc") << "T= \"abc\" \"after\"";
    QTest::newRow("unquoted") << false << QByteArray("abc") << "T= abc after";
    QTest::newRow("unquoted lines") << false << QByteArray("a\r\nb")
                                    << "T= " + indented({"a", "b"}) + " after";
    QTest::newRow("quoted lines") << true << QByteArray("a\nb")
                                  << "T= \"" + indented({"a", "b"}).replace("\n", "\\n") + "\" \"after\"";
}

void TestLogStream::codecTextInADebugStream()
{
    QFETCH(bool, quoted);
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    MessageCapture capture;
    if (quoted)
        qDebug() << "T=" << CodecText(text, "UTF-8") << QStringLiteral("after");
    else
        qDebug().noquote() << "T=" << CodecText(text, "UTF-8") << QStringLiteral("after");
    QCOMPARE(MessageCapture::texts(), QStringList{expected});
}

// LogLines puts each string on its own continuation line, empty ones included. An empty list
// writes nothing.
void TestLogStream::stringList_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList() << "";
    QTest::newRow("one") << QStringList{"a"} << indent + "a";
    QTest::newRow("several") << QStringList{"a", "b c", "d"} << indent + "a" + indent + "b c" + indent + "d";
    QTest::newRow("empty strings kept") << QStringList{"", "a", ""} << indent + indent + "a" + indent;
}

void TestLogStream::stringList()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QCOMPARE(written(LogLines(lines)), expected);
}

// Every string unquoted; the items after the list are quoted as before.
void TestLogStream::stringListInADebugStream()
{
    MessageCapture capture;
    // The quotes inside "\"y\"" are shown as they are, while "after" is quoted again.
    qDebug() << "L=" << LogLines({"x", "\"y\""}) << QStringLiteral("after");
    QCOMPARE(MessageCapture::texts(), QStringList{"L= " + indented({"x", "\"y\""}) + " \"after\""});
}

// Keys come out sorted, since both QVariantMap and QJsonObject keep keys in order; that is why "a"
// precedes "b" although "b" is listed first. Nesting adds four spaces per level.
void TestLogStream::structuredValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");

    // Indented JSON as the toolkit writes it, one line of the text a
    // continuation line; its closing line end leaves an empty last line.
    QTest::newRow("object") << QVariant(QVariantMap{{"b", 1}, {"a", "x"}})
                            << indented({"{", "    \"a\": \"x\",", "    \"b\": 1", "}", ""});
    QTest::newRow("array") << QVariant(QVariantList{1, "two", true})
                           << indented({"[", "    1,", "    \"two\",", "    true", "]", ""});
    QTest::newRow("nested") << QVariant(QVariantMap{{"tags", QVariantList{1008, 1055}}, {"inn", "7701"}})
                            << indented({"{", "    \"inn\": \"7701\",", "    \"tags\": [", "        1008,",
                                         "        1055", "    ]", "}", ""});
    QTest::newRow("string list") << QVariant(QStringList{"a", "b"})
                                 << indented({"[", "    \"a\",", "    \"b\"", "]", ""});
    QTest::newRow("cyrillic") << QVariant(QVariantMap{{"name", QString::fromUtf8("Касса")}})
                              << indented({"{", QString::fromUtf8("    \"name\": \"Касса\""), "}", ""});
    QTest::newRow("empty object") << QVariant(QVariantMap()) << indented({"{", "}", ""});
    // Only objects and arrays make a document; anything else writes none.
    QTest::newRow("plain value") << QVariant(42) << indented({""});
    QTest::newRow("no value") << QVariant() << indented({""});
}

void TestLogStream::structuredValue()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(written(IndentedJson(value)), expected);
}

// As with LogLines, the item after the JSON is quoted again.
void TestLogStream::structuredValueInADebugStream()
{
    MessageCapture capture;
    qDebug() << "J=" << IndentedJson(QVariantMap{{"a", "x"}}) << QStringLiteral("after");
    QCOMPARE(MessageCapture::texts(),
             QStringList{"J= " + indented({"{", "    \"a\": \"x\"", "}", ""}) + " \"after\""});
}

QTEST_GUILESS_MAIN(TestLogStream)
#include "tst_logstream.moc"
