/*
 * Qt Test suite for the connection pages: the serial-port editor, the page that stores its values,
 * the link indicator and the connection test button, the last run against an emulated register
 * through LinkFixture. init builds a new fixture before each test function and cleanup drops it
 * afterwards. Tests that need a link pick TCP or a pseudo-terminal on the fixture, connect, then
 * press the button while a ScriptedDialogs object records message boxes instead of showing them.
 * Aimed faults on the emulator hold or slow chosen command codes so a test can act while an
 * operation is still running, then check the dialog lines, the commands the register got and
 * whether the widgets are free again.
 */
#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "dialogs/scripteddialogs.h"
#include "emulator/emufaults.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"
#include "widgets/common/connectstatuswidget.h"
#include "widgets/common/frrs232settingswidget.h"
#include "widgets/common/rs232settingswidget.h"
#include "widgets/common/testconnectionbutton.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Item texts and data of a combo box.
QList<QPair<QString, QVariant>> itemsOf(const QComboBox *combo)
{
    // Pairs are collected in index order, so comparing two lists also checks the order of the
    // items, not only their set.
    QList<QPair<QString, QVariant>> items;
    for (int i = 0; i < combo->count(); ++i)
        items << qMakePair(combo->itemText(i), combo->itemData(i));
    return items;
}

// Wraps the ints in QVariant so an expected list compares directly with what itemsOf reads from a
// combo's item data.
QList<QPair<QString, QVariant>> intItems(const QList<QPair<QString, int>> &list)
{
    QList<QPair<QString, QVariant>> items;
    for (const auto &item : list)
        items << qMakePair(item.first, QVariant(item.second));
    return items;
}

// Argument order is port, baud, data bits, parity, flow, stop, and the data tables follow it:
// params("", 9600, 7, 3, 2, 2) means 7 data bits, parity value 3, flow value 2 and stop value 2.
Rs232PortParams params(const QString &port, int baud, int dataBits, int parity, int flow, int stop)
{
    Rs232PortParams p;
    p.setPortName(port);
    p.setBaudRate(baud);
    p.setDataBits(dataBits);
    p.setParity(parity);
    p.setFlowControl(flow);
    p.setStopBits(stop);
    return p;
}

// Returns null when no child has that object name; callers dereference the result, so a renamed
// combo crashes the test instead of failing one comparison.
QComboBox *combo(const QWidget *widget, const char *name)
{
    return widget->findChild<QComboBox *>(QLatin1String(name));
}

QImage pictureOf(const QLabel *label)
{
    // Both sides of an icon comparison are converted to one pixel format, so QImage equality
    // compares pixels and not storage formats.
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage picture(const QString &path)
{
    // Same conversion as pictureOf, applied to the resource image the label is expected to show.
    return QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The text the test button shows for the device's name.
QString foundText(const QString &name)
{
    // With an empty name the expected text ends right after the colon and space, which
    // testButtonEmptyDeviceName relies on.
    return QStringLiteral("Найдено устройство: %1").arg(name);
}

bool waitForRecord(const ScriptedDialogs &script, const QString &title, int timeoutMs = 15000)
{
    // Polls the recorded dialogs until one has the given title or the timeout passes; it returns
    // false on timeout, so callers wrap it in QVERIFY.
    return LumiraTest::waitFor(
        [&] {
            const QList<DialogRecord> records = script.records();
            for (const DialogRecord &record : records) {
                if (record.title == title)
                    return true;
            }
            return false;
        },
        timeoutMs);
}

DialogRecord recordTitled(const ScriptedDialogs &script, const QString &title)
{
    // Gives the first record with that title. When none matches it gives a default DialogRecord,
    // whose empty fields then fail the caller's comparisons.
    const QList<DialogRecord> records = script.records();
    for (const DialogRecord &record : records) {
        if (record.title == title)
            return record;
    }
    return DialogRecord();
}

// Expected dialogs are written as kind, title and text joined by "|", the form the tests compare
// against dialogLines(script).
const QString BUSY = QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
// CUT is the shared prefix of an interrupted operation; each reason below is appended to it.
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
const QString LINK_LOST = CUT + QStringLiteral("потеряна связь с ККТ.");
const QString CLEARED = CUT + QStringLiteral("очищен буфер заданий ККТ.");
const QString PORT_SAVED = QStringLiteral("info|Info|Port settings saved");
const QString TIMED_OUT = CUT + QStringLiteral("ККТ не ответила за 1 с.");
// The one second in this text matches the 1000 ms work limits that testButtonStepLimits and the
// "stuck" row of testButtonRegisterKinds set.
const QString OVERWORKED = CUT + QStringLiteral("ККТ не завершила команду за 1 с.");
const QString BY_USER = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
// Appended to OVERWORKED only when the step that runs out of time is the leave of mode 2, as in
// testButtonStepLimits.
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");
// The refusal while the test button on the tab "Связь с кассой" holds the register.
const QString HELD_BY_TEST = QStringLiteral(
    "warning|Внимание|Выполняется операция с ККТ на вкладке «Связь с кассой». "
    "Дождитесь ее окончания или прервите ее");

} // namespace

// QtTest runs the private slots in declaration order; each slot ending in _data supplies the rows
// for the slot of the same name.
class TestConnectionPages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // RS232SettingsWidget
    void serialForm();
    void serialItems();
    void serialRoundTrip_data();
    void serialRoundTrip();
    void serialKeepsValuesNotListed_data();
    void serialKeepsValuesNotListed();
    void serialEmptyPortName();
    void serialReloadKeepsUnlistedPort();
    void serialChangedFlag();

    // FrRs232SettingsWidget
    void pageForm();
    void pageSavingAnotherSettingKeepsStoredValues();
    void pageSaveMessage_data();
    void pageSaveMessage();

    // ConnectStatusWidget
    void indicatorForm();
    void indicatorNamesTheLink_data();
    void indicatorNamesTheLink();
    void indicatorDoubleClickFlipsTheView();

    // TestConnectionButton
    void testButtonForm();
    void testButtonFindsTheDevice_data();
    void testButtonFindsTheDevice();
    void testButtonOffersToConnect_data();
    void testButtonOffersToConnect();
    void testButtonWithoutLinkSettings();
    void testButtonAfterRefusedModeChange();
    void testButtonEmptyDeviceName();
    void testButtonPressWhileBusy_data();
    void testButtonPressWhileBusy();
    void testButtonStepEnds_data();
    void testButtonStepEnds();
    void testButtonStepLimits_data();
    void testButtonStepLimits();
    void testButtonRefusedWhileRegisterHeld();
    void testButtonRegisterKinds_data();
    void testButtonRegisterKinds();

private:
    // The test button's operation held at the command code, on a register
    // that gives its results on request.
    void holdTest(TestConnectionButton &button, quint8 code);

    // Owned by the test object and rebuilt for every test function, so emulator state and aimed
    // faults do not carry over.
    std::unique_ptr<LinkFixture> fixture;
};

void TestConnectionPages::init()
{
    // QVERIFY inside init fails the current test at once if the fixture could not set up its link
    // endpoints.
    fixture = std::make_unique<LinkFixture>();
    QVERIFY(fixture->isValid());
}

void TestConnectionPages::cleanup()
{
    // Widgets created in a test are locals and are already destroyed here, so nothing still points
    // into the fixture when it goes.
    fixture.reset();
}

// --- RS232SettingsWidget ----------------------------------------------------

void TestConnectionPages::serialForm()
{
    // Checks the designer form itself: title, size, label texts, the icon-only reload button and
    // the object names the other tests look up.
    RS232SettingsWidget widget;
    QCOMPARE(widget.windowTitle(), QString("Form"));
    QCOMPARE(widget.size(), QSize(345, 331));
    const QList<QPair<const char *, const char *>> labels = {
        {"lPortName", "Port"},   {"lBaudrate", "Baudrate"},  {"lParity", "Parity"},
        {"lFlow", "Flow control"}, {"lDataBits", "Data bits"}, {"lStopBit", "Stop bits"},
    };
    for (const auto &label : labels) {
        auto *l = widget.findChild<QLabel *>(QLatin1String(label.first));
        QVERIFY2(l, label.first);
        QCOMPARE(l->text(), QString::fromLatin1(label.second));
    }
    auto *reload = widget.findChild<QToolButton *>("tbReloadPorts");
    QVERIFY(reload);
    // The reload button has no text, only a 16x16 icon.
    QVERIFY(reload->text().isEmpty());
    QVERIFY(reload->icon().availableSizes().contains(QSize(16, 16)));
    for (const char *name : {"cbPortName", "cbBaudrate", "cbParity", "cbFlow", "cbDataBits", "cbStopBit"})
        QVERIFY2(combo(&widget, name), name);
}

void TestConnectionPages::serialItems()
{
    RS232SettingsWidget widget;
    // Item data holds the stored numbers, not indices: parity skips 1 and "1,5" stop bits carries
    // 3 while "2" carries 2, so the widget has to select by data.
    QCOMPARE(itemsOf(combo(&widget, "cbDataBits")),
             intItems({{"5", 5}, {"6", 6}, {"7", 7}, {"8", 8}}));
    QCOMPARE(itemsOf(combo(&widget, "cbParity")),
             intItems({{"NONE", 0}, {"EVEN", 2}, {"ODD", 3}}));
    QCOMPARE(itemsOf(combo(&widget, "cbStopBit")), intItems({{"1", 1}, {"1,5", 3}, {"2", 2}}));
    QCOMPARE(itemsOf(combo(&widget, "cbFlow")),
             intItems({{"No", 0}, {"Hardware", 1}, {"Software", 2}}));

    QList<QPair<QString, int>> rates;
    // The expected baud list is read from the platform at run time, so the test holds on any
    // machine whatever its standard rates are.
    const QList<qint32> standard = QSerialPortInfo::standardBaudRates();
    for (const qint32 rate : standard)
        rates << qMakePair(QString::number(rate), int(rate));
    QCOMPARE(itemsOf(combo(&widget, "cbBaudrate")), intItems(rates));

    QStringList ports;
    // Ports are compared through item data, not item text, because the port name is what
    // settings() reports.
    const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : available)
        ports << port.portName();
    QStringList shown;
    for (const auto &item : itemsOf(combo(&widget, "cbPortName")))
        shown << item.second.toString();
    QCOMPARE(shown, ports);
}

void TestConnectionPages::serialRoundTrip_data()
{
    QTest::addColumn<Rs232PortParams>("value");
    // Every value in these rows is already listed, so loading one must not add an item.
    QTest::newRow("defaults") << params("", 115200, 8, 0, 0, 1);
    QTest::newRow("every other listed value") << params("", 9600, 7, 3, 2, 2);
    QTest::newRow("one and a half stop bits, even parity") << params("", 57600, 5, 2, 1, 3);
}

void TestConnectionPages::serialRoundTrip()
{
    QFETCH(Rs232PortParams, value);
    RS232SettingsWidget widget;
    const int baudItems = combo(&widget, "cbBaudrate")->count();
    widget.setSettings(value);
    // The settings read back equal those loaded, field by field.
    QCOMPARE(widget.settings(), value);
    // Listed values add no item.
    QCOMPARE(combo(&widget, "cbBaudrate")->count(), baudItems);
    // Parity keeps its three items; values 0, 2 and 3 are all listed.
    QCOMPARE(combo(&widget, "cbParity")->count(), 3);
}

void TestConnectionPages::serialKeepsValuesNotListed_data()
{
    QTest::addColumn<Rs232PortParams>("value");
    QTest::addColumn<QString>("comboName");
    QTest::addColumn<QString>("itemText");
    // Each row puts one value that its combo does not list; the test expects exactly one added
    // item showing the given text, for example parity 4 shown as "SPACE" and flow 7 shown as "7".
    QTest::newRow("a port the system does not list")
        << params("/dev/pts/4711", 115200, 8, 0, 0, 1) << "cbPortName" << "/dev/pts/4711";
    QTest::newRow("a baud rate that is not standard")
        << params("", 250000, 8, 0, 0, 1) << "cbBaudrate" << "250000";
    QTest::newRow("space parity") << params("", 115200, 8, 4, 0, 1) << "cbParity" << "SPACE";
    QTest::newRow("mark parity") << params("", 115200, 8, 5, 0, 1) << "cbParity" << "MARK";
    QTest::newRow("stop bits read as 0") << params("", 115200, 8, 0, 0, 0) << "cbStopBit" << "0";
    QTest::newRow("nine data bits") << params("", 115200, 9, 0, 0, 1) << "cbDataBits" << "9";
    QTest::newRow("unknown flow control") << params("", 115200, 8, 0, 7, 1) << "cbFlow" << "7";
}

void TestConnectionPages::serialKeepsValuesNotListed()
{
    QFETCH(Rs232PortParams, value);
    QFETCH(QString, comboName);
    QFETCH(QString, itemText);
    RS232SettingsWidget widget;
    // findChild takes a Latin-1 name, so the row's QString is converted first.
    QComboBox *box = combo(&widget, comboName.toLatin1().constData());
    const int before = box->count();

    widget.setSettings(value);
    QCOMPARE(widget.settings(), value);
    // The unlisted value is appended as one extra item and made current, so it survives the round
    // trip through settings().
    QCOMPARE(box->count(), before + 1);
    QCOMPARE(box->currentText(), itemText);

    // Loading the same value again adds no second item.
    widget.setSettings(value);
    // A duplicate item would raise the count to before + 2.
    QCOMPARE(box->count(), before + 1);
    QCOMPARE(widget.settings(), value);
}

void TestConnectionPages::serialEmptyPortName()
{
    RS232SettingsWidget widget;
    // The first load adds an item for the unlisted port, so the second load checks that an empty
    // name does not fall back to that item.
    widget.setSettings(params("/dev/pts/4711", 115200, 8, 0, 0, 1));
    widget.setSettings(params("", 115200, 8, 0, 0, 1));
    // An empty port name leaves no item current, and settings() then reports a null string.
    QCOMPARE(combo(&widget, "cbPortName")->currentIndex(), -1);
    QCOMPARE(widget.settings().portName(), QString());
}

void TestConnectionPages::serialReloadKeepsUnlistedPort()
{
    RS232SettingsWidget widget;
    QComboBox *ports = combo(&widget, "cbPortName");
    const int listed = ports->count();
    widget.setSettings(params("/dev/pts/4711", 115200, 8, 0, 0, 1));

    // Clicking reload rescans the system's ports while the widget holds a port the system does not
    // list.
    widget.findChild<QToolButton *>("tbReloadPorts")->click();

    // The unlisted port is kept as one item after the listed ones, at index listed.
    QCOMPARE(ports->count(), listed + 1);
    QCOMPARE(ports->itemData(listed).toString(), QString("/dev/pts/4711"));
    // The first port becomes current: a listed one when there is one.
    QCOMPARE(ports->currentIndex(), 0);
    // With no listed ports, index 0 is the kept port, so its name is still reported; with listed
    // ports the first listed one replaces it and the name is not checked.
    if (listed == 0)
        QCOMPARE(widget.settings().portName(), QString("/dev/pts/4711"));
}

void TestConnectionPages::serialChangedFlag()
{
    RS232SettingsWidget widget;
    // A freshly built widget is unchanged; moving the parity combo is enough to set the flag.
    QVERIFY(!widget.isChanged());
    combo(&widget, "cbParity")->setCurrentIndex(2);
    QVERIFY(widget.isChanged());
}

// --- FrRs232SettingsWidget --------------------------------------------------

void TestConnectionPages::pageForm()
{
    FrRs232SettingsWidget page;
    QCOMPARE(page.objectName(), QString("FrRs232SettingsWidget"));
    QCOMPARE(page.windowTitle(), QString("Form"));
    QCOMPARE(page.size(), QSize(527, 300));
    // The page holds the editor under this object name; the page tests reach its combos through
    // findChild on the page.
    auto *editor = page.findChild<RS232SettingsWidget *>("wgtPortSettings");
    QVERIFY(editor);
    QCOMPARE(page.layout()->spacing(), 0);
    QCOMPARE(page.layout()->contentsMargins(), QMargins());
}

void TestConnectionPages::pageSavingAnotherSettingKeepsStoredValues()
{
    {
        // The writer lives only in this block, so its values are stored before the page loads
        // them. Baud 250000, parity 4 and stop 0 are all unlisted, so loading adds items for them.
        FrPortSettings stored;
        stored.setPortSettings(params("/dev/ttyLUMIRA9", 250000, 8, 4, 1, 0));
    }
    FrRs232SettingsWidget page;
    page.loadSettings();

    // The user changes the data bits only.
    QComboBox *dataBits = combo(&page, "cbDataBits");
    // Selecting by data value 7, not by index, because the item indices and stored numbers differ.
    dataBits->setCurrentIndex(dataBits->findData(7));
    // The recorder is in place even for a silent save, so any unexpected dialog is caught rather
    // than shown.
    ScriptedDialogs script;
    page.saveSettings(false);

    // A fresh reader sees data bits changed from 8 to 7 while the unlisted baud, parity and stop
    // values come back unchanged from the added combo items.
    const FrPortSettings settings;
    QCOMPARE(settings.portSettings(), params("/dev/ttyLUMIRA9", 250000, 7, 4, 1, 0));
}

void TestConnectionPages::pageSaveMessage_data()
{
    QTest::addColumn<bool>("showMessage");
    QTest::newRow("with the message") << true;
    QTest::newRow("silently") << false;
}

void TestConnectionPages::pageSaveMessage()
{
    QFETCH(bool, showMessage);
    FrRs232SettingsWidget page;
    // Values go into the editor through the page's accessor, then the save writes them to
    // FrPortSettings.
    page.portSettingsWidget()->setSettings(params("/dev/ttyUSB3", 19200, 8, 2, 0, 2));
    ScriptedDialogs script;
    page.saveSettings(showMessage);

    QCOMPARE(FrPortSettings().portSettings(), params("/dev/ttyUSB3", 19200, 8, 2, 0, 2));
    if (showMessage) {
        // With the message on, exactly one Information box appears, titled "Info", with only an Ok
        // button.
        QCOMPARE(script.records().size(), 1);
        QCOMPARE(script.lastRecord().kind, DialogKind::Information);
        QCOMPARE(script.lastRecord().title, QString("Info"));
        QCOMPARE(script.lastRecord().text, QString("Port settings saved"));
        QCOMPARE(script.lastRecord().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    } else {
        // With the message off, the save raises no dialog at all.
        QVERIFY(script.records().isEmpty());
    }
}

// --- ConnectStatusWidget ----------------------------------------------------

void TestConnectionPages::indicatorForm()
{
    ConnectStatusWidget indicator;
    QCOMPARE(indicator.objectName(), QString("ConnectStatusWidget"));
    QCOMPARE(indicator.windowTitle(), QString("Form"));
    QCOMPARE(indicator.size(), QSize(145, 30));
    auto *text = indicator.findChild<QLabel *>("lbDescription");
    auto *icon = indicator.findChild<QLabel *>("lbIcon");
    QVERIFY(text && icon);
    QCOMPARE(text->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // Both LED resources load and differ, so the icon comparisons below can tell the two states
    // apart.
    QVERIFY(!QImage(ConnectStatusWidget::GREEN_LED).isNull());
    QVERIFY(!QImage(ConnectStatusWidget::RED_LED).isNull());
    QVERIFY(QImage(ConnectStatusWidget::GREEN_LED) != QImage(ConnectStatusWidget::RED_LED));
    // It starts disconnected, whatever the link.
    QVERIFY(!indicator.isConnected());
    QCOMPARE(indicator.property("connected").toBool(), false);
    QCOMPARE(text->text(), QString("disconnected"));
    QCOMPARE(pictureOf(icon), picture(ConnectStatusWidget::RED_LED));
}

void TestConnectionPages::indicatorNamesTheLink_data()
{
    QTest::addColumn<bool>("tcpUse");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("text");
    QTest::newRow("TCP") << true << "192.168.1.17" << 5555 << "COM3" << "connected to 192.168.1.17:5555";
    QTest::newRow("serial") << false << "192.168.1.17" << 5555 << "COM3" << "connected to COM3";
    QTest::newRow("TCP port out of range") << true << "10.0.0.1" << 70000 << "" << "connected to 10.0.0.1:0";
}

void TestConnectionPages::indicatorNamesTheLink()
{
    QFETCH(bool, tcpUse);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(QString, portName);
    QFETCH(QString, text);
    {
        // Settings are written and their writer destroyed before the indicator is built, so the
        // indicator reads stored values.
        FrPortSettings settings;
        settings.setTcpUse(tcpUse);
        settings.setTcpAddress(address);
        settings.setTcpPort(port);
        settings.setPortName(portName);
    }
    ConnectStatusWidget indicator;
    auto *label = indicator.findChild<QLabel *>("lbDescription");
    auto *icon = indicator.findChild<QLabel *>("lbIcon");

    // Reporting a live link switches the text to the row's description and the icon to the green
    // LED, and iconPath() names the same resource.
    indicator.setConnected(true);
    QVERIFY(indicator.isConnected());
    QCOMPARE(label->text(), text);
    QCOMPARE(indicator.iconPath(), ConnectStatusWidget::GREEN_LED);
    QCOMPARE(pictureOf(icon), picture(ConnectStatusWidget::GREEN_LED));

    // Reporting the link lost brings back "disconnected" and the red LED.
    indicator.setConnected(false);
    QCOMPARE(label->text(), QString("disconnected"));
    QCOMPARE(pictureOf(icon), picture(ConnectStatusWidget::RED_LED));
}

void TestConnectionPages::indicatorDoubleClickFlipsTheView()
{
    {
        FrPortSettings settings;
        settings.setTcpUse(false);
        settings.setPortName("COM3");
    }
    ConnectStatusWidget indicator;
    auto *label = indicator.findChild<QLabel *>("lbDescription");
    auto *icon = indicator.findChild<QLabel *>("lbIcon");
    indicator.setConnected(true);

    // A double-click on the text flips the shown state to disconnected even though the link was
    // last reported live.
    QTest::mouseDClick(label, Qt::LeftButton);
    QVERIFY(!indicator.isConnected());
    QCOMPARE(label->text(), QString("disconnected"));
    QCOMPARE(pictureOf(icon), picture(ConnectStatusWidget::RED_LED));

    // A double-click on the icon flips it back, so both labels react to double-clicks.
    QTest::mouseDClick(icon, Qt::LeftButton);
    QVERIFY(indicator.isConnected());
    QCOMPARE(label->text(), QString("connected to COM3"));

    // The next report of the link shows the true state again.
    QTest::mouseDClick(label, Qt::LeftButton);
    // After the flip shows disconnected, a fresh setConnected(true) shows the link state again.
    indicator.setConnected(true);
    QCOMPARE(label->text(), QString("connected to COM3"));
}

// --- TestConnectionButton ---------------------------------------------------

void TestConnectionPages::testButtonForm()
{
    // Checks the form: name, title, size, the push button's caption and a layout with no spacing
    // or margins.
    TestConnectionButton button;
    QCOMPARE(button.objectName(), QString("TestConnectionButton"));
    QCOMPARE(button.windowTitle(), QString("Form"));
    QCOMPARE(button.size(), QSize(154, 22));
    auto *push = button.findChild<QPushButton *>("pushButton");
    QVERIFY(push);
    QCOMPARE(push->text(), QString("Проверка соединения"));
    QCOMPARE(button.layout()->spacing(), 0);
    QCOMPARE(button.layout()->contentsMargins(), QMargins());
}

void TestConnectionPages::testButtonFindsTheDevice_data()
{
    // Rows cover both transports and start modes 0, 4 and 2; in each case the test expects the
    // register to end in mode 0.
    QTest::addColumn<bool>("overTcp");
    QTest::addColumn<int>("startMode");
    QTest::newRow("TCP, device in mode 0") << true << 0;
    QTest::newRow("TCP, device in mode 4") << true << 4;
    QTest::newRow("pseudo-terminal, device in mode 0") << false << 0;
    QTest::newRow("pseudo-terminal, device in mode 2") << false << 2;
}

void TestConnectionPages::testButtonFindsTheDevice()
{
    QFETCH(bool, overTcp);
    QFETCH(int, startMode);
    // useTcp returns the chosen port and usePty the terminal path; zero or empty means the fixture
    // could not set that transport up.
    if (overTcp)
        QVERIFY(fixture->useTcp() != 0);
    else
        QVERIFY(!fixture->usePty().isEmpty());
    // Sets the mode the emulated register starts in, before the link opens.
    fixture->device()->updateState([startMode](EmuState &s) { s.mode = quint8(startMode); });
    QVERIFY(fixture->connectLink());

    TestConnectionButton button;
    ScriptedDialogs script;
    // The test runs asynchronously after the click, so the result is awaited by dialog title
    // rather than checked at once.
    button.button()->click();

    QVERIFY(waitForRecord(script, "Результат"));
    const DialogRecord found = recordTitled(script, "Результат");
    QCOMPARE(found.kind, DialogKind::Information);
    QCOMPARE(found.text, foundText("ЛУМИРА-Ф"));
    // Exactly one dialog appears: a mode change from 2 or 4 raises no warning of its own.
    QCOMPARE(script.records().size(), 1);
    // Whatever mode it started in, the register is left in mode 0.
    QCOMPARE(fixture->device()->state().mode, quint8(0));
}

void TestConnectionPages::testButtonOffersToConnect_data()
{
    // No connectLink is done here, so the button finds no link and first asks whether to connect.
    QTest::addColumn<bool>("overTcp");
    QTest::addColumn<bool>("accept");
    QTest::newRow("TCP, accepted") << true << true;
    QTest::newRow("TCP, declined") << true << false;
    QTest::newRow("pseudo-terminal, accepted") << false << true;
}

void TestConnectionPages::testButtonOffersToConnect()
{
    QFETCH(bool, overTcp);
    QFETCH(bool, accept);
    // The expected question names the port or terminal path that the fixture actually picked.
    QString question;
    if (overTcp) {
        const quint16 port = fixture->useTcp();
        question = QStringLiteral("В настоящее время соединение с ККТ не установлено. "
                                  "Установить связь с 127.0.0.1:%1?").arg(port);
    } else {
        const QString path = fixture->usePty();
        question = QStringLiteral("В настоящее время соединение с ККТ не установлено. "
                                  "Установить по порту %1?").arg(path);
    }
    TestConnectionButton button;
    ScriptedDialogs script;
    // The recorder answers the question box with Yes or No as the row asks.
    script.answer(accept ? QMessageBox::Yes : QMessageBox::No);
    button.button()->click();

    QVERIFY(!script.records().isEmpty());
    // The question is always the first record; the result, if any, follows it.
    const DialogRecord asked = script.records().first();
    QCOMPARE(asked.kind, DialogKind::Question);
    QCOMPARE(asked.title, QString("Внмиание"));
    QCOMPARE(asked.text, question);
    if (accept) {
        QVERIFY(waitForRecord(script, "Результат"));
        QCOMPARE(recordTitled(script, "Результат").text, foundText("ЛУМИРА-Ф"));
        QVERIFY(fixture->controller()->isConnected());
    } else {
        // Waits 300 ms so that any late dialog would be recorded; a declined offer leaves only the
        // question and no link.
        QTest::qWait(300);
        QCOMPARE(script.records().size(), 1);
        QVERIFY(!fixture->controller()->isConnected());
    }
}

void TestConnectionPages::testButtonWithoutLinkSettings()
{
    {
        // A TCP link with an empty address counts as no link settings at all.
        FrPortSettings settings;
        settings.setTcpUse(true);
        settings.setTcpAddress(QString());
    }
    TestConnectionButton button;
    // Counts requests to open the serial settings page, which the refusal is expected to send
    // once.
    QSignalSpy showSettings(fixture->root(), &KorvoRoot::needShowFrRs232Settings);
    ScriptedDialogs script;
    button.button()->click();

    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
    QCOMPARE(script.lastRecord().title, QString("Внмиание"));
    QCOMPARE(script.lastRecord().text,
             QString("В настоящее время соединение с ККТ не установлено. Вначеле необходимо "
                     "настроить параметры связи с ККТ в сервисном режиме"));
    QCOMPARE(showSettings.count(), 1);
    // The button does not try to connect when the settings are missing.
    QVERIFY(!fixture->controller()->isConnected());
}

void TestConnectionPages::testButtonAfterRefusedModeChange()
{
    QVERIFY(fixture->useTcp() != 0);
    // An open check: the device refuses to leave mode 1 (9B).
    fixture->device()->updateState([](EmuState &s) {
        s.mode = 1;
        s.shiftOpen = true;
        s.checkOpen = true;
    });
    QVERIFY(fixture->connectLink());

    TestConnectionButton button;
    ScriptedDialogs script;
    button.button()->click();

    QVERIFY(waitForRecord(script, "Результат"));
    const QList<DialogRecord> records = script.records();
    // Two dialogs: the mode-change warning with the register's error text, then the result, so the
    // test goes on after the refusal.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).kind, DialogKind::Warning);
    QCOMPARE(records.at(0).title, QString("Внимание"));
    QCOMPARE(records.at(0).text, QString("При смене режима произошла ошибка. ") + frErrorText(0x9B));
    QCOMPARE(records.at(1).text, foundText("ЛУМИРА-Ф"));
}

void TestConnectionPages::testButtonEmptyDeviceName()
{
    QVERIFY(fixture->useTcp() != 0);
    // The register reports an empty name; the result dialog is still shown, with nothing after the
    // colon.
    fixture->device()->updateState([](EmuState &s) { s.deviceName.clear(); });
    QVERIFY(fixture->connectLink());

    TestConnectionButton button;
    ScriptedDialogs script;
    button.button()->click();

    QVERIFY(waitForRecord(script, "Результат"));
    QCOMPARE(recordTitled(script, "Результат").text, foundText(QString()));
}

void TestConnectionPages::holdTest(TestConnectionButton &button, quint8 code)
{
    // Results come only on request, polled every 50 ms, and the result of the given command is
    // lost, so the test waits on that command until something ends it.
    fixture->device()->setPushResults(false);
    fixture->controller()->setPollInterval(50);
    fixture->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(code)));
    // Clearing the frame log makes receivedCommands count only what this test sends.
    fixture->device()->clearFrameLog();
    button.button()->click();
    // Returns once the register has received the held command exactly once.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(code) == 1, 10000);
}

// The test button pressed again while its test runs, in its mode change or
// once the device type is asked for: refused with a word, nothing more goes
// to the register, and the test goes on. The serial-port page beside it runs
// no device operation: its save is never refused.
void TestConnectionPages::testButtonPressWhileBusy_data()
{
    // The rows hold command 0x3F (named as the mode change) or 0xA5 (named as the device type
    // request) and press either the test button again or the page's save.
    QTest::addColumn<QString>("press"); // "test button", "save the port"
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("test button, mode change") << "test button" << 0x3F << BUSY;
    QTest::newRow("test button, device type asked for") << "test button" << 0xA5 << BUSY;
    QTest::newRow("save the port, mode change") << "save the port" << 0x3F << PORT_SAVED;
    QTest::newRow("save the port, device type asked for") << "save the port" << 0xA5 << PORT_SAVED;
}

void TestConnectionPages::testButtonPressWhileBusy()
{
    QFETCH(QString, press);
    QFETCH(int, held);
    QFETCH(QString, dialog);
    QVERIFY(fixture->useTcp() != 0);
    QVERIFY(fixture->connectLink());
    TestConnectionButton button;
    // A 60 s restart interval keeps the mode change from starting over while the test looks.
    button.setModeRestartInterval(60000);
    FrRs232SettingsWidget serial;
    ScriptedDialogs script;
    holdTest(button, quint8(held));
    // Snapshot of the commands and clears so far; the second press must add none.
    const QStringList commands = fixture->pageCommands();
    const int clears = fixture->receivedClears();

    if (press == "test button")
        button.button()->click();
    else
        serial.saveSettings(true);
    // The answer to the second press is checked right after it, without waiting, so it is given at
    // once.
    QCOMPARE(dialogLines(script), QStringList{dialog});
    // 100 ms gives any stray frame time to arrive before the counts are compared.
    QTest::qWait(100);
    QCOMPARE(fixture->pageCommands(), commands);
    QCOMPARE(fixture->receivedClears(), clears);
    // The held command was still sent only once, and the first test is still running.
    QCOMPARE(fixture->receivedCommands(quint8(held)), 1);
    QVERIFY(button.isOperationActive());
    // The mode change counts as active only in the rows that hold 0x3F.
    QCOMPARE(button.isModeChangeActive(), held == 0x3F);
    // The serial page never holds an operation, whichever was pressed.
    QVERIFY(!serial.isOperationActive());
}

// The test ends each way a step can end: the device type's answer, the
// register's refusal, the register going away, a clear of its buffer
// (another page's, or another page's mode change), the forced stop, on a
// register that pushes its results and on one that gives them on request.
// Each time the button says how it ended and the next test runs; the
// serial-port page beside it says nothing. Its limits are
// testButtonStepLimits.
void TestConnectionPages::testButtonStepEnds_data()
{
    // held is the command whose result is lost; 0 leaves every result flowing.
    QTest::addColumn<int>("held"); // 0: nothing is held
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QStringList>("dialogs");
    // The result line the button shows when it finds the emulator's device.
    const QString found = "info|Результат|" + foundText("ЛУМИРА-Ф");
    QTest::newRow("its answer") << 0 << "answer" << false << QStringList{found};
    QTest::newRow("its answer, on request") << 0 << "answer" << true << QStringList{found};
    QTest::newRow("refused by the register")
        << 0 << "refusal" << false << QStringList{"warning|Внимание|" + frErrorText(0x7A)};
    QTest::newRow("the register goes away") << 0xA5 << "link" << false << QStringList{LINK_LOST};
    QTest::newRow("the register goes away, on request") << 0xA5 << "link" << true << QStringList{LINK_LOST};
    QTest::newRow("a clear of the buffer") << 0xA5 << "clear" << true << QStringList{CLEARED};
    // Another page's press is refused while the test holds the register;
    // the test goes on and ends with its answer.
    QTest::newRow("another page's press") << 0xA5 << "other page" << false << QStringList({HELD_BY_TEST, found});
    QTest::newRow("forced stop") << 0xA5 << "forced stop" << true << QStringList{CLEARED};
    QTest::newRow("the mode change: forced stop") << 0x3F << "forced stop" << true << QStringList{CLEARED};
    QTest::newRow("the mode change: the register goes away") << 0x3F << "link" << false << QStringList{LINK_LOST};
}

void TestConnectionPages::testButtonStepEnds()
{
    QFETCH(int, held);
    QFETCH(QString, end);
    QFETCH(bool, poll);
    QFETCH(QStringList, dialogs);
    // The port is kept so the "link" rows can reopen the link on the same port afterwards.
    const quint16 port = fixture->useTcp();
    QVERIFY(port != 0);
    QVERIFY(fixture->connectLink());
    FrEmulator *device = fixture->device();
    // poll decides whether the register pushes its results or gives them only when asked every 50
    // ms.
    device->setPushResults(!poll);
    fixture->controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
    if (held != 0)
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(held))));
    // In the refusal row the device type request 0xA5 is answered with error 0x7A, which the
    // expected warning text shows through frErrorText.
    if (end == "refusal")
        device->setCommandError(0xA5, 0x7A, EmuCommandFault::Form::ThreeBytes, 1);
    device->clearFrameLog();
    TestConnectionButton button;
    // This title is the tab name inside HELD_BY_TEST, so a refusal caused by this button names
    // "Связь с кассой".
    button.setPageTitle("Связь с кассой");
    button.setModeRestartInterval(60000);
    button.setStateReadDelay(20);
    // A second test button stands for another page pressing while the first test holds the
    // register.
    TestConnectionButton other;
    other.setStateReadDelay(20);
    // The serial page sits beside the buttons only to check that it stays silent and idle.
    FrRs232SettingsWidget serial;
    ScriptedDialogs script;

    button.button()->click();
    // When a command is held, the step is cut only after the register has that command.
    if (held != 0)
        QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(quint8(held)) == 1, 10000);
    // The other page's press is refused at once; releasing the lost results then lets the held
    // test finish with its answer.
    if (end == "other page") {
        other.button()->click();
        QCOMPARE(dialogLines(script), QStringList{HELD_BY_TEST});
        QVERIFY(!other.isOperationActive());
        device->releaseLostResults();
    }
    // The fixture ends the running step in the way the row names.
    fixture->cutStep(end);

    // Waits up to 15 s for exactly the row's dialogs, in order.
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 15000);
    QVERIFY(!button.isOperationActive());
    QVERIFY(!button.isModeChangeActive());
    QVERIFY(!serial.isOperationActive());
    // However the step ended, the device type request was not sent twice.
    QVERIFY(fixture->receivedCommands(0xA5) <= 1);

    // Free for the next test.
    if (end == "link")
        QVERIFY(fixture->reopenLink(port));
    QTRY_VERIFY(!other.isOperationActive());
    device->clearAimedFaults();
    // A new recorder separates the follow-up test's dialogs; the old one must gain nothing more.
    ScriptedDialogs next;
    button.button()->click();
    QVERIFY(waitForRecord(next, "Результат"));
    QCOMPARE(dialogLines(next), QStringList{"info|Результат|" + foundText("ЛУМИРА-Ф")});
    QCOMPARE(script.records().size(), dialogs.size());
}

// Each step of the test ends by its work limit on a register that keeps
// saying that it runs it and never finishes it: the mode change's state
// read or its leave of mode 2 (whose outcome is not known), and the device
// type: the standard word, the button free, and the queue answers the next
// task.
void TestConnectionPages::testButtonStepLimits_data()
{
    // startMode 2 makes the mode change leave mode 2, which is why that row holds 0x48 rather than
    // 0x3F.
    QTest::addColumn<int>("startMode");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("word");
    QTest::newRow("the mode change: its state read") << 0 << 0x3F << OVERWORKED;
    QTest::newRow("the mode change: leaving mode 2") << 2 << 0x48 << OVERWORKED + OUTCOME_UNKNOWN;
    QTest::newRow("the device type") << 0 << 0xA5 << OVERWORKED;
}

void TestConnectionPages::testButtonStepLimits()
{
    QFETCH(int, startMode);
    QFETCH(int, held);
    QFETCH(QString, word);
    QVERIFY(fixture->useTcp() != 0);
    FrEmulator *device = fixture->device();
    // The register starts in the row's mode before the link opens, so the test's mode change has
    // that mode to work from.
    device->updateState([startMode](EmuState &s) { s.mode = quint8(startMode); });
    QVERIFY(fixture->connectLink());
    device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(held))));
    device->clearFrameLog();
    TestConnectionButton button;
    button.setStateReadDelay(20);
    // 1000 ms limits match the one second named in OVERWORKED; the 300 ms restart interval lets
    // the mode change retry within that time.
    button.setModeRestartInterval(300);
    button.setModeWorkLimit(1000);
    button.setStepWorkLimit(1000);
    ScriptedDialogs script;
    button.button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{word}, 15000);
    QVERIFY(!button.isOperationActive());
    QVERIFY(!button.isModeChangeActive());
    // The held command is not resent after its step runs out of time.
    QCOMPARE(fixture->receivedCommands(quint8(held)), 1);
    // The command queue is free again: a version request afterwards gets exactly one answer.
    QSignalSpy answers(fixture->controller(), &FrCommandsController::assyncAnswer);
    fixture->controller()->sendGetFrVersionCommand();
    QTRY_COMPARE(answers.count(), 1);
    // That request raises no dialog of the test button's.
    QCOMPARE(script.records().size(), 1);
}

// The register is held by another page's operation, a command the register
// works on slowly: the test button's press is refused with the word that
// names that page, nothing of the test goes out (its mode change would
// clear the buffer under the operation), and the operation completes.
void TestConnectionPages::testButtonRefusedWhileRegisterHeld()
{
    QVERIFY(fixture->useTcp() != 0);
    QVERIFY(fixture->connectLink());
    FrEmulator *device = fixture->device();
    // Polling every 100 ms while 0xA5 takes 1500 ms on the register keeps the holder's request
    // running while the second button is pressed.
    fixture->controller()->setPollInterval(100);
    device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0xA5), 1500));
    device->clearFrameLog();
    TestConnectionButton holder;
    // The holder's title is the page name HELD_BY_TEST expects in the refusal.
    holder.setPageTitle("Связь с кассой");
    holder.setStateReadDelay(20);
    TestConnectionButton button;
    button.setPageTitle("Состояние");
    ScriptedDialogs script;
    holder.button()->click();
    // The second press comes only after the holder's device type request has reached the register.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->receivedCommands(0xA5), 1, 10000);
    const QStringList commands = fixture->pageCommands();
    const int clears = fixture->receivedClears();

    button.button()->click();
    // The refusal is shown at once and the second button does not become busy.
    QCOMPARE(dialogLines(script), QStringList{HELD_BY_TEST});
    QVERIFY(!button.isOperationActive());
    QVERIFY(!button.isModeChangeActive());
    // Only the holder's task is queued; the refused press queued nothing.
    QCOMPARE(fixture->controller()->queuedTaskCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script),
                              QStringList({HELD_BY_TEST, "info|Результат|" + foundText("ЛУМИРА-Ф")}), 10000);
    // No command and no clear of the refused test reached the register, so the holder's request
    // was not disturbed.
    QCOMPARE(fixture->pageCommands(), commands);
    QCOMPARE(fixture->receivedClears(), clears);
    QVERIFY(!holder.isOperationActive());
}

// The test on each kind of register: one that works slowly and says so,
// one that gives its results only on request (the product's own result
// requests), one that works long but says so within the work limit: the
// test finds the device, nothing is cleared under the device type and
// nothing is sent twice, and the overlay says what runs. One stuck saying
// that it runs the device type past the work limit, or silent about it for
// the silence limit: the standard word. "Прервать" on the overlay while the
// register works: the user's word, the queue empty, the late answer
// ignored. Each time the button is free again.
void TestConnectionPages::testButtonRegisterKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("word"); // empty: the device is found
    QTest::newRow("slow") << "slow" << QString();
    QTest::newRow("on request") << "on request" << QString();
    QTest::newRow("long, says running") << "long" << QString();
    QTest::newRow("stuck running") << "stuck" << OVERWORKED;
    QTest::newRow("silent") << "silent" << TIMED_OUT;
    QTest::newRow("Прервать") << "abort" << BY_USER;
}

void TestConnectionPages::testButtonRegisterKinds()
{
    QFETCH(QString, kind);
    QFETCH(QString, word);
    // Every delay and limit below is a multiple of this 500 ms silence limit.
    constexpr int silenceMs = 500;
    QVERIFY(fixture->useTcp() != 0);
    QVERIFY(fixture->connectLink());
    // The recording window captures overlay calls. The guard, declared after it, runs first on any
    // exit, failed checks included, so the root never keeps a pointer to the destroyed window.
    RecordingWindow window;
    fixture->root()->setMainWindow(&window);
    const auto unsetWindow = qScopeGuard([this] { fixture->root()->setMainWindow(nullptr); });
    FrEmulator *device = fixture->device();
    FrCommandsController *controller = fixture->controller();
    // The "on request" row keeps the default poll interval; every other row polls every 100 ms
    // with a 500 ms silence limit.
    if (kind == "on request") {
        device->setPushResults(false);
    } else {
        controller->setPollInterval(100);
        controller->setSilenceLimit(silenceMs);
    }
    const EmuFaultTarget type = EmuFaultTarget::command(0xA5);
    // slow and abort take 1500 ms, long takes 3000 ms, stuck and silent lose the result of 0xA5.
    if (kind == "slow" || kind == "abort")
        device->addAimedFault(EmuAimedFault::slow(type, 3 * silenceMs));
    else if (kind == "long")
        device->addAimedFault(EmuAimedFault::slow(type, 6 * silenceMs));
    else if (kind == "stuck" || kind == "silent")
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, type));
    device->clearFrameLog();
    TestConnectionButton button;
    button.setStateReadDelay(20);
    // The stuck row gets a 1000 ms step limit so it runs out; the others get 5000 ms, above the
    // 3000 ms the long row needs.
    button.setStepWorkLimit(kind == "stuck" ? 2 * silenceMs : 10 * silenceMs);
    button.setModeWorkLimit(10 * silenceMs);
    ScriptedDialogs script;
    button.button()->click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture->receivedCommands(0xA5), 1, 10000);
    // The overlay is up while the register has the command.
    QVERIFY(window.shown);
    QVERIFY(window.calls.contains("show:Проверка соединения с ККТ"));
    if (kind == "silent")
        device->setMuted(true);
    if (kind == "abort") {
        // Aborting the wait, as the overlay's "Прервать" does, empties the queue at once.
        fixture->root()->abortWait();
        QCOMPARE(controller->queuedTaskCount(), 0);
    }
    // One dialog is expected: the found device when word is empty, otherwise the row's word.
    const QStringList dialogs{word.isEmpty() ? "info|Результат|" + foundText("ЛУМИРА-Ф") : word};
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 10000);
    QVERIFY(!button.isOperationActive());
    QVERIFY(!button.isModeChangeActive());
    QVERIFY(!window.shown);
    QCOMPARE(fixture->receivedCommands(0xA5), 1);
    // One clear when the device is found, two when the step ends with a word.
    QCOMPARE(fixture->receivedClears(), word.isEmpty() ? 1 : 2);
    if (kind == "long" || kind == "on request")
        QVERIFY2(!window.statuses.filter("ККТ выполняет команду: ").isEmpty(), qPrintable(window.statuses.join('|')));
    if (kind == "abort") {
        // The register's late answer, had it kept the task, is ignored.
        QTest::qWait(3 * silenceMs);
        QCOMPARE(script.records().size(), 1);
    }

    // Free for the next test.
    device->setMuted(false);
    device->clearAimedFaults();
    device->setPushResults(true);
    ScriptedDialogs next;
    button.button()->click();
    QVERIFY(waitForRecord(next, "Результат"));
    QCOMPARE(dialogLines(next), QStringList{"info|Результат|" + foundText("ЛУМИРА-Ф")});
}

// QTEST_MAIN supplies main and the application object; the moc include is needed because the test
// class is declared in this file.
QTEST_MAIN(TestConnectionPages)
#include "tst_connectionpages.moc"
