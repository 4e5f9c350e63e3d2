#include "support/messagecapture.h"
#include "settings/inidocument.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

// The settings store reads and writes its INI file itself: what it writes
// must be what the toolkit's own INI code writes, and what it reads what the
// toolkit reads, so that files of either kind stay good for the other.
namespace {

// A file of a name never used before, so that the toolkit's cache of the
// files it read has nothing of it.
class Scratch
{
public:
    QString next()
    {
        return m_dir.path() + QStringLiteral("/%1.ini").arg(++m_count);
    }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

QByteArray toolkitBytes(Scratch &scratch, const QString &key, const QVariant &value, bool utf8)
{
    const QString path = scratch.next();
    {
        QSettings settings(path, QSettings::IniFormat);
        if (utf8)
            settings.setIniCodec("UTF-8");
        settings.setValue(key, value);
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every key and value of the bytes as the toolkit reads them.
QVariantMap toolkitRead(Scratch &scratch, const QByteArray &bytes, bool utf8)
{
    const QString path = scratch.next();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {{"<error>", path}};
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    if (utf8)
        settings.setIniCodec("UTF-8");
    QVariantMap result;
    for (const QString &key : settings.allKeys())
        result.insert(key, settings.value(key));
    return result;
}

QVariantMap documentRead(const QByteArray &bytes, bool utf8)
{
    const IniDocument document = IniDocument::parse(bytes, utf8);
    QVariantMap result;
    for (const QString &key : document.keys())
        result.insert(key, document.value(key));
    return result;
}

// The bytes as the file form writes them inside a value: every byte escaped.
QByteArray escapedBytes(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes)
        out += "\\x" + QByteArray::number(uchar(c), 16);
    return out;
}

// Lists nested depth deep around one number, streamed as the toolkit does.
QByteArray nestedLists(int depth)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += QByteArray("\0\0\0\x9\0\0\0\x1", 8);
    return bytes + QByteArray("\0\0\0\x2\0\0\0\x7", 8);
}

} // namespace

class TestIniDocument : public QObject
{
    Q_OBJECT

private:
    Scratch scratch;

private slots:
    void initTestCase() { QVERIFY(scratch.isValid()); }

    // One value at a time: the bytes are the toolkit's, byte for byte, with
    // and without UTF-8, and they read back as the toolkit reads them.
    void valueWrittenAsTheToolkitWritesIt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("plain text") << "G/k" << QVariant("hello");
        QTest::newRow("empty text") << "G/k" << QVariant(QString(""));
        QTest::newRow("null text") << "G/k" << QVariant(QString());
        QTest::newRow("no value") << "G/k" << QVariant();
        QTest::newRow("number") << "G/k" << QVariant(115200);
        QTest::newRow("negative number") << "G/k" << QVariant(-44);
        QTest::newRow("long number") << "G/k" << QVariant(qlonglong(1) << 40);
        QTest::newRow("unsigned") << "G/k" << QVariant(uint(4000000000u));
        QTest::newRow("truth value") << "G/k" << QVariant(true);
        QTest::newRow("real number") << "G/k" << QVariant(1.5);
        QTest::newRow("starts with @") << "G/k" << QVariant("@foo");
        QTest::newRow("cyrillic") << "G/k" << QVariant(QStringLiteral("Центр управления ЛУМИРА"));
        QTest::newRow("control characters") << "G/k" << QVariant(QString("a\tb\nc\rd\x01" "e\x7f" "f\a\b\f\v"));
        QTest::newRow("hex digit after an escape") << "G/k" << QVariant(QString("\x01" "abc"));
        QTest::newRow("a zero character") << "G/k" << QVariant(QString(QChar(0)) + "12");
        QTest::newRow("quotes and backslashes") << "G/k" << QVariant("say \"hi\" \\ back");
        QTest::newRow("comma, semicolon, equals") << "G/k" << QVariant("a,b;c=d");
        QTest::newRow("leading and trailing blanks") << "G/k" << QVariant("  both  ");
        QTest::newRow("compact json") << "G/k" << QVariant(QStringLiteral(R"({"a":[1,2],"b":"x=y; z"})"));
        QTest::newRow("text list") << "G/k" << QVariant(QStringList{"x", "y z", " w", "@v"});
        QTest::newRow("one-item list") << "G/k" << QVariant(QStringList{"only"});
        QTest::newRow("empty list") << "G/k" << QVariant(QStringList{});
        QTest::newRow("variant list") << "G/k" << QVariant(QVariantList{1, "two", QByteArray("3")});
        QTest::newRow("one-item variant list") << "G/k" << QVariant(QVariantList{1});
        QTest::newRow("bytes") << "G/k" << QVariant(QByteArray("ab\0c\xff", 5));
        QTest::newRow("date and time") << "G/k" << QVariant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        QTest::newRow("rectangle") << "G/k" << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("size") << "G/k" << QVariant(QSize(5, 6));
        QTest::newRow("point") << "G/k" << QVariant(QPoint(-7, 8));
        QTest::newRow("map") << "G/k" << QVariant(QVariantMap{{"a", 1}, {"b", "c"}});
        QTest::newRow("key without a group") << "top" << QVariant(1);
        QTest::newRow("key below the group") << "G/sub/key" << QVariant(1);
        QTest::newRow("key with signs") << "G/k ey%=é" << QVariant(1);
        QTest::newRow("cyrillic group and key") << "Ж/ключ" << QVariant(4);
        QTest::newRow("group named General") << "General/x" << QVariant(2);
    }
    void valueWrittenAsTheToolkitWritesIt()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        for (const bool utf8 : {false, true}) {
            const QByteArray expected = toolkitBytes(scratch, key, value, utf8);
            IniDocument document;
            document.setValue(key, value);
            const QByteArray written = document.toBytes(utf8);
            QVERIFY2(written == expected, qPrintable(QStringLiteral("utf8 %1:\n%2\ninstead of\n%3")
                                                         .arg(utf8)
                                                         .arg(QString::fromLatin1(written), QString::fromLatin1(expected))));
            QCOMPARE(documentRead(written, utf8), toolkitRead(scratch, written, utf8));
        }
    }

    // A character outside the basic plane is kept whole in UTF-8 (the
    // toolkit itself drops it), and the toolkit reads it back.
    void characterOutsideTheBasicPlane()
    {
        const QString text = QString::fromUtf8("a\xF0\x9F\x98\x80z");
        IniDocument document;
        document.setValue("G/k", text);
        for (const bool utf8 : {false, true}) {
            const QByteArray written = document.toBytes(utf8);
            QCOMPARE(toolkitRead(scratch, written, utf8).value("G/k").toString(), text);
            QCOMPARE(IniDocument::parse(written, utf8).value("G/k").toString(), text);
        }
    }

    // Files written by hand or by other programs: read as the toolkit reads
    // them.
    void fileReadAsTheToolkitReadsIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("groups and keys") << QByteArray("[A]\nx=1\ny=two\n\n[B]\nx=3\n");
        QTest::newRow("keys before any group") << QByteArray("top=1\n[A]\nx=2\n");
        QTest::newRow("General and %General") << QByteArray("[General]\na=1\n[%General]\nb=2\n[general]\nc=3\n");
        QTest::newRow("comments") << QByteArray("; a comment\n[A]\n;x=1\ny=2 ; trailing\nz=\"3;4\"\n");
        QTest::newRow("blanks around") << QByteArray("  [ A ]  \n  x  =  1  \n\ty\t=\t\" 2 \"\t\n");
        QTest::newRow("carriage returns") << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
        QTest::newRow("continued line") << QByteArray("[A]\nx=one \\\ntwo\ny=3\n");
        QTest::newRow("escapes") << QByteArray("[A]\nx=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\ny=\\x41\\x42z\\101\\q\n");
        QTest::newRow("trailing escaped blank") << QByteArray("[A]\nx=a\\t\ny=b\\x20  \n");
        QTest::newRow("lists") << QByteArray("[A]\nx=a, b ,c\ny=\"a, b\", c\nz=@@a, @@b\nw=1, @Invalid()\n");
        QTest::newRow("quoted parts") << QByteArray("[A]\nx=\"a\"b\"c\"\ny=\"multi\nline\"\n");
        QTest::newRow("percent and U keys") << QByteArray("[%U0416]\n%U043A=1\nk%20x=2\nbad%zz=3\nend%=4\n");
        QTest::newRow("slashes in keys") << QByteArray("[A]\nsub\\key=1\n[A\\B]\nc=2\n");
        QTest::newRow("same group twice") << QByteArray("[A]\nx=1\ny=1\n[B]\nz=1\n[A]\nx=2\n");
        QTest::newRow("typed values") << QByteArray("[A]\nr=@Rect(1 2 3 4)\ns=@Size(5 6)\np=@Point(7 8)\n"
                                                    "b=@ByteArray(a\\0b)\nn=@Invalid()\nt=@String(x)\nq=@@y\n"
                                                    "u=@Unknown(z)\n");
        QTest::newRow("streamed value") << QByteArray(
            "[A]\nm=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\x61\\0\\0\\0\\x2\\0\\0\\0\\x1)\n");
        QTest::newRow("line without equals") << QByteArray("[A]\njust text\nx=1\n");
        QTest::newRow("unclosed group") << QByteArray("[A\nx=1\n");
        QTest::newRow("utf-8 bytes") << QByteArray("[A]\nx=\xd0\xa6\xd0\xb5\n");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[A]\nx=\xd0\xa6\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("binary junk") << QByteArray("\x01\x02[=\"\\", 6);
    }
    void fileReadAsTheToolkitReadsIt()
    {
        QFETCH(QByteArray, bytes);
        for (const bool utf8 : {false, true})
            QCOMPARE(documentRead(bytes, utf8), toolkitRead(scratch, bytes, utf8));
    }

    // What is read is written back so that it reads the same, and a value
    // set replaces the one of its key in its place.
    void readThenWrittenReadsTheSame()
    {
        const QByteArray bytes("[B]\nx=1\n[A]\ny=\"a, b\", c\nz=@Rect(1 2 3 4)\n");
        IniDocument document = IniDocument::parse(bytes, false);
        document.setValue("B/x", "2");
        document.setValue("A/new", "n");
        const QByteArray written = document.toBytes(false);
        QCOMPARE(written, QByteArray("[B]\nx=2\n\n[A]\ny=\"a, b\", c\nz=@Rect(1 2 3 4)\nnew=n\n"));
        QCOMPARE(documentRead(written, false), toolkitRead(scratch, written, false));
    }

    // A stored value whose bytes claim more than they hold, or that cannot
    // be read at all, reads as absent (the caller's default) and is logged
    // once, when it is asked for; the file's other values are read, and the
    // value is written back as the file held it.
    void valuesThatCannotBeRead_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("a text list claiming 268 million items") << QByteArray("@Variant(\\0\\0\\0\\xb\\x10\\0%)");
        QTest::newRow("a value list claiming as many") << QByteArray("@Variant(\\0\\0\\0\\t\\x10\\0%)");
        QTest::newRow("a map claiming as many") << QByteArray("@Variant(\\0\\0\\0\\b\\x10\\0%)");
        QTest::newRow("a byte array list claiming as many") << QByteArray("@Variant(\\0\\0\\0\\x92\\x10\\0%)");
        QTest::newRow("a date and time holding such a list") << QByteArray("@DateTime(\\0\\0\\0\\xb\\0\\x10\\0%)");
        QTest::newRow("a list inside a map claiming as many")
            << "@Variant(" + escapedBytes(QByteArray("\0\0\0\x8\0\0\0\x1\0\0\0\x2\0k\0\0\0\xb\x10\0\0\0", 22)) + ')';
        QTest::newRow("lists nested 200000 deep") << "@Variant(" + escapedBytes(nestedLists(200000)) + ')';
        QTest::newRow("a text that ends early") << QByteArray("@Variant(\\0\\0\\0\\n\\0\\0\\0\\x10\\0\\x61)");
        QTest::newRow("a value of a type of the program's own")
            << "@Variant(" + escapedBytes(QByteArray("\0\0\0\x7f\0\0\0\nUpdateInfo\0\0\0\0", 22)) + ')';
        QTest::newRow("no bytes at all") << QByteArray("@Variant()");
        QTest::newRow("an item of such a list in a text list") << QByteArray("a, @Variant(\\0\\0\\0\\xb\\x10\\0%)");
    }
    void valuesThatCannotBeRead()
    {
        QFETCH(QByteArray, value);
        const QByteArray line = "x=" + value + '\n';
        const QByteArray bytes = "[A]\nbefore=1\n" + line + "after=2\n";
        for (const bool utf8 : {false, true}) {
            const MessageCapture capture;
            const IniDocument document = IniDocument::parse(bytes, utf8);
            QVERIFY(capture.texts().isEmpty());
            QCOMPARE(document.keys(), QStringList({"A/before", "A/x", "A/after"}));
            QCOMPARE(document.value("A/before").toString(), QString("1"));
            QCOMPARE(document.value("A/after").toString(), QString("2"));
            QCOMPARE(document.value("A/x", "default").toString(), QString("default"));
            QCOMPARE(document.value("A/x", 5).toInt(), 5);
            const QStringList logged = capture.texts(QtWarningMsg);
            QCOMPARE(logged.size(), 1);
            QVERIFY2(logged.first().startsWith("SETTINGS_VALUE_NOT_READ A/x "), qPrintable(logged.first()));
            // Kept as it was: written back, it is the same value again.
            const QByteArray written = document.toBytes(utf8);
            const IniDocument again = IniDocument::parse(written, utf8);
            QCOMPARE(again.toBytes(utf8), written);
            QCOMPARE(again.value("A/x", "default").toString(), QString("default"));
            QVERIFY(written.contains("\nx=" + value.left(value.indexOf('('))));
        }
    }

    // What is asked for is read then, once: a good streamed value beside a
    // bad one still reads, and a value set replaces a bad one.
    void goodValuesBesideABadOne()
    {
        const MessageCapture capture;
        IniDocument document = IniDocument::parse(
            "[A]\nbad=@Variant(\\0\\0\\0\\xb\\x10\\0%)\n"
            "good=@Variant(\\0\\0\\0\\xb\\0\\0\\0\\x2\\0\\0\\0\\x2\\0\\x61\\0\\0\\0\\x2\\0\\x62)\n",
            false);
        QCOMPARE(document.value("A/good"), QVariant(QStringList({"a", "b"})));
        QVERIFY(capture.texts().isEmpty());
        document.setValue("A/bad", 3);
        QCOMPARE(document.value("A/bad").toInt(), 3);
        QCOMPARE(document.toBytes(false), QByteArray("[A]\nbad=3\ngood=@Variant(\\0\\0\\0\\v\\0\\0\\0\\x2\\0\\0\\0\\x2"
                                                     "\\0\\x61\\0\\0\\0\\x2\\0\\x62)\n"));
        QVERIFY(capture.texts().isEmpty());
    }

    void keysAreNormalised()
    {
        QCOMPARE(IniDocument::normalizedKey("//a//b/"), QString("a/b"));
        QCOMPARE(IniDocument::joinedKey("G/", "/k"), QString("G/k"));
        QCOMPARE(IniDocument::joinedKey(QString(), "k"), QString("k"));
        IniDocument document;
        document.setValue("/G//k/", 1);
        QVERIFY(document.contains("G/k"));
        QCOMPARE(document.keys(), QStringList{"G/k"});
    }
};

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
