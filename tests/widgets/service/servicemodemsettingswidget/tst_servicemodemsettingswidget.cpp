#include "widgets/service/servicemodemsettingswidget.h"

#include "support/messagecapture.h"
#include "support/pagetest.h"
#include "support/userentry.h"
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

private slots:
    void init()
    {
        QVERIFY(openShell(false));
        // Hidden, as in the main window, which does not offer its tab.
        page = std::make_unique<Servicemodemsettingswidget>();
        page->setStateReadDelay(20);
        page->setSettleInterval(300);
        page->setCellWorkLimit(1000);
        // A register that gives a result on request is asked soon, one that
        // goes silent or keeps a cell running is given up soon: the rows that
        // wait out a pass do not wait 10 s each.
        link->controller()->setPollInterval(200);
        link->controller()->setSilenceLimit(1000);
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
        ScriptedDialogs script;
        page->saveSettings();
        QCOMPARE(dialogLines(script), QStringList{NOT_READ});
        QVERIFY(window->calls.isEmpty());
        QTest::qWait(300);
        QVERIFY(link->device()->receivedFrames().isEmpty());
    }

    // A read that gave up the user name refuses "Записать": nothing is
    // written, the register keeps every cell.
    void saveAfterLostReadRefused()
    {
        setCell(modem(2), "u");
        connectDevice();
        link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult,
                                                        EmuFaultTarget::cellRead(17, 2, 1), 1, EmuFaults::Always));
        ScriptedDialogs script;
        readSettings();
        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Не удалось прочитать настройки модема:\n2: нет ответа ККТ"});
        QVERIFY(!page->isReadComplete());
        link->device()->clearFrameLog();
        script.clear();
        line("leAon")->setText("ap");
        page->saveSettings();
        QCOMPARE(dialogLines(script), QStringList{NOT_READ});
        QTest::qWait(300);
        QCOMPARE(link->receivedCommands(0x50), 0);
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
        link->device()->addAimedFault(EmuAimedFault::of(
            EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(quint8(table), quint16(row), quint8(field))));
        ScriptedDialogs script;
        readSettings();
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(page->isReadComplete());
        QVERIFY(useAsSystem()->isChecked());
        QCOMPARE(line("leUsername")->text(), QString("u"));
        const QByteArray command = QByteArray(1, 0x46) + char(table) + char(0) + char(row) + char(field);
        int reads = 0;
        for (const EmuFrameRecord &f : link->device()->receivedFrames()) {
            if (f.isAddTask() && f.command == command)
                ++reads;
        }
        QCOMPARE(reads, 2);
    }

    // "Обновить" and "Записать" pressed while a read or a save runs, in its
    // mode change or with a cell under way: the press is refused with the
    // standard word, nothing more reaches the register, and the operation
    // under way goes on to its end.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("inModeChange");
        QTest::addColumn<QString>("press");
        for (const char *operation : {"read", "save"}) {
            for (const bool inModeChange : {true, false}) {
                for (const char *press : {"read", "save"}) {
                    const QString row = QString("%1 %2, %3 pressed")
                                            .arg(operation, inModeChange ? "in its mode change" : "with a cell held", press);
                    QTest::newRow(qPrintable(row)) << QString(operation) << inModeChange << QString(press);
                }
            }
        }
    }

    void pressWhileBusy()
    {
        QFETCH(QString, operation);
        QFETCH(bool, inModeChange);
        QFETCH(QString, press);
        using namespace SettingsStepEnds;
        setCell(modem(1), "ap");
        connectDevice();
        page->setModeRestartInterval(1500);
        link->controller()->setPollInterval(100);
        ScriptedDialogs script;
        const bool saving = operation == "save";
        if (saving) {
            readSettings();
            line("leAon")->setText("ap2");
        }
        const QByteArray held = inModeChange ? QByteArray(1, 0x3F)
                                             : QByteArray::fromHex(saving ? "5011000101" : "4611000101");
        // The held step is not sent again before the press is checked.
        page->setCellWorkLimit(60000);
        link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held)));
        link->device()->clearFrameLog();
        window->calls.clear();
        saving ? page->saveSettings() : page->readSettings();
        QTRY_VERIFY_WITH_TIMEOUT(received(*link, held) == 1, 10000);
        const QStringList commands = link->pageCommands();
        const int clears = link->receivedClears();
        const int step = page->currentStep();
        const QStringList overlay = window->calls;

        press == "save" ? page->saveSettings() : page->readSettings();
        QCOMPARE(dialogLines(script), QStringList{busyLine()});
        QTest::qWait(100);
        QCOMPARE(link->pageCommands(), commands);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(page->currentStep(), step);
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->isModeChangeActive(), inModeChange);
        QCOMPARE(window->calls, overlay);

        // The operation under way ends as it would have: a mode change's
        // state read is never dropped by a restart, so the register lets it
        // go; a cell the register keeps running is sent again once it has
        // worked on it past the limit.
        if (inModeChange)
            link->device()->releaseLostResults();
        else
            page->setCellWorkLimit(300);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 20000);
        QTRY_VERIFY(!window->shown);
        QCOMPARE(dialogLines(script), QStringList{busyLine()});
        QVERIFY(page->isReadComplete());
        QCOMPARE(cell(modem(1)), QByteArray(saving ? "ap2" : "ap"));
        QCOMPARE(received(*link, QByteArray::fromHex("5011000101")), saving ? (inModeChange ? 1 : 2) : 0);
    }

    // A read and a save end each way a step can end: its answer, the
    // register's refusal, the register going away, a clear of the buffer
    // (a read sends the cells again; a write that had gone out ends the
    // save), the forced stop, or the cells given up after the run's idle
    // passes. Each time the page says how it ended, its overlay is gone, it
    // is free, and the next read runs.
    void stepEnds_data()
    {
        using namespace SettingsStepEnds;
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("held");  // "cell" or "mode change"
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");
        const QString lost = "потеряна связь с ККТ";
        const QString cleared = "очищен буфер заданий ККТ";
        const QStringList none;
        QTest::newRow("read: its answer") << "read" << "cell" << "answer" << false << none;
        QTest::newRow("read: its answer, on request") << "read" << "cell" << "answer" << true << none;
        QTest::newRow("read: refused") << "read" << "cell" << "refusal" << false
                                       << QStringList{READ_FAILED + "1: Неверный номер поля"};
        QTest::newRow("read: the register goes away") << "read" << "cell" << "link" << false
                                                      << QStringList{cutLine(lost, false)};
        QTest::newRow("read: the register goes away, on request") << "read" << "cell" << "link" << true
                                                                  << QStringList{cutLine(lost, false)};
        QTest::newRow("read: a clear, the cells read again") << "read" << "cell" << "clear" << false << none;
        QTest::newRow("read: forced stop") << "read" << "cell" << "forced stop" << false
                                           << QStringList{"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"};
        QTest::newRow("read: no answer") << "read" << "cell" << "timeout" << false
                                         << QStringList{READ_FAILED + "1: нет ответа ККТ"};
        QTest::newRow("read: no answer, on request") << "read" << "cell" << "timeout" << true
                                                     << QStringList{READ_FAILED + "1: нет ответа ККТ"};
        QTest::newRow("read: the register goes away in the mode change")
            << "read" << "mode change" << "link" << false << QStringList{cutLine(lost, false)};
        QTest::newRow("read: a clear in the mode change")
            << "read" << "mode change" << "clear" << false << QStringList{cutLine(cleared, false)};
        QTest::newRow("read: forced stop in the mode change")
            << "read" << "mode change" << "forced stop" << false
            << QStringList{"warning|Внимание|Чтение таблицы отменено. Буффер остановлен"};
        QTest::newRow("save: its answer") << "save" << "cell" << "answer" << false << none;
        QTest::newRow("save: its answer, on request") << "save" << "cell" << "answer" << true << none;
        QTest::newRow("save: refused") << "save" << "cell" << "refusal" << false
                                       << QStringList{NOT_SAVED + "1\n1: Неверный формат"};
        QTest::newRow("save: the register goes away") << "save" << "cell" << "link" << false
                                                      << QStringList{cutLine(lost, true) + NOT_CONFIRMED};
        QTest::newRow("save: the register goes away, on request") << "save" << "cell" << "link" << true
                                                                  << QStringList{cutLine(lost, true) + NOT_CONFIRMED};
        QTest::newRow("save: a clear") << "save" << "cell" << "clear" << false
                                       << QStringList{cutLine(cleared, true) + NOT_CONFIRMED};
        QTest::newRow("save: forced stop") << "save" << "cell" << "forced stop" << false
                                           << QStringList{cutLine(cleared, true) + NOT_CONFIRMED};
        // A write given up while out: the register may hold it.
        QTest::newRow("save: no answer") << "save" << "cell" << "timeout" << false
                                         << QStringList{"warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n1\n"
                                                        + outcomeUnknown()};
        // A register that keeps saying it runs a step of the mode change is
        // given up at the change's work limit (shortened here to 1 s).
        const QString stuck = "ККТ не завершила команду за 1 с";
        QTest::newRow("read: stuck running in the mode change")
            << "read" << "mode change" << "timeout" << false << QStringList{cutLine(stuck, false)};
        QTest::newRow("save: stuck running in the mode change, on request")
            << "save" << "mode change" << "timeout" << true << QStringList{cutLine(stuck, false)};
        QTest::newRow("save: forced stop in the mode change")
            << "save" << "mode change" << "forced stop" << false
            << QStringList{"warning|Внимание|Запись таблицы отменена. Буффер остановлен"};
    }

    void stepEnds()
    {
        QFETCH(QString, operation);
        QFETCH(QString, held);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);
        using namespace SettingsStepEnds;
        connectDevice();
        const quint16 port = link->device()->tcpPort();
        link->device()->setPushResults(!poll);
        link->controller()->setPollInterval(100);
        page->setModeRestartInterval(60000);
        // The mode change's limit, shortened where a row waits it out.
        if (held == "mode change" && end == "timeout")
            page->setModeWorkLimit(1000);
        const bool saving = operation == "save";
        ScriptedDialogs script;
        if (saving) {
            readSettings();
            line("leAon")->setText("ap2");
        }
        const QByteArray step = held == "mode change" ? QByteArray(1, 0x3F)
                                                      : QByteArray::fromHex(saving ? "5011000101" : "4611000101");
        const StepEnd row{held, end, saving, step, dialogs};
        endTheStep(*link, *window, *page, script, row, [&] { saving ? page->saveSettings() : page->readSettings(); });
        if (QTest::currentTestFailed())
            return;

        // Free for the next read.
        readsAgain(*link, *page, row, port, [&] { readSettings(); });
        QCOMPARE(line("leAon")->text(), QString::fromLatin1(cell(modem(1))));
    }

    // A read and a save on each kind of register (SettingsStepEnds::
    // onRegister), the access point's cell the one the register is slow on,
    // runs, or goes mute on; the page free for the next read after each.
    void onEachRegister_data()
    {
        using namespace SettingsStepEnds;
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("dialogs");
        const QString user = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
        const QString notConfirmed = QStringLiteral("warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n1");
        for (const QString &kind : registerKinds()) {
            QStringList read;
            QStringList save;
            if (kind == QLatin1String("stuck running") || kind == QLatin1String("silent")) {
                read = QStringList{READ_FAILED + "1: нет ответа ККТ"};
                save = QStringList{notConfirmed};
            } else if (kind == QLatin1String("abort")) {
                read = QStringList{user};
                save = QStringList{user + QLatin1Char(' ') + outcomeUnknown() + NOT_CONFIRMED};
            }
            // One register answering on request is enough: it is slow.
            if (kind != QLatin1String("on request"))
                QTest::addRow("read, %s", qPrintable(kind)) << "read" << kind << read;
            QTest::addRow("save, %s", qPrintable(kind)) << "save" << kind << save;
        }
    }
    void onEachRegister()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(QStringList, dialogs);
        using namespace SettingsStepEnds;
        connectDevice();
        const bool saving = operation == "save";
        ScriptedDialogs script;
        if (saving) {
            readSettings();
            line("leAon")->setText("ap2");
        }
        onRegister(*link, *window, *page, script, kind, QByteArray::fromHex(saving ? "5011000101" : "4611000101"),
                   [&] { saving ? page->saveSettings() : page->readSettings(); }, dialogs);
        if (QTest::currentTestFailed())
            return;
        if (dialogs.isEmpty())
            QCOMPARE(hex(cell(modem(1))), hex(saving ? QByteArray("ap2") : QByteArray(cell(modem(1)))));
        ScriptedDialogs next;
        readSettings();
        QCOMPARE(dialogLines(next), QStringList());
        QVERIFY(page->isReadComplete());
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

    // A write that had gone out and was dropped unanswered (the run's own
    // clear before it sends the cell again) may have been made: when the
    // register refuses the resend, the row is named as not confirmed, with
    // the outcome not known, never as not written.
    void droppedWriteRefusedOnResend()
    {
        connectDevice();
        ScriptedDialogs script;
        readSettings();
        line("leAon")->setText("ap2");
        const EmuFaultTarget apn = EmuFaultTarget::cellWrite(17, 1, 1);
        link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, apn));
        link->device()->addAimedFault(EmuAimedFault::error(apn, 0x66));
        link->device()->clearFrameLog();
        saveSettings();
        QCOMPARE(SettingsStepEnds::received(*link, QByteArray::fromHex("5011000101")), 2);
        QCOMPARE(dialogLines(script), QStringList{"warning|Внимание|Запись этих ячеек не подтверждена ККТ:\n1\n"
                                                  + SettingsStepEnds::outcomeUnknown()});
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
