#include "widgets/service/servicefrstatewidget.h"
#include "widgets/common/testconnectionbutton.h"

#include "support/pagetesting.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"

#include "emulator/emufaults.h"
#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int CHAIN_TIMEOUT_MS = 15000;

const QStringList ROWS_WITHOUT_OPTIONAL = {
    "Наименование устройства", "Протокол/Тип/Модель", "Версия ПО", "Дата-время", "Заводской номер", "Режим",
    "ККТ фискализирована", "Смена открыта", "Датчик ЧЛ", "Датчик крышки", "ФН", "Состояние ФН",
    "Текущий документ", "Данные документы", "Предупреждения", "Номер ФН", "Дата документа", "Номер документа",
    "Срок действия ФН", "Осталось регистраций", "Сделано регистраций", "Версия ФН", "Тип ПО", "IP кассы"};

const QString BUSY = QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
const QString LINK_LOST = CUT + QStringLiteral("потеряна связь с ККТ.");
const QString CLEARED = CUT + QStringLiteral("очищен буфер заданий ККТ.");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");
const QString DEVICE_FOUND = QStringLiteral("info|Результат|Найдено устройство: ЛУМИРА-Ф");
const QString TIMED_OUT = CUT + QStringLiteral("ККТ не ответила за 1 с.");
const QString OVERWORKED = CUT + QStringLiteral("ККТ не завершила команду за 1 с.");
const QString BY_USER = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
const QString PAGE_TITLE = QStringLiteral("Состояние");
const QString HELD_HERE = QStringLiteral(
    "warning|Внимание|Выполняется операция с ККТ на вкладке «Состояние». Дождитесь ее окончания или прервите ее");
const QString NO_LINK = QStringLiteral("warning|Внимание|Нет соединения с ККТ");

// The held command of a row: its code, and which of the commands of that code.
struct Held
{
    quint8 code;
    int occurrence;
};

// "state": the page's own state request; "mode change": the state request of
// its change to the fiscal-storage access mode; "chain": the fiscal-storage
// status; "select mode": the leave-mode command.
Held heldCommand(const QString &held)
{
    if (held == "state")
        return {0x3F, 1};
    if (held == "mode change")
        return {0x3F, 2};
    if (held == "chain")
        return {0xA4, 1};
    return {0x48, 1};
}

} // namespace

class TestServiceFrStateWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> settingsDir;
    std::unique_ptr<KorvoRoot> root;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<ServiceFrStateWidget> page;
    std::unique_ptr<FrEmulatorRunner> device;

    void connectDevice(const std::function<void(EmuState &)> &edit = {})
    {
        device = std::make_unique<FrEmulatorRunner>();
        QVERIFY((*device)->listenTcp(0));
        (*device)->updateState([&](EmuState &s) {
            s.fnValidUntil = QDate(2027, 3, 15);
            s.lastFdDateTime = QDateTime(QDate(2026, 12, 1), QTime(10, 20));
            if (edit)
                edit(s);
        });
        FrPortSettings link;
        link.setTcpUse(true);
        link.setTcpAddress("127.0.0.1");
        link.setTcpPort((*device)->tcpPort());
        root->startController();
        QTRY_VERIFY(root->controller()->isConnected());
        (*device)->clearFrameLog();
    }

    void click(const char *button)
    {
        auto *b = page->findChild<QPushButton *>(QLatin1String(button));
        QVERIFY(b);
        b->click();
    }

    QStringList labels() const
    {
        QStringList out;
        for (int r = 0; r < page->model()->rowCount(); ++r)
            out << page->model()->item(r, 0)->text();
        return out;
    }
    QString value(const QString &label) const
    {
        const auto found = page->model()->findItems(label, Qt::MatchExactly, 0);
        return found.isEmpty() ? QStringLiteral("<no row>") : page->model()->item(found.first()->row(), 1)->text();
    }

    QString deviceCommands() const
    {
        QStringList out;
        const auto frames = (*device)->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask())
                out << QByteArray(frame.command).left(frame.commandCode() == 0xA4 || frame.commandCode() == 0x91 ? 2 : 1).toHex();
        }
        return out.join(' ');
    }
    int deviceClears() const
    {
        const auto frames = (*device)->receivedFrames();
        return int(std::count_if(frames.cbegin(), frames.cend(),
                                 [](const EmuFrameRecord &f) { return f.transportCode() == 0xC4; }));
    }

    // The button that starts the operation a held command belongs to.
    static const char *starter(const QString &held)
    {
        return held == "select mode" ? "pbSetSelectMode" : "pbGetState";
    }

    // The register answers on request (poll) or pushes its results; the
    // command of held never finishes.
    void holdCommand(const QString &held, bool poll)
    {
        (*device)->setPushResults(!poll);
        root->controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
        const Held h = heldCommand(held);
        (*device)->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(h.code), h.occurrence));
    }

    // The register has taken the held command.
    bool commandTaken(const QString &held) const
    {
        const Held h = heldCommand(held);
        const auto frames = (*device)->receivedFrames();
        const int seen = int(std::count_if(frames.cbegin(), frames.cend(), [&](const EmuFrameRecord &f) {
            return f.isAddTask() && f.commandCode() == h.code;
        }));
        return seen >= h.occurrence;
    }

    // Runs the chain and waits until the table is filled.
    void runChain()
    {
        page->model()->clear();
        click("pbGetState");
        QTRY_VERIFY_WITH_TIMEOUT(page->model()->rowCount() > 0, CHAIN_TIMEOUT_MS);
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(qEnvironmentVariableIsSet("PAGETEST_VERBOSE") ? "fremulator.debug=false"
                                                                                   : "*.debug=false");
        settingsDir = std::make_unique<QTemporaryDir>();
        QVERIFY(settingsDir->isValid());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsDir->path());
        AbstractSettingsClass::setApplicationName(KorvoRoot::APPLICATION_NAME);
        AbstractSettingsClass::setScope(QSettings::UserScope);
    }

    void init()
    {
        QFile::remove(FrPortSettings().fileName());
        root = std::make_unique<KorvoRoot>(*qApp);
        window = std::make_unique<RecordingWindow>();
        root->setMainWindow(window.get());
        page = std::make_unique<ServiceFrStateWidget>();
        page->setPageTitle(PAGE_TITLE);
        page->setStateReadDelay(20);
        page->setModeRestartInterval(1500);
    }

    void cleanup()
    {
        page.reset();
        root.reset();
        window.reset();
        device.reset();
    }

    void form()
    {
        QCOMPARE(page->findChild<QPushButton *>("pbGetState")->text(), QString("Запросить состояние"));
        QCOMPARE(page->findChild<QPushButton *>("pbClearFrBuffer")->text(), QString("Очистить буфер"));
        QCOMPARE(page->findChild<QPushButton *>("pbSetSelectMode")->text(), QString("Переключить в режим выбора"));
        QVERIFY(page->findChild<QPushButton *>("pbOnlyState")->isHidden());
        QTableView *table = page->stateTable();
        QCOMPARE(table->objectName(), QString("tableView"));
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QVERIFY(table->verticalHeader()->isHidden());
        QCOMPARE(page->model()->rowCount(), 0);
    }

    void rows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("subMode");
        QTest::addColumn<bool>("battery");
        QTest::addColumn<QStringList>("expected");

        QStringList withSub = ROWS_WITHOUT_OPTIONAL;
        withSub.insert(6, "Подрежим");
        QStringList withBattery = ROWS_WITHOUT_OPTIONAL;
        withBattery.insert(11, "Батарейка");
        QStringList both = withSub;
        both.insert(12, "Батарейка");
        QTest::newRow("select mode, no battery: 24") << 0 << 0 << false << ROWS_WITHOUT_OPTIONAL;
        QTest::newRow("battery: 25") << 1 << 0 << true << withBattery;
        QTest::newRow("sub-mode: 25") << 2 << 2 << false << withSub;
        QTest::newRow("sub-mode and battery: 26") << 2 << 2 << true << both;
    }
    void rows()
    {
        QFETCH(int, mode);
        QFETCH(int, subMode);
        QFETCH(bool, battery);
        QFETCH(QStringList, expected);
        connectDevice([&](EmuState &s) {
            s.mode = quint8(mode);
            s.subMode = quint8(subMode);
            s.batteryInstalled = battery;
        });
        runChain();
        QCOMPARE(labels(), expected);
        QCOMPARE(page->model()->headerData(0, Qt::Horizontal).toString(), QString("Параметр"));
        QCOMPARE(page->model()->headerData(1, Qt::Horizontal).toString(), QString("Значение"));
        QCOMPARE(value("Режим"), frModeName(quint8(mode)));
        if (subMode)
            QCOMPARE(value("Подрежим"), frSubModeText(quint8(mode | subMode << 4)));
        if (battery)
            QCOMPARE(value("Батарейка"), QString("установлена"));
        // The chain ran in its order and left the device in the fiscal-storage access mode.
        QVERIFY2(deviceCommands().startsWith("3f"), qPrintable(deviceCommands()));
        QVERIFY2(deviceCommands().endsWith("a430 a432 a433 9131 9d a5"), qPrintable(deviceCommands()));
        QCOMPARE(int((*device)->state().mode), 6);
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::DeviceTypeRequested));
        QVERIFY(!window->shown);
        QVERIFY(window->calls.contains("show:Перевод ККТ в режим доступа ФН"));
        QVERIFY(window->calls.contains("show:Запрос состояния ККТ"));
    }

    void fields_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("expected");
        QTest::newRow("name") << "Наименование устройства" << "ЛУМИРА-Ф";
        QTest::newRow("protocol") << "Протокол/Тип/Модель" << "2/1/61";
        QTest::newRow("software") << "Версия ПО" << "3.0.5829";
        QTest::newRow("factory number") << "Заводской номер" << "12045678";
        QTest::newRow("mode at start") << "Режим" << "Регистрация";
        QTest::newRow("fiscalised") << "ККТ фискализирована" << "да";
        QTest::newRow("shift") << "Смена открыта" << "да";
        QTest::newRow("paper") << "Датчик ЧЛ" << "нет бумаги";
        QTest::newRow("cover") << "Датчик крышки" << "крышка открыта";
        QTest::newRow("fn") << "ФН" << "не активизирован";
        QTest::newRow("fn phase") << "Состояние ФН" << "Фискальный режим";
        QTest::newRow("document") << "Текущий документ" << "Нет открытого документа";
        QTest::newRow("document data") << "Данные документы" << "нет данных";
        QTest::newRow("warnings") << "Предупреждения" << "Срочная замена КС. Переполнение памяти ФН";
        QTest::newRow("fn number") << "Номер ФН" << "9999078902004321";
        QTest::newRow("document date") << "Дата документа" << "01.12.2026 10:20:00";
        QTest::newRow("document number") << "Номер документа" << "3000000000";
        QTest::newRow("valid until") << "Срок действия ФН" << "15.03.2027";
        QTest::newRow("registrations left") << "Осталось регистраций" << "11";
        QTest::newRow("registrations done") << "Сделано регистраций" << "1";
        QTest::newRow("fn version") << "Версия ФН" << "fn-v 1.1.2";
        QTest::newRow("software type") << "Тип ПО" << "серийная";
        QTest::newRow("address") << "IP кассы" << "10.0.0.7";
    }
    void fields()
    {
        QFETCH(QString, label);
        QFETCH(QString, expected);
        connectDevice([](EmuState &s) {
            s.mode = 1;
            s.shiftOpen = true;
            s.hasPaper = false;
            s.coverOpen = true;
            s.fnActivated = false;
            s.fnWarnings = 0x05;
            s.lastFdNumber = 3000000000u;
            s.networkAddresses = "10.0.0.7";
        });
        runChain();
        QCOMPARE(value(label), expected);
    }

    void deviceDateTime()
    {
        const QDateTime set(QDate(2025, 11, 5), QTime(12, 34, 56));
        connectDevice([&](EmuState &s) { s.setDeviceDateTime(set); });
        runChain();
        const QDateTime shown = QDateTime::fromString(value("Дата-время"), "dd.MM.yyyy hh:mm:ss");
        QVERIFY2(shown.isValid(), qPrintable(value("Дата-время")));
        QVERIFY(qAbs(shown.secsTo(set)) < 60);
    }

    // Answers that do not carry what the page needs leave its texts as they were.
    void malformedAnswers_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("runBefore");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("expected1");
        QTest::addColumn<QString>("label2");
        QTest::addColumn<QString>("expected2");

        const QByteArray fnVersion = QByteArray::fromHex("a433");
        const QByteArray text16 = QByteArray("abc").append(QByteArray(13, '\0'));
        QTest::newRow("fn version, 17 data bytes, debug")
            << fnVersion << QByteArray("U").append('\0').append(text16).append(char(0)) << false
            << "Версия ФН" << "abc" << "Тип ПО" << "отладочная";
        QTest::newRow("fn version, other type byte")
            << fnVersion << QByteArray("U").append('\0').append(text16).append(char(7)) << false
            << "Версия ФН" << "abc" << "Тип ПО" << "отладочная";
        QTest::newRow("fn version, 16 data bytes, first run")
            << fnVersion << QByteArray("U").append('\0').append(text16) << false
            << "Версия ФН" << "" << "Тип ПО" << "";
        QTest::newRow("fn version, 18 data bytes, after a run")
            << fnVersion << QByteArray("U").append('\0').append(text16).append("\x01\x01") << true
            << "Версия ФН" << "fn-v 1.1.2" << "Тип ПО" << "серийная";
        QTest::newRow("address, bare result, after a run")
            << QByteArray::fromHex("9131") << QByteArray("U").append('\0') << true << "IP кассы" << "127.0.0.1"
            << "Версия ПО" << "3.0.5829";
    }
    void malformedAnswers()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, answer);
        QFETCH(bool, runBefore);
        QFETCH(QString, label1);
        QFETCH(QString, expected1);
        QFETCH(QString, label2);
        QFETCH(QString, expected2);
        connectDevice();
        if (runBefore)
            runChain();
        (*device)->setCommandAnswer(prefix, answer);
        runChain();
        QCOMPARE(page->model()->rowCount(), 24);
        QCOMPARE(value(label1), expected1);
        QCOMPARE(value(label2), expected2);
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::DeviceTypeRequested));
    }

    // An answer that is not of its command's form is no result of it: the
    // chain stops there with the word, and nothing after it is asked.
    void answersOfAnotherKind_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("lastAsked");
        QTest::newRow("fn version, not a result") << QByteArray::fromHex("a433") << QByteArray("Z") << "a433";
        QTest::newRow("software version, one byte") << QByteArray::fromHex("9d") << QByteArray("\x01") << "9d";
        QTest::newRow("software version, a state answer")
            << QByteArray::fromHex("9d") << QByteArray("D\x01\x02") << "9d";
    }
    void answersOfAnotherKind()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, answer);
        QFETCH(QString, lastAsked);
        connectDevice();
        (*device)->setCommandAnswer(prefix, answer);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::Ok);
        click("pbGetState");
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.records().size(), 1, CHAIN_TIMEOUT_MS);
        QVERIFY2(dialogs.lastRecord().text.contains("ответом другой команды"), qPrintable(dialogs.lastRecord().text));
        QVERIFY(!page->isOperationActive());
        QTest::qWait(200);
        QVERIFY2(deviceCommands().endsWith(lastAsked), qPrintable(deviceCommands()));
        QCOMPARE(dialogs.records().size(), 1);
    }

    void setSelectMode()
    {
        connectDevice([](EmuState &s) { s.mode = 4; });
        ScriptedDialogs dialogs;
        click("pbSetSelectMode");
        QTRY_COMPARE(int((*device)->state().mode), 0);
        QCOMPARE(deviceCommands(), QString("48"));
        QTest::qWait(100);
        QCOMPARE(page->model()->rowCount(), 0);
        QVERIFY(dialogs.records().isEmpty());
    }

    void setSelectModeFails()
    {
        connectDevice([](EmuState &s) { s.mode = 4; });
        (*device)->setCommandError(0x48, 0x66);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::Ok);
        click("pbSetSelectMode");
        QTRY_COMPARE(dialogs.records().size(), 1);
        const DialogRecord rec = dialogs.lastRecord();
        QCOMPARE(rec.kind, DialogKind::Warning);
        QCOMPARE(rec.title, QString("Внмиание!"));
        QCOMPARE(rec.text, frErrorText(0x66));
        // The table shows what the page holds: the defaults before any run.
        QCOMPARE(page->model()->rowCount(), 24);
        QCOMPARE(value("Версия ПО"), QString());
        QTRY_VERIFY(deviceClears() >= 1);
        QCOMPARE(int((*device)->state().mode), 4);
    }

    void chainCommandFails()
    {
        connectDevice();
        (*device)->setCommandError(0x9D, 0x01);
        ScriptedDialogs dialogs;
        dialogs.answer(QMessageBox::Ok);
        click("pbGetState");
        QTRY_VERIFY_WITH_TIMEOUT(page->model()->rowCount() > 0, CHAIN_TIMEOUT_MS);
        QCOMPARE(dialogs.records().size(), 1);
        QCOMPARE(dialogs.lastRecord().text, frErrorText(0x01));
        // Values up to the failing step are in; no device type was asked for.
        QCOMPARE(value("IP кассы"), QString("127.0.0.1"));
        QCOMPARE(value("Наименование устройства"), QString());
        QTest::qWait(200);
        QVERIFY(!deviceCommands().contains("a5"));
        QVERIFY(!window->shown);
    }

    void clearBufferStopsChain_data()
    {
        QTest::addColumn<int>("stopAtStep");
        QTest::newRow("fiscal-storage status requested") << int(ServiceFrStateWidget::FnStateRequested);
        QTest::newRow("software version requested") << int(ServiceFrStateWidget::SoftwareVersionRequested);
    }
    void clearBufferStopsChain()
    {
        QFETCH(int, stopAtStep);
        connectDevice();
        (*device)->setResultDelay(400);
        click("pbGetState");
        QTRY_COMPARE_WITH_TIMEOUT(page->currentStep(), stopAtStep, CHAIN_TIMEOUT_MS);
        QVERIFY(window->shown);
        const int clearsBefore = deviceClears();
        ScriptedDialogs dialogs;
        click("pbClearFrBuffer");
        QCOMPARE(dialogLines(dialogs), QStringList{CLEARED});
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::Idle));
        QVERIFY(!window->shown);
        QTRY_VERIFY(deviceClears() >= clearsBefore + 2);
        QTest::qWait(1000);
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::Idle));
        QCOMPARE(page->model()->rowCount(), 0);
        QVERIFY(!window->shown);
    }

    // The hidden state-only request is answered to the controller's own state
    // listeners, not to the page; a later state answer runs the whole chain.
    void stateOnlyThenWholeChain()
    {
        connectDevice();
        QMetaObject::invokeMethod(page.get(), "on_pbOnlyState_clicked");
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::StateOnlyRequested));
        QTRY_VERIFY(deviceCommands().contains("3f"));
        QTest::qWait(300);
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::StateOnlyRequested));
        runChain();
        QCOMPARE(page->model()->rowCount(), 24);
        QCOMPARE(int((*device)->state().mode), 6);
    }

    // The hidden state-only request is watched for the register's word
    // about it: one that keeps saying that it runs it past the page's work
    // limit, or says nothing about it for the queue's silence limit, is given
    // up, so it holds back no task queued after it; one that works on it
    // slowly but says so is waited for. It says nothing either way (it is no
    // operation of the page).
    void stateOnlyRequestWatched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("answered");
        QTest::newRow("stuck running") << "stuck" << false;
        QTest::newRow("silent") << "silent" << false;
        QTest::newRow("slow, says running") << "slow" << true;
    }
    void stateOnlyRequestWatched()
    {
        QFETCH(QString, kind);
        QFETCH(bool, answered);
        constexpr int silenceMs = 500;
        connectDevice();
        root->controller()->setPollInterval(100);
        root->controller()->setSilenceLimit(silenceMs);
        const EmuFaultTarget state = EmuFaultTarget::prefix(QByteArray::fromHex("3f"));
        // Silent: it stops saying so once the request went out.
        if (kind != "slow")
            (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, state, 1));
        else if (kind == "slow")
            (*device)->addAimedFault(EmuAimedFault::slow(state, 3 * silenceMs));
        page->setStepWorkLimit(kind == "stuck" ? 2 * silenceMs : 60000);
        ScriptedDialogs dialogs;
        QSignalSpy states(root->controller(), &FrCommandsController::frStateReceived);
        QMetaObject::invokeMethod(page.get(), "on_pbOnlyState_clicked");
        QTRY_VERIFY(deviceCommands().contains("3f"));
        if (kind == "silent")
            (*device)->setMuted(true);
        QTRY_COMPARE_WITH_TIMEOUT(root->controller()->queuedTaskCount(), 0, 5000);
        QCOMPARE(states.count(), answered ? 1 : 0);
        (*device)->setMuted(false);
        QSignalSpy answers(root->controller(), &FrCommandsController::assyncAnswer);
        root->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(), 1, 5000);
        QCOMPARE(page->currentStep(), int(answered ? ServiceFrStateWidget::StateOnlyRequested
                                                   : ServiceFrStateWidget::Idle));
        QCOMPARE(deviceClears(), answered ? 0 : 1);
        QCOMPARE(deviceCommands(), QString("3f 9d"));
        QVERIFY(dialogs.records().isEmpty());
        QVERIFY(!window->shown);
    }

    // Every device button pressed while an operation of the page runs (its
    // first state request, its mode change, a read of the chain, or the
    // leave-mode command) is refused with a word: nothing more goes to the
    // register and the operation goes on as it was. "Очистить буфер" is not
    // one of them: it is the way out (see stepEnds).
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("held");
        for (const char *held : {"state", "mode change", "chain", "select mode"}) {
            for (const char *button : {"pbGetState", "pbSetSelectMode", "pbOnlyState"}) {
                const QString row = QString("%1, %2").arg(button, held);
                QTest::newRow(qPrintable(row)) << QString(button) << QString(held);
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, button);
        QFETCH(QString, held);
        connectDevice();
        page->setModeRestartInterval(60000);
        holdCommand(held, true);
        root->controller()->setPollInterval(100);
        ScriptedDialogs dialogs;
        click(starter(held));
        QTRY_VERIFY_WITH_TIMEOUT(commandTaken(held), CHAIN_TIMEOUT_MS);
        const QString commands = deviceCommands();
        const int clears = deviceClears();
        const int step = page->currentStep();
        const QStringList overlay = window->calls;

        click(qPrintable(button));
        QCOMPARE(dialogLines(dialogs), QStringList{BUSY});
        QTest::qWait(100);
        QCOMPARE(deviceCommands(), commands);
        QCOMPARE(deviceClears(), clears);
        QCOMPARE(page->currentStep(), step);
        QCOMPARE(window->calls, overlay);
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->isModeChangeActive(), held == "mode change");
    }

    // With no link the device buttons say so and queue nothing: the page
    // stays free, and the link opened later sends nothing of them.
    void noLinkRefused_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Запросить состояние") << "pbGetState";
        QTest::newRow("Переключить в режим выбора") << "pbSetSelectMode";
        QTest::newRow("the hidden state-only button") << "pbOnlyState";
    }
    void noLinkRefused()
    {
        QFETCH(QString, button);
        ScriptedDialogs dialogs;
        if (button == "pbOnlyState")
            QMetaObject::invokeMethod(page.get(), "on_pbOnlyState_clicked");
        else
            click(qPrintable(button));
        QCOMPARE(dialogLines(dialogs), QStringList{NO_LINK});
        QCOMPARE(root->controller()->queuedTaskCount(), 0);
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::Idle));
        QVERIFY(window->calls.isEmpty());

        connectDevice();
        QTest::qWait(200);
        QCOMPARE(deviceCommands(), QString());
        QCOMPARE(dialogs.records().size(), 1);
        runChain();
        QCOMPARE(page->model()->rowCount(), 24);
    }

    // Every step of the page, the mode change's included, ends by its work
    // limit on a register that keeps saying that it runs it and never
    // finishes it: the standard word (for the leave-mode and the enter-mode,
    // that its outcome is not known), the page free, its overlay gone, and
    // the queue answers the next task. A mode change cut short fills the
    // table with what is known.
    void stepLimits_data()
    {
        QTest::addColumn<QString>("starter");
        QTest::addColumn<int>("startMode");
        QTest::addColumn<QByteArray>("held"); // the command's first bytes
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("rows");
        const QByteArray state = QByteArray::fromHex("3f");
        QTest::newRow("the first state request") << "pbGetState" << 4 << state << 1 << OVERWORKED << 0;
        QTest::newRow("the mode change: its state read") << "pbGetState" << 4 << state << 2 << OVERWORKED << 24;
        QTest::newRow("the mode change: leaving mode 4")
            << "pbGetState" << 4 << QByteArray::fromHex("48") << 1 << OVERWORKED + OUTCOME_UNKNOWN << 24;
        QTest::newRow("the mode change: entering mode 6")
            << "pbGetState" << 4 << QByteArray::fromHex("56") << 1 << OVERWORKED + OUTCOME_UNKNOWN << 24;
        QTest::newRow("fiscal-storage status") << "pbGetState" << 6 << QByteArray::fromHex("a430") << 1 << OVERWORKED << 0;
        QTest::newRow("fiscal-storage validity") << "pbGetState" << 6 << QByteArray::fromHex("a432") << 1 << OVERWORKED << 0;
        QTest::newRow("fiscal-storage version") << "pbGetState" << 6 << QByteArray::fromHex("a433") << 1 << OVERWORKED << 0;
        QTest::newRow("the register's addresses") << "pbGetState" << 6 << QByteArray::fromHex("9131") << 1 << OVERWORKED << 0;
        QTest::newRow("software version") << "pbGetState" << 6 << QByteArray::fromHex("9d") << 1 << OVERWORKED << 0;
        QTest::newRow("device type") << "pbGetState" << 6 << QByteArray::fromHex("a5") << 1 << OVERWORKED << 0;
        QTest::newRow("Переключить в режим выбора")
            << "pbSetSelectMode" << 4 << QByteArray::fromHex("48") << 1 << OVERWORKED + OUTCOME_UNKNOWN << 0;
    }
    void stepLimits()
    {
        QFETCH(QString, starter);
        QFETCH(int, startMode);
        QFETCH(QByteArray, held);
        QFETCH(int, occurrence);
        QFETCH(QString, word);
        QFETCH(int, rows);
        connectDevice([startMode](EmuState &s) { s.mode = quint8(startMode); });
        (*device)->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held), occurrence));
        page->setStepWorkLimit(400);
        page->setModeWorkLimit(400);
        page->setModeRestartInterval(300);
        ScriptedDialogs dialogs;
        click(qPrintable(starter));
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(dialogs), QStringList{word}, CHAIN_TIMEOUT_MS);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isModeChangeActive());
        QVERIFY(!window->shown);
        QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::Idle));
        QCOMPARE(page->model()->rowCount(), rows);
        // The step was never dropped by a restart of the mode change.
        const auto frames = (*device)->receivedFrames();
        const int sent = int(std::count_if(frames.cbegin(), frames.cend(), [&](const EmuFrameRecord &f) {
            return f.isAddTask() && f.command.startsWith(held);
        }));
        QCOMPARE(sent, occurrence);

        QSignalSpy answers(root->controller(), &FrCommandsController::assyncAnswer);
        root->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);
        QCOMPARE(dialogs.records().size(), 1);
    }

    // Each operation of the page on each kind of register: one that works
    // slowly and says so, one that gives its results only on request (the
    // product's own result requests), one that works long but says so
    // within the work limit: each operation succeeds, nothing is cleared
    // under it and nothing is sent twice, and the overlay says what runs and
    // that the register works. One stuck saying that it runs the command
    // past the work limit, or silent about it for the silence limit: the
    // standard word, and for the leave-mode that its outcome is not known.
    // "Прервать" on the overlay while the register works: the user's word,
    // the queue empty, the late answer ignored. Each time the page is free
    // again and the next chain runs.
    void registerKinds_data()
    {
        QTest::addColumn<QString>("operation"); // "state", "select mode"
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("command"); // the first bytes of the command the kind is aimed at
        QTest::addColumn<QString>("word");       // empty: the operation succeeds
        const QByteArray leave = QByteArray::fromHex("48");
        QTest::newRow("state, slow") << "state" << "slow" << QByteArray::fromHex("a430") << QString();
        QTest::newRow("state, long, says running") << "state" << "long" << QByteArray::fromHex("9d") << QString();
        QTest::newRow("state, stuck running") << "state" << "stuck" << QByteArray::fromHex("a5") << OVERWORKED;
        QTest::newRow("state, silent") << "state" << "silent" << QByteArray::fromHex("9131") << TIMED_OUT;
        QTest::newRow("state, Прервать") << "state" << "abort" << QByteArray::fromHex("a432") << BY_USER;
        QTest::newRow("select mode, on request") << "select mode" << "on request" << leave << QString();
        QTest::newRow("select mode, slow") << "select mode" << "slow" << leave << QString();
        QTest::newRow("select mode, stuck running")
            << "select mode" << "stuck" << leave << OVERWORKED + OUTCOME_UNKNOWN;
        QTest::newRow("select mode, silent") << "select mode" << "silent" << leave << TIMED_OUT + OUTCOME_UNKNOWN;
        QTest::newRow("select mode, Прервать") << "select mode" << "abort" << leave << BY_USER + OUTCOME_UNKNOWN;
    }
    void registerKinds()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(QByteArray, command);
        QFETCH(QString, word);
        constexpr int silenceMs = 500;
        const bool state = operation == "state";
        connectDevice([state](EmuState &s) { s.mode = state ? 0 : 4; });
        FrCommandsController *controller = root->controller();
        if (kind == "on request") {
            (*device)->setPushResults(false);
        } else {
            controller->setPollInterval(100);
            controller->setSilenceLimit(silenceMs);
        }
        const EmuFaultTarget target = EmuFaultTarget::prefix(command);
        if (kind == "slow" || kind == "abort")
            (*device)->addAimedFault(EmuAimedFault::slow(target, 3 * silenceMs));
        else if (kind == "long")
            (*device)->addAimedFault(EmuAimedFault::slow(target, 6 * silenceMs));
        else if (kind == "stuck" || kind == "silent")
            (*device)->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));
        page->setStepWorkLimit(kind == "stuck" ? 2 * silenceMs : 10 * silenceMs);
        page->setModeWorkLimit(10 * silenceMs);
        const auto sent = [this, command] {
            const auto frames = (*device)->receivedFrames();
            return int(std::count_if(frames.cbegin(), frames.cend(), [&](const EmuFrameRecord &f) {
                return f.isAddTask() && f.command.startsWith(command);
            }));
        };
        ScriptedDialogs dialogs;
        click(state ? "pbGetState" : "pbSetSelectMode");
        QTRY_COMPARE_WITH_TIMEOUT(sent(), 1, CHAIN_TIMEOUT_MS);
        // The overlay is up while the register has the command.
        QVERIFY(window->shown);
        QVERIFY(window->calls.contains(state ? "show:Запрос состояния ККТ" : "show:Перевод ККТ в режим выбора"));
        if (kind == "silent")
            (*device)->setMuted(true);
        if (kind == "abort") {
            root->abortWait();
            QCOMPARE(controller->queuedTaskCount(), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), CHAIN_TIMEOUT_MS);
        QCOMPARE(dialogLines(dialogs), word.isEmpty() ? QStringList() : QStringList{word});
        QVERIFY(!page->isModeChangeActive());
        QVERIFY(!window->shown);
        QCOMPARE(page->currentStep(), int(word.isEmpty() && state ? ServiceFrStateWidget::DeviceTypeRequested
                                                                   : ServiceFrStateWidget::Idle));
        QCOMPARE(sent(), 1);
        if (word.isEmpty()) {
            QCOMPARE(page->model()->rowCount(), state ? 24 : 0);
            QCOMPARE(int((*device)->state().mode), state ? 6 : 0);
            // Only the mode change's own clear; nothing twice.
            QCOMPARE(deviceClears(), state ? 1 : 0);
            QCOMPARE(deviceCommands(), state ? QString("3f 3f 56 3f a430 a432 a433 9131 9d a5") : QString("48"));
            if (kind != "slow")
                QVERIFY2(window->statuses.filter("ККТ выполняет команду: ").size() > 0,
                         qPrintable(window->statuses.join('|')));
        } else {
            QCOMPARE(page->model()->rowCount(), 0);
        }
        if (kind == "abort") {
            // The register's late answer, had it kept the task, is ignored.
            QTest::qWait(3 * silenceMs);
            QCOMPARE(dialogs.records().size(), 1);
            QCOMPARE(page->currentStep(), int(ServiceFrStateWidget::Idle));
        }

        // Free for the next chain.
        (*device)->setMuted(false);
        (*device)->clearAimedFaults();
        controller->setSilenceLimit(FrCommandsController::DefaultSilenceLimitMs);
        (*device)->setPushResults(true);
        page->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        runChain();
        QCOMPARE(page->model()->rowCount(), 24);
        QCOMPARE(dialogs.records().size(), word.isEmpty() ? 0 : 1);
    }

    // A step of the page ends each way it can: its answer, the register's
    // refusal, the register going away, a clear of its buffer (another
    // page's, or another page's mode change), or the page's own "Очистить
    // буфер" (the forced stop of every page), on a register that pushes its
    // results and on one that gives them on request. Each time the page says
    // how it ended, its overlay is gone, and the next chain runs. Its limit
    // is the end of stepLimits.
    void stepEnds_data()
    {
        QTest::addColumn<QString>("held"); // empty: nothing is held
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<int>("rows"); // of the table afterwards

        QTest::newRow("the chain answered") << "" << "answer" << false << QStringList() << 24;
        QTest::newRow("the chain answered, on request") << "" << "answer" << true << QStringList() << 24;
        QTest::newRow("the chain refused")
            << "" << "refusal" << false << QStringList{"warning|Внмиание!|" + frErrorText(0x7A)} << 24;
        QTest::newRow("the leave-mode answered") << "" << "select mode" << true << QStringList() << 0;
        QTest::newRow("the chain: the register goes away") << "chain" << "link" << false << QStringList{LINK_LOST} << 0;
        QTest::newRow("the chain: the register goes away, on request")
            << "chain" << "link" << true << QStringList{LINK_LOST} << 0;
        QTest::newRow("the chain: a clear of the buffer") << "chain" << "clear" << true << QStringList{CLEARED} << 0;
        // Another page's press while the chain holds the register is refused;
        // the chain goes on and ends with its answer.
        QTest::newRow("the chain: another page's press")
            << "chain" << "other page" << false << QStringList{HELD_HERE} << 24;
        QTest::newRow("the chain: Очистить буфер") << "chain" << "forced stop" << true << QStringList{CLEARED} << 0;
        QTest::newRow("the first state request: Очистить буфер")
            << "state" << "forced stop" << false << QStringList{CLEARED} << 0;
        // A mode change cut short fills the table with what is known, as a failed one does.
        QTest::newRow("the mode change: Очистить буфер")
            << "mode change" << "forced stop" << true << QStringList{CLEARED} << 24;
        QTest::newRow("the mode change: the register goes away")
            << "mode change" << "link" << false << QStringList{LINK_LOST} << 24;
        QTest::newRow("the leave-mode: Очистить буфер")
            << "select mode" << "forced stop" << true << QStringList{CLEARED + OUTCOME_UNKNOWN} << 0;
        QTest::newRow("the leave-mode: the register goes away")
            << "select mode" << "link" << false << QStringList{LINK_LOST + OUTCOME_UNKNOWN} << 0;
    }
    void stepEnds()
    {
        QFETCH(QString, held);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);
        QFETCH(int, rows);
        connectDevice([](EmuState &s) { s.mode = 4; });
        const quint16 port = (*device)->tcpPort();
        page->setModeRestartInterval(60000);
        if (held.isEmpty()) {
            (*device)->setPushResults(!poll);
            root->controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
        } else {
            holdCommand(held, poll);
        }
        if (end == "refusal")
            (*device)->setCommandError(0xA4, 0x7A, EmuCommandFault::Form::ThreeBytes, 1);
        ScriptedDialogs script;
        TestConnectionButton other;
        other.setStateReadDelay(20);

        click(held.isEmpty() ? (end == "select mode" ? "pbSetSelectMode" : "pbGetState") : starter(held));
        if (!held.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(commandTaken(held), CHAIN_TIMEOUT_MS);
        if (end == "link")
            (*device)->closeLinks();
        else if (end == "clear")
            root->controller()->sendClearBufferCommand();
        else if (end == "other page") {
            other.button()->click();
            QCOMPARE(dialogLines(script), dialogs);
            QVERIFY(!other.isOperationActive());
            (*device)->releaseLostResults();
        } else if (end == "forced stop")
            click("pbClearFrBuffer");

        if (end == "select mode")
            QTRY_COMPARE_WITH_TIMEOUT(int((*device)->state().mode), 0, CHAIN_TIMEOUT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), CHAIN_TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, CHAIN_TIMEOUT_MS);
        QVERIFY(!page->isModeChangeActive());
        QTRY_VERIFY(!window->shown);
        QCOMPARE(page->model()->rowCount(), rows);

        // Free for the next chain.
        if (end == "link") {
            QTRY_VERIFY(!root->controller()->isConnected());
            QVERIFY((*device)->listenTcp(port));
            root->startController();
            QTRY_VERIFY(root->controller()->isConnected());
        }
        QTRY_VERIFY(!other.isOperationActive());
        (*device)->clearAimedFaults();
        runChain();
        QCOMPARE(page->model()->rowCount(), 24);
        QVERIFY(!page->isOperationActive());
        QCOMPARE(script.records().size(), dialogs.size());
    }
};

QTEST_MAIN(TestServiceFrStateWidget)
#include "tst_servicefrstatewidget.moc"
