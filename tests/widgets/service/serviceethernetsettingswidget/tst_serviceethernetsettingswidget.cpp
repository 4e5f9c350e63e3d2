#include "widgets/service/serviceethernetsettingswidget.h"
#include "widgets/service/gsmmodemsettingswidget.h"
#include "widgets/service/staticaddresssettingswidget.h"

#include "support/pagetest.h"
#include "support/userentry.h"
#include "support/settingspagecases.h"
#include "support/settingsstepends.h"

#include "bcd/bcdutils.h"
#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include "emulator/emutables.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {

const QString WAIT_MODE = QStringLiteral("Перевод ККТ в режим программирования");
const QString WAIT_READ = QStringLiteral("Чтение настроек сети");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек...");
const QString WAIT_APPLY = QStringLiteral("Применение настроек");
const QString SAVED = QStringLiteral("info|Инфо|Настройки сохранены");
const QString NOT_READ = QStringLiteral(
    "warning|Внимание|Настройки сети не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");
const QString NOT_SAVED = QStringLiteral(
    "warning|Внимание|При сохранении настроек произошла ошибка. Не удалось сохранить следующие колонки: ");
const QString READ_FAILED = QStringLiteral("warning|Внимание|Не удалось прочитать настройки сети:\n");
const QString SAVED_NOT_SELECT_MODE = QStringLiteral(
    "\nНастройки сохранены, но ККТ осталась в режиме программирования: не удалось перевести ККТ в режим выбора");
// The writes of a save not confirmed when it was cut short at the port.
const QString NOT_CONFIRMED = QStringLiteral("\nЗапись настроек сети прервана. Не подтверждена запись:\n91, 107");
const QString BAD_ADDRESS = QStringLiteral("warning|Внимание|Неверное значение поля \"%1\": \"%2\". Настройки не записаны");

// Reads of the interface and of the Ethernet and modem cells, as the device receives them.
const QString READ_INTERFACE = QStringLiteral("46 02 00 01 6f");
const QStringList READ_ETHERNET = {"46 02 00 01 58", "46 02 00 01 59", "46 02 00 01 5a", "46 02 00 01 6b",
                                   "46 02 00 01 57", "46 02 00 01 5b"};
const QStringList READ_MODEM = {"46 11 00 01 01", "46 11 00 02 01", "46 11 00 03 01", "46 02 00 01 5b"};

EmuCell network(int field)
{
    return EmuCell{2, 1, quint8(field)};
}

EmuCell modem(int row)
{
    return EmuCell{17, quint16(row), 1};
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

class TestServiceEthernetSettingsWidget : public QObject, public PageTest<ServiceEthernetSettingsWidget>
{
    Q_OBJECT

private:
    QComboBox *interfaceBox() const { return child<QComboBox>("cbInterface"); }
    QComboBox *typeBox() const { return child<QComboBox>("cbEthernetIPType"); }
    QWidget *staticBox() const { return child<QWidget>("wgEthernetStaticAdressBox"); }
    QWidget *modemBox() const { return child<QWidget>("wgtModemSettings"); }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }

    // "Обновить"; waits until the read is over.
    void readSettings()
    {
        window->calls.clear();
        page->readSettings();
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_READ), 20000);
    }

    // Fills the form: "<widget>=<value>" blank-separated; combo boxes by text.
    void edit(const QString &edits)
    {
        const QStringList inputs = edits.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &item : inputs) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            const QString value = item.section(QLatin1Char('='), 1);
            if (auto *line = page->findChild<QLineEdit *>(name))
                line->setText(value);
            else if (auto *spin = page->findChild<QSpinBox *>(name))
                spin->setValue(value.toInt());
            else if (auto *combo = page->findChild<QComboBox *>(name))
                combo->setCurrentIndex(combo->findText(value));
            else
                QFAIL(qPrintable("no input " + name));
            // Another interface has its cells read first.
            if (name == QLatin1String("cbInterface"))
                QTRY_VERIFY_WITH_TIMEOUT(page->isReadComplete() && !window->shown, 20000);
        }
    }

    // The user picks an interface in the list with the keyboard; the cells
    // of each interface passed on the way are read then, each read waited
    // for (another choice while one runs is refused).
    void choose(const QString &interfaceText)
    {
        QComboBox *box = interfaceBox();
        const int wanted = box->findText(interfaceText);
        QVERIFY(wanted >= 0);
        box->setFocus();
        while (box->currentIndex() != wanted) {
            QTest::keyClick(box, box->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive() && !window->shown, 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(page->isReadComplete() && !window->shown, 20000);
    }

    // The page as the cases of every settings page see it: a read holds the
    // IP's cell, a save the port's.
    SettingsPageCases::SettingsPage cases()
    {
        SettingsPageCases::SettingsPage p;
        p.readStep = QByteArray::fromHex("4602000158");
        p.saveStep = QByteArray::fromHex("500200015b");
        p.pressRead = [this] { page->readSettings(); };
        p.pressSave = [this] { page->saveSettings(); };
        p.read = [this] { readSettings(); };
        p.edit = [this] { edit("sbPort=8080"); };
        p.holdsTheEdit = [this] { QCOMPARE(child<QSpinBox>("sbPort")->value(), 8080); };
        p.waitRead = WAIT_READ;
        p.notRead = NOT_READ;
        p.readFailed = READ_FAILED + "88: ";
        p.saveRefused = NOT_SAVED + "91\n91: Неверный формат";
        p.writeNotConfirmed = "warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n91";
        p.cutNotConfirmed = NOT_CONFIRMED;
        p.saved = QStringList{SAVED};
        p.productPoll = true;
        return p;
    }

private slots:
    void init()
    {
        QVERIFY(openShell(false));
        page = std::make_unique<ServiceEthernetSettingsWidget>();
        SettingsPageCases::shortTimes(*page, link.get());
        // Shown, as the main window shows it from the first reload on.
        page->show();
    }

    void cleanup()
    {
        closeShell();
    }

    void form()
    {
        QCOMPARE(page->windowTitle(), QString("Form"));
        const QList<QPair<const char *, QString>> labels = {
            {"label_11", "Интерфейс"}, {"label_12", "Тип адреса"}, {"label", "Порт"},
            {"label_13", "IP"}, {"label_14", "Шлюз"}, {"label_15", "Маска"}, {"label_16", "MAC адрес"},
            {"label_21", "Пользователь"}, {"label_22", "Пароль"},
        };
        for (const auto &l : labels)
            QCOMPARE(child<QLabel>(l.first)->text(), l.second);
        QCOMPARE(interfaceBox()->count(), 2);
        QCOMPARE(interfaceBox()->itemText(0), QString("eth0"));
        QCOMPARE(interfaceBox()->itemData(0).toString(), QString("eth0"));
        QCOMPARE(interfaceBox()->itemText(1), QString("modem"));
        QCOMPARE(interfaceBox()->itemData(1).toString(), QString("gsm"));
        QCOMPARE(typeBox()->count(), 2);
        QCOMPARE(typeBox()->itemText(0), QString("Динамический"));
        QCOMPARE(typeBox()->itemData(0), QVariant(true));
        QCOMPARE(typeBox()->itemText(1), QString("Статический"));
        QCOMPARE(typeBox()->itemData(1), QVariant(false));
        // The register's own listening port: 1 to 65535, 0 being none.
        auto *port = child<QSpinBox>("sbPort");
        QCOMPARE(port->minimum(), 1);
        QCOMPARE(port->maximum(), 65535);
        QVERIFY(qobject_cast<StaticAddressSettingsWidget *>(staticBox()));
        QVERIFY(qobject_cast<GsmModemSettingsWidget *>(modemBox()));
        for (const char *name : {"leIp", "leGateway", "leMask", "leMac"})
            QCOMPARE(child<QLineEdit>(name)->placeholderText(), QString("не настроено"));
        QCOMPARE(child<QLineEdit>("leAon")->placeholderText(), QString("Например: internet"));
        QCOMPARE(child<QLineEdit>("lePwd")->echoMode(), QLineEdit::Password);

        // At start: Ethernet with a dynamic address, neither box shown.
        QCOMPARE(interfaceBox()->currentIndex(), 0);
        QCOMPARE(typeBox()->currentIndex(), 0);
        QVERIFY(typeBox()->isEnabled());
        QVERIFY(!staticBox()->isVisible());
        QVERIFY(!modemBox()->isVisible());
        QCOMPARE(page->currentStep(), 0);
    }

    // The static box follows the interface and the address type. Decided:
    // back on Ethernet the address type is the one it had.
    void boxesFollowTheChoice()
    {
        typeBox()->setCurrentIndex(1);
        QVERIFY(staticBox()->isVisible());
        QVERIFY(!modemBox()->isVisible());
        interfaceBox()->setCurrentIndex(1);
        QVERIFY(!staticBox()->isVisible());
        QVERIFY(modemBox()->isVisible());
        QCOMPARE(typeBox()->currentIndex(), 0);
        QVERIFY(!typeBox()->isEnabled());
        interfaceBox()->setCurrentIndex(0);
        QVERIFY(typeBox()->isEnabled());
        QCOMPARE(typeBox()->currentIndex(), 1);
        QVERIFY(!modemBox()->isVisible());
        QVERIFY(staticBox()->isVisible());
        typeBox()->setCurrentIndex(0);
        QVERIFY(!staticBox()->isVisible());
    }

    // What the device holds, the reads it receives and what the form shows.
    void read_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<QByteArray>("addressType");
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QByteArray>("mac");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<int>("shownInterface");
        QTest::addColumn<int>("shownType");
        QTest::addColumn<QString>("shownIp");
        QTest::addColumn<QString>("shownMac");
        QTest::addColumn<int>("shownPort");
        QTest::addColumn<bool>("staticShown");
        QTest::addColumn<bool>("modemShown");

        const QByteArray dynamic(1, 1);
        const QByteArray fixed(1, 0);
        const QByteArray ip = QByteArray::fromHex("c0a8010a");
        const QByteArray mac = QByteArray::fromHex("001a2b030405");
        const QByteArray port = QByteArray::fromHex("0443");
        const QStringList eth = QStringList{READ_INTERFACE} + READ_ETHERNET;
        const QStringList gsm = QStringList{READ_INTERFACE} + READ_MODEM;

        QTest::newRow("Ethernet, DHCP")
            << QByteArray("eth0") << dynamic << ip << mac << port << eth << 0 << 0 << "192.168.1.10"
            << "0:1a:2b:3:4:5" << 443 << false << false;
        QTest::newRow("Ethernet, static address")
            << QByteArray("eth0") << fixed << ip << mac << port << eth << 0 << 1 << "192.168.1.10"
            << "0:1a:2b:3:4:5" << 443 << true << false;
        QTest::newRow("the modem (gsm)")
            << QByteArray("gsm") << fixed << ip << mac << port << gsm << 1 << 0 << "" << "" << 443 << false << true;
        // An interface the page does not offer is an item of its own: only
        // the port is read, neither box is shown.
        const QStringList own{READ_INTERFACE, READ_ETHERNET.last()};
        for (const QByteArray &other : {QByteArray("modem"), QByteArray("GSM"), QByteArray("wlan0"), QByteArray()}) {
            QTest::newRow(qPrintable("not offered: \"" + hex(other) + "\" shown as its own item"))
                << other << dynamic << ip << mac << port << own << 2 << 0 << "" << "" << 443 << false << false;
        }
        // Zero bytes after the name fill the cell: it is eth0.
        QTest::newRow("eth0 followed by zero bytes")
            << QByteArray("eth0\0\0", 6) << dynamic << ip << mac << port << eth << 0 << 0 << "192.168.1.10"
            << "0:1a:2b:3:4:5" << 443 << false << false;
        QTest::newRow("IP 0.0.0.0 is no address")
            << QByteArray("eth0") << fixed << QByteArray(4, 0) << mac << port << eth << 0 << 1 << "" << "0:1a:2b:3:4:5"
            << 443 << true << false;
        QTest::newRow("IP of three bytes")
            << QByteArray("eth0") << fixed << QByteArray::fromHex("c0a801") << mac << port << eth << 0 << 1 << ""
            << "0:1a:2b:3:4:5" << 443 << true << false;
        QTest::newRow("IP of five bytes: the first four")
            << QByteArray("eth0") << fixed << QByteArray::fromHex("c0a8010a00") << mac << port << eth << 0 << 1
            << "192.168.1.10" << "0:1a:2b:3:4:5" << 443 << true << false;
        // The port box keeps its lowest value, 1: no port is 0.
        QTest::newRow("MAC of five bytes, port empty: the boxes keep their values")
            << QByteArray("eth0") << dynamic << ip << QByteArray::fromHex("001a2b0304") << QByteArray() << eth << 0
            << 0 << "192.168.1.10" << "" << 1 << false << false;
        QTest::newRow("MAC of seven bytes, port 80")
            << QByteArray("eth0") << dynamic << ip << QByteArray::fromHex("001a2b03040506") << QByteArray(1, '\x80')
            << eth << 0 << 0 << "192.168.1.10" << "" << 80 << false << false;
        QTest::newRow("port 65535 in three bytes")
            << QByteArray("eth0") << dynamic << ip << mac << QByteArray::fromHex("065535") << eth << 0 << 0
            << "192.168.1.10" << "0:1a:2b:3:4:5" << 65535 << false << false;
    }

    void read()
    {
        QFETCH(QByteArray, interface);
        QFETCH(QByteArray, addressType);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, mac);
        QFETCH(QByteArray, port);
        QFETCH(QStringList, reads);
        QFETCH(int, shownInterface);
        QFETCH(int, shownType);
        QFETCH(QString, shownIp);
        QFETCH(QString, shownMac);
        QFETCH(int, shownPort);
        QFETCH(bool, staticShown);
        QFETCH(bool, modemShown);

        setCells({{network(111), interface}, {network(107), addressType}, {network(88), ip}, {network(87), mac},
                  {network(91), port}, {modem(1), "internet"}, {modem(2), "mts"}, {modem(3), "secret"}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(page->isReadComplete());
        QCOMPARE(page->currentStep(), 3);
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_READ, "hide"}));
        QCOMPARE(link->cellCommands(), reads);
        QCOMPARE(interfaceBox()->currentIndex(), shownInterface);
        // The interface as the device holds it; an empty one is not set.
        const QString name = QString::fromLatin1(interface).remove(QLatin1Char('\0'));
        QCOMPARE(interfaceBox()->currentText(),
                 shownInterface == 1 ? QString("modem") : name.isEmpty() ? QString("не настроено") : name);
        QCOMPARE(interfaceBox()->count(), shownInterface == 2 ? 3 : 2);
        QCOMPARE(typeBox()->currentIndex(), shownType);
        QCOMPARE(typeBox()->isEnabled(), shownInterface == 0);
        QCOMPARE(text("leIp"), shownIp);
        QCOMPARE(text("leMac"), shownMac);
        QCOMPARE(child<QSpinBox>("sbPort")->value(), shownPort);
        QCOMPARE(staticBox()->isVisible(), staticShown);
        QCOMPARE(modemBox()->isVisible(), modemShown);
        if (modemShown) {
            QCOMPARE(text("leAon"), QString("internet"));
            QCOMPARE(text("leUsername"), QString("mts"));
            QCOMPARE(text("lePwd"), QString("secret"));
        } else if (shownInterface == 0) {
            QCOMPARE(text("leMask"), QString("255.255.255.0"));
            QCOMPARE(text("leGateway"), QString("192.168.1.1"));
        } else {
            for (const char *box : {"leMask", "leGateway", "leAon", "leUsername", "lePwd"})
                QCOMPARE(text(box), QString());
        }
        // The page leaves the device in the programming mode after a read.
        QCOMPARE(link->device()->state().mode, quint8(4));
    }

    // A read, the user's changes, and the writes: DHCP, static addresses and
    // the modem, checked in the exact bytes and in the device's cells.
    void save_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QStringList>("writes");

        QTest::newRow("Ethernet, DHCP")
            << QByteArray("eth0") << "sbPort=8080"
            << QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 80 80", "50 02 00 01 6b 01"};
        QTest::newRow("Ethernet, from DHCP to a static address")
            << QByteArray("eth0")
            << "cbEthernetIPType=Статический leIp=10.0.0.5 leMask=255.255.0.0 leGateway=10.0.0.1 sbPort=443"
            << QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 04 43", "50 02 00 01 6b 00",
                           "50 02 00 01 58 0a 00 00 05", "50 02 00 01 5a 0a 00 00 01", "50 02 00 01 59 ff ff 00 00"};
        QTest::newRow("static address without a gateway, port 1")
            << QByteArray("eth0")
            << "cbEthernetIPType=Статический leIp=172.16.3.4 leMask=255.240.0.0 leGateway= sbPort=1"
            << QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 01", "50 02 00 01 6b 00",
                           "50 02 00 01 58 ac 10 03 04", "50 02 00 01 5a 00 00 00 00", "50 02 00 01 59 ff f0 00 00"};
        QTest::newRow("Ethernet to the modem, port 65535")
            << QByteArray("eth0") << "cbInterface=modem leAon=internet.mts.ru leUsername=mts lePwd=mts sbPort=65535"
            << QStringList{"50 02 00 01 6f 67 73 6d", "50 02 00 01 5b 06 55 35",
                           "50 11 00 01 01 69 6e 74 65 72 6e 65 74 2e 6d 74 73 2e 72 75", "50 11 00 02 01 6d 74 73",
                           "50 11 00 03 01 6d 74 73"};
        QTest::newRow("the modem: empty user and password one zero byte, empty access point none")
            << QByteArray("gsm") << "leAon= leUsername= lePwd= sbPort=80"
            << QStringList{"50 02 00 01 6f 67 73 6d", "50 02 00 01 5b 80", "50 11 00 01 01", "50 11 00 02 01 00",
                           "50 11 00 03 01 00"};
        QTest::newRow("the modem ignores the static boxes")
            << QByteArray("gsm") << "leIp=1.2.3.4 leMask=bad leAon=ap"
            << QStringList{"50 02 00 01 6f 67 73 6d", "50 02 00 01 5b 55 55", "50 11 00 01 01 61 70",
                           "50 11 00 02 01 6d 74 73", "50 11 00 03 01 73 65 63 72 65 74"};
        QTest::newRow("a static address is not checked while DHCP is chosen")
            << QByteArray("eth0") << "leIp=bad leMask=bad"
            << QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 55 55", "50 02 00 01 6b 01"};
    }

    void save()
    {
        QFETCH(QByteArray, interface);
        QFETCH(QString, edits);
        QFETCH(QStringList, writes);
        setCells({{network(111), interface}, {modem(2), "mts"}, {modem(3), "secret"}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        QVERIFY(page->isReadComplete());
        edit(edits);
        link->device()->clearFrameLog();
        window->calls.clear();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{SAVED}, 20000);
        QCOMPARE(link->cellCommands(), writes);
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_SAVE, "hide",
                                             "show:" + WAIT_APPLY, "hide"}));
        // Written, and the device back in the select mode.
        for (const QString &write : writes) {
            const QByteArray bytes = QByteArray::fromHex(write.toLatin1());
            const EmuCell target{quint8(bytes.at(1)), quint16(quint8(bytes.at(2)) << 8 | quint8(bytes.at(3))),
                                 quint8(bytes.at(4))};
            QByteArray value = bytes.mid(5);
            // A text keeps no trailing zero bytes.
            if (target.table == 17 || target.field == 111)
                value = value == QByteArray(1, '\0') ? QByteArray() : value;
            QCOMPARE(cell(target), value);
        }
        QCOMPARE(link->device()->state().mode, quint8(0));
        QCOMPARE(page->currentStep(), 0);
    }

    // Decided: "Записать" before a read is refused with a message; nothing
    // reaches the device. While the page is hidden too.
    void saveBeforeReadRefused()
    {
        page->hide();
        connectDevice();
        SettingsPageCases::saveBeforeReadRefused(*link, *window, cases());
    }

    // Decided: after a read that did not bring every cell, "Записать" is
    // refused too; the failed cell is named with its reason and the refused
    // value shown as an empty one.
    void saveAfterFailedReadRefused_data()
    {
        SettingsPageCases::failedReadRows(cases(), "the IP");
    }
    void saveAfterFailedReadRefused()
    {
        QFETCH(bool, refused);
        QFETCH(QString, dialog);
        connectDevice();
        SettingsPageCases::saveAfterFailedReadRefused(*link, *window, *page, cases(), EmuFaultTarget::cellRead(2, 1, 88),
                                                      refused, dialog, [&] {
                                                          QCOMPARE(text("leIp"), QString());
                                                          QCOMPARE(text("leMask"), QString("255.255.255.0"));
                                                      });
    }

    // An address type is shown as the register holds it and written back
    // as read while the user leaves it: two bytes as the number they are, a
    // value that is neither type as an item of its own (the addresses then
    // left out). One the user sets is written as the form writes it, also
    // when set back to what was shown.
    void addressTypeAsRead_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QStringList>("writes");
        const QString iface = "50 02 00 01 6f 65 74 68 30";
        const QString port = "50 02 00 01 5b 80 80";
        const QStringList addresses{"50 02 00 01 58 c0 a8 01 0a", "50 02 00 01 5a c0 a8 01 01",
                                    "50 02 00 01 59 ff ff ff 00"};
        QTest::newRow("two bytes, left alone") << QByteArray::fromHex("0001") << "Динамический" << "sbPort=8080"
                                               << QStringList{iface, port, "50 02 00 01 6b 00 01"};
        QTest::newRow("two bytes, set to static and back")
            << QByteArray::fromHex("0001") << "Динамический"
            << "sbPort=8080 cbEthernetIPType=Статический cbEthernetIPType=Динамический"
            << QStringList{iface, port, "50 02 00 01 6b 01"};
        QTest::newRow("neither type, left alone") << QByteArray(1, 2) << "Значение ККТ: 02" << "sbPort=8080"
                                                  << QStringList{iface, port, "50 02 00 01 6b 02"};
        QTest::newRow("neither type, set to static")
            << QByteArray(1, 2) << "Значение ККТ: 02" << "sbPort=8080 cbEthernetIPType=Статический"
            << (QStringList{iface, port, "50 02 00 01 6b 00"} + addresses);
    }

    void addressTypeAsRead()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, shown);
        QFETCH(QString, edits);
        QFETCH(QStringList, writes);
        link->device()->updateState([=](EmuState &s) {
            if (type.size() != 1)
                s.fieldWidths[qMakePair(quint8(2), quint8(107))] = type.size();
            s.tables[network(107)] = type;
            s.tables[network(88)] = QByteArray::fromHex("c0a8010a");
            s.tables[network(89)] = QByteArray::fromHex("ffffff00");
            s.tables[network(90)] = QByteArray::fromHex("c0a80101");
        });
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        QVERIFY(page->isReadComplete());
        QCOMPARE(typeBox()->currentText(), shown);
        QCOMPARE(staticBox()->isVisible(), false);
        edit(edits);
        link->device()->clearFrameLog();
        page->saveSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 20000);
        QCOMPARE(link->cellCommands(), writes);
    }

    // Decided: an invalid IP address, mask or gateway is refused with a
    // message naming the field; nothing is written, no "Настройки сохранены".
    void invalidAddressRefused_data()
    {
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("dialog");
        const QString base = "cbEthernetIPType=Статический leIp=10.0.0.5 leMask=255.255.255.0 leGateway=10.0.0.1 ";
        QTest::newRow("IP of three octets") << base + "leIp=10.0.0" << BAD_ADDRESS.arg("IP", "10.0.0");
        QTest::newRow("IP octet above 255") << base + "leIp=10.0.0.256" << BAD_ADDRESS.arg("IP", "10.0.0.256");
        QTest::newRow("IP empty") << base + "leIp=" << BAD_ADDRESS.arg("IP", "");
        QTest::newRow("IP 0.0.0.0") << base + "leIp=0.0.0.0" << BAD_ADDRESS.arg("IP", "0.0.0.0");
        QTest::newRow("IP a name") << base + "leIp=kassa" << BAD_ADDRESS.arg("IP", "kassa");
        QTest::newRow("IP multicast") << base + "leIp=224.0.0.1" << BAD_ADDRESS.arg("IP", "224.0.0.1");
        QTest::newRow("mask with a gap") << base + "leMask=255.0.255.0" << BAD_ADDRESS.arg("Маска", "255.0.255.0");
        QTest::newRow("mask empty") << base + "leMask=" << BAD_ADDRESS.arg("Маска", "");
        QTest::newRow("mask 0.0.0.0") << base + "leMask=0.0.0.0" << BAD_ADDRESS.arg("Маска", "0.0.0.0");
        QTest::newRow("gateway text") << base + "leGateway=router" << BAD_ADDRESS.arg("Шлюз", "router");
        QTest::newRow("gateway with five octets") << base + "leGateway=10.0.0.1.1"
                                                  << BAD_ADDRESS.arg("Шлюз", "10.0.0.1.1");
    }

    void invalidAddressRefused()
    {
        QFETCH(QString, edits);
        QFETCH(QString, dialog);
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        const EmuState before = link->device()->state();
        edit(edits);
        link->device()->clearFrameLog();
        window->calls.clear();
        page->saveSettings();
        QCOMPARE(dialogLines(script), QStringList{dialog});
        QVERIFY(window->calls.isEmpty());
        QTest::qWait(300);
        QCOMPARE(link->receivedCommands(0x50), 0);
        QVERIFY(link->device()->state().tables == before.tables);
        QCOMPARE(page->currentStep(), 3);
    }

    // What the user types or pastes into the modem's access point, user or
    // password is what the register gets, or the save is refused with a
    // word and nothing goes out: in the register's code page, within the
    // cell's 64 bytes. The port read as 0 (none) and typed as 0 again is
    // refused; the box takes no 0 of its own.
    void inputsAsEntered_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text"); // for the port: the values set in turn
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("dialog"); // empty: saved
        QTest::addColumn<QString>("write");  // the cell's write, when saved
        const QString tail = " Настройки не записаны";
        const QString longest = QString(64, 'p');
        const struct {
            const char *name;
            const char *input;
            QString text;
            QString dialog;
            QString write;
        } rows[] = {
            {"access point with a dash", "leAon", "internet—ap",
             "warning|Внимание|Точка доступа: в кодовой странице ККТ (CP866) нет символов —. Замените их." + tail,
             ""},
            {"user with a Latin é", "leUsername", QString::fromUtf8("josé"),
             "warning|Внимание|Пользователь: в кодовой странице ККТ (CP866) нет символов é. Замените их." + tail, ""},
            {"password of 64 bytes", "lePwd", longest, "", "50 11 00 03 01 " + hex(longest.toLatin1())},
            {"password of 65 bytes", "lePwd", longest + "q",
             "warning|Внимание|Пароль: ККТ принимает не больше 64 байт, введено 65." + tail, ""},
        };
        for (const auto &row : rows) {
            for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted})
                QTest::addRow("%s, %s", row.name, UserEntry::name(how))
                    << QString::fromLatin1(row.input) << row.text << int(how) << row.dialog << row.write;
        }
        QTest::newRow("port read as 0, set to 7 and to 0 again") << "sbPort" << "7 0" << 0
                                                                  << BAD_ADDRESS.arg("Порт", "0") << "";
        QTest::newRow("port read as 0, set to 1") << "sbPort" << "1" << 0 << "" << "50 02 00 01 5b 01";
    }
    void inputsAsEntered()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(int, how);
        QFETCH(QString, dialog);
        QFETCH(QString, write);
        const bool port = input == "sbPort";
        setCells({{network(111), port ? QByteArray("eth0") : QByteArray("gsm")}, {network(91), QByteArray(1, '\0')}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        QVERIFY(page->isReadComplete());
        if (port) {
            auto *box = child<QSpinBox>("sbPort");
            QCOMPARE(box->value(), 0);
            for (const QString &value : text.split(' '))
                box->setValue(value.toInt());
        } else {
            UserEntry::enter(child<QLineEdit>(input.toLatin1().constData()), text, UserEntry::How(how));
        }
        const EmuState before = link->device()->state();
        link->device()->clearFrameLog();
        window->calls.clear();
        page->saveSettings();
        if (!dialog.isEmpty()) {
            // Refused at the press: nothing queued, nothing written.
            QCOMPARE(dialogLines(script), QStringList{dialog});
            QCOMPARE(link->controller()->queuedTaskCount(), 0);
            QVERIFY(window->calls.isEmpty());
            QCOMPARE(link->receivedCommands(0x50), 0);
            QVERIFY(link->device()->state().tables == before.tables);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{SAVED}, 20000);
        QVERIFY2(link->cellCommands().contains(write), qPrintable(link->cellCommands().join(" / ")));
    }

    // Decided: an interface the page does not offer is written back as it was
    // read, with the port only, unless the user chose one: then the cells of
    // the chosen one are read first and written as the device holds them.
    void unknownInterfaceWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("writes");
        const QString port = "50 02 00 01 5b 55 55";
        QTest::newRow("the USB modem page's value")
            << QByteArray("modem") << "" << QStringList{"50 02 00 01 6f 6d 6f 64 65 6d", port};
        QTest::newRow("another interface")
            << QByteArray("wlan0") << "" << QStringList{"50 02 00 01 6f 77 6c 61 6e 30", port};
        QTest::newRow("the user chose eth0")
            << QByteArray("modem") << "eth0" << QStringList{"50 02 00 01 6f 65 74 68 30", port, "50 02 00 01 6b 01"};
        QTest::newRow("the user chose eth0 and then the interface read")
            << QByteArray("wlan0") << "eth0|wlan0" << QStringList{"50 02 00 01 6f 77 6c 61 6e 30", port};
        QTest::newRow("eth0 with zero bytes")
            << QByteArray("eth0\0\0", 6) << ""
            << QStringList{"50 02 00 01 6f 65 74 68 30 00 00", port, "50 02 00 01 6b 01"};
        QTest::newRow("eth0 with zero bytes, the user chose eth0")
            << QByteArray("eth0\0\0", 6) << "modem|eth0"
            << QStringList{"50 02 00 01 6f 65 74 68 30", port, "50 02 00 01 6b 01"};
    }

    void unknownInterfaceWrittenBack()
    {
        QFETCH(QByteArray, interface);
        QFETCH(QString, chosen);
        QFETCH(QStringList, writes);
        setCells({{network(111), interface}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        for (const QString &item : chosen.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            choose(item);
        QCOMPARE(dialogLines(script), QStringList());
        link->device()->clearFrameLog();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{SAVED}, 20000);
        QCOMPARE(link->cellCommands(), writes);
    }

    // Decided: choosing another interface than the one read reads its cells
    // first; a save writes them as the device holds them, or as the user
    // typed them after they were read. The port is not read again.
    void chosenInterfaceReadFirst_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("choiceReads");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QStringList>("writes");
        const QStringList modemReads = READ_MODEM.mid(0, 3);
        const QStringList ethernetReads = READ_ETHERNET.mid(0, 5);
        const QString port = "50 02 00 01 5b 55 55";
        const QStringList keptStatic{"50 02 00 01 6b 00", "50 02 00 01 58 0a 00 00 05", "50 02 00 01 5a 0a 00 00 01",
                                     "50 02 00 01 59 ff ff 00 00"};
        QTest::newRow("Ethernet read, the modem chosen: its cells as the device holds them")
            << QByteArray("eth0") << "modem" << modemReads << ""
            << QStringList{"50 02 00 01 6f 67 73 6d", port, "50 11 00 01 01 69 6e 74 65 72 6e 65 74",
                           "50 11 00 02 01 6d 74 73", "50 11 00 03 01 73 65 63 72 65 74"};
        QTest::newRow("Ethernet read, the modem chosen, the access point typed after the read")
            << QByteArray("eth0") << "modem" << modemReads << "leAon=apn"
            << QStringList{"50 02 00 01 6f 67 73 6d", port, "50 11 00 01 01 61 70 6e", "50 11 00 02 01 6d 74 73",
                           "50 11 00 03 01 73 65 63 72 65 74"};
        QTest::newRow("the modem read, Ethernet chosen: the static address the device holds")
            << QByteArray("gsm") << "eth0" << ethernetReads << ""
            << QStringList{"50 02 00 01 6f 65 74 68 30", port} + keptStatic;
        QTest::newRow("Ethernet read, the modem chosen and Ethernet again: the address type kept")
            << QByteArray("eth0") << "modem|eth0" << modemReads << ""
            << QStringList{"50 02 00 01 6f 65 74 68 30", port} + keptStatic;
    }

    void chosenInterfaceReadFirst()
    {
        QFETCH(QByteArray, interface);
        QFETCH(QString, chosen);
        QFETCH(QStringList, choiceReads);
        QFETCH(QString, edits);
        QFETCH(QStringList, writes);
        setCells({{network(111), interface}, {network(107), QByteArray(1, 0)},
                  {network(88), QByteArray::fromHex("0a000005")}, {network(89), QByteArray::fromHex("ffff0000")},
                  {network(90), QByteArray::fromHex("0a000001")}, {modem(1), "internet"}, {modem(2), "mts"},
                  {modem(3), "secret"}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        const EmuState before = link->device()->state();
        link->device()->clearFrameLog();
        for (const QString &item : chosen.split(QLatin1Char('|')))
            choose(item);
        QCOMPARE(link->cellCommands(), choiceReads);
        QCOMPARE(dialogLines(script), QStringList());
        edit(edits);
        link->device()->clearFrameLog();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{SAVED}, 20000);
        QCOMPARE(link->cellCommands(), writes);
        // Every cell but the interface and what the user typed as before.
        EmuState after = link->device()->state();
        after.tables[network(111)] = before.tables.value(network(111));
        if (!edits.isEmpty())
            after.tables[modem(1)] = before.tables.value(modem(1));
        QVERIFY(after.tables == before.tables);
    }

    // Decided: while the cells of a chosen interface are not read, the save
    // is refused: with the standard word while they are read, with the
    // page's message after a read that failed; nothing is written.
    void chosenInterfaceNotReadRefused_data()
    {
        QTest::addColumn<bool>("waitForTheRead");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("saved while the cells are read") << false << QStringList{SettingsStepEnds::busyLine()};
        QTest::newRow("a cell the device refused to give")
            << true << QStringList{READ_FAILED + "2: Неверный номер поля", NOT_READ};
    }

    void chosenInterfaceNotReadRefused()
    {
        QFETCH(bool, waitForTheRead);
        QFETCH(QStringList, dialogs);
        setCells({{modem(1), "internet"}, {modem(2), "mts"}, {modem(3), "secret"}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        const EmuState before = link->device()->state();
        if (waitForTheRead)
            link->device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::cellRead(17, 2, 1), 0x93));
        interfaceBox()->setCurrentIndex(1);
        if (waitForTheRead)
            QTRY_VERIFY_WITH_TIMEOUT(!dialogLines(script).isEmpty(), 20000);
        page->saveSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!window->shown && link->receivedCommands(0x46) >= 10, 20000);
        QCOMPARE(dialogLines(script), dialogs);
        QTest::qWait(300);
        QCOMPARE(link->receivedCommands(0x50), 0);
        QVERIFY(link->device()->state().tables == before.tables);
    }

    // A read of the modem's cells that failed (a cell refused, the link
    // lost) leaves the Ethernet settings read before it as they were:
    // chosen again, Ethernet is written without another "Обновить".
    void firstInterfaceWritableAfterAFailedChoiceRead_data()
    {
        QTest::addColumn<QString>("failure"); // "refused" or "link"
        QTest::addColumn<QString>("word");
        QTest::newRow("a modem cell refused") << "refused" << READ_FAILED + "2: Неверный номер поля";
        QTest::newRow("the link lost during the modem's read")
            << "link" << QStringLiteral("warning|Внимание|Операция прервана: потеряна связь с ККТ.");
    }
    void firstInterfaceWritableAfterAFailedChoiceRead()
    {
        QFETCH(QString, failure);
        QFETCH(QString, word);
        setCells({{modem(1), "internet"}, {modem(2), "mts"}, {modem(3), "secret"}});
        connectDevice();
        const quint16 port = link->device()->tcpPort();
        ScriptedDialogs script;
        readSettings();
        QVERIFY(page->isReadComplete());
        const EmuFaultTarget cell = EmuFaultTarget::cellRead(17, 2, 1);
        if (failure == "refused")
            link->device()->addAimedFault(EmuAimedFault::error(cell, 0x93));
        else
            link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, cell));
        interfaceBox()->setCurrentIndex(1);
        if (failure == "link") {
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x46) == 1 + READ_ETHERNET.size() + 2, 20000);
            link->device()->closeLinks();
            QVERIFY(link->reopenLink(port));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{word}, 20000);
        QTRY_VERIFY(!page->isOperationActive());
        link->device()->clearAimedFaults();

        interfaceBox()->setCurrentIndex(0);
        QVERIFY(!page->isOperationActive());
        script.clear();
        link->device()->clearFrameLog();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{SAVED}, 20000);
        QCOMPARE(link->cellCommands(), (QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 55 55",
                                                    "50 02 00 01 6b 01"}));
    }

    // Decided: every cell written and the return to the select mode refused:
    // the user is told the settings were saved and the device stayed in the
    // programming mode.
    void selectModeRefusedAfterSave()
    {
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        edit("sbPort=8080");
        link->device()->setCommandError(0x48, 0x9B);
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(
            dialogLines(script),
            (QStringList{"warning|Внимание|При смене режима произошла ошибка. Чек открыт – операция невозможна",
                         "warning|Внимание|Настройки сохранены, но ККТ осталась в режиме программирования: "
                         "не удалось перевести ККТ в режим выбора"}),
            20000);
        QVERIFY(!window->shown);
        QCOMPARE(cell(network(91)), QByteArray::fromHex("8080"));
        QCOMPARE(link->device()->state().mode, quint8(4));
        QCOMPARE(page->currentStep(), 0);
    }

    // Decided: every write answer with a non-zero code is a failure: the cell
    // is named, the others are written, no "Настройки сохранены" and the
    // device stays in the programming mode.
    void refusedWrite_data()
    {
        QTest::addColumn<QString>("edits");
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("writes");
        QTest::newRow("the address type")
            << "" << 2 << 1 << 107 << NOT_SAVED + "107\n107: Неверный формат" << 3;
        QTest::newRow("the static mask")
            << "cbEthernetIPType=Статический leIp=10.0.0.5 leMask=255.255.255.0 leGateway=10.0.0.1"
            << 2 << 1 << 89 << NOT_SAVED + "89\n89: Неверный формат" << 6;
        QTest::newRow("the modem's user name")
            << "cbInterface=modem leUsername=u" << 17 << 2 << 1 << NOT_SAVED + "2\n2: Неверный формат" << 5;
    }

    void refusedWrite()
    {
        QFETCH(QString, edits);
        QFETCH(int, table);
        QFETCH(int, row);
        QFETCH(int, field);
        QFETCH(QString, dialog);
        QFETCH(int, writes);
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        edit(edits);
        link->device()->addAimedFault(
            EmuAimedFault::error(EmuFaultTarget::cellWrite(quint8(table), quint16(row), quint8(field)), 0x13));
        link->device()->clearFrameLog();
        window->calls.clear();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 20000);
        QVERIFY(!window->shown);
        QCOMPARE(link->receivedCommands(0x50), writes);
        QTest::qWait(300);
        QCOMPARE(link->device()->state().mode, quint8(4));
        QCOMPARE(page->currentStep(), 4);
        QVERIFY(!window->calls.contains("show:" + WAIT_APPLY));
    }

    // A value the device's field cannot hold is refused by the device and
    // named: an interface name longer than the field (put into the device by
    // hand), written back as it was read, with the port.
    void valueTooLongForTheDevice()
    {
        setCells({{network(111), QByteArray(20, 'a')}});
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        link->device()->clearFrameLog();
        page->saveSettings();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{NOT_SAVED + "111\n111: Неверная длина"}, 20000);
        QCOMPARE(cell(network(111)), QByteArray(20, 'a'));
        QCOMPARE(link->receivedCommands(0x50), 2);
    }

    // A read cell whose result never comes is read again, from the same
    // cell, and the read completes.
    void lostResultReadAgain_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("field");
        QTest::newRow("the access point") << QByteArray("gsm") << 17 << 1 << 1;
        QTest::newRow("the port") << QByteArray("gsm") << 2 << 1 << 91;
        QTest::newRow("the interface") << QByteArray("eth0") << 2 << 1 << 111;
    }

    void lostResultReadAgain()
    {
        QFETCH(QByteArray, interface);
        QFETCH(int, table);
        QFETCH(int, row);
        QFETCH(int, field);
        setCells({{network(111), interface}});
        connectDevice();
        SettingsPageCases::lostResultReadAgain(*link, *page, cases(), table, row, field,
                                               [&] { QCOMPARE(child<QSpinBox>("sbPort")->value(), 5555); });
    }

    // The interface read that never comes back does not leave the page under
    // its overlay: it gives up and says so.
    void interfaceNeverAnswered()
    {
        connectDevice();
        SettingsPageCases::cellNeverAnswered(*link, *page, cases(), EmuFaultTarget::cellRead(2, 1, 111),
                                             READ_FAILED + "111: нет ответа ККТ");
        QCOMPARE(link->receivedCommands(0x46), 3);
    }

    // "Обновить", "Записать" and another interface chosen while a read, a
    // save or the read of a chosen interface runs, in its mode change or
    // with a cell under way: refused with the standard word, the interface
    // box as it was, nothing more reaches the register, and the operation
    // under way goes on to its end.
    void pressWhileBusy_data()
    {
        SettingsPageCases::busyRows({"read", "save", "choice"}, {"read", "save", "choice"});
    }

    void pressWhileBusy()
    {
        QFETCH(QString, operation);
        QFETCH(bool, inModeChange);
        QFETCH(QString, press);
        using namespace SettingsPageCases;
        setCells({{modem(1), "internet"}, {modem(2), "mts"}, {modem(3), "secret"}});
        connectDevice();
        ScriptedDialogs script;
        if (operation != "read")
            readSettings();
        if (operation == "save")
            edit("sbPort=8080");
        // A choice of the other interface reads its cells.
        const auto pressed = [&](const QString &what) {
            if (what == "read")
                page->readSettings();
            else if (what == "save")
                page->saveSettings();
            else
                interfaceBox()->setCurrentIndex(interfaceBox()->currentIndex() == 0 ? 1 : 0);
        };
        const QByteArray held = busyStep(inModeChange, QByteArray::fromHex(operation == "save"     ? "500200015b"
                                                                           : operation == "choice" ? "4611000101"
                                                                                                   : "4602000158"));
        holdStep(*link, *window, *page, held, [&] { pressed(operation); });
        const int shown = interfaceBox()->currentIndex();
        pressRefused(*link, *window, *page, script, inModeChange, [&] { return page->currentStep(); },
                     [&] { pressed(press); });
        QCOMPARE(interfaceBox()->currentIndex(), shown);
        letItEnd(*link, *window, *page, inModeChange);
        QCOMPARE(dialogLines(script), operation == "save" ? QStringList({SettingsStepEnds::busyLine(), SAVED})
                                                          : QStringList{SettingsStepEnds::busyLine()});
        QVERIFY(page->isReadComplete());
        QCOMPARE(interfaceBox()->currentIndex(), shown);
        QCOMPARE(cell(network(91)), QByteArray::fromHex(operation == "save" ? "8080" : "5555"));
    }

    // A read and a save end each way a step can end (SettingsPageCases::
    // stepEndRows), also the mode change cut when the register goes away
    // on a register that answers only when asked; and the return to the
    // select mode after a complete save cut short. Each time the page says
    // how it ended, its overlay is gone, it is free, and the next read runs.
    void stepEnds_data()
    {
        using namespace SettingsStepEnds;
        SettingsPageCases::stepEndRows(cases());
        const QString lost = "потеряна связь с ККТ";
        const QString cleared = "очищен буфер заданий ККТ";
        const QString stuck = "ККТ не завершила команду за 1 с";
        QTest::newRow("read: the register goes away in the mode change, on request")
            << "read" << "mode change" << "link" << true << QStringList{cutLine(lost, false)};
        // A leave-mode command cut while out may have been carried out.
        QTest::newRow("save: stuck running on the way to the select mode")
            << "save" << "select mode" << "timeout" << false
            << QStringList{cutLine(stuck, true) + SAVED_NOT_SELECT_MODE};
        QTest::newRow("save: the register goes away on the way to the select mode")
            << "save" << "select mode" << "link" << false << QStringList{cutLine(lost, true) + SAVED_NOT_SELECT_MODE};
        QTest::newRow("save: forced stop on the way to the select mode")
            << "save" << "select mode" << "forced stop" << false
            << QStringList{cutLine(cleared, true) + SAVED_NOT_SELECT_MODE};
    }

    void stepEnds()
    {
        connectDevice();
        SettingsPageCases::stepEnd(*link, *window, *page, cases());
    }

    // A read and a save on each kind of register (SettingsPageCases::
    // onEachRegister), the IP's cell (read) or the port's (save) the one the
    // register is slow on, runs, or goes mute on; the page free for the next
    // read after each.
    void onEachRegister_data()
    {
        SettingsPageCases::registerKindRows(cases());
    }
    void onEachRegister()
    {
        connectDevice();
        // A save returns to the select mode.
        SettingsPageCases::onEachRegister(*link, *window, *page, cases(), 1);
    }

    // Sweep: nothing an operation sends, nor the interface that picks its
    // cells, can be changed while it runs. Each input is changed by key or
    // mouse during the mode change and after the operation's first answer:
    // it is locked, what goes out (or what is read) is what was pressed, and
    // the input is free again after.
    void nothingItSendsChangesWhileItRuns_data()
    {
        QTest::addColumn<QString>("operation"); // "static save", "modem save", "read", "choice read"
        QTest::addColumn<QString>("input");
        for (const char *input : {"cbInterface", "sbPort", "cbEthernetIPType", "leIp", "leMask", "leGateway"})
            QTest::addRow("static save, %s", input) << "static save" << input;
        for (const char *input : {"sbPort", "leAon", "leUsername", "lePwd"})
            QTest::addRow("modem save, %s", input) << "modem save" << input;
        QTest::newRow("read, cbInterface") << "read" << "cbInterface";
        QTest::newRow("choice read, cbInterface") << "choice read" << "cbInterface";
    }

    void nothingItSendsChangesWhileItRuns()
    {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        using namespace SettingsStepEnds;
        const bool onModem = operation == "modem save";
        setCells({{network(111), onModem ? QByteArray("gsm") : QByteArray("eth0")}, {modem(1), "ap"}});
        connectDevice();
        ScriptedDialogs script;
        if (operation != "read")
            readSettings();
        if (operation == "static save")
            edit("cbEthernetIPType=Статический leIp=10.1.2.3 leMask=255.255.255.0 leGateway=10.1.2.1 sbPort=8080");
        else if (onModem)
            edit("leAon=ap.new leUsername=u1 lePwd=p1 sbPort=8080");
        QWidget *changed = child<QWidget>(qPrintable(input));
        link->device()->clearFrameLog();
        changeWhileItRuns(*link, *page, changed, [&] {
            if (operation == "read")
                page->readSettings();
            else if (operation == "choice read")
                interfaceBox()->setCurrentIndex(1);
            else
                page->saveSettings();
        });
        QTRY_VERIFY(!window->shown);
        QVERIFY(changed->isEnabled());
        if (operation == "read") {
            QCOMPARE(dialogLines(script), QStringList());
            QCOMPARE(link->cellCommands(), QStringList{READ_INTERFACE} + READ_ETHERNET);
            QCOMPARE(interfaceBox()->currentText(), QString("eth0"));
            return;
        }
        if (operation == "choice read") {
            QCOMPARE(dialogLines(script), QStringList());
            QCOMPARE(link->cellCommands(), READ_MODEM.mid(0, 3));
            QCOMPARE(interfaceBox()->currentText(), QString("modem"));
            return;
        }
        QCOMPARE(dialogLines(script), QStringList{SAVED});
        const QStringList writes =
            onModem ? QStringList{"50 02 00 01 6f 67 73 6d", "50 02 00 01 5b 80 80", "50 11 00 01 01 61 70 2e 6e 65 77",
                                  "50 11 00 02 01 75 31", "50 11 00 03 01 70 31"}
                    : QStringList{"50 02 00 01 6f 65 74 68 30", "50 02 00 01 5b 80 80", "50 02 00 01 6b 00",
                                  "50 02 00 01 58 0a 01 02 03", "50 02 00 01 5a 0a 01 02 01",
                                  "50 02 00 01 59 ff ff ff 00"};
        QCOMPARE(link->cellCommands(), writes);
    }

    // The port's write dropped and refused on its resend
    // (SettingsPageCases::droppedWriteRefusedOnResend).
    void droppedWriteRefusedOnResend()
    {
        connectDevice();
        SettingsPageCases::droppedWriteRefusedOnResend(*link, *page, cases());
    }

    // "Очистить буфер" during a read cancels it, the IP's cell running.
    void forceStopDuringRead()
    {
        connectDevice();
        SettingsPageCases::forceStopDuringRead(*link, *window, *page, cases(), cases().readStep);
    }

    void modeRefused()
    {
        connectDevice();
        SettingsPageCases::modeRefused(*link, *window, *page, cases(),
                                       "warning|Внимание|Не удалось перевести ККТ в режим программирования");
        QCOMPARE(page->currentStep(), 1);
    }
};

QTEST_MAIN(TestServiceEthernetSettingsWidget)
#include "tst_serviceethernetsettingswidget.moc"
