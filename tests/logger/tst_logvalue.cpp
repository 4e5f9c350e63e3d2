/*
 * Checks how LogValue shows a text, both as an item in a qDebug statement and through its own
 * toText. A text of up to LogValue::MaxChars characters is shown whole. A longer one is cut to
 * that many characters, followed by "..." and a LENGTH item that gives the full size. Each row
 * holds the expected quoted output, the noquote output and the toText(true) output. MessageCapture
 * collects the two debug messages in the order they are written.
 */
#include "support/messagecapture.h"
#include "logger/logvalue.h"

#include <QtTest>

class TestLogValue : public QObject
{
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");   // qDebug() << "KEY=" << LogValue(text)
        QTest::addColumn<QString>("unquoted"); // the same with noquote()
        QTest::addColumn<QString>("ownText");  // toText(true)

        // most has exactly MaxChars characters, the longest text that is shown whole. The rows
        // expect LENGTH= 257 for one character more, so they pass only when MaxChars is 256.
        const QString most(LogValue::MaxChars, QLatin1Char('a'));
        const QString cut = most + "...";
        // An empty text still takes a place in the statement: quoted it shows as "", and unquoted
        // it leaves nothing between the two separating spaces.
        QTest::newRow("empty") << QString() << "KEY= \"\" END" << "KEY=  END" << "\"\"";
        QTest::newRow("an address") << "192.0.2.17" << "KEY= \"192.0.2.17\" END" << "KEY= 192.0.2.17 END"
                                    << "\"192.0.2.17\"";
        QTest::newRow("the longest shown whole") << most << "KEY= \"" + most + "\" END" << "KEY= " + most + " END"
                                                 << '"' + most + '"';
        QTest::newRow("one character more") << most + 'b' << "KEY= \"" + cut + "\" LENGTH= 257 END"
                                            << "KEY= " + cut + " LENGTH= 257 END" << '"' + cut + "\" LENGTH= 257";
        // LENGTH counts every character, not just the shown ones: 256 + 10 * 1024 * 1024 =
        // 10486016.
        QTest::newRow("ten megabytes") << most + QString(10 * 1024 * 1024, QLatin1Char('b'))
                                       << "KEY= \"" + cut + "\" LENGTH= 10486016 END"
                                       << "KEY= " + cut + " LENGTH= 10486016 END" << '"' + cut + "\" LENGTH= 10486016";
        // Quotes and line ends inside are escaped by the quoting stream.
        QTest::newRow("quotes inside") << "a\"b\nc" << "KEY= \"a\\\"b\\nc\" END" << "KEY= a\"b\nc END"
                                       << "\"a\"b\nc\"";
    }

    void shown()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QFETCH(QString, unquoted);
        QFETCH(QString, ownText);

        MessageCapture capture;
        qDebug() << "KEY=" << LogValue(text) << "END";
        qDebug().noquote() << "KEY=" << LogValue(text) << "END";
        QCOMPARE(MessageCapture::texts(), QStringList({quoted, unquoted}));
        // In toText(true) the quotes wrap only the shown text, and the LENGTH item stays outside
        // them.
        QCOMPARE(LogValue(text).toText(true), ownText);
        // In a text of its own, as the unquoted stream shows it.
        QCOMPARE("KEY= " + LogValue(text).toText() + " END", unquoted);
    }
};

QTEST_GUILESS_MAIN(TestLogValue)
#include "tst_logvalue.moc"
