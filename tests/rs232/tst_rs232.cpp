/*
 * Tests the serial port settings. Rs232PortParams is a value type with defaults, equality and
 * QVariant support. RS232Settings keeps one set of these params under a group name and is reached
 * through the IRs232Settings interface. RS232Settings also converts the params to and from a list
 * of group/key/value maps, writing flow control and parity as the texts Rs232Texts gives. Data
 * rows carry Change lambdas that edit a params object, so one test body can check a different
 * field per row, either as the change to make or as the result to expect.
 */
#include "rs232/irs232settings.h"
#include "rs232/rs232portparams.h"
#include "rs232/rs232settings.h"
#include "rs232/rs232texts.h"

#include <QSerialPort>
#include <QtTest>

#include <functional>

using Change = std::function<void(Rs232PortParams &)>;
// Registering the std::function type lets a QTest data column hold it.
Q_DECLARE_METATYPE(Change)

namespace {

// Builds one entry in the form that toVariantList writes and readItem reads.
QVariantMap item(const QString &group, const QString &key, const QVariant &value)
{
    return {{"group", group}, {"key", key}, {"value", value}};
}

// Every field differs from its default, so any field lost in a copy or a round trip shows up. As
// the numbering test shows, parity 2 is even, stop bits 3 is one and a half, and flow control 1 is
// hardware.
Rs232PortParams sample()
{
    Rs232PortParams params;
    params.setPortName("/dev/ttyUSB0");
    params.setBaudRate(57600);
    params.setDataBits(7);
    params.setParity(2);
    params.setStopBits(3);
    params.setFlowControl(1);
    return params;
}

} // namespace

class TestRs232 : public QObject
{
    Q_OBJECT

private slots:
    // The defaults are 115200 baud, 8 data bits, no parity, one stop bit and no flow control;
    // params are invalid until a port name is set.
    void defaultsAre115200EightNoneOne()
    {
        const Rs232PortParams params;
        QVERIFY(params.portName().isEmpty());
        QCOMPARE(params.baudRate(), 115200);
        QCOMPARE(params.dataBits(), 8);
        QCOMPARE(params.parity(), 0);
        QCOMPARE(params.stopBits(), 1);
        QCOMPARE(params.flowControl(), 0);
        QVERIFY(!params.isValid());

        Rs232PortParams named;
        named.setPortName("ttyS0");
        QVERIFY(named.isValid());
    }

    // The integer codes equal QSerialPort's enum values, so they can be passed straight to a
    // serial port. Parity has no code 1, because the enum skips it.
    void numberingIsTheSerialPorts_data()
    {
        QTest::addColumn<int>("ours");
        QTest::addColumn<int>("serialPort");
        QTest::newRow("no parity") << 0 << int(QSerialPort::NoParity);
        QTest::newRow("even parity") << 2 << int(QSerialPort::EvenParity);
        QTest::newRow("odd parity") << 3 << int(QSerialPort::OddParity);
        QTest::newRow("space parity") << 4 << int(QSerialPort::SpaceParity);
        QTest::newRow("mark parity") << 5 << int(QSerialPort::MarkParity);
        QTest::newRow("one stop bit") << 1 << int(QSerialPort::OneStop);
        QTest::newRow("two stop bits") << 2 << int(QSerialPort::TwoStop);
        QTest::newRow("one and a half stop bits") << 3 << int(QSerialPort::OneAndHalfStop);
        QTest::newRow("no flow control") << 0 << int(QSerialPort::NoFlowControl);
        QTest::newRow("hardware flow control") << 1 << int(QSerialPort::HardwareControl);
        QTest::newRow("software flow control") << 2 << int(QSerialPort::SoftwareControl);
        QTest::newRow("5 data bits") << 5 << int(QSerialPort::Data5);
        QTest::newRow("8 data bits") << 8 << int(QSerialPort::Data8);
        QTest::newRow("115200 baud") << 115200 << int(QSerialPort::Baud115200);
        // The defaults are tied to the enum as well, through the same comparison.
        const Rs232PortParams params;
        QTest::newRow("default parity") << params.parity() << int(QSerialPort::NoParity);
        QTest::newRow("default stop bits") << params.stopBits() << int(QSerialPort::OneStop);
        QTest::newRow("default flow") << params.flowControl() << int(QSerialPort::NoFlowControl);
    }

    void numberingIsTheSerialPorts()
    {
        QFETCH(int, ours);
        QFETCH(int, serialPort);
        QCOMPARE(ours, serialPort);
    }

    // Each row changes one field of the sample, and equality must notice the change. The case row
    // shows that port names compare case-sensitively.
    void equality_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("port name") << Change([](Rs232PortParams &p) { p.setPortName("ttyS1"); });
        QTest::newRow("port name case") << Change([](Rs232PortParams &p) { p.setPortName("/DEV/TTYUSB0"); });
        QTest::newRow("baud rate") << Change([](Rs232PortParams &p) { p.setBaudRate(9600); });
        QTest::newRow("data bits") << Change([](Rs232PortParams &p) { p.setDataBits(8); });
        QTest::newRow("parity") << Change([](Rs232PortParams &p) { p.setParity(3); });
        QTest::newRow("stop bits") << Change([](Rs232PortParams &p) { p.setStopBits(1); });
        QTest::newRow("flow control") << Change([](Rs232PortParams &p) { p.setFlowControl(2); });
    }

    void equality()
    {
        QFETCH(Change, change);
        const Rs232PortParams original = sample();
        Rs232PortParams copy = original;
        QVERIFY(copy == original);
        QVERIFY(!(copy != original));
        // Only the copy is changed, so both operators must now report a difference from the
        // untouched original.
        change(copy);
        QVERIFY(copy != original);
        QVERIFY(!(copy == original));
    }

    void valueTravelsThroughQVariant()
    {
        // A value stored in a QVariant and taken back out is equal to the original.
        const QVariant variant = QVariant::fromValue(sample());
        QCOMPARE(variant.value<Rs232PortParams>(), sample());
    }

    // Every setter and getter here is called through the interface reference, so the interface
    // must pass each one through to the store.
    void settingsThroughTheInterface()
    {
        RS232Settings store("PORT");
        IRs232Settings &settings = store;
        QCOMPARE(settings.portSettings(), Rs232PortParams());

        settings.setPortName("ttyS3");
        settings.setBaudRate(19200);
        settings.setFlowControl(2);
        settings.setParity(4);
        settings.setDataBits(6);
        settings.setStopBits(2);
        QCOMPARE(settings.portName(), QStringLiteral("ttyS3"));
        QCOMPARE(settings.baudRate(), 19200);
        QCOMPARE(settings.flowControl(), 2);
        QCOMPARE(settings.parity(), 4);
        QCOMPARE(settings.dataBits(), 6);
        QCOMPARE(settings.stopBits(), 2);

        // portSettings returns a copy, so changing that copy leaves the stored baud rate as it
        // was.
        Rs232PortParams copy = settings.portSettings();
        copy.setBaudRate(1200);
        QCOMPARE(settings.baudRate(), 19200);
        settings.setPortSettings(sample());
        QCOMPARE(settings.portSettings(), sample());

        // The group is written into every item that toVariantList produces and is what readItem
        // matches against; setGroup changes it.
        QCOMPARE(store.group(), QStringLiteral("PORT"));
        store.setGroup("OTHER");
        QCOMPARE(store.group(), QStringLiteral("OTHER"));
    }

    // Items come out in a fixed order: portName, baudrate, flowControl, parity, dataBits, stopBit.
    // Flow control and parity are written as text, the other values as they are stored.
    // textsWritten relies on flow control being at index 2 and parity at index 3.
    void toVariantList()
    {
        RS232Settings settings("PORT");
        settings.setPortSettings(sample());
        const QVariantList expected = {
            item("PORT", "portName", "/dev/ttyUSB0"),
            item("PORT", "baudrate", 57600),
            item("PORT", "flowControl", "HARDWARE"),
            item("PORT", "parity", "EVEN"),
            item("PORT", "dataBits", 7),
            item("PORT", "stopBit", 3),
        };
        QCOMPARE(settings.toVariantList(), expected);
    }

    // Flow control 1 writes as HARDWARE and 2 as XON/XOFF; every other code, -1 included, writes
    // OFF. Parity 2, 3 and 4 write as EVEN, ODD and SPACE; everything else writes NONE, including
    // mark (5) and the unused code 1.
    void textsWritten_data()
    {
        QTest::addColumn<int>("flowControl");
        QTest::addColumn<QString>("flowText");
        QTest::addColumn<int>("parity");
        QTest::addColumn<QString>("parityText");
        QTest::newRow("0") << 0 << "OFF" << 0 << "NONE";
        QTest::newRow("1") << 1 << "HARDWARE" << 1 << "NONE";
        QTest::newRow("2") << 2 << "XON/XOFF" << 2 << "EVEN";
        QTest::newRow("3") << 3 << "OFF" << 3 << "ODD";
        QTest::newRow("4") << 4 << "OFF" << 4 << "SPACE";
        QTest::newRow("5, mark") << 5 << "OFF" << 5 << "NONE";
        QTest::newRow("-1") << -1 << "OFF" << -1 << "NONE";
    }

    void textsWritten()
    {
        QFETCH(int, flowControl);
        QFETCH(int, parity);
        // The texts from Rs232Texts and those written by toVariantList must match for every code.
        QTEST(Rs232Texts::flowControlToText(flowControl), "flowText");
        QTEST(Rs232Texts::parityToText(parity), "parityText");

        RS232Settings settings("G");
        settings.setFlowControl(flowControl);
        settings.setParity(parity);
        const QVariantList list = settings.toVariantList();
        QTEST(list.at(2).toMap().value("value").toString(), "flowText");
        QTEST(list.at(3).toMap().value("value").toString(), "parityText");
    }

    // Keys must match exactly ("stopBit", "baudrate"). A known key is accepted even when its value
    // cannot be used: non-numeric or negative baud text gives 0. Flow control accepts several
    // spellings for hardware and for software, and any other text means off. Parity is matched
    // regardless of case, and MARK reads as 0. Stop bits keep only their two low bits, so 7 gives
    // 3 and 4 gives 0.
    void readItem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Change>("expected");

        const auto none = Change([](Rs232PortParams &) {});
        QTest::newRow("port name") << "portName" << QVariant("COM3") << true
                                   << Change([](Rs232PortParams &p) { p.setPortName("COM3"); });
        QTest::newRow("baud rate text") << "baudrate" << QVariant("9600") << true
                                        << Change([](Rs232PortParams &p) { p.setBaudRate(9600); });
        QTest::newRow("baud rate number") << "baudrate" << QVariant(4800) << true
                                          << Change([](Rs232PortParams &p) { p.setBaudRate(4800); });
        QTest::newRow("baud rate not a number") << "baudrate" << QVariant("fast") << true
                                                << Change([](Rs232PortParams &p) { p.setBaudRate(0); });
        QTest::newRow("baud rate negative") << "baudrate" << QVariant("-5") << true
                                            << Change([](Rs232PortParams &p) { p.setBaudRate(0); });
        QTest::newRow("flow HARDWARE") << "flowControl" << QVariant("HARDWARE") << true
                                       << Change([](Rs232PortParams &p) { p.setFlowControl(1); });
        QTest::newRow("flow dtr/str") << "flowControl" << QVariant("dtr/str") << true
                                      << Change([](Rs232PortParams &p) { p.setFlowControl(1); });
        QTest::newRow("flow XONXOFF") << "flowControl" << QVariant("XONXOFF") << true
                                      << Change([](Rs232PortParams &p) { p.setFlowControl(2); });
        QTest::newRow("flow xon/xoff") << "flowControl" << QVariant("xon/xoff") << true
                                       << Change([](Rs232PortParams &p) { p.setFlowControl(2); });
        QTest::newRow("flow OFF") << "flowControl" << QVariant("OFF") << true
                                  << Change([](Rs232PortParams &p) { p.setFlowControl(0); });
        QTest::newRow("flow unknown") << "flowControl" << QVariant("RTS") << true
                                      << Change([](Rs232PortParams &p) { p.setFlowControl(0); });
        QTest::newRow("parity odd") << "parity" << QVariant("odd") << true
                                    << Change([](Rs232PortParams &p) { p.setParity(3); });
        QTest::newRow("parity EVEN") << "parity" << QVariant("EVEN") << true
                                     << Change([](Rs232PortParams &p) { p.setParity(2); });
        QTest::newRow("parity Space") << "parity" << QVariant("Space") << true
                                      << Change([](Rs232PortParams &p) { p.setParity(4); });
        QTest::newRow("parity MARK") << "parity" << QVariant("MARK") << true
                                     << Change([](Rs232PortParams &p) { p.setParity(0); });
        QTest::newRow("data bits") << "dataBits" << QVariant("5") << true
                                   << Change([](Rs232PortParams &p) { p.setDataBits(5); });
        QTest::newRow("stop bits 2") << "stopBit" << QVariant("2") << true
                                     << Change([](Rs232PortParams &p) { p.setStopBits(2); });
        QTest::newRow("stop bits 7 masked") << "stopBit" << QVariant("7") << true
                                            << Change([](Rs232PortParams &p) { p.setStopBits(3); });
        QTest::newRow("stop bits 4 masked") << "stopBit" << QVariant("4") << true
                                            << Change([](Rs232PortParams &p) { p.setStopBits(0); });
        QTest::newRow("stopbit lower case") << "stopbit" << QVariant("2") << false << none;
        QTest::newRow("Baudrate capitalised") << "Baudrate" << QVariant("9600") << false << none;
        QTest::newRow("unknown key") << "speed" << QVariant("9600") << false << none;
        QTest::newRow("no key") << QString() << QVariant("9600") << false << none;
    }

    void readItem()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(Change, expected);

        // Each row starts from the sample and applies its expected change to a copy, so only the
        // field that row names may change. A refused row must leave the settings exactly as they
        // were.
        RS232Settings settings("PORT");
        settings.setPortSettings(sample());
        Rs232PortParams wanted = sample();
        expected(wanted);

        QTEST(settings.readItem(item("PORT", key, value)), "accepted");
        QCOMPARE(settings.portSettings(), wanted);
    }

    // The group must match exactly, case included. A map with no group, or an empty map, is
    // refused.
    void readItemOfAnotherGroup_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::newRow("other group") << item("OTHER", "baudrate", "9600");
        QTest::newRow("group case differs") << item("port", "baudrate", "9600");
        QTest::newRow("no group") << QVariantMap{{"key", "baudrate"}, {"value", "9600"}};
        QTest::newRow("empty map") << QVariantMap();
    }

    void readItemOfAnotherGroup()
    {
        QFETCH(QVariantMap, map);
        RS232Settings settings("PORT");
        settings.setPortSettings(sample());
        QVERIFY(!settings.readItem(map));
        QCOMPARE(settings.portSettings(), sample());
    }

    // Mark parity is written as NONE, so reading the item back gives 0, and mark does not survive
    // a round trip.
    void markParityComesBackAsNone()
    {
        RS232Settings settings("PORT");
        settings.setParity(5);
        const QVariantMap parityItem = settings.toVariantList().at(3).toMap();
        QCOMPARE(parityItem.value("value").toString(), QStringLiteral("NONE"));
        QVERIFY(settings.readItem(parityItem));
        QCOMPARE(settings.parity(), 0);
    }

    void fromVariantListRoundTrip()
    {
        RS232Settings source("PORT");
        source.setPortSettings(sample());
        RS232Settings target("PORT");
        // The target starts at the defaults and must end equal to the sample once every item has
        // been read.
        target.fromVariantList(source.toVariantList());
        QCOMPARE(target.portSettings(), sample());

        // Items of other groups and elements that are no maps are passed over.
        RS232Settings other("OTHER");
        // Items whose group is PORT and the element 42, which is not a map, are all skipped, so
        // the OTHER settings keep their defaults.
        other.fromVariantList(source.toVariantList() + QVariantList{QVariant(42)});
        QCOMPARE(other.portSettings(), Rs232PortParams());
    }

    void fromVariantListAppliesInOrder()
    {
        RS232Settings settings("PORT");
        // Items are applied in list order, so of two baudrate items the later one wins: 2400.
        settings.fromVariantList({item("PORT", "baudrate", "9600"), item("PORT", "baudrate", "2400")});
        QCOMPARE(settings.baudRate(), 2400);
    }
};

// These tests run without an application object.
QTEST_APPLESS_MAIN(TestRs232)
#include "tst_rs232.moc"
