#include "widgets/fiscal/reportmodewidget.h"

#include "support/firstanswer.h"
#include "support/pagetest.h"
#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

const QString FN_ACCESS = QStringLiteral("Перевод ККТ в режим доступа к ФН");
const QString REPORT_BUILT = QStringLiteral("info|Инфо|Отчет построен");
const QString MODE_ERROR = QStringLiteral("warning|Внимание|При смене режима произошла ошибка. ");
const QString WRONG_MODE_TEXT = QStringLiteral("Команда не реализуется в данном режиме ККТ");
const QString CLOSE_ARCHIVE_QUESTION =
    QStringLiteral("question|Внимание!!!|Вы действительно хотите выполнить закрытие архива ФН?");
const QString COMMON_RESET_QUESTION = QStringLiteral(
    "question|Подтверждение|Внимание! Необнуляемые регистры в ККТ и наличночть будут обнулены. "
    "Вы действительно хотите продолжить?");
const QString COMMENT_INPUT =
    QStringLiteral("text|Открытие смены|Введите комментарий для отчета об открытии смены");
const QString Z_REPORT_MODE = QStringLiteral("Перевод ККТ в режим снятия Z отчета");
const QString BUSY = QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

// What the overlay says while the register works on a button's command.
QString workText(const QString &button)
{
    if (button == "pbOpenCycleReport")
        return QStringLiteral("Открытие смены...");
    if (button == "pbCloseCycleReport")
        return QStringLiteral("Закрытие смены...");
    if (button == "pushButton")
        return QStringLiteral("Общее гашение...");
    if (button == "pbCloseFnArchive")
        return QStringLiteral("Закрытие архива ФН...");
    return QStringLiteral("Печать отчета...");
}

// Every device button of the page.
const char *const BUTTONS[] = {
    "pbFdByNumberReport", "pbTicketByFdNumber", "pbReg2Report", "pbRegTagReport", "pbRegTagReport2",
    "pbFdByNumberTLVReport", "pbRegReport", "pbNoTicketReport", "pbOpenCycleReport", "pbCloseCycleReport",
    "pbCurrentCalculationReport", "pushButton", "pbCloseFnArchive", "pbXReportFull", "pbXReportShort",
};

} // namespace

class TestReportModeWidget : public QObject, public PageTest<ReportModeWidget>
{
    Q_OBJECT

private:

    // A clear of the task buffer received after the report command.
    bool clearAfterReport() const
    {
        bool reportSeen = false;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && !isModeChangeCommand(frame.commandCode()))
                reportSeen = true;
            else if (reportSeen && frame.transportCode() == 0xC4)
                return true;
        }
        return false;
    }

    // The value of a spin box, or the index of a combo.
    static int inputValue(QWidget *input)
    {
        if (auto *spin = qobject_cast<QSpinBox *>(input))
            return spin->value();
        if (auto *combo = qobject_cast<QComboBox *>(input))
            return combo->currentIndex();
        return -1;
    }
    static void setInput(QWidget *input, int value)
    {
        if (auto *spin = qobject_cast<QSpinBox *>(input))
            spin->setValue(value);
        else if (auto *combo = qobject_cast<QComboBox *>(input))
            combo->setCurrentIndex(value);
    }
    // What the user types to make the input value: the number over the
    // spin box's text, or the arrow keys down the combo.
    static void typeInto(QWidget *input, int value)
    {
        if (qobject_cast<QSpinBox *>(input)) {
            QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(input, QString::number(value));
            QTest::keyClick(input, Qt::Key_Enter);
        } else if (auto *combo = qobject_cast<QComboBox *>(input)) {
            for (int i = combo->currentIndex(); i < value; ++i)
                QTest::keyClick(input, Qt::Key_Down);
        }
    }

private slots:
    void init()
    {
        QVERIFY(openShell(true));
        page = std::make_unique<ReportModeWidget>();
        // Quick enough for tests; the steps stay the same.
        page->setStateReadDelay(20);
    }

    void cleanup()
    {
        closeShell();
    }

    void form()
    {
        QCOMPARE(page->windowTitle(), QString("Form"));
        auto *tabs = child<QTabWidget>("tabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->widget(0)->objectName(), QString("tabFnReports"));
        QCOMPARE(tabs->tabText(0), QString("Отчеты по ФН"));
        QCOMPARE(tabs->widget(1)->objectName(), QString("tabKktStatistic"));
        QCOMPARE(tabs->tabText(1), QString("Статистика по кассе"));
        QCOMPARE(page->pendingReportState(), 0);

        const QList<QPair<const char *, QString>> buttons = {
            {"pbFdByNumberReport", "Печатать ФД\nпо номеру"},
            {"pbTicketByFdNumber", "Печать квитанции о получении\nФД в ОФД по номеру"},
            {"pbReg2Report", "Отчет о регистрации\nпо номеру"},
            {"pbRegTagReport", "Отчет о параметре\nфискализации"},
            {"pbRegTagReport2", "Отчет о параметре\nфискализации по номеру"},
            {"pbFdByNumberTLVReport", "Печать ФД в TLV\nформате"},
            {"pbRegReport", "Отчет о регистрации"},
            {"pbNoTicketReport", "Отчет о количестве ФД\nбез квитанции"},
            {"pbOpenCycleReport", "Отчет об\nоткрытии смены"},
            {"pbCloseCycleReport", "Отчет о\nзакрытии смены"},
            {"pbCurrentCalculationReport", "Отчет о текущем\nсостоянии расчетов"},
            {"pushButton", "Общее\nгашение"},
            {"pbCloseFnArchive", "Закрытие архива\nФН"},
            {"pbXReportFull", "Статистика по\nкассе за смену(полная)"},
            {"pbXReportShort", "Статистика по\nкассе за смену(краткая)"},
        };
        for (const auto &b : buttons) {
            auto *button = child<QPushButton>(b.first);
            QVERIFY2(button, b.first);
            QCOMPARE(button->text(), b.second);
        }
        QCOMPARE(page->findChildren<QPushButton *>().size(), buttons.size());

        const QList<QPair<const char *, QString>> labels = {
            {"label_11", "Номер ФД"}, {"label_10", "Номер ФД"}, {"label_5", "Номер отчета о регистрации"},
            {"label_7", "Параметр"}, {"label_12", "Номер отчета"}, {"label_9", "Номер документа"},
        };
        for (const auto &l : labels) {
            auto *label = child<QLabel>(l.first);
            QVERIFY2(label, l.first);
            QCOMPARE(label->text(), l.second);
        }

        const QList<QPair<const char *, int>> spins = {
            {"sbFdByNumber", 10000000}, {"sbFdNumberForTicket", 10000000}, {"sbRegNumberReport", 99},
            {"sbRegTagRepNum", 99}, {"sbFdByNumberTLV", 10000000},
        };
        // A fiscal document counts from 1; registration 0 is the last one.
        const QStringList documents = {"sbFdByNumber", "sbFdNumberForTicket", "sbFdByNumberTLV"};
        for (const auto &s : spins) {
            auto *spin = child<QSpinBox>(s.first);
            QVERIFY2(spin, s.first);
            QCOMPARE(spin->minimum(), documents.contains(s.first) ? 1 : 0);
            QCOMPARE(spin->maximum(), s.second);
        }

        const QList<QPair<QString, int>> tags = {
            {"Регистрационный номер ККТ", 1037}, {"Наименование пользователя", 1048},
            {"ИНН пользователя", 1018}, {"Номер автомата", 1036}, {"Адрес установки", 1009},
            {"Место установки", 1187}, {"ИНН ОФД", 1017}, {"Наименование ОФД", 1046},
            {"Признак агента", 1057}, {"Система налогообложения", 1062}, {"Автономный режим", 1002},
            {"Признак услуги", 1109}, {"Шифрование", 1056},
        };
        auto *combo = child<QComboBox>("cbRegTags");
        QVERIFY(combo);
        QCOMPARE(combo->count(), tags.size());
        for (int i = 0; i < tags.size(); ++i) {
            QCOMPARE(combo->itemText(i), tags.at(i).first);
            QCOMPARE(combo->itemData(i).toInt(), tags.at(i).second);
        }
    }

    // Every button: what the user answers, how the device is set up and what
    // it fails, against the command the device receives and the boxes shown.
    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");       // to the first dialog, see scriptAnswer
        QTest::addColumn<QString>("input");        // "<spin box>=<value>", "cbRegTags=<index>", ...
        QTest::addColumn<bool>("shiftOpen");
        QTest::addColumn<int>("lastFd");           // the device's last fiscal document
        QTest::addColumn<int>("faultCommand");     // 0: no fault
        QTest::addColumn<int>("faultCode");
        QTest::addColumn<bool>("twoBytes");
        QTest::addColumn<QString>("overlay");      // the wait text; empty: no overlay
        QTest::addColumn<QStringList>("commands"); // the report commands the device received
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<bool>("clearAfter");      // the task buffer is cleared after the command

        const QString noOverlay;
        const QStringList none;

        QTest::newRow("open shift with a comment")
            << "pbOpenCycleReport" << "text:Тест" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим регистрации" << QStringList{"9a 00 92 a5 e1 e2"}
            << QStringList{COMMENT_INPUT, "info|Инфо|Смена успешно открыта"} << false;
        QTest::newRow("open shift, a comment outside the code page")
            << "pbOpenCycleReport" << "text:Смена «Утро» — 2" << "" << false << 38 << 0 << 0 << false
            << noOverlay << none
            << QStringList{COMMENT_INPUT, "warning|Внимание|Комментарий к открытию смены: в кодовой странице ККТ "
                                          "(CP866) нет символов «, », —. Замените их."}
            << false;
        QTest::newRow("open shift, a comment with a number sign")
            << "pbOpenCycleReport" << "text:№2" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим регистрации" << QStringList{"9a 00 fc 32"}
            << QStringList{COMMENT_INPUT, "info|Инфо|Смена успешно открыта"} << false;
        QTest::newRow("open shift, comment cancelled")
            << "pbOpenCycleReport" << "cancel" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим регистрации" << QStringList{"9a 00"}
            << QStringList{COMMENT_INPUT, "info|Инфо|Смена успешно открыта"} << false;
        QTest::newRow("close shift")
            << "pbCloseCycleReport" << "" << "" << true << 38 << 0 << 0 << false
            << "Перевод ККТ в режим снятия Z отчета" << QStringList{"5a"}
            << QStringList{"info|Инфо|Смена успешно закрыта"} << false;
        QTest::newRow("close shift, mode 3 refused")
            << "pbCloseCycleReport" << "" << "" << true << 38 << 0x56 << 0x66 << false
            << "Перевод ККТ в режим снятия Z отчета" << none
            << QStringList{MODE_ERROR + WRONG_MODE_TEXT,
                           "warning|Внмиание|Ошибка перевода ККТ в режимя снятия Z отчета"}
            << false;
        QTest::newRow("common reset")
            << "pushButton" << "yes" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим" << QStringList{"77"}
            << QStringList{COMMON_RESET_QUESTION, "info|Инфо|Общее гашение выполнено"} << false;
        QTest::newRow("common reset declined")
            << "pushButton" << "no" << "" << false << 38 << 0 << 0 << false
            << noOverlay << none << QStringList{COMMON_RESET_QUESTION} << false;
        QTest::newRow("common reset refused by the device (shift open)")
            << "pushButton" << "yes" << "" << true << 38 << 0 << 0 << false
            << "Перевод ККТ в режим" << QStringList{"77"}
            << QStringList{COMMON_RESET_QUESTION, "warning|Внмиание!|Смена открыта, операция невозможна"}
            << true;
        QTest::newRow("current calculation report")
            << "pbCurrentCalculationReport" << "" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим снятия отчета" << QStringList{"67 09"}
            << QStringList{"info|Инфо|Формирование отчета выполнено"} << false;
        QTest::newRow("full statistics")
            << "pbXReportFull" << "" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим снятия статистики" << QStringList{"67 01"}
            << QStringList{"info|Инфо|Формирование статистики выполнено"} << false;
        QTest::newRow("full statistics, two-byte error")
            << "pbXReportFull" << "" << "" << false << 38 << 0x67 << 0x7A << true
            << "Перевод ККТ в режим снятия статистики" << QStringList{"67 01"}
            << QStringList{"warning|Внмиание!|Нет корректного ответа ККТ"} << true;
        QTest::newRow("short statistics")
            << "pbXReportShort" << "" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим снятия статистики" << QStringList{"67 04"}
            << QStringList{"info|Инфо|Формирование статистики выполнено"} << false;
        QTest::newRow("close archive")
            << "pbCloseFnArchive" << "yes" << "" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a7"}
            << QStringList{CLOSE_ARCHIVE_QUESTION, "info|Инфо|Фрхив ФН успешно закрыт"} << false;
        QTest::newRow("close archive declined")
            << "pbCloseFnArchive" << "no" << "" << false << 38 << 0 << 0 << false
            << noOverlay << none << QStringList{CLOSE_ARCHIVE_QUESTION} << false;
        QTest::newRow("document 12")
            << "pbFdByNumberReport" << "" << "sbFdByNumber=12" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"ab 00 12"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("document 12345")
            << "pbFdByNumberReport" << "" << "sbFdByNumber=12345" << false << 20000 << 0 << 0 << false
            << FN_ACCESS << QStringList{"ab 01 23 45"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("document, three-byte error")
            << "pbFdByNumberReport" << "" << "sbFdByNumber=12" << false << 38 << 0xAB << 0x7A << false
            << FN_ACCESS << QStringList{"ab 00 12"}
            << QStringList{"warning|Внмиание!|Данная модель ККТ не может выполнить команду"} << true;
        QTest::newRow("OFD ticket of document 10000000")
            << "pbTicketByFdNumber" << "" << "sbFdNumberForTicket=10000000" << false << 10000000 << 0 << 0
            << false << FN_ACCESS << QStringList{"a4 41 80 96 98 00"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("registration report")
            << "pbRegReport" << "" << "" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a8"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("registration report, mode 6 refused")
            << "pbRegReport" << "" << "" << false << 38 << 0x56 << 0x66 << false
            << FN_ACCESS << none << QStringList{MODE_ERROR + WRONG_MODE_TEXT} << false;
        QTest::newRow("registration report 1")
            << "pbReg2Report" << "" << "sbRegNumberReport=1" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 43 01 00 00 00"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("documents without ticket")
            << "pbNoTicketReport" << "" << "" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 42"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("parameter report, registration number")
            << "pbRegTagReport" << "" << "cbRegTags=0" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 44 0d 04"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("parameter report, tax system")
            << "pbRegTagReport" << "" << "cbRegTags=9" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 44 26 04"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("parameter report 1, registration number")
            << "pbRegTagReport2" << "" << "sbRegTagRepNum=1 cbRegTags=0" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 44 01 0d 04"} << QStringList{REPORT_BUILT} << false;
        // There is no document 0: the box holds 1.
        QTest::newRow("document 0: the box holds 1")
            << "pbFdByNumberReport" << "" << "sbFdByNumber=0" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"ab 00 01"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("document 39, no such data")
            << "pbFdByNumberReport" << "" << "sbFdByNumber=39" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"ab 00 39"}
            << QStringList{"warning|Внмиание!|В ФН нет запрошенных данных"} << true;
        QTest::newRow("OFD ticket of document 0: the box holds 1")
            << "pbTicketByFdNumber" << "" << "sbFdNumberForTicket=0" << false << 38 << 0 << 0
            << false << FN_ACCESS << QStringList{"a4 41 01 00 00 00"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("parameter report 5, no such registration")
            << "pbRegTagReport2" << "" << "sbRegTagRepNum=5 cbRegTags=0" << false << 38 << 0 << 0 << false
            << FN_ACCESS << QStringList{"a4 44 05 0d 04"}
            << QStringList{"warning|Внмиание!|В ФН нет запрошенных данных"} << true;
        QTest::newRow("close shift, already closed")
            << "pbCloseCycleReport" << "" << "" << false << 38 << 0 << 0 << false
            << "Перевод ККТ в режим снятия Z отчета" << QStringList{"5a"}
            << QStringList{"warning|Внмиание!|Обнуленная касса (повторное гашение невозможно)"} << true;
        QTest::newRow("document 10000000 in TLV")
            << "pbFdByNumberTLVReport" << "" << "sbFdByNumberTLV=10000000" << false << 10000000 << 0 << 0
            << false << FN_ACCESS << QStringList{"b6 10 00 00 00"} << QStringList{REPORT_BUILT} << false;
        QTest::newRow("document 9999 in TLV")
            << "pbFdByNumberTLVReport" << "" << "sbFdByNumberTLV=9999" << false << 10000 << 0 << 0 << false
            << FN_ACCESS << QStringList{"b6 99 99"} << QStringList{REPORT_BUILT} << false;
    }

    // No link, and the user declines to open one: nothing goes to the device,
    // the overlay goes away and the page is free, its request given up.
    void noLinkDeclined()
    {
        ScriptedDialogs script;
        script.answer(QMessageBox::No);
        child<QPushButton>("pbRegReport")->click();
        QCOMPARE(script.records().size(), 1);
        QCOMPARE(script.lastRecord().kind, DialogKind::Question);
        QCOMPARE(script.lastRecord().title, QString("Внмиание"));
        QCOMPARE(window->calls, (QStringList{"show:" + FN_ACCESS, "hide"}));
        QTest::qWait(100);
        QVERIFY(link->device()->receivedFrames().isEmpty());
        QCOMPARE(page->pendingReportState(), 0);
        QVERIFY(!page->isOperationActive());
    }

    // The register may print a report for a long time while it says that
    // it runs it: 20 minutes.
    void reportWorkLimit()
    {
        QCOMPARE(ReportModeWidget::ReportWorkLimitMs, 20 * 60 * 1000);
        QCOMPARE(page->stepWorkLimit(), ReportModeWidget::ReportWorkLimitMs);
    }

    // A register that takes up to the page's restart interval (5 s;
    // shortened here, with the result requests in the same proportion) over
    // each task, so that the mode change takes longer than it, gets through
    // the mode change and the report: no restart drops a step of the change
    // still under way.
    void reportOnASlowRegister_data()
    {
        QTest::addColumn<int>("fifths"); // of the restart interval, a task
        QTest::newRow("3/5 of the restart interval a task") << 3;
        QTest::newRow("the restart interval a task") << 5;
    }
    void reportOnASlowRegister()
    {
        QFETCH(int, fifths);
        QCOMPARE(page->modeRestartInterval(), WaitCommandWidget::DefaultModeRestartIntervalMs);
        constexpr int restartMs = 1000;
        page->setModeRestartInterval(restartMs);
        const int delayMs = restartMs * fifths / 5;
        QVERIFY(link->connectLink());
        // The product's poll and restart interval in the same proportion.
        link->controller()->setPollInterval(FrCommandsController::DefaultPollIntervalMs * restartMs
                                            / WaitCommandWidget::DefaultModeRestartIntervalMs);
        link->device()->setResultDelay(delayMs);
        link->device()->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{REPORT_BUILT}, 6 * delayMs + 10000);
        QCOMPARE(link->pageCommands(), QStringList{"a8"});
        // One clear, each step of the change once.
        QCOMPARE(link->receivedClears(), 1);
        QCOMPARE(link->receivedCommands(0x3F), 2);
        QCOMPARE(link->receivedCommands(0x56), 1);
        QVERIFY(!page->isOperationActive());
        QVERIFY(overlayDone(FN_ACCESS));
    }

    // Sweep: a report that prints little (the registration report) and one
    // that prints a shift's close, on each kind of register: one that takes
    // three silence limits over it while it says it runs it, one that gives
    // its result only on request at the product's own poll, one that works
    // on it past six silence limits within the work limit, one stuck running
    // past the work limit, and one that goes silent once the command is out. The
    // first three succeed with nothing cleared under the report and nothing
    // sent twice; the last two end with their word, the page free and the
    // next report run.
    void sweep_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dialog");
        const QString stuck = CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN;
        const QString silent = CUT + "ККТ не ответила за 1 с." + OUTCOME_UNKNOWN;
        const QList<QPair<QString, QString>> reports = {{"pbRegReport", REPORT_BUILT},
                                                        {"pbCloseCycleReport", "info|Инфо|Смена успешно закрыта"}};
        for (const auto &report : reports) {
            for (const char *name : {"slow", "long", "stuck", "silent"}) {
                const QString kind(name);
                const QString dialog = kind == "stuck" ? stuck : kind == "silent" ? silent : report.second;
                QTest::newRow(qPrintable(report.first + ", " + kind)) << report.first << kind << dialog;
            }
        }
        QTest::newRow("pbRegReport, on request") << "pbRegReport" << "on request" << REPORT_BUILT;
    }
    void sweep()
    {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QFETCH(QString, dialog);
        constexpr int silenceMs = 500;
        const quint8 code = button == "pbRegReport" ? 0xA8 : 0x5A;
        FrEmulator *device = link->device();
        device->updateState([](EmuState &s) { s.shiftOpen = true; });
        QVERIFY(link->connectLink());
        FrCommandsController *controller = link->controller();
        const EmuFaultTarget target = EmuFaultTarget::command(code);
        if (kind == "on request") {
            // The product's own poll and silence limit.
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::OnRequest, target));
            QCOMPARE(controller->pollInterval(), int(FrCommandsController::DefaultPollIntervalMs));
            QCOMPARE(controller->silenceLimit(), int(FrCommandsController::DefaultSilenceLimitMs));
        } else {
            controller->setPollInterval(100);
            controller->setSilenceLimit(silenceMs);
        }
        page->setStepWorkLimit(kind == "stuck" ? 800 : 12 * silenceMs);
        if (kind == "slow")
            device->addAimedFault(EmuAimedFault::slow(target, 3 * silenceMs));
        else if (kind == "long")
            device->addAimedFault(EmuAimedFault::slow(target, 6 * silenceMs));
        else if (kind == "stuck")
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));
        else if (kind == "silent")
            device->addAimedFault(EmuAimedFault::slow(target, 20 * silenceMs));
        device->clearFrameLog();
        const QString command = QString::fromLatin1(QByteArray(1, char(code)).toHex());

        ScriptedDialogs script;
        child<QPushButton>(qPrintable(button))->click();
        QTRY_COMPARE_WITH_TIMEOUT(link->pageCommands(), QStringList{command}, 20000);
        // The overlay stays up while the register works on the report.
        QVERIFY(window->shown);
        if (kind == "silent")
            device->setMuted(true);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 30000);
        device->setMuted(false);
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->pendingReportState(), 0);
        QTRY_VERIFY(!window->shown);
        QTRY_COMPARE(controller->queuedTaskCount(), 0);
        QCOMPARE(link->pageCommands(), QStringList{command});
        if (dialog.startsWith(CUT)) {
            // Given up: the register's buffer is cleared after the report.
            QTRY_VERIFY(clearAfterReport());
            device->clearAimedFaults();
            ScriptedDialogs next;
            child<QPushButton>("pbRegReport")->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(next), QStringList{REPORT_BUILT}, 15000);
        } else {
            QVERIFY(!clearAfterReport());
        }
    }

    // "Прервать" while the register prints a report: the report is given
    // up at once with the user's word (the register may have printed it),
    // the queue is empty, the register's late answer is ignored and the
    // next report runs.
    void abortByUser()
    {
        FrEmulator *device = link->device();
        QVERIFY(link->connectLink());
        link->controller()->setPollInterval(100);
        constexpr int slowMs = 1500;
        device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0xA8), slowMs));
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(link->pageCommands(), QStringList{"a8"}, 10000);
        QVERIFY(window->shown);
        link->root()->abortWait();
        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Операция прервана пользователем." + OUTCOME_UNKNOWN});
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->pendingReportState(), 0);
        QVERIFY(!window->shown);
        QCOMPARE(link->controller()->queuedTaskCount(), 0);
        QTRY_VERIFY(clearAfterReport());
        // Had the register kept the report, its answer comes now: ignored.
        QTest::qWait(slowMs + 300);
        QCOMPARE(script.records().size(), 1);
        ScriptedDialogs next;
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(next), QStringList{REPORT_BUILT}, 15000);
    }

    // Every button pressed while a report runs, in its mode change or once
    // its command is out: the press is refused with a word, nothing goes to
    // the register, and the report under way goes on as it was.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("inModeChange");
        for (const bool inModeChange : {true, false}) {
            for (const char *button : BUTTONS) {
                const QString row = QString("%1, %2").arg(button, inModeChange ? "mode change" : "report sent");
                QTest::newRow(qPrintable(row)) << QString(button) << inModeChange;
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, button);
        QFETCH(bool, inModeChange);
        FrEmulator *device = link->device();
        QVERIFY(link->connectLink());
        page->setModeRestartInterval(60000);
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        const quint8 held = inModeChange ? 0x3F : 0xA8;
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(held)));
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbRegReport")->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(held) == 1, 10000);
        const QStringList commands = link->pageCommands();
        const int clears = link->receivedClears();
        const int state = page->pendingReportState();

        child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(dialogLines(script), QStringList{BUSY});
        QTest::qWait(100);
        QCOMPARE(link->pageCommands(), commands);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(page->pendingReportState(), state);
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->isModeChangeActive(), inModeChange);
        // The overlay stays up: the mode change's text, then the report's.
        QCOMPARE(window->calls, inModeChange ? QStringList{"show:" + FN_ACCESS}
                                             : QStringList({"show:" + FN_ACCESS, "show:" + workText("pbRegReport")}));
    }

    // The shift-close report ends each way a step can end: its answer, the
    // register's refusal, the register going away, a clear of the buffer
    // (as after another page's error), the forced stop, or work past its
    // limit while the register says it runs it (the register's buffer is
    // cleared and the queue goes on). Another page's press meanwhile is
    // refused with the word that names this page, and the report goes on to
    // its answer. Each time the page says how it ended, its overlay is gone,
    // and the next report runs.
    void reportStepEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");
        const QString linkLost = CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN;
        const QString cleared = CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN;
        const QString stuck = CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN;
        const QString busyHere = QStringLiteral("warning|Внимание|Выполняется операция с ККТ на вкладке «Отчеты». "
                                                "Дождитесь ее окончания или прервите ее");
        QTest::newRow("its answer") << "answer" << false << QStringList{"info|Инфо|Смена успешно закрыта"};
        QTest::newRow("its answer, on request") << "answer" << true << QStringList{"info|Инфо|Смена успешно закрыта"};
        QTest::newRow("refused by the register")
            << "refusal" << false << QStringList{"warning|Внмиание!|Обнуленная касса (повторное гашение невозможно)"};
        QTest::newRow("the register goes away") << "link" << false << QStringList{linkLost};
        QTest::newRow("the register goes away, on request") << "link" << true << QStringList{linkLost};
        QTest::newRow("a clear of the buffer") << "clear" << true << QStringList{cleared};
        QTest::newRow("another page's press")
            << "other page" << false << QStringList({busyHere, "info|Инфо|Смена успешно закрыта"});
        QTest::newRow("forced stop") << "forced stop" << true << QStringList{cleared};
        QTest::newRow("stuck running") << "timeout" << false << QStringList{stuck};
        QTest::newRow("stuck running, on request") << "timeout" << true << QStringList{stuck};
    }
    void reportStepEnds()
    {
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);
        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        device->updateState([end](EmuState &s) { s.shiftOpen = end != "refusal"; });
        QVERIFY(link->connectLink());
        device->setPushResults(!poll);
        link->controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
        const bool held = end != "answer" && end != "refusal";
        if (held)
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x5A)));
        if (end == "timeout")
            page->setStepWorkLimit(300);
        device->clearFrameLog();
        ScriptedDialogs script;
        page->setPageTitle("Отчеты");
        ReportModeWidget other;
        other.setStateReadDelay(20);

        child<QPushButton>("pbCloseCycleReport")->click();
        if (held)
            QTRY_VERIFY_WITH_TIMEOUT(link->pageCommands() == QStringList{"5a"}, 10000);
        if (end == "link")
            device->closeLinks();
        else if (end == "clear")
            link->controller()->sendClearBufferCommand();
        else if (end == "forced stop")
            link->controller()->forceStopAll();
        if (end == "other page") {
            const int clears = link->receivedClears();
            other.findChild<QPushButton *>("pbXReportFull")->click();
            QCOMPARE(dialogLines(script), dialogs.mid(0, 1));
            QVERIFY(!other.isOperationActive());
            QVERIFY(page->isOperationActive());
            QTest::qWait(100);
            QCOMPARE(link->receivedClears(), clears);
            device->releaseLostResults();
        }

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 15000);
        QCOMPARE(page->pendingReportState(), 0);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isModeChangeActive());
        QCOMPARE(window->calls.value(0), "show:" + Z_REPORT_MODE);
        QTRY_VERIFY(!window->shown);
        QCOMPARE(link->pageCommands().count("5a"), 1);
        if (end == "timeout") {
            // Given up: the register's buffer is cleared after it.
            QTRY_VERIFY(clearAfterReport());
            QCOMPARE(link->controller()->queuedTaskCount(), 0);
        }

        // Free for the next report.
        if (end == "link") {
            QTRY_VERIFY(!link->controller()->isConnected());
            QVERIFY(device->listenTcp(port));
            QVERIFY(link->connectLink());
        }
        QTRY_VERIFY(!other.isOperationActive());
        device->clearAimedFaults();
        // The next report has the whole time-out: a loaded machine may take
        // longer than the short one to fetch its result.
        page->setStepWorkLimit(ReportModeWidget::ReportWorkLimitMs);
        ScriptedDialogs next;
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(next), QStringList{REPORT_BUILT}, 15000);
        QCOMPARE(script.records().size(), dialogs.size());
    }

    // Every input that feeds a report, changed while the report runs: during
    // its mode change (at once after the press) and after its first answer
    // (the state read's). The user's keys reach no input (each is locked
    // until the report ends), a value set into the input anyway does not
    // count, and the register prints what was pressed for.
    void inputsFixedAtPress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("pressed");  // the value, or the combo's index
        QTest::addColumn<int>("changed");
        QTest::addColumn<QString>("command");

        struct Row
        {
            const char *name;
            const char *button;
            const char *input;
            int pressed;
            int changed;
            const char *command;
        };
        const Row rows[] = {
            {"document 12 pressed, 13 typed", "pbFdByNumberReport", "sbFdByNumber", 12, 13, "ab 00 12"},
            {"OFD ticket of document 7, 8 typed", "pbTicketByFdNumber", "sbFdNumberForTicket", 7, 8,
             "a4 41 07 00 00 00"},
            {"registration report 1, 2 typed", "pbReg2Report", "sbRegNumberReport", 1, 2, "a4 43 01 00 00 00"},
            {"parameter report, the tag moved", "pbRegTagReport", "cbRegTags", 0, 9, "a4 44 0d 04"},
            {"parameter report 1, 5 typed", "pbRegTagReport2", "sbRegTagRepNum", 1, 5, "a4 44 01 0d 04"},
            {"parameter report 0, the tag moved", "pbRegTagReport2", "cbRegTags", 0, 9, "a4 44 00 0d 04"},
            {"document 12 in TLV, 13 typed", "pbFdByNumberTLVReport", "sbFdByNumberTLV", 12, 13, "b6 00 12"},
        };
        for (const char *phase : {"mode change", "first answer"}) {
            for (const Row &row : rows) {
                QTest::newRow(qPrintable(QString("%1, %2").arg(row.name, phase)))
                    << QString(row.button) << QString(row.input) << row.pressed << row.changed
                    << QString(row.command);
            }
        }
    }
    void inputsFixedAtPress()
    {
        QFETCH(QString, button);
        QFETCH(QString, input);
        QFETCH(int, pressed);
        QFETCH(int, changed);
        QFETCH(QString, command);
        const bool afterFirstAnswer = QString(QTest::currentDataTag()).endsWith("first answer");

        QVERIFY(link->connectLink());
        // The register has the registrations and documents asked for.
        link->device()->updateState([](EmuState &s) { s.lastFdNumber = 38; });
        QWidget *edited = child<QWidget>(qPrintable(input));
        QVERIFY(edited);
        setInput(edited, pressed);
        link->device()->clearFrameLog();

        ScriptedDialogs script;
        bool editedInTime = false;
        bool locked = false;
        int typed = -1;
        const auto edit = [&] {
            // Before the report command has gone out.
            editedInTime = page->isModeChangeActive() && link->pageCommands().isEmpty();
            locked = !edited->isEnabled();
            typeInto(edited, changed);
            typed = inputValue(edited);
            // Set anyway: the report keeps the value of its press.
            setInput(edited, changed);
        };
        AtFirstAnswer firstAnswer;
        if (afterFirstAnswer)
            firstAnswer.arm(link->controller(), this, edit);
        child<QPushButton>(qPrintable(button))->click();
        if (!afterFirstAnswer)
            edit();

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{REPORT_BUILT}, 15000);
        firstAnswer.disarm();
        QVERIFY(editedInTime);
        QVERIFY(locked);
        QCOMPARE(typed, pressed);
        QCOMPARE(link->pageCommands(), QStringList{command});
        // Free again, and the input with it.
        QVERIFY(!page->isOperationActive());
        QVERIFY(edited->isEnabled());
        QCOMPARE(inputValue(edited), changed);
    }

    // Every step of a report ends by its work limit on a register that says
    // it runs it and never finishes: each step of the mode change (the state
    // read, leaving the mode the register is in, entering the report's) by
    // the mode change's limit, the report command by the page's. Each time
    // the page says so (for a command that may have changed the register,
    // that its outcome is not known), its overlay is gone, the step's task
    // is given up (the queue answers the next task) and the next report
    // runs.
    void stepLimits_data()
    {
        QTest::addColumn<int>("held");      // the command that never ends
        QTest::addColumn<int>("startMode"); // the register's mode at the press
        QTest::addColumn<QString>("dialog");
        const QString stuck = CUT + "ККТ не завершила команду за 1 с.";
        QTest::newRow("the mode change: the state read") << 0x3F << 0 << stuck;
        QTest::newRow("the mode change: leaving the register's mode") << 0x48 << 1 << stuck + OUTCOME_UNKNOWN;
        QTest::newRow("the mode change: entering the report's mode") << 0x56 << 0 << stuck + OUTCOME_UNKNOWN;
        QTest::newRow("the report") << 0xA8 << 0 << stuck + OUTCOME_UNKNOWN;
    }
    void stepLimits()
    {
        QFETCH(int, held);
        QFETCH(int, startMode);
        QFETCH(QString, dialog);
        FrEmulator *device = link->device();
        device->updateState([=](EmuState &s) { s.mode = quint8(startMode); });
        QVERIFY(link->connectLink());
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        const int limitMs = 300;
        if (held == 0xA8)
            page->setStepWorkLimit(limitMs);
        else
            page->setModeWorkLimit(limitMs);
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(held))));
        device->clearFrameLog();

        ScriptedDialogs script;
        QElapsedTimer elapsed;
        elapsed.start();
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 15000);
        // Not before its limit (a coarse timer may fire 5 % early).
        QVERIFY2(elapsed.elapsed() >= limitMs * 95 / 100, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(link->receivedCommands(quint8(held)), 1);
        QCOMPARE(page->pendingReportState(), 0);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isModeChangeActive());
        QVERIFY(!window->shown);
        // Given up: the queue answers the next task.
        QTRY_COMPARE(link->controller()->queuedTaskCount(), 0);
        QSignalSpy answers(link->controller(), &FrCommandsController::assyncAnswer);
        link->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);

        // The next report, with the whole times.
        device->clearAimedFaults();
        page->setStepWorkLimit(ReportModeWidget::ReportWorkLimitMs);
        page->setModeWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        ScriptedDialogs next;
        child<QPushButton>("pbRegReport")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(next), QStringList{REPORT_BUILT}, 15000);
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, input);
        QFETCH(bool, shiftOpen);
        QFETCH(int, lastFd);
        QFETCH(int, faultCommand);
        QFETCH(int, faultCode);
        QFETCH(bool, twoBytes);
        QFETCH(QString, overlay);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, dialogs);
        QFETCH(bool, clearAfter);

        FrEmulator *device = link->device();
        device->updateState([=](EmuState &s) {
            s.shiftOpen = shiftOpen;
            s.lastFdNumber = quint32(lastFd);
        });
        QVERIFY(link->connectLink());
        if (faultCommand != 0) {
            device->setCommandError(quint8(faultCommand), quint8(faultCode),
                                    twoBytes ? EmuCommandFault::Form::TwoBytes
                                             : EmuCommandFault::Form::ThreeBytes);
        }
        const QStringList inputs = input.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &item : inputs) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            const int value = item.section(QLatin1Char('='), 1).toInt();
            if (auto *spin = page->findChild<QSpinBox *>(name))
                spin->setValue(value);
            else if (auto *combo = page->findChild<QComboBox *>(name))
                combo->setCurrentIndex(value);
            else
                QFAIL(qPrintable("no input " + name));
        }
        device->clearFrameLog();

        ScriptedDialogs script;
        scriptAnswer(script, answer);
        auto *pressed = page->findChild<QPushButton *>(button);
        QVERIFY(pressed);
        pressed->click();

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 15000);
        if (clearAfter)
            QTRY_VERIFY(clearAfterReport());
        else
            QTest::qWait(100);
        QCOMPARE(link->pageCommands(), commands);
        // The mode change's text, the report's while the register works on
        // it, then none.
        QStringList overlayCalls;
        if (!overlay.isEmpty())
            overlayCalls << "show:" + overlay;
        if (!commands.isEmpty())
            overlayCalls << "show:" + workText(button);
        if (!overlay.isEmpty())
            overlayCalls << "hide";
        QCOMPARE(window->calls, overlayCalls);
        QCOMPARE(page->pendingReportState(), 0);
        QVERIFY(!page->isModeChangeActive());
        QCOMPARE(script.pendingAnswers(), 0);
    }
};

QTEST_MAIN(TestReportModeWidget)
#include "tst_reportmodewidget.moc"
