/*
 * Tests the device code page and its helpers. For each text it checks which characters cannot be
 * encoded and the bytes the text encodes to. It also checks that byteCount matches those bytes and
 * that fully encodable text decodes back unchanged. It then checks how visibleCharacter labels
 * characters that are hard to see.
 */
#include "protocol/devicetext.h"

#include <QtTest>

class TestDeviceText : public QObject
{
    Q_OBJECT

private slots:
    // What the code page lacks, each character once in the order it first
    // comes, and the bytes the register gets.
    void codePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("bytes");
        QTest::newRow("Cyrillic, Latin and digits")
            << "Хлеб Bread 12" << QStringList() << "95 ab a5 a1 20 42 72 65 61 64 20 31 32";
        QTest::newRow("ё, Ё, №, the degree sign and the no-break space")
            << QString::fromUtf8("ёЁ№°\u00a0") << QStringList() << "f1 f0 fc f8 ff";
        // Each unmappable character becomes byte 3f every time it occurs, while the missing list
        // names it only once.
        QTest::newRow("guillemets and a dash, each once")
            << "Смена «Утро» — «кассир»" << QStringList{"«", "»", "—"}
            << "91 ac a5 ad a0 20 3f 93 e2 e0 ae 3f 20 3f 20 3f aa a0 e1 e1 a8 e0 3f";
        QTest::newRow("Ukrainian і, Latin é") << QString::fromUtf8("іé") << QStringList{"і", "é"} << "3f 3f";
        QTest::newRow("a thin space") << QString::fromUtf8("1\u20092") << QStringList{"\u2009"} << "31 3f 32";
        // A character outside the basic plane counts as one character: it is listed whole and
        // encodes to a single byte, not one per UTF-16 unit.
        QTest::newRow("a character outside the basic plane")
            << QString::fromUtf8("a\U0001F600") << QStringList{QString::fromUtf8("\U0001F600")} << "61 3f";
        QTest::newRow("tab and line feed") << "a\tb\nc" << QStringList() << "61 09 62 0a 63";
        QTest::newRow("nothing") << "" << QStringList() << "";
    }
    void codePage()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, missing);
        QFETCH(QString, bytes);
        const DeviceText &codePage = DeviceText::codePage();
        QCOMPARE(codePage.missingCharacters(text), missing);
        // canEncode must agree with an empty missing list.
        QCOMPARE(codePage.canEncode(text), missing.isEmpty());
        const QByteArray encoded = codePage.fromUnicode(text);
        QCOMPARE(QString::fromLatin1(encoded.toHex(' ')), bytes);
        QCOMPARE(codePage.byteCount(text), encoded.size());
        // Only fully encodable text can round-trip, since replaced characters cannot be recovered.
        if (missing.isEmpty())
            QCOMPARE(codePage.toUnicode(encoded), text);
    }

    void visibleCharacter_data()
    {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a guillemet") << "«" << "«";
        // Spaces other than the plain space, zero-width characters and control characters are
        // shown as U+ and four hex digits. This holds even for the no-break space, which the code
        // page can encode.
        QTest::newRow("a thin space") << QString::fromUtf8("\u2009") << "U+2009";
        QTest::newRow("a no-break space") << QString::fromUtf8("\u00a0") << "U+00A0";
        QTest::newRow("a zero-width space") << QString::fromUtf8("\u200b") << "U+200B";
        QTest::newRow("a control character") << QString(QChar(0x7F)) << "U+007F";
        QTest::newRow("outside the basic plane") << QString::fromUtf8("\U0001F600") << QString::fromUtf8("\U0001F600");
    }
    void visibleCharacter()
    {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        QCOMPARE(DeviceText::visibleCharacter(character), shown);
    }
};

QTEST_MAIN(TestDeviceText)
#include "tst_devicetext.moc"
