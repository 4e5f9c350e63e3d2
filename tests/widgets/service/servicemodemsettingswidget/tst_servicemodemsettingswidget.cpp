#include "widgets/service/servicemodemsettingswidget.h"

#include "support/messagecapture.h"
#include "support/pagetest.h"
#include "support/userentry.h"
#include "support/settingspagecases.h"
#include "support/settingsstepends.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include "emulator/emutables.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

namespace {

const QString WAIT_MODE = QStringLiteral("Перевод ККТ в режим программирования");
const QString WAIT_READ = QStringLiteral("Чтение настроек модема");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек модема...");
const QString NOT_READ = QStringLiteral(
    "warning|Внимание|Настройки модема не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");
const QString NOT_SAVED = QStringLiteral(
    "warning|Внимание|При сохранении настроек произошла ошибка. Не удалось сохранить следующие ряды: ");

const QString READ_FAILED = QStringLiteral("warning|Внимание|Не удалось прочитать настройки модема:\n");
// The writes of a save not confirmed when it was cut short, all four.
const QString NOT_CONFIRMED = QStringLiteral("\nЗапись настроек модема прервана. Не подтверждена запись:\n1, 2, 3, 111");

const QStringList READS = {"46 11 00 01 01", "46 11 00 02 01", "46 11 00 03 01", "46 02 00 01 6f"};

EmuCell modem(int row)
{
    return EmuCell{17, quint16(row), 1};
}

const EmuCell INTERFACE{2, 1, 111};

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

} // namespace

class TestServicemodemsettingswidget : public QObject, public PageTest<Servicemodemsettingswidget>
{
    Q_OBJECT

private:
    QLineEdit *line(const char *name) const { return child<QLineEdit>(name); }
    QCheckBox *useAsSystem() const { return child<QCheckBox>("cbUseModemConnectionAsSystem"); }

    void readSettings()
    {
        window->calls.clear();
        page->readSettings();
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_READ), 20000);
    }
    void saveSettings()
    {
        window->calls.clear();
        page->saveSettings();
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_SAVE), 20000);
    }

    // The page as the cases of every settings page see it: a read and a
    // save hold the access point's cell.
    SettingsPageCases::SettingsPage cases()
    {
        SettingsPageCases::SettingsPage p;
        p.readStep = QByteArray::fromHex("4611000101");
        p.saveStep = QByteArray::fromHex("5011000101");
        p.pressRead = [this] { page->readSettings(); };
        p.pressSave = [this] { page->saveSettings(); };
        p.read = [this] { readSettings(); };
        p.edit = [this] { line("leAon")->setText("ap2"); };
        p.holdsTheEdit = [this] { QCOMPARE(hex(cell(modem(1))), hex("ap2")); };
        p.waitRead = WAIT_READ;
        p.notRead = NOT_READ;
        p.readFailed = READ_FAILED + "1: ";
        p.saveRefused = NOT_SAVED + "1\n1: Неверный формат";
        p.writeNotConfirmed = "warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n1";
        p.cutNotConfirmed = NOT_CONFIRMED;
        return p;
    }

private slots:
    void init()
    {
        QVERIFY(openShell(false));
        // Hidden, as in the main window, which does not offer its tab.
        page = std::make_unique<Servicemodemsettingswidget>();
        SettingsPageCases::shortTimes(*page, link.get());
    }

    void cleanup()
    {
        closeShell();
    }

    void form()
    {
        QCOMPARE(page->windowTitle(), QString("Form"));
        const QList<QPair<const char *, QString>> labels = {
            {"label_16", "Точка доступа"}, {"label_17", "Пин-код"}, {"label_18", "Провайдер"},
            {"label_19", "Номер дозвона"}, {"label_20", "Порт"}, {"label_21", "Пользователь"},
            {"label_22", "Пароль"},
        };
        for (const auto &l : labels)
            QCOMPARE(child<QLabel>(l.first)->text(), l.second);
        QCOMPARE(line("leAon")->placeholderText(), QString("Например: internet"));
        QCOMPARE(line("lineEdit_6")->placeholderText(), QString("Например: mts"));
        for (const char *name : {"lineEdit_5", "lineEdit_7", "lineEdit_8", "leUsername"})
            QVERIFY(line(name));
        QCOMPARE(line("lePwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(useAsSystem()->text(), QString("Использовать соединение как системное"));
        QVERIFY(!useAsSystem()->isChecked());
        QCOMPARE(page->currentStep(), 0);
    }

    // The four cells read, the boxes filled; the check box shows whether the
    // interface is exactly "modem".
    void read_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("modem") << QByteArray("modem") << true;
        QTest::newRow("gsm, the network page's value") << QByteArray("gsm") << false;
        QTest::newRow("Modem with a capital") << QByteArray("Modem") << false;
        QTest::newRow("eth0") << QByteArray("eth0") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void read()
    {
        QFETCH(QByteArray, interface);
        QFETCH(bool, ticked);
        setCell(INTERFACE, interface);
        setCell(modem(1), "internet.beeline.ru");
        setCell(modem(2), "beeline");
        setCell(modem(3), EmuText::encode(QStringLiteral("Пароль7")));
        useAsSystem()->setChecked(!ticked);
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(page->isReadComplete());
        QCOMPARE(link->cellCommands(), READS);
        QCOMPARE(line("leAon")->text(), QString("internet.beeline.ru"));
        QCOMPARE(line("leUsername")->text(), QString("beeline"));
        QCOMPARE(line("lePwd")->text(), QString("Пароль7"));
        QCOMPARE(useAsSystem()->isChecked(), ticked);
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_READ, "hide"}));
        QCOMPARE(link->device()->state().mode, quint8(4));
    }

    // The writes, in the order 17/1/1, 17/2/1, 17/3/1, 2/1/111. Decided: the
    // interface read is written back as it was, unless the user chose the
    // modem (or, having read it, chose not to use it).
    void save_data()
    {
        QTest::addColumn<QByteArray>("interface");
        QTest::addColumn<int>("tick");  // -1 leave the box, 0 clear it, 1 tick it
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("the modem, kept") << QByteArray("modem") << -1 << "mts" << QByteArray("modem");
        QTest::newRow("eth0 written back") << QByteArray("eth0") << -1 << "mts" << QByteArray("eth0");
        QTest::newRow("gsm written back") << QByteArray("gsm") << -1 << "mts" << QByteArray("gsm");
        QTest::newRow("the user ticks the box") << QByteArray("eth0") << 1 << "mts" << QByteArray("modem");
        QTest::newRow("the user clears the box") << QByteArray("modem") << 0 << "mts" << QByteArray("eth0");
        QTest::newRow("an empty user name: no value bytes") << QByteArray("modem") << -1 << "" << QByteArray("modem");
    }

    void save()
    {
        QFETCH(QByteArray, interface);
        QFETCH(int, tick);
        QFETCH(QString, user);
        QFETCH(QByteArray, written);
        setCell(INTERFACE, interface);
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        if (tick >= 0)
            useAsSystem()->setChecked(tick == 1);
        line("leAon")->setText("internet.mts.ru");
        line("leUsername")->setText(user);
        line("lePwd")->setText("mts");
        // Neither reaches the device.
        for (const char *name : {"lineEdit_5", "lineEdit_6", "lineEdit_7", "lineEdit_8"})
            line(name)->setText("1234");
        link->device()->clearFrameLog();
        saveSettings();
        QCOMPARE(dialogLines(script), QStringList());
        const QByteArray userBytes = user.toLatin1();
        QCOMPARE(link->cellCommands(), (QStringList{hex(QByteArray::fromHex("5011000101") + "internet.mts.ru"),
                                              hex(QByteArray::fromHex("5011000201") + userBytes),
                                              hex(QByteArray::fromHex("5011000301") + "mts"),
                                              hex(QByteArray::fromHex("500200016f") + written)}));
        QCOMPARE(cell(modem(1)), QByteArray("internet.mts.ru"));
        QCOMPARE(cell(modem(2)), userBytes);
        QCOMPARE(cell(INTERFACE), written);
        // No confirmation, and the device stays in the programming mode.
        QCOMPARE(link->device()->state().mode, quint8(4));
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_SAVE, "hide"}));
    }

    // The access point, the user and the password as typed or pasted: a
    // character the register's code page lacks, or a 65th byte, refuses
    // "Записать" with a word naming the field; nothing is written. What fits
    // is written byte for byte.
    void textsAsEntered_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("dialog");  // empty: written
        const QString missing = "warning|Внимание|%1: в кодовой странице ККТ (CP866) нет символов %2. Замените их. "
                                "Настройки не записаны";
        const QString tooLong = "warning|Внимание|%1: ККТ принимает не больше 64 байт, введено %2. Настройки не "
                                "записаны";
        const QString text64 = QString(60, QLatin1Char('a')) + "№Пар";
        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const auto add = [how](const QString &name, const QString &input, int row,
                                   const QString &value) -> QTestData & {
                return QTest::newRow(qPrintable(name + ", " + UserEntry::name(how)))
                       << input << row << value << int(how);
            };
            add("access point with a dash", "leAon", 1, "internet—mts.ru") << missing.arg("Точка доступа", "—");
            add("access point of 64 bytes", "leAon", 1, text64) << "";
            add("access point of 65 bytes", "leAon", 1, text64 + "ь") << tooLong.arg("Точка доступа").arg(65);
            add("user with an accent", "leUsername", 2, "josé") << missing.arg("Пользователь", "é");
            add("user in Cyrillic", "leUsername", 2, "Пользователь №1") << "";
            add("password with quotes", "lePwd", 3, "«секрет»") << missing.arg("Пароль", "«, »");
            add("password of 65 bytes", "lePwd", 3, text64 + "1") << tooLong.arg("Пароль").arg(65);
        }
    }
    void textsAsEntered()
    {
        QFETCH(QString, input);
        QFETCH(int, row);
        QFETCH(QString, value);
        QFETCH(int, how);
        QFETCH(QString, dialog);
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        const QByteArray before = cell(modem(row));
        UserEntry::enter(line(qPrintable(input)), value, UserEntry::How(how));
        QCOMPARE(line(qPrintable(input))->text(), value);
        link->device()->clearFrameLog();
        if (dialog.isEmpty()) {
            saveSettings();
            QCOMPARE(dialogLines(script), QStringList());
            QCOMPARE(cell(modem(row)), EmuText::encode(value));
            return;
        }
        window->calls.clear();
        page->saveSettings();
        // Refused at the press: nothing queued, nothing written.
        QCOMPARE(dialogLines(script), QStringList{dialog});
        QCOMPARE(link->controller()->queuedTaskCount(), 0);
        QVERIFY(window->calls.isEmpty());
        QCOMPARE(link->receivedCommands(0x50), 0);
        QCOMPARE(cell(modem(row)), before);
    }

    // Decided: "Записать" before a read is refused, hidden page and all.
    void saveBeforeReadRefused()
    {
        connectDevice();
        SettingsPageCases::saveBeforeReadRefused(*link, *window, cases());
    }

    // A read that gave up the user name refuses "Записать": nothing is
    // written, the register keeps every cell.
    void saveAfterLostReadRefused()
    {
        setCell(modem(2), "u");
        connectDevice();
        SettingsPageCases::saveAfterFailedReadRefused(
            *link, *window, *page, cases(), EmuFaultTarget::cellRead(17, 2, 1), false,
            "warning|Внимание|Не удалось прочитать настройки модема:\n2: нет ответа ККТ",
            [&] { line("leAon")->setText("ap"); });
        QCOMPARE(cell(modem(1)), QByteArray("internet"));
        QCOMPARE(cell(modem(2)), QByteArray("u"));
    }

    // Decided: a write refused by the device is a failure, named by its row.
    void refusedWrite()
    {
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        link->device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::cellWrite(2, 1, 111), 0x13));
        line("leAon")->setText("ap");
        saveSettings();
        QCOMPARE(dialogLines(script), QStringList{NOT_SAVED + "111\n111: Неверный формат"});
        QCOMPARE(cell(modem(1)), QByteArray("ap"));
    }

    // A cell whose result never comes is read again from the same cell.
    void lostResultReadAgain_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("field");
        QTest::newRow("the interface") << 2 << 1 << 111;
        QTest::newRow("the user name") << 17 << 2 << 1;
    }

    void lostResultReadAgain()
    {
        QFETCH(int, table);
        QFETCH(int, row);
        QFETCH(int, field);
        setCell(INTERFACE, "modem");
        setCell(modem(2), "u");
        connectDevice();
        SettingsPageCases::lostResultReadAgain(*link, *page, cases(), table, row, field, [&] {
            QVERIFY(useAsSystem()->isChecked());
            QCOMPARE(line("leUsername")->text(), QString("u"));
        });
    }

    // "Обновить" and "Записать" pressed while a read or a save runs, in its
    // mode change or with a cell under way: the press is refused with the
    // standard word, nothing more reaches the register, and the operation
    // under way goes on to its end.
    void pressWhileBusy_data()
    {
        SettingsPageCases::busyRows({"read", "save"}, {"read", "save"});
    }

    void pressWhileBusy()
    {
        QFETCH(QString, operation);
        QFETCH(bool, inModeChange);
        QFETCH(QString, press);
        using namespace SettingsPageCases;
        setCell(modem(1), "ap");
        connectDevice();
        ScriptedDialogs script;
        const bool saving = operation == "save";
        if (saving) {
            readSettings();
            line("leAon")->setText("ap2");
        }
        const QByteArray held = busyStep(inModeChange, QByteArray::fromHex(saving ? "5011000101" : "4611000101"));
        holdStep(*link, *window, *page, held, [&] { saving ? page->saveSettings() : page->readSettings(); });
        pressRefused(*link, *window, *page, script, inModeChange, [&] { return page->currentStep(); },
                     [&] { press == "save" ? page->saveSettings() : page->readSettings(); });
        letItEnd(*link, *window, *page, inModeChange);
        QCOMPARE(dialogLines(script), QStringList{SettingsStepEnds::busyLine()});
        QVERIFY(page->isReadComplete());
        QCOMPARE(cell(modem(1)), QByteArray(saving ? "ap2" : "ap"));
        QCOMPARE(SettingsStepEnds::received(*link, QByteArray::fromHex("5011000101")),
                 saving ? (inModeChange ? 1 : 2) : 0);
    }

    // A read and a save end each way a step can end (SettingsPageCases::
    // stepEndRows), also the save's mode change given up on a register that
    // answers only when asked. Each time the page says how it ended, its
    // overlay is gone, it is free, and the next read shows what the
    // register holds.
    void stepEnds_data()
    {
        using namespace SettingsStepEnds;
        SettingsPageCases::stepEndRows(cases());
        QTest::newRow("save: stuck running in the mode change, on request")
            << "save" << "mode change" << "timeout" << true
            << QStringList{cutLine("ККТ не завершила команду за 1 с", false)};
    }

    void stepEnds()
    {
        connectDevice();
        SettingsPageCases::stepEnd(*link, *window, *page, cases());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(line("leAon")->text(), QString::fromLatin1(cell(modem(1))));
    }

    // A read and a save on each kind of register (SettingsPageCases::
    // onEachRegister), the access point's cell the one the register is slow
    // on, runs, or goes mute on; the page free for the next read after each.
    void onEachRegister_data()
    {
        SettingsPageCases::registerKindRows(cases());
    }
    void onEachRegister()
    {
        connectDevice();
        SettingsPageCases::onEachRegister(*link, *window, *page, cases());
    }

    // Sweep: nothing a save sends can be changed while it runs. Each input
    // is changed by key or mouse during the mode change and after the save's
    // first answer: it is locked, what goes out is what was pressed, and
    // the input is free again after.
    void nothingItSendsChangesWhileItRuns_data()
    {
        QTest::addColumn<QString>("input");
        for (const char *input : {"leAon", "leUsername", "lePwd", "cbUseModemConnectionAsSystem"})
            QTest::newRow(input) << input;
    }

    void nothingItSendsChangesWhileItRuns()
    {
        QFETCH(QString, input);
        using namespace SettingsStepEnds;
        setCell(INTERFACE, "eth0");
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        line("leAon")->setText("ap.new");
        line("leUsername")->setText("u1");
        line("lePwd")->setText("p1");
        useAsSystem()->setChecked(true);
        QWidget *changed = child<QWidget>(qPrintable(input));
        link->device()->clearFrameLog();
        changeWhileItRuns(*link, *page, changed, [&] { page->saveSettings(); });
        QTRY_VERIFY(!window->shown);
        QVERIFY(changed->isEnabled());
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(link->cellCommands(), (QStringList{"50 11 00 01 01 61 70 2e 6e 65 77", "50 11 00 02 01 75 31",
                                                    "50 11 00 03 01 70 31", "50 02 00 01 6f 6d 6f 64 65 6d"}));
    }

    // The access point's write dropped and refused on its resend: the row is
    // named as not confirmed (SettingsPageCases::droppedWriteRefusedOnResend).
    void droppedWriteRefusedOnResend()
    {
        connectDevice();
        SettingsPageCases::droppedWriteRefusedOnResend(*link, *page, cases());
    }

    // The modem password never reaches the log, read or written.
    void passwordNotLogged()
    {
        const QString password = QStringLiteral("Tajna-2024");
        setCell(modem(3), password.toLatin1());
        connectDevice();
        MessageCapture capture;
        ScriptedDialogs script;
        readSettings();
        QCOMPARE(line("lePwd")->text(), password);
        saveSettings();
        QCOMPARE(dialogLines(script), QStringList());
        // The cells and frames are logged, the password's only without its value.
        QVERIFY(MessageCapture::count("CELL_RECEIVED") >= 4);
        const QString hexPassword = hex(password.toLatin1());
        const QString compactHex = QString::fromLatin1(password.toLatin1().toHex());
        for (const QString &text : MessageCapture::texts()) {
            QVERIFY2(!text.contains(password), qPrintable(text));
            QVERIFY2(!text.contains(hexPassword, Qt::CaseInsensitive), qPrintable(text));
            QVERIFY2(!text.contains(compactHex, Qt::CaseInsensitive), qPrintable(text));
        }
    }

    // The main window does not offer this page's tab, so its picture is taken
    // here: with LUMIRA_PAGE_PICTURES=<folder> (scripts/screenshot.sh) the
    // page is saved as usbmodem.png after a read.
    void pictureAfterRead()
    {
        const QString folder = qEnvironmentVariable("LUMIRA_PAGE_PICTURES");
        if (folder.isEmpty())
            QSKIP("LUMIRA_PAGE_PICTURES is not set");
        setCell(INTERFACE, "modem");
        setCell(modem(2), "mts");
        setCell(modem(3), "mts");
        connectDevice();
        ScriptedDialogs script;
        page->resize(480, 320);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        readSettings();
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(page->grab().save(QDir(folder).filePath("usbmodem.png")));
    }
};

QTEST_MAIN(TestServicemodemsettingswidget)
#include "tst_servicemodemsettingswidget.moc"
