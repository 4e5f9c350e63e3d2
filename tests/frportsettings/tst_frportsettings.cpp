/*
 * Exercises FrPortSettings, which keeps serial-port, TCP and password settings under the
 * FRPORTSETTINGS group, by comparing what it reads and writes with what RawStore sees stored in
 * that same group. Each test starts from a fresh TestSettingsFolder made in init(). Data-driven
 * tests fix each key name and stored text form, and how stored texts, numbers and bad values read
 * back. Other tests check that the combined Rs232PortParams getter and setter write back canonical
 * forms and use the IRs232Settings interface. The rest cover the store file's permissions and a
 * reader thread running alongside repeated writes.
 */
#include "support/rawsettings.h"
#include "support/testsettingsfolder.h"
#include "protocol/frportsettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using Write = std::function<void(FrPortSettings &)>;
using Read = std::function<QVariant(const FrPortSettings &)>;
// Registering the std::function aliases as metatypes lets QTest::addColumn and QFETCH carry a
// setter or getter lambda as row data.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Read)

namespace {

// Every raw check opens this group, so the tests rely on FrPortSettings keeping its keys under the
// same name.
const QString GROUP = QStringLiteral("FRPORTSETTINGS");

// The link settings' group as it stands on disk, past the class under test.
class RawStore : public RawSettings
{
public:
    RawStore()
        : RawSettings(GROUP)
    {
    }
};

// The RawStore is a temporary that is destroyed at the end of the statement, before the test goes
// on to build an FrPortSettings over the stored values.
void storeRaw(const QVariantMap &values)
{
    RawStore().setValues(values);
}

Rs232PortParams sample()
{
    // Every field differs from the defaults checked in emptyStoreDefaults (115200, 0, 0, 8, 1 and
    // an empty name), so a round trip of this value shows that each field was really written.
    Rs232PortParams params;
    params.setPortName("/dev/ttyUSB1");
    params.setBaudRate(57600);
    params.setFlowControl(2);
    params.setParity(3);
    params.setDataBits(7);
    params.setStopBits(2);
    return params;
}

} // namespace

class TestFrPortSettings : public QObject
{
    Q_OBJECT

private:
    // Replaced in init() before every test function; reassigning the unique_ptr releases the
    // previous test's folder.
    std::unique_ptr<TestSettingsFolder> tmp;

private slots:
    void init()
    {
        tmp = std::make_unique<TestSettingsFolder>();
        QVERIFY(tmp->isValid());
    }

    void emptyStoreDefaults()
    {
        const FrPortSettings settings;
        QCOMPARE(settings.portName(), QString());
        QCOMPARE(settings.baudRate(), 115200);
        QCOMPARE(settings.flowControl(), 0);
        QCOMPARE(settings.parity(), 0);
        QCOMPARE(settings.dataBits(), 8);
        QCOMPARE(settings.stopBits(), 1);
        QCOMPARE(settings.tcpAddress(), QString());
        QCOMPARE(settings.tcpPort(), 0);
        QCOMPARE(settings.tcpUse(), false);
        // The password default "30" applies only when the key is absent; a stored empty string
        // reads back empty (see "empty password" below).
        QCOMPARE(settings.connectionPassword(), QStringLiteral("30"));
        QCOMPARE(settings.portSettings(), Rs232PortParams());
        // Calling every getter on an empty store leaves no keys behind, so these defaults come
        // from code and not from values written by the reads.
        QVERIFY(RawStore().keys().isEmpty());
    }

    void keysAndStoredForms_data()
    {
        QTest::addColumn<Write>("write");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");

        QTest::newRow("port name") << Write([](FrPortSettings &s) { s.setPortName("/dev/ttyS0"); })
                                   << "frPortName" << "/dev/ttyS0";
        QTest::newRow("baud rate") << Write([](FrPortSettings &s) { s.setBaudRate(9600); })
                                   << "frPortBaudrate" << "9600";
        QTest::newRow("flow none") << Write([](FrPortSettings &s) { s.setFlowControl(0); })
                                   << "frPortFlowControl" << "OFF";
        QTest::newRow("flow hardware") << Write([](FrPortSettings &s) { s.setFlowControl(1); })
                                       << "frPortFlowControl" << "HARDWARE";
        QTest::newRow("flow software") << Write([](FrPortSettings &s) { s.setFlowControl(2); })
                                       << "frPortFlowControl" << "XON/XOFF";
        // A flow-control value outside 0..2 is stored as OFF rather than as a number.
        QTest::newRow("flow unknown") << Write([](FrPortSettings &s) { s.setFlowControl(3); })
                                      << "frPortFlowControl" << "OFF";
        QTest::newRow("parity none") << Write([](FrPortSettings &s) { s.setParity(0); })
                                     << "frPortParity" << "NONE";
        QTest::newRow("parity even") << Write([](FrPortSettings &s) { s.setParity(2); })
                                     << "frPortParity" << "EVEN";
        QTest::newRow("parity odd") << Write([](FrPortSettings &s) { s.setParity(3); })
                                    << "frPortParity" << "ODD";
        QTest::newRow("parity space") << Write([](FrPortSettings &s) { s.setParity(4); })
                                      << "frPortParity" << "SPACE";
        // Parity 5 has no text of its own and is stored as NONE; parity 1 has no row here.
        QTest::newRow("parity mark") << Write([](FrPortSettings &s) { s.setParity(5); })
                                     << "frPortParity" << "NONE";
        QTest::newRow("data bits") << Write([](FrPortSettings &s) { s.setDataBits(7); })
                                   << "frPortDatabits" << "7";
        QTest::newRow("stop bits") << Write([](FrPortSettings &s) { s.setStopBits(3); })
                                   << "frPortStopbits" << "3";
        QTest::newRow("tcp address") << Write([](FrPortSettings &s) { s.setTcpAddress("192.0.2.10"); })
                                     << "tcpAddress" << "192.0.2.10";
        // The TCP port lives under the key "tcpPost" as it stands; tcpPortLivesUnderTcpPost pins
        // this down.
        QTest::newRow("tcp port") << Write([](FrPortSettings &s) { s.setTcpPort(5555); })
                                  << "tcpPost" << "5555";
        // Booleans end up in text form, so toString() gives "true" or "false".
        QTest::newRow("tcp use") << Write([](FrPortSettings &s) { s.setTcpUse(true); })
                                 << "tcpUse" << "true";
        QTest::newRow("rs-232 use") << Write([](FrPortSettings &s) { s.setTcpUse(false); })
                                    << "tcpUse" << "false";
        QTest::newRow("password") << Write([](FrPortSettings &s) { s.setConnectionPassword("0030"); })
                                  << "frConnPwd" << "0030";
    }

    void keysAndStoredForms()
    {
        QFETCH(Write, write);
        QFETCH(QString, key);
        {
            // The object's life ends with this scope, so the raw read below sees what it left in
            // the store.
            FrPortSettings settings;
            write(settings);
        }
        const RawStore raw;
        // An exact one-key list shows that each setter writes only its own key and nothing else.
        QCOMPARE(raw.keys(), QStringList{key});
        QTEST(raw.value(key).toString(), "stored");
    }

    void storedValuesRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<Read>("read");
        QTest::addColumn<QVariant>("expected");

        const Read flow([](const FrPortSettings &s) { return s.flowControl(); });
        QTest::newRow("flow HARDWARE") << "frPortFlowControl" << QVariant("HARDWARE") << flow << QVariant(1);
        // Reading accepts aliases and ignores case: "DTR/STR" and "hardware" both give 1, and
        // "XONXOFF" gives 2; any other text, including an empty one, gives 0.
        QTest::newRow("flow DTR/STR") << "frPortFlowControl" << QVariant("DTR/STR") << flow << QVariant(1);
        QTest::newRow("flow hardware") << "frPortFlowControl" << QVariant("hardware") << flow << QVariant(1);
        QTest::newRow("flow xon/xoff") << "frPortFlowControl" << QVariant("xon/xoff") << flow << QVariant(2);
        QTest::newRow("flow XONXOFF") << "frPortFlowControl" << QVariant("XONXOFF") << flow << QVariant(2);
        QTest::newRow("flow OFF") << "frPortFlowControl" << QVariant("OFF") << flow << QVariant(0);
        QTest::newRow("flow unknown") << "frPortFlowControl" << QVariant("RTS/CTS") << flow << QVariant(0);
        QTest::newRow("flow empty") << "frPortFlowControl" << QVariant("") << flow << QVariant(0);

        const Read parity([](const FrPortSettings &s) { return s.parity(); });
        QTest::newRow("parity ODD") << "frPortParity" << QVariant("ODD") << parity << QVariant(3);
        QTest::newRow("parity even") << "frPortParity" << QVariant("even") << parity << QVariant(2);
        QTest::newRow("parity Space") << "frPortParity" << QVariant("Space") << parity << QVariant(4);
        // "mark" has no parity code and reads as 0, the same as NONE and unknown texts.
        QTest::newRow("parity mark") << "frPortParity" << QVariant("mark") << parity << QVariant(0);
        QTest::newRow("parity NONE") << "frPortParity" << QVariant("NONE") << parity << QVariant(0);
        QTest::newRow("parity unknown") << "frPortParity" << QVariant("7") << parity << QVariant(0);

        const Read stop([](const FrPortSettings &s) { return s.stopBits(); });
        QTest::newRow("stop 1") << "frPortStopbits" << QVariant(1) << stop << QVariant(1);
        QTest::newRow("stop 2") << "frPortStopbits" << QVariant(2) << stop << QVariant(2);
        QTest::newRow("stop 3") << "frPortStopbits" << QVariant(3) << stop << QVariant(3);
        // Stored stop bits are masked to two bits: 7 & 3 = 3 and 4 & 3 = 0; non-numeric text gives
        // 0.
        QTest::newRow("stop 7") << "frPortStopbits" << QVariant(7) << stop << QVariant(3);
        QTest::newRow("stop 4") << "frPortStopbits" << QVariant(4) << stop << QVariant(0);
        QTest::newRow("stop text") << "frPortStopbits" << QVariant("one") << stop << QVariant(0);

        const Read baud([](const FrPortSettings &s) { return s.baudRate(); });
        QTest::newRow("baud 9600") << "frPortBaudrate" << QVariant(9600) << baud << QVariant(9600);
        // Non-numeric text reads as 0, not as the 115200 used when the key is absent; data bits
        // behave the same way.
        QTest::newRow("baud text") << "frPortBaudrate" << QVariant("fast") << baud << QVariant(0);
        const Read dataBits([](const FrPortSettings &s) { return s.dataBits(); });
        QTest::newRow("data bits 5") << "frPortDatabits" << QVariant(5) << dataBits << QVariant(5);
        QTest::newRow("data bits text") << "frPortDatabits" << QVariant("x") << dataBits << QVariant(0);

        const Read port([](const FrPortSettings &s) { return s.tcpPort(); });
        QTest::newRow("tcp port") << "tcpPost" << QVariant(5555) << port << QVariant(5555);
        // No range check is applied to the port, so -1 reads back unchanged.
        QTest::newRow("tcp port signed") << "tcpPost" << QVariant(-1) << port << QVariant(-1);
        QTest::newRow("tcp port text") << "tcpPost" << QVariant("http") << port << QVariant(0);
        const Read use([](const FrPortSettings &s) { return s.tcpUse(); });
        QTest::newRow("tcp use true") << "tcpUse" << QVariant(true) << use << QVariant(true);
        QTest::newRow("tcp use false") << "tcpUse" << QVariant(false) << use << QVariant(false);

        const Read name([](const FrPortSettings &s) { return s.portName(); });
        QTest::newRow("port name") << "frPortName" << QVariant("/dev/ttyACM0") << name << QVariant("/dev/ttyACM0");
        const Read address([](const FrPortSettings &s) { return s.tcpAddress(); });
        QTest::newRow("tcp address") << "tcpAddress" << QVariant("10.0.0.5") << address << QVariant("10.0.0.5");
        const Read password([](const FrPortSettings &s) { return s.connectionPassword(); });
        QTest::newRow("password") << "frConnPwd" << QVariant("99") << password << QVariant("99");
        QTest::newRow("empty password") << "frConnPwd" << QVariant("") << password << QVariant("");
    }

    void storedValuesRead()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(Read, read);
        QFETCH(QVariant, expected);
        storeRaw({{key, stored}});
        QVariant value = read(FrPortSettings());
        // The getter's result is converted to the expected column's type so QCOMPARE compares like
        // types; a failed conversion fails the row.
        QVERIFY(value.convert(expected.userType()));
        QCOMPARE(value, expected);
    }

    void tcpPortLivesUnderTcpPost()
    {
        // Both keys are present, but only "tcpPost" is read, and setting the port leaves "tcpPort"
        // as it was.
        storeRaw({{"tcpPort", 1111}, {"tcpPost", 2222}});
        FrPortSettings settings;
        QCOMPARE(settings.tcpPort(), 2222);
        settings.setTcpPort(3333);
        const RawStore raw;
        QCOMPARE(raw.value("tcpPost").toInt(), 3333);
        QCOMPARE(raw.value("tcpPort").toInt(), 1111);
    }

    void portSettingsWriteBack_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("flowAfter");
        QTest::addColumn<QString>("parityAfter");
        QTest::addColumn<int>("stopBitsAfter");
        // Canonical texts and stop bits 1..3 survive the round trip unchanged; the later rows show
        // aliases and unknown texts being normalised.
        QTest::newRow("canonical texts stay") << "HARDWARE" << "ODD" << 2 << "HARDWARE" << "ODD" << 2;
        QTest::newRow("XON/XOFF and SPACE stay") << "XON/XOFF" << "SPACE" << 1 << "XON/XOFF" << "SPACE" << 1;
        QTest::newRow("OFF and EVEN stay") << "OFF" << "EVEN" << 3 << "OFF" << "EVEN" << 3;
        QTest::newRow("DTR/STR rewritten") << "DTR/STR" << "NONE" << 1 << "HARDWARE" << "NONE" << 1;
        QTest::newRow("XONXOFF rewritten") << "XONXOFF" << "NONE" << 1 << "XON/XOFF" << "NONE" << 1;
        QTest::newRow("mark parity rewritten") << "OFF" << "MARK" << 1 << "OFF" << "NONE" << 1;
        QTest::newRow("unknown texts rewritten") << "RTS" << "?" << 1 << "OFF" << "NONE" << 1;
        QTest::newRow("stop bits masked") << "OFF" << "NONE" << 7 << "OFF" << "NONE" << 3;
    }

    void portSettingsWriteBack()
    {
        QFETCH(QString, flow);
        QFETCH(QString, parity);
        QFETCH(int, stopBits);
        storeRaw({{"frPortName", "ttyS2"},
                  {"frPortBaudrate", 38400},
                  {"frPortFlowControl", flow},
                  {"frPortParity", parity},
                  {"frPortDatabits", 7},
                  {"frPortStopbits", stopBits}});
        {
            FrPortSettings settings;
            // Reading the combined params and writing them straight back stores the parsed values
            // in canonical form. For example, "DTR/STR" reads as flow 1 and is written back as
            // "HARDWARE", and stop bits 7 read as 3 and are stored as 3.
            settings.setPortSettings(settings.portSettings());
        }
        const RawStore raw;
        // Still exactly six keys: the write-back replaces the serial-port keys and adds none.
        QCOMPARE(raw.keys().size(), 6);
        QCOMPARE(raw.value("frPortName").toString(), QStringLiteral("ttyS2"));
        QCOMPARE(raw.value("frPortBaudrate").toInt(), 38400);
        QTEST(raw.value("frPortFlowControl").toString(), "flowAfter");
        QTEST(raw.value("frPortParity").toString(), "parityAfter");
        QCOMPARE(raw.value("frPortDatabits").toInt(), 7);
        QTEST(raw.value("frPortStopbits").toInt(), "stopBitsAfter");
    }

    void serialPortSettingsThroughTheInterface()
    {
        {
            FrPortSettings settings;
            // Binding to the IRs232Settings reference makes the calls go through the interface
            // type, not FrPortSettings.
            IRs232Settings &port = settings;
            port.setPortSettings(sample());
        }
        FrPortSettings settings;
        const IRs232Settings &port = settings;
        QCOMPARE(port.portSettings(), sample());
        QCOMPARE(port.portName(), sample().portName());
        QCOMPARE(port.baudRate(), 57600);
        QCOMPARE(port.flowControl(), 2);
        QCOMPARE(port.parity(), 3);
        QCOMPARE(port.dataBits(), 7);
        QCOMPARE(port.stopBits(), 2);
        // The serial-port keys leave the TCP ones alone.
        QCOMPARE(settings.tcpUse(), false);
        // Writing the serial-port params leaves the TCP getters at their empty-store defaults.
        QCOMPARE(settings.tcpPort(), 0);
    }

    void storeIsReadableByItsOwnerOnly()
    {
        QString fileName;
        {
            FrPortSettings settings;
            settings.setConnectionPassword("1234");
            // The file name is captured while the object is alive; its permissions are checked
            // after the object has been destroyed.
            fileName = settings.fileName();
        }
        const auto permissions = QFileInfo(fileName).permissions();
        QVERIFY(permissions & QFileDevice::ReadOwner);
        // In Qt's permission flags, the group and other bits sit in the low byte (0x00F0 and
        // 0x000F), so zero there means neither group nor others have any access.
        QCOMPARE(int(permissions & 0x00FF), 0);
    }

    void linkThreadReadsWhileGuiThreadWrites()
    {
        Rs232PortParams first = sample();
        Rs232PortParams second;
        second.setPortName("/dev/ttyS9");
        second.setBaudRate(9600);
        second.setFlowControl(1);
        second.setParity(4);
        second.setDataBits(8);
        second.setStopBits(1);
        // Writing first before the reader starts means the store is never empty; an empty store
        // would give an empty name and count as a bad read.
        FrPortSettings().setPortSettings(first);

        constexpr int rounds = 100;
        // Atomic because the link thread increments it while the main thread reads it only after
        // wait().
        std::atomic<int> badReads{0};
        std::unique_ptr<QThread> linkThread(QThread::create([&] {
            for (int i = 0; i < rounds; ++i) {
                // Like the link worker: a fresh object, the keys one by one.
                const FrPortSettings settings;
                const QString name = settings.portName();
                const int baud = settings.baudRate();
                const int flow = settings.flowControl();
                const int parity = settings.parity();
                // Each field is checked on its own against the two known sets, so a read fails
                // only when a field holds neither value, such as an empty name or a default. A
                // name from one set with a baud rate from the other still passes. tcpUse must stay
                // false because setPortSettings leaves the TCP keys alone.
                if ((name != first.portName() && name != second.portName())
                    || (baud != first.baudRate() && baud != second.baudRate())
                    || (flow != first.flowControl() && flow != second.flowControl())
                    || (parity != first.parity() && parity != second.parity())
                    || settings.tcpUse())
                    ++badReads;
            }
        }));
        linkThread->start();
        // Odd rounds write first and even rounds write second; the last round (i = 99) writes
        // first, which the final check relies on.
        for (int i = 0; i < rounds; ++i) {
            FrPortSettings settings;
            settings.setPortSettings(i % 2 ? first : second);
        }
        // wait() gives up after 60000 ms and returns false if the reader has not finished.
        QVERIFY(linkThread->wait(60000));
        QCOMPARE(badReads.load(), 0);
        QCOMPARE(FrPortSettings().portSettings(), first);
    }
};

// Runs the tests under QCoreApplication with no GUI; the moc include supplies the Q_OBJECT code
// for the class defined in this .cpp.
QTEST_GUILESS_MAIN(TestFrPortSettings)
#include "tst_frportsettings.moc"
