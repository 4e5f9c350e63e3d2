#include "widgets/fiscal/registrationwidget.h"
#include "widgets/fiscal/reportmodewidget.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "records/registrationnumber.h"
#include "support/messagecapture.h"
#include "support/firstanswer.h"
#include "support/pagetest.h"
#include "support/userentry.h"
#include "widgets/common/requisitesetsender.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray cp866(const QString &text)
{
    return QTextCodec::codecForName("CP866")->fromUnicode(text);
}

// The parameter of a set-requisite command as the device receives it.
QByteArray requisite(quint16 tag, const QByteArray &value)
{
    QByteArray bytes = hex("000100");
    bytes += char(tag & 0xFF);
    bytes += char(tag >> 8);
    bytes += char(value.size() & 0xFF);
    bytes += char(value.size() >> 8);
    return bytes + value;
}

// The device's registration of the emulator's defaults, as the form shows it.
const QString DEFAULT_INN = QStringLiteral("0012345673");
const QString DEFAULT_REG_NUMBER = QStringLiteral("0000000001027045");
const QString DEFAULT_FACTORY_NUMBER = QStringLiteral("12045678");
const QString OFD_YARUS = QStringLiteral("Общество с ограниченной ответственностью Ярус");
const QString OFD_TAXCOM = QStringLiteral("Общество с ограниченной ответственностью Такском");

const QString ATTENTION = QStringLiteral("warning|Внимание|");
const QString PREVIEW_DONE = QStringLiteral("info|Инфо|Предварительная печать выполнена");
const QString REGISTRATION_DONE = QStringLiteral("info|Инфо|Регистрация ККТ выполнена");
const QString ACTIVATION_QUESTION = QStringLiteral(
    "question|Подтверждение|Будет выполнена активация ККТ. Настоятельно рекомендуем перед выполнением данной "
    "операции сделать предварительную печать отчета о регистрации для проверки введенных регистрационных "
    "данных. Продолжить?");
const QString READ_BACK_INCOMPLETE =
    QStringLiteral("warning|Внимание|Не удалось прочитать реквизиты последней регистрации: %1");
const QString EDITS_QUESTION = QStringLiteral(
    "question|Подтверждение|Реквизиты в форме изменены и не отправлены в ККТ. При чтении последней регистрации "
    "все изменения будут потеряны. Продолжить?");
const QString RETRY_QUESTION =
    QStringLiteral("question|Внмиание|Не удалось отправить реквизиты: %1. Повторить попытку регистрации?");

const QString FACTORY_NUMBER_SET = QStringLiteral("info|Внимание|Установка заводского номера выполнена");
const QString BUSY = QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
// Stands in a word for the start of a settle's box: the press of the button
// was not sent and why (notSent).
const QString SETTLED = QStringLiteral("{settled}");

QString notSent(const QString &button)
{
    return "Нажатие кнопки «" + button + "» не отправлено в ККТ: сначала проверено, выполнила ли ККТ прерванную "
           "операцию. ";
}
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");

// The read-back's tags, in the order they are asked for.
const QList<int> READ_BACK_TAGS = {1018, 1037, 1048, 1036, 1009, 1187, 1046, 1017, 1002, 1109, 1056,
                                   1110, 1108, 1193, 1126, 1057, 1062, 1060, 1117, 1001, 1207};

// The requisites of a primary registration without automat and with an OFD.
const QList<int> PRIMARY_TAGS = {1009, 1018, 1048, 1017, 1046, 1062, 1057, 1002, 1109, 1056,
                                 1037, 1187, 1060, 1117, 1110, 1108, 1193, 1126, 1001, 1207};

} // namespace

class TestRegistrationWidget : public QObject, public PageTest<RegistrationWidget>
{
    Q_OBJECT

private:

    template<typename T = QWidget>
    T *child(const QString &name) const
    {
        T *widget = page->findChild<T *>(name);
        if (!widget)
            qWarning() << "NO_CHILD" << name;
        return widget;
    }
    QString text(const char *name) const { return child<QLineEdit>(name)->text(); }
    bool checked(const char *name) const { return child<QCheckBox>(name)->isChecked(); }
    void setText(const char *name, const QString &value) const { child<QLineEdit>(name)->setText(value); }
    void setChecked(const char *name, bool on) const { child<QCheckBox>(name)->setChecked(on); }
    void click(const char *name) const { child<QPushButton>(name)->click(); }
    FrEmulator *device() const { return link->device(); }

    // The add-task frames of the device, one per task (a frame sent again is
    // the same task), as code and parameters.
    QList<QByteArray> tasks() const
    {
        QList<QByteArray> out;
        QList<int> tids;
        const QList<EmuFrameRecord> frames = device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && !tids.contains(frame.tid)) {
                tids << frame.tid;
                out << frame.command;
            }
        }
        return out;
    }
    // The commands of the page, without those of the mode change (and so
    // without the state requests).
    QStringList pageCommands() const
    {
        QStringList out;
        for (const QByteArray &command : tasks()) {
            if (!isModeChangeCommand(quint8(command.at(0))))
                out << QString::fromLatin1(command.toHex(' '));
        }
        return out;
    }
    int count(quint8 code) const
    {
        int n = 0;
        for (const QByteArray &command : tasks())
            n += quint8(command.at(0)) == code ? 1 : 0;
        return n;
    }
    // The parameters of the set-requisite commands, in order.
    QList<QByteArray> requisitesSent() const
    {
        QList<QByteArray> out;
        for (const QByteArray &command : tasks()) {
            if (quint8(command.at(0)) == 0xE8)
                out << command.mid(1);
        }
        return out;
    }
    QList<int> tagsSent() const
    {
        QList<int> out;
        for (const QByteArray &param : requisitesSent())
            out << (quint8(param.at(3)) | quint8(param.at(4)) << 8);
        return out;
    }
    QByteArray sentValue(int tag) const
    {
        for (const QByteArray &param : requisitesSent()) {
            if ((quint8(param.at(3)) | quint8(param.at(4)) << 8) == tag)
                return param;
        }
        return QByteArray();
    }
    // Clears of the task buffer the device received after a command that
    // begins with these bytes.
    int clearsAfter(const QByteArray &commandStart) const
    {
        int n = 0;
        bool seen = false;
        for (const EmuFrameRecord &frame : device()->receivedFrames()) {
            if (frame.isAddTask() && frame.command.startsWith(commandStart))
                seen = true;
            else if (seen && frame.transportCode() == 0xC4)
                ++n;
        }
        return n;
    }

    bool idle(int timeoutMs = 15000) const
    {
        return LumiraTest::waitFor([this] {
            const int action = page->pendingAction();
            // A state request still queued is a step of the page's course,
            // not the wait for a factory number.
            return (action == RegistrationWidget::Idle || action == RegistrationWidget::StateRequest)
                && !page->isModeChangeActive() && link->controller()->queuedTaskCount() == 0
                && device()->taskCount() == 0;
        }, timeoutMs);
    }

    // Refresh with the link up: the FN number, the state and the read-back.
    bool readBack()
    {
        page->refresh();
        return LumiraTest::waitFor([this] { return count(0xA4) >= 1; }, 10000) && idle();
    }

    // The form as a registration of the emulator's register needs it,
    // every tab seen.
    void fillForm() const
    {
        setText("leFnsWebSite", "www.nalog.gov.ru");
        setText("leSenderEmail", "kassa@example.ru");
        setText("leRegNumber", DEFAULT_REG_NUMBER);
        setText("leUserName", "Shop");
        setText("leUserInn", DEFAULT_INN);
        setText("leBoxNumber", QString());
        setText("leAddress", "Street 1");
        setText("lePlace", "Hall");
        child<QComboBox>("cbOfdName")->setCurrentIndex(3);
        for (QCheckBox *box : page->findChildren<QCheckBox *>())
            box->setChecked(false);
        setChecked("cbFiscalTraditional", true);
        auto *tabs = child<QTabWidget>("tabWidget");
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(2);
        tabs->setCurrentIndex(0);
        QMetaObject::invokeMethod(page.get(), "on_cbSeparateMode_clicked");
        QMetaObject::invokeMethod(page.get(), "on_cbAutomatMode_clicked");
    }

    // The form filled for a re-registration of the emulator's register; the
    // device's frame log cleared.
    void prepareRegistration() const
    {
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(4);
        device()->clearFrameLog();
    }

    // A task beginning with these bytes has gone to the device.
    bool sent(const QByteArray &start) const
    {
        const QList<QByteArray> all = tasks();
        return std::any_of(all.cbegin(), all.cend(), [&start](const QByteArray &t) { return t.startsWith(start); });
    }

    // With the link up again the refresh reads the register, and a preview
    // print sends its requisites and its activation.
    void previewAfterReconnect()
    {
        ScriptedDialogs script;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        QVERIFY(child("gbRegistration")->isEnabled());
        prepareRegistration();
        click("pbPreviewPrint");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList(PREVIEW_DONE), 15000);
        QVERIFY(idle());
        QCOMPARE(count(0xA6), 1);
        QVERIFY(!window->shown);
    }

    void useFreshDevice() const
    {
        device()->setState(EmuState::defaults(false));
    }

    // The first bytes of the command an operation's step waits on: a
    // read-back's first requisite, the factory number, a preview's first
    // requisite, its activation.
    static QByteArray stepCommand(const QString &step)
    {
        if (step == "read-back")
            return hex("e9fa03");
        if (step == "factory number")
            return hex("61");
        if (step == "requisites")
            return hex("e8000100f103");
        return hex("a6");
    }

    // The register and the form ready for step's operation, the last
    // registration read back; the frame log and the overlay's calls cleared.
    void prepareStep(const QString &step)
    {
        if (step == "factory number")
            device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        if (step == "requisites" || step == "activation" || step == "read-back")
            prepareRegistration();
        if (step == "factory number")
            setText("leFactoryNumber", "12345678");
        device()->clearFrameLog();
        window->calls.clear();
    }

    // Starts step's operation as the user does.
    void startStep(const QString &step) const
    {
        if (step == "read-back")
            click("pbRefresh");
        else if (step == "factory number")
            click("pbSetFactoryNumber");
        else
            click("pbPreviewPrint");
    }

    // The value of an input as the sweep compares it: a line edit's text,
    // a combo's index, a check box "on" or "off".
    static QString inputValue(QWidget *input)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            return edit->text();
        if (auto *combo = qobject_cast<QComboBox *>(input))
            return QString::number(combo->currentIndex());
        if (auto *box = qobject_cast<QCheckBox *>(input))
            return box->isChecked() ? "on" : "off";
        return QString();
    }
    // What the user does to change the input: types value over a line
    // edit's text, moves a combo down one item, toggles a check box.
    static void typeInto(QWidget *input, const QString &value)
    {
        if (qobject_cast<QLineEdit *>(input)) {
            QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(input, value);
        } else if (qobject_cast<QComboBox *>(input)) {
            QTest::keyClick(input, Qt::Key_Down);
        } else if (qobject_cast<QCheckBox *>(input)) {
            QTest::keyClick(input, Qt::Key_Space);
        }
    }
    // The same change made by the program, whatever the lock.
    static void setInput(QWidget *input, const QString &value)
    {
        if (auto *edit = qobject_cast<QLineEdit *>(input))
            edit->setText(value);
        else if (auto *combo = qobject_cast<QComboBox *>(input))
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
        else if (auto *box = qobject_cast<QCheckBox *>(input))
            box->setChecked(!box->isChecked());
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<quint16>>();
    }

    void init()
    {
        QVERIFY(openShell(true));
        page = std::make_unique<RegistrationWidget>();
        page->setStateReadDelay(20);
    }

    void cleanup()
    {
        closeShell();
    }

    // ---- the form ---------------------------------------------------------------

    void form()
    {
        QCOMPARE(page->objectName(), QString("RegistrationWidget"));
        QCOMPARE(page->windowTitle(), QString("Form"));
        QCOMPARE(child<QGroupBox>("gbFactoryNumber")->title(), QString("Заводской номер ККТ"));
        QCOMPARE(child<QGroupBox>("gbRegistration")->title(), QString("Регистрация"));
        QCOMPARE(child<QGroupBox>("groupBox")->title(), QString("Оказание услуг покупателю/клиенту"));
        auto *tabs = child<QTabWidget>("tabWidget");
        QCOMPARE(tabs->count(), 3);
        QCOMPARE(tabs->currentIndex(), 0);
        const QStringList tabNames = {"tab", "tabAgent", "tabFiscalSystem"};
        const QStringList tabTexts = {"Общие реквизиты", "Признак агента", "Система налогообложения"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), tabNames.at(i));
            QCOMPARE(tabs->tabText(i), tabTexts.at(i));
        }
        const QList<QPair<const char *, QString>> labels = {
            {"label_41", "Заводской номер"}, {"label_47", "Номер ФН"}, {"label_4", "Адрес сайта ФНС"},
            {"label_2", "Email отправителя чека"}, {"label", "Регистрационный номер ККТ"},
            {"label_35", "Наименование пользователя"}, {"label_36", "ИНН пользователя"},
            {"lbBoxNumber", "Номер автомата"}, {"lbAdress", "Адрес расчетов"}, {"lbPlace", "Место расчетов"},
            {"lbOfdName", "Наименование ОФД"}, {"lbOfdInn", "ИНН ОФД"}, {"label_3", "Причина перерегистрации"},
        };
        for (const auto &l : labels)
            QCOMPARE(child<QLabel>(l.first)->text(), l.second);
        const QList<QPair<const char *, QString>> boxes = {
            {"cbSeparateMode", "Автономный режим"}, {"cbServiceFlag", "Признак услуги"},
            {"cbEncryptingFlag", "Шифрование"}, {"cbBsoFlag", "Признак АС БСО"},
            {"cbInetCalcFlag", "Расчеты в интернет"}, {"cbCasinoFlag", "Проведение азартных игр"},
            {"cbLohotronFlag", "Проведение лотереи"}, {"cbAutomatMode", "Используется в составе автомата"},
            {"cbAkcizeMode", "Продажа подакцизного товара"}, {"cbAgentBankPay", "Банковский платежный агент"},
            {"cbAgentBankPaySub", "Банковский платежный субагент"}, {"cbAgentPay", "Платежный агент"},
            {"cbAgentPaySub", "Платежный субагент"}, {"cbAgentPeverenn", "Поверенный"},
            {"cbAgentComissionare", "Комиссионер"}, {"cbAgentAgent", "Агент"},
            {"cbFiscalTraditional", "Общая(традиционная)"}, {"cbFiscalSimple", "Упрощенная"},
            {"cbFiscalSimplePlusMinus", "Упрощенная(доход минус расход)"},
            {"cbFiscalOnce", "Единый налог на вмененный доход"},
            {"cbFiscalOnceSh", "Единый сельскохозяйственный налог"},
            {"cbFiscalPatent", "Патентная система налогообложения"},
        };
        for (const auto &b : boxes) {
            QCOMPARE(child<QCheckBox>(b.first)->text(), b.second);
            QVERIFY(!checked(b.first));
        }
        QCOMPARE(page->findChildren<QCheckBox *>().size(), boxes.size());
        for (const char *agent : {"cbAgentBankPay", "cbAgentAgent"})
            QVERIFY(child("tabAgent")->isAncestorOf(child(agent)));
        for (const char *tax : {"cbFiscalTraditional", "cbFiscalPatent"})
            QVERIFY(child("tabFiscalSystem")->isAncestorOf(child(tax)));

        const QList<QPair<const char *, QString>> buttons = {
            {"pbSetFactoryNumber", "Send"}, {"pbSendRegRekvs", "SendRekvs"}, {"pbClearFn", "Clear FN"},
            {"pbPreviewPrint", "Предварительная печать"}, {"pbDoRegistration", "Выполнить регистрацию"},
            {"pbGenerateRegNumber", "Созд. рег. номер"}, {"pushButton", "PushButton"}, {"pbRefresh", "Обновить"},
        };
        for (const auto &b : buttons)
            QCOMPARE(child<QPushButton>(b.first)->text(), b.second);
        QCOMPARE(page->findChildren<QPushButton *>().size(), buttons.size());
        for (const char *hidden : {"pbSendRegRekvs", "pbClearFn", "pbGenerateRegNumber", "pushButton"})
            QVERIFY(child(hidden)->isHidden());
        for (const char *shown : {"pbSetFactoryNumber", "pbPreviewPrint", "pbDoRegistration", "pbRefresh"})
            QVERIFY(!child(shown)->isHidden());
        QVERIFY(child("gbRegistration")->isAncestorOf(child("pbDoRegistration")));
        QVERIFY(!child("gbRegistration")->isAncestorOf(child("pbRefresh")));
        QVERIFY(!child("gbFactoryNumber")->isAncestorOf(child("pbRefresh")));

        auto *factory = child<QLineEdit>("leFactoryNumber");
        // No limit of the input's own: the press checks what was typed or pasted.
        QCOMPARE(factory->maxLength(), 32767);
        QVERIFY(!factory->isReadOnly());
        QVERIFY(child<QLineEdit>("leFnNumber")->isReadOnly());
        QVERIFY(!child<QLineEdit>("leOfdInn")->isReadOnly());
        QVERIFY(child<QComboBox>("cbOfdName")->isEditable());
        QVERIFY(!child("gbFactoryNumber")->isEnabled());
        QVERIFY(!child("gbRegistration")->isEnabled());
        // The automat number shows with its box only.
        QVERIFY(child("leBoxNumber")->isHidden());
        QVERIFY(child("lbBoxNumber")->isHidden());
        QVERIFY(!child("cbAutomatMode")->isHidden());
        QVERIFY(!child("cbAkcizeMode")->isHidden());

        auto *ofd = child<QComboBox>("cbOfdName");
        QCOMPARE(ofd->count(), 5);
        QCOMPARE(ofd->itemText(3), OFD_YARUS);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(ofd->itemData(i).toInt(), i + 1);
        // The first operator became current, with its INN.
        QCOMPARE(ofd->currentIndex(), 0);
        QCOMPARE(text("leOfdInn"), QString("7709364346"));
        auto *reasons = child<QComboBox>("cbRegReasonCode");
        const QStringList reasonTexts = {"Первичная регистрация", "Замена ФН", "Смена ОФД",
                                         "Смена реквизитов пользователя", "Смена настроек ККТ"};
        QCOMPARE(reasons->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(reasons->itemText(i), reasonTexts.at(i));
            QCOMPARE(reasons->itemData(i).toInt(), i);
        }
        QCOMPARE(page->changeReasons(), 0u);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QCOMPARE(page->requisiteSender()->workLimit(), 120000);
        QCOMPARE(page->deviceWorkLimit(), int(WaitCommandWidget::DeviceWorkLimitMs));
        QCOMPARE(page->printingWorkLimit(), int(WaitCommandWidget::PrintingWorkLimitMs));
    }

    void formSlots()
    {
        // The hidden button enables the registration box, which the device
        // state would enable.
        QVERIFY(!child("gbRegistration")->isEnabled());
        QMetaObject::invokeMethod(page.get(), "on_pushButton_clicked");
        QVERIFY(child("gbRegistration")->isEnabled());

        // The OFD chosen gives its INN; a typed name leaves the INN alone.
        auto *ofd = child<QComboBox>("cbOfdName");
        ofd->setCurrentIndex(4);
        QCOMPARE(text("leOfdInn"), QString("7841465198"));
        ofd->setEditText("ООО Свой ОФД");
        QCOMPARE(text("leOfdInn"), QString("7841465198"));

        // Autonomous mode hides the OFD and the encryption, and empties them.
        setChecked("cbEncryptingFlag", true);
        child<QCheckBox>("cbSeparateMode")->click();
        for (const char *name : {"cbEncryptingFlag", "leOfdInn", "cbOfdName", "lbOfdInn", "lbOfdName"})
            QVERIFY2(child(name)->isHidden(), name);
        QVERIFY(!checked("cbEncryptingFlag"));
        QCOMPARE(text("leOfdInn"), QString());
        QCOMPARE(ofd->currentText(), QString());
        child<QCheckBox>("cbSeparateMode")->click();
        for (const char *name : {"cbEncryptingFlag", "leOfdInn", "cbOfdName", "lbOfdInn", "lbOfdName"})
            QVERIFY2(!child(name)->isHidden(), name);
        ofd->setCurrentIndex(1);
        QCOMPARE(text("leOfdInn"), QString("7704211201"));

        // The automat number follows its box and keeps its text.
        setText("leBoxNumber", "A-1");
        child<QCheckBox>("cbAutomatMode")->click();
        QVERIFY(!child("leBoxNumber")->isHidden());
        QVERIFY(!child("lbBoxNumber")->isHidden());
        child<QCheckBox>("cbAutomatMode")->click();
        QVERIFY(child("leBoxNumber")->isHidden());
        QCOMPARE(text("leBoxNumber"), QString("A-1"));

        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(3);
        QCOMPARE(page->changeReasons(), 0u);
    }

    // The hidden generator of registration numbers.
    void generator_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("number");
        const QString input = QStringLiteral("text|Создание рег. номера|");
        const QStringList three = {input + "Введите порядковый номер кассы",
                                   input + "Введите заводской номер кассы", input + "ИНН"};
        QTest::newRow("the example") << QStringList({"text:1", "text:12345678", "text:1234567894"})
                                     << (three + QStringList("info|REG|0000000001010354")) << "0000000001010354";
        QTest::newRow("bad INN") << QStringList({"text:1", "text:12345678", "text:1234567895"})
                                 << (three + QStringList(ATTENTION + "Введен некорректный ИНН пользователя"))
                                 << "";
        QTest::newRow("ordinal too long") << QStringList({"text:12345678901", "text:12345678", "text:1234567894"})
                                          << (three + QStringList(ATTENTION + "При генерации номера возникла "
                                                                              "ошибка. Проверьте исходные данные"))
                                          << "";
        QTest::newRow("cancelled") << QStringList({"text:1", "cancel"}) << QStringList(three.mid(0, 2)) << "";
    }
    void generator()
    {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, number);
        ScriptedDialogs script;
        for (const QString &answer : answers)
            scriptAnswer(script, answer);
        QMetaObject::invokeMethod(page.get(), "on_pbGenerateRegNumber_clicked");
        QCOMPARE(dialogLines(script), dialogs);
        QCOMPARE(text("leRegNumber"), number);
    }

    // ---- refresh and factory number -------------------------------------------------------

    void refreshWithoutFactoryNumber()
    {
        device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(child("gbFactoryNumber")->isEnabled(), 10000);
        QVERIFY(idle());
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::StateRequest));
        QCOMPARE(text("leFnNumber"), QString("9999078902004321"));
        QCOMPARE(text("leFactoryNumber"), QString());
        QVERIFY(!child<QLineEdit>("leFactoryNumber")->isReadOnly());
        QVERIFY(!child("pbSetFactoryNumber")->isHidden());
        QVERIFY(!child("gbRegistration")->isEnabled());
        // No read-back: only the FN number and the state.
        QCOMPARE(pageCommands(), QStringList({"a4 31"}));
        QVERIFY(script.records().isEmpty());
        QVERIFY(window->calls.contains("show:Ожидание состояния ККТ"));
        QVERIFY(!window->shown);
    }

    void factoryNumber_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("fault");        // 0, or the code the device refuses 0x61 with
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("shown");     // the field afterwards
        QTest::newRow("eight digits") << "12345678" << 0 << QStringList({"61 12 34 56 78", "a4 43"})
                                      << QStringList("info|Внимание|Установка заводского номера выполнена")
                                      << "12345678";
        QTest::newRow("seven digits") << "1234567" << 0 << QStringList()
                                      << QStringList(ATTENTION + "Заводской номер должен состоять из 8 цифр")
                                      << "1234567";
        QTest::newRow("a letter") << "1234567a" << 0 << QStringList()
                                  << QStringList(ATTENTION + "Заводской номер должен состоять из 8 цифр")
                                  << "1234567a";
        QTest::newRow("eight zeros") << "00000000" << 0 << QStringList()
                                     << QStringList(ATTENTION + "Заводской номер должен состоять из 8 цифр")
                                     << "00000000";
        // Eight characters that read as a number are not eight digits: the
        // number is written once, for good.
        for (const char *number : {"+1234567", " 1234567", "1234567 ", "-1234567"})
            QTest::newRow(qPrintable(QStringLiteral("not digits '%1'").arg(QLatin1String(number))))
                << number << 0 << QStringList()
                << QStringList(ATTENTION + "Заводской номер должен состоять из 8 цифр") << number;
        QTest::newRow("refused by the device") << "12345678" << 0xA5 << QStringList({"61 12 34 56 78"})
                                               << QStringList(ATTENTION + "При установке заводского номера "
                                                              "произошла ошибка: Недопустимый заводской номер ККТ")
                                               << "12345678";
    }
    void factoryNumber()
    {
        QFETCH(QString, number);
        QFETCH(int, fault);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, shown);
        device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        if (fault)
            device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::command(0x61), quint8(fault)));
        device()->clearFrameLog();
        window->calls.clear();
        ScriptedDialogs script;
        setText("leFactoryNumber", number);
        click("pbSetFactoryNumber");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 10000);
        QVERIFY(idle());
        // The read-back of a register never registered ends at the 0x43 refusal.
        QTRY_COMPARE(dialogLines(script), dialogs);
        QCOMPARE(pageCommands(), commands);
        QCOMPARE(text("leFactoryNumber"), shown);
        const bool set = fault == 0 && commands.size() > 1;
        QCOMPARE(child<QLineEdit>("leFactoryNumber")->isReadOnly(), set);
        QCOMPARE(child("pbSetFactoryNumber")->isHidden(), set);
        QCOMPARE(child("gbRegistration")->isEnabled(), set);
        QCOMPARE(device()->state().factoryNumber, set ? 12345678u : 0u);
        if (!commands.isEmpty())
            QCOMPARE(window->calls.first(), QString("show:Перевод ККТ в режим установки заводского номера"));
        QVERIFY(!window->shown);
    }

    void factoryModeRefused()
    {
        device()->updateState([](EmuState &s) { s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::prefix(hex("5605")), 0x66, 1,
                                                     EmuFaults::Always));
        ScriptedDialogs script;
        setText("leFactoryNumber", "12345678");
        click("pbSetFactoryNumber");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script),
                                  QStringList({ATTENTION + "При смене режима произошла ошибка. Команда не "
                                                           "реализуется в данном режиме ККТ",
                                               ATTENTION + "Ошибка перевода ККТ в режим установки заводского "
                                                           "номера"}),
                                  10000);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QCOMPARE(count(0x61), 0);
    }

    // ---- the form's checks ------------------------------------------------------------------

    void formChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("user INN check digit") << "leUserInn" << "0012345674" << "Введен некорректный ИНН пользователя";
        QTest::newRow("user INN with a sign that sums right") << "leUserInn" << "<234567894"
                                                              << "Введен некорректный ИНН пользователя";
        QTest::newRow("user INN with a space inside") << "leUserInn" << "00123 45673"
                                                      << "Введен некорректный ИНН пользователя";
        QTest::newRow("OFD INN") << "leOfdInn" << "7728699518" << "Введен некорректный ИНН ОФД";
        QTest::newRow("registration number") << "leRegNumber" << "0000000001027046"
                                             << "Введен некорректный регистрационный номер ККТ";
        QTest::newRow("registration number above 65535") << "leRegNumber" << "0000000001092581"
                                                         << "Введен некорректный регистрационный номер ККТ";
        QTest::newRow("empty user name") << "leUserName" << "" << "Имя пользователя не должно превышать 256 символов";
        QTest::newRow("257-character user name") << "leUserName" << QString(257, 'n')
                                                 << "Имя пользователя не должно превышать 256 символов";
        QTest::newRow("empty automat number") << "automat" << "" << "Длина номера автомата не может превышать 20 символов";
        QTest::newRow("21-character automat number") << "automat" << QString(21, '7')
                                                     << "Длина номера автомата не может превышать 20 символов";
        QTest::newRow("empty address") << "leAddress" << "" << "Длина адреса не может превышать 256 символов";
        QTest::newRow("257-character address") << "leAddress" << QString(257, 'a')
                                               << "Длина адреса не может превышать 256 символов";
        QTest::newRow("agent tab not seen") << "agentTab" << ""
                                            << "Вы еще не открывали вкладку 'Признак агента'. Проверьте что тип "
                                               "агента выбран правильно";
        QTest::newRow("tax tab not seen") << "taxTab" << ""
                                          << "Вы еще не открывали вкладку 'Система налогооблажения'. Проверьте что "
                                             "она выбрана правильно";
    }
    void formChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, message);
        useFreshDevice();
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        if (field == "automat") {
            setChecked("cbAutomatMode", true);
            setText("leBoxNumber", value);
        } else if (field == "agentTab" || field == "taxTab") {
            // A new page whose tabs the user has not opened.
            page = std::make_unique<RegistrationWidget>();
            page->setStateReadDelay(20);
            QVERIFY(readBack());
            fillForm();
            page = std::make_unique<RegistrationWidget>();
            page->setStateReadDelay(20);
            QVERIFY(readBack());
            // The form without opening the tabs.
            auto *tabs = child<QTabWidget>("tabWidget");
            if (field == "taxTab")
                tabs->setCurrentIndex(1);
            tabs->setCurrentIndex(0);
            setText("leRegNumber", DEFAULT_REG_NUMBER);
            setText("leUserName", "Shop");
            setText("leUserInn", DEFAULT_INN);
            setText("leAddress", "Street 1");
            setText("lePlace", "Hall");
        } else {
            setText(qPrintable(field), value);
        }
        device()->clearFrameLog();
        ScriptedDialogs script;
        click("pbPreviewPrint");
        QCOMPARE(dialogLines(script), QStringList(ATTENTION + message));
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QTest::qWait(100);
        QVERIFY(device()->receivedFrames().isEmpty());
        if (field == "agentTab")
            QCOMPARE(child<QTabWidget>("tabWidget")->currentWidget(), child("tabAgent"));
        if (field == "taxTab")
            QCOMPARE(child<QTabWidget>("tabWidget")->currentWidget(), child("tabFiscalSystem"));
    }

    // Every text of the form as the user typed or pasted it: a character
    // the register's code page lacks refuses the press with a word naming
    // the field and the characters, a text one byte too long refuses it,
    // blanks around digits are dropped; what fits goes out byte for byte.
    void inputsAsEntered_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("dialog");   // the one dialog of the press
        QTest::addColumn<int>("tag");          // the requisite that carries the input; 0 for none
        QTest::addColumn<QByteArray>("sent");  // its value as the register got it
        const QString missing = ATTENTION + "%1: в кодовой странице ККТ (CP866) нет символов %2. Замените их.";
        const QString name256(256, QChar(0x042F));
        const QString box20 = QStringLiteral("АВТОМАТ-0123456789-№");
        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const auto add = [how](const QString &name, const QString &input, const QString &value) -> QTestData & {
                return QTest::newRow(qPrintable(name + ", " + UserEntry::name(how))) << input << value << int(how);
            };
            add("user name with quotes", "leUserName", "ООО «Ромашка»")
                << missing.arg("Наименование пользователя", "«, »") << 0 << QByteArray();
            add("user name of 256 bytes", "leUserName", name256) << PREVIEW_DONE << 1048 << cp866(name256);
            add("user name of 257 bytes", "leUserName", name256 + "Я")
                << ATTENTION + "Имя пользователя не должно превышать 256 символов" << 0 << QByteArray();
            add("address with a dash", "leAddress", "ул. Ленина, 1 — 2")
                << missing.arg("Адрес расчетов", "—") << 0 << QByteArray();
            add("address of 256 bytes", "leAddress", name256) << PREVIEW_DONE << 1009 << cp866(name256);
            add("address of 257 bytes", "leAddress", name256 + "Я")
                << ATTENTION + "Длина адреса не может превышать 256 символов" << 0 << QByteArray();
            add("place with a number sign", "lePlace", "Зал №1") << PREVIEW_DONE << 1187 << cp866("Зал №1");
            add("place with a Ukrainian letter", "lePlace", "Зал і")
                << missing.arg("Место расчетов", "і") << 0 << QByteArray();
            add("FNS site with an accent", "leFnsWebSite", "www.nalog.gov.ru/é")
                << missing.arg("Адрес сайта ФНС", "é") << 0 << QByteArray();
            add("sender email with an umlaut", "leSenderEmail", "kassa@exämple.ru")
                << missing.arg("Email отправителя чека", "ä") << 0 << QByteArray();
            add("sender email in Cyrillic", "leSenderEmail", "касса@пример.рф")
                << PREVIEW_DONE << 1117 << cp866("касса@пример.рф");
            add("user INN with blanks around", "leUserInn", " " + DEFAULT_INN + " ")
                << PREVIEW_DONE << 1018 << QByteArray("0012345673  ");
            add("registration number with a blank before", "leRegNumber", " " + DEFAULT_REG_NUMBER)
                << PREVIEW_DONE << 1037 << DEFAULT_REG_NUMBER.toLatin1();
            add("automat number of 20 bytes", "leBoxNumber", box20) << PREVIEW_DONE << 1036 << cp866(box20);
            add("automat number of 21 bytes", "leBoxNumber", box20 + "1")
                << ATTENTION + "Длина номера автомата не может превышать 20 символов" << 0 << QByteArray();
            add("automat number with a quote", "leBoxNumber", "«7»")
                << missing.arg("Номер автомата", "«, »") << 0 << QByteArray();
            add("OFD name with quotes", "cbOfdName", "ООО «Ярус»")
                << missing.arg("Наименование ОФД", "«, »") << 0 << QByteArray();
        }
    }
    void inputsAsEntered()
    {
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(int, how);
        QFETCH(QString, dialog);
        QFETCH(int, tag);
        QFETCH(QByteArray, sent);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        if (input == "leBoxNumber") {
            setChecked("cbAutomatMode", true);
            QMetaObject::invokeMethod(page.get(), "on_cbAutomatMode_clicked");
            setText("leBoxNumber", "1");
        }
        QLineEdit *edit = input == "cbOfdName" ? child<QComboBox>(input)->lineEdit() : child<QLineEdit>(input);
        QVERIFY(edit);
        UserEntry::enter(edit, value, UserEntry::How(how));
        // Nothing dropped, nothing cut.
        QCOMPARE(edit->text(), value);
        ScriptedDialogs script;
        click("pbPreviewPrint");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList(dialog), 15000);
        QVERIFY(idle());
        if (tag == 0) {
            QVERIFY(device()->receivedFrames().isEmpty());
            return;
        }
        QCOMPARE(sentValue(tag), requisite(quint16(tag), sent));
        QCOMPARE(count(0xA6), 1);
    }

    // The factory number as typed or pasted: blanks around the eight digits
    // are dropped; a ninth digit is not cut off but refuses the press.
    void factoryNumberAsEntered_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("how");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("dialogs");
        const QStringList refused(ATTENTION + "Заводской номер должен состоять из 8 цифр");
        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const QString tail = QStringLiteral(", ") + UserEntry::name(how);
            QTest::newRow(qPrintable("eight digits" + tail))
                << "12345678" << int(how) << QStringList({"61 12 34 56 78", "a4 43"})
                << QStringList(FACTORY_NUMBER_SET);
            QTest::newRow(qPrintable("blanks around" + tail))
                << " 12345678 " << int(how) << QStringList({"61 12 34 56 78", "a4 43"})
                << QStringList(FACTORY_NUMBER_SET);
            QTest::newRow(qPrintable("nine digits" + tail)) << "123456789" << int(how) << QStringList() << refused;
            QTest::newRow(qPrintable("a Cyrillic letter" + tail)) << "1234567З" << int(how) << QStringList()
                                                                  << refused;
        }
    }
    void factoryNumberAsEntered()
    {
        QFETCH(QString, number);
        QFETCH(int, how);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, dialogs);
        device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        device()->clearFrameLog();
        auto *edit = child<QLineEdit>("leFactoryNumber");
        UserEntry::enter(edit, number, UserEntry::How(how));
        QCOMPARE(edit->text(), number);
        ScriptedDialogs script;
        click("pbSetFactoryNumber");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 10000);
        QVERIFY(idle());
        QTRY_COMPARE(dialogLines(script), dialogs);
        QCOMPARE(pageCommands(), commands);
        QCOMPARE(device()->state().factoryNumber, commands.isEmpty() ? 0u : 12345678u);
    }

    // The tab warnings come one at a time, then the registration goes on.
    void tabWarningsInTurn()
    {
        useFreshDevice();
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        page = std::make_unique<RegistrationWidget>();
        page->setStateReadDelay(20);
        QVERIFY(readBack());
        setText("leRegNumber", DEFAULT_REG_NUMBER);
        setText("leUserName", "Shop");
        setText("leUserInn", DEFAULT_INN);
        setText("leAddress", "Street 1");
        setText("lePlace", "Hall");
        setChecked("cbFiscalSimple", true);
        ScriptedDialogs script;
        click("pbPreviewPrint");
        click("pbPreviewPrint");
        QCOMPARE(dialogLines(script).size(), 2);
        QVERIFY(dialogLines(script).at(0).contains("'Признак агента'"));
        QVERIFY(dialogLines(script).at(1).contains("'Система налогооблажения'"));
        click("pbPreviewPrint");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 3, 15000);
        QCOMPARE(dialogLines(script).at(2), PREVIEW_DONE);
    }

    // ---- the requisites ------------------------------------------------------------------------

    // What the form holds, against the requisites the device receives, in order.
    void requisiteSets_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("setup");       // changes to the filled form
        QTest::addColumn<QList<int>>("tags");     // in sending order
        QTest::addColumn<QStringList>("values");  // "tag=hex" of the parameter after 00 01 00, tag, length

        const QList<int> reRegistration = PRIMARY_TAGS + QList<int>{1101};
        const QList<int> withMask = reRegistration + QList<int>{1205};
        QTest::newRow("primary registration")
            << 0 << "" << PRIMARY_TAGS
            << QStringList({"1009=5374726565742031", "1018=303031323334353637332020", "1048=53686f70",
                            "1017=373732383639393531372020", "1062=01", "1057=00", "1002=00", "1037="
                            "30303030303030303031303237303435", "1187=48616c6c", "1001=00", "1207=00"});
        QTest::newRow("replacement of the FN")
            << 1 << "" << reRegistration << QStringList({"1101=01"});
        QTest::newRow("change of OFD") << 2 << "" << withMask << QStringList({"1101=02", "1205=00000000"});
        QTest::newRow("change of user data") << 3 << "" << withMask << QStringList({"1101=03", "1205=00000000"});
        QTest::newRow("change of settings") << 4 << "" << withMask << QStringList({"1101=04", "1205=00000000"});
        QTest::newRow("autonomous")
            << 0 << "cbSeparateMode"
            << QList<int>({1009, 1018, 1048, 1062, 1057, 1002, 1109, 1056, 1037, 1187, 1060, 1117, 1110, 1108,
                           1193, 1126, 1001, 1207})
            << QStringList({"1002=01", "1056=00"});
        QTest::newRow("automat")
            << 0 << "cbAutomatMode|leBoxNumber=A-1-7"
            << QList<int>({1009, 1018, 1048, 1036, 1017, 1046, 1062, 1057, 1002, 1109, 1056, 1037, 1187, 1060,
                           1117, 1110, 1108, 1193, 1126, 1001, 1207})
            << QStringList({"1036=412d312d37" + QByteArray(15, ' ').toHex(), "1001=01"});
        QTest::newRow("12-digit INN, every flag, agents and taxes")
            << 0
            << "leUserInn=123456789047|rnm|cbServiceFlag|cbEncryptingFlag|cbBsoFlag|cbInetCalcFlag|cbCasinoFlag|"
               "cbLohotronFlag|cbAkcizeMode|cbAgentBankPay|cbAgentPaySub|cbAgentAgent|cbFiscalOnce|cbFiscalPatent"
            << PRIMARY_TAGS
            << QStringList({"1018=313233343536373839303437", "1037=30303030303030303031303235323538",
                            "1109=01", "1056=01", "1110=01", "1108=01", "1193=01", "1126=01", "1207=01",
                            "1057=49", "1062=29"});
        QTest::newRow("texts as typed, in CP866")
            << 0 << "leUserName=ООО Ромашка|leAddress=  Street 1  |lePlace=Зал|cbOfdName=ООО Свой ОФД"
            << PRIMARY_TAGS
            << QStringList({"1048:ООО Ромашка", "1009:  Street 1  ", "1187:Зал", "1046:ООО Свой ОФД",
                            "1017=373732383639393531372020"});
    }
    void requisiteSets()
    {
        QFETCH(int, reason);
        QFETCH(QString, setup);
        QFETCH(QList<int>, tags);
        QFETCH(QStringList, values);
        if (reason == 0)
            useFreshDevice();
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        window->calls.clear();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(reason);
        for (const QString &item : setup.split('|', Qt::SkipEmptyParts)) {
            const QString name = item.section('=', 0, 0);
            const QString value = item.section('=', 1);
            if (item == "rnm")
                setText("leRegNumber", QString::fromLatin1(makeRegNumber("1", 12045678, text("leUserInn").toLatin1())));
            else if (name == "cbOfdName")
                child<QComboBox>(name)->setEditText(value);
            else if (item.contains('='))
                child<QLineEdit>(name)->setText(value);
            else
                setChecked(qPrintable(item), true);
        }
        QMetaObject::invokeMethod(page.get(), "on_cbSeparateMode_clicked");
        QMetaObject::invokeMethod(page.get(), "on_cbAutomatMode_clicked");

        device()->clearFrameLog();
        ScriptedDialogs script;
        click("pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(!dialogLines(script).isEmpty(), 15000);
        QCOMPARE(tagsSent(), tags);
        for (const QString &expected : values) {
            // "tag=hex", or "tag:text" for the CP866 bytes of a text.
            const bool isText = expected.indexOf(':') > 0 && (expected.indexOf('=') < 0
                                                             || expected.indexOf(':') < expected.indexOf('='));
            const int tag = expected.section(isText ? ':' : '=', 0, 0).toInt();
            const QByteArray value = isText ? cp866(expected.section(':', 1))
                                            : QByteArray::fromHex(expected.section('=', 1).toLatin1());
            QCOMPARE(sentValue(tag).toHex(' '), requisite(quint16(tag), value).toHex(' '));
        }
        // Every parameter is one record after 00 01 00.
        for (const QByteArray &param : requisitesSent())
            QCOMPARE(param.size(), 7 + (quint8(param.at(5)) | quint8(param.at(6)) << 8));
        QCOMPARE(page->registrationRequisites().size(), tags.size());
        QCOMPARE(pageCommands().last(), QString("a6 01"));
        // The device checks a typed OFD by its INN only: the preview goes through.
        QCOMPARE(dialogLines(script), QStringList(PREVIEW_DONE));
        QVERIFY(idle());
        // The overlay stays up from the press to the end.
        QCOMPARE(window->calls.mid(0, 2), QStringList({"show:Перевод ККТ в режим доступа к ФН",
                                                       "show:Отправка реквизитов"}));
        QVERIFY(window->calls.contains("show:Выполняется регистрация ККТ..."));
        QVERIFY(!window->shown);
    }

    // ---- activation -------------------------------------------------------------------------------

    void activation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");      // to the question
        QTest::addColumn<QString>("fault");       // "", "3:<code>" or "2:<code>" on A6, "rnm" a bad number
        QTest::addColumn<QString>("activation");  // the A6 the device receives, empty: none
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<int>("registrations");   // the device's count afterwards
        QTest::newRow("preview") << "pbPreviewPrint" << "" << "" << "a6 01" << QStringList(PREVIEW_DONE) << 1;
        QTest::newRow("registration") << "pbDoRegistration" << "yes" << "" << "a6 00"
                                      << QStringList({ACTIVATION_QUESTION, REGISTRATION_DONE}) << 2;
        QTest::newRow("registration declined") << "pbDoRegistration" << "no" << "" << ""
                                               << QStringList(ACTIVATION_QUESTION) << 1;
        QTest::newRow("refused, three bytes") << "pbDoRegistration" << "yes" << "3:7e" << "a6 00"
                                              << QStringList({ACTIVATION_QUESTION,
                                                              ATTENTION + "При регистрации ККТ произошла ошибка. "
                                                                          "Неверный вид оплаты"})
                                              << 1;
        QTest::newRow("refused, two bytes") << "pbDoRegistration" << "yes" << "2:d4" << "a6 00"
                                            << QStringList({ACTIVATION_QUESTION,
                                                            ATTENTION + "При регистрации ККТ произошла ошибка. "
                                                                        "Неверное состояние ФН"})
                                            << 1;
        QTest::newRow("preview of a wrong registration number")
            << "pbPreviewPrint" << "" << "rnm" << "a6 01"
            << QStringList(ATTENTION + "При регистрации ККТ произошла ошибка. Недопустимый РНМ") << 1;
    }
    void activation()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(QString, fault);
        QFETCH(QString, activation);
        QFETCH(QStringList, dialogs);
        QFETCH(int, registrations);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(4);
        if (fault.startsWith("3:") || fault.startsWith("2:")) {
            device()->addAimedFault(EmuAimedFault::error(
                EmuFaultTarget::command(0xA6), quint8(fault.mid(2).toUInt(nullptr, 16)), 1, 1,
                fault.startsWith("2:") ? EmuCommandFault::Form::TwoBytes : EmuCommandFault::Form::ThreeBytes));
        } else if (fault == "rnm") {
            // The device's own check: the number belongs to another register.
            device()->updateState([](EmuState &s) { s.factoryNumber = 12045679; });
        }
        device()->clearFrameLog();
        ScriptedDialogs script;
        scriptAnswer(script, answer);
        click(qPrintable(button));
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 15000);
        QVERIFY(idle());
        QCOMPARE(dialogLines(script), dialogs);
        QStringList a6;
        for (const QString &command : pageCommands()) {
            if (command.startsWith("a6"))
                a6 << command;
        }
        QCOMPARE(a6, activation.isEmpty() ? QStringList() : QStringList(activation));
        QCOMPARE(int(device()->state().registrationsDone), registrations);
        QVERIFY(!window->shown);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        // A refusal clears the device's task buffer.
        if (!fault.isEmpty())
            QVERIFY(clearsAfter(hex("a6")) > 0);
    }

    void registrationWithoutLink()
    {
        QMetaObject::invokeMethod(page.get(), "on_pushButton_clicked");
        ScriptedDialogs script;
        click("pbPreviewPrint");
        QCOMPARE(dialogLines(script), QStringList(ATTENTION + "Нет соединения с ККТ"));
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QVERIFY(window->calls.isEmpty());
    }

    // ---- requisites that do not get through ---------------------------------------------------

    // Acknowledgements stop: the whole set again, three times, then the question.
    void resendQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("activated");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("no") << "no" << false;
    }
    void resendQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, activated);
        MessageCapture capture;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(2);
        // The register says nothing about the requisite it does not hear.
        link->controller()->setSilenceLimit(1000);
        link->controller()->setResendInterval(100);
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::IgnoredFrame,
                                                  EmuFaultTarget::requisite(1048), 1, EmuFaults::Always));
        // When the question comes the device hears again.
        QObject::connect(page->requisiteSender(), &RequisiteSetSender::exhausted, this,
                         [this] { device()->clearAimedFaults(); });
        device()->clearFrameLog();
        window->calls.clear();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        scriptAnswer(script, answer);
        click("pbDoRegistration");
        QTRY_VERIFY_WITH_TIMEOUT(dialogLines(script).size() >= 2, 15000);
        // The requisite the device does not hear is given up before each
        // sending: each gets to it, and the question names what the last
        // one has not got acknowledged.
        QCOMPARE(dialogLines(script).at(1),
                 RETRY_QUESTION.arg("1048, 1017, 1046, 1062, 1057, 1002, 1109, 1056, 1037, 1187, "
                                    "1060, 1117, 1110, 1108, 1193, 1126, 1001, 1207, 1101, 1205"));
        if (activated)
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 3, 15000);
        QVERIFY(idle());
        const QList<int> tags = tagsSent();
        QCOMPARE(int(std::count(tags.cbegin(), tags.cend(), 1018)), activated ? 5 : 4);
        if (activated)
            QCOMPARE(tags.mid(tags.size() - 22), PRIMARY_TAGS + QList<int>({1101, 1205}));
        QTest::qWait(300);
        QCOMPARE(count(0xA6), activated ? 1 : 0);
        QCOMPARE(int(device()->state().registrationsDone), activated ? 2 : 1);
        if (activated)
            QCOMPARE(dialogLines(script).at(2), REGISTRATION_DONE);
        else
            QCOMPARE(dialogLines(script).size(), 2);
        const QStringList debug = MessageCapture::texts(QtDebugMsg);
        for (int attempt = 0; attempt < 3; ++attempt)
            QVERIFY(debug.contains(QString("SEND_REG_REKV_REPEAT %1").arg(attempt)));
        for (int attempt = 1; attempt <= 3; ++attempt)
            QVERIFY(window->calls.contains(QString("show:Отправка реквизитов регистрации. Попытка %1").arg(attempt)));
        QVERIFY(!window->shown);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
    }

    // The device refuses one requisite: the set ends there, nothing is activated.
    void requisiteRefused_data()
    {
        QTest::addColumn<bool>("twoBytes");
        QTest::newRow("three bytes") << false;
        QTest::newRow("two bytes") << true;
    }
    void requisiteRefused()
    {
        QFETCH(bool, twoBytes);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(1);
        device()->addAimedFault(EmuAimedFault::error(
            EmuFaultTarget::requisite(1037), 0xE8, 1, 1,
            twoBytes ? EmuCommandFault::Form::TwoBytes : EmuCommandFault::Form::ThreeBytes));
        device()->clearFrameLog();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        click("pbDoRegistration");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 2, 15000);
        QCOMPARE(dialogLines(script).at(1), ATTENTION + "Не удалось отправить реквизиты. Превышение размеров TLV "
                                                        "данных ФН");
        QVERIFY(idle());
        QTest::qWait(300);
        QCOMPARE(count(0xA6), 0);
        QVERIFY(clearsAfter(hex("e8")) > 0);
        // What followed 1037 was dropped with the buffer.
        QVERIFY(!tagsSent().contains(1101));
        QCOMPARE(int(device()->state().registrationsDone), 1);
        QVERIFY(!window->shown);
    }

    // ---- read-back --------------------------------------------------------------------------------

    void readBackOfTheDefaults()
    {
        MessageCapture capture;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        QCOMPARE(pageCommands().mid(0, 3), QStringList({"a4 31", "a4 43", "dc 00 00 00 00"}));
        QStringList reads;
        for (const int tag : READ_BACK_TAGS)
            reads << QString::fromLatin1(QByteArray(hex("e9") + char(tag & 0xFF) + char(tag >> 8) + '\0').toHex(' '));
        QCOMPARE(pageCommands().mid(3), reads);
        QCOMPARE(text("leFnNumber"), QString("9999078902004321"));
        QCOMPARE(text("leFactoryNumber"), DEFAULT_FACTORY_NUMBER);
        QVERIFY(child<QLineEdit>("leFactoryNumber")->isReadOnly());
        QVERIFY(child("pbSetFactoryNumber")->isHidden());
        QVERIFY(child("gbRegistration")->isEnabled());
        QCOMPARE(text("leUserInn"), DEFAULT_INN);
        QCOMPARE(text("leRegNumber"), DEFAULT_REG_NUMBER);
        QCOMPARE(text("leUserName"), QString("ООО \"Ромашка\""));
        QCOMPARE(text("leAddress"), QString("г. Москва, ул. Тестовая, д. 1"));
        QCOMPARE(text("lePlace"), QString("Торговый зал"));
        QCOMPARE(child<QComboBox>("cbOfdName")->currentIndex(), 3);
        QCOMPARE(text("leOfdInn"), QString("7728699517"));
        QCOMPARE(text("leFnsWebSite"), QString("www.nalog.gov.ru"));
        QCOMPARE(text("leSenderEmail"), QString("kassa@example.ru"));
        QVERIFY(checked("cbFiscalTraditional"));
        QVERIFY(!checked("cbFiscalSimple"));
        QVERIFY(!checked("cbSeparateMode"));
        QCOMPARE(page->lastRegistrationFdNumber(), 1u);
        QCOMPARE(child<QComboBox>("cbRegReasonCode")->currentIndex(), 0);
        QVERIFY(MessageCapture::texts(QtDebugMsg).contains("ALL_TAGS_READ"));
        // The overlay stays up from the press to the end and says what each
        // step waits for.
        QCOMPARE(window->calls, QStringList({"show:Перевод ККТ в режим доступа к ФН", "show:Запрос номера ФН",
                                             "show:Ожидание состояния ККТ",
                                             "show:Перевод ККТ в режим доступа к ФН",
                                             "show:Запрос номера ФД для последней регистрации",
                                             "show:Чтение данных последней регистрации", "hide"}));
        // Read again, the state is known: straight to the read-back.
        device()->clearFrameLog();
        QVERIFY(readBack());
        QCOMPARE(pageCommands().mid(0, 3), QStringList({"a4 31", "a4 43", "dc 00 00 00 00"}));
    }

    // What the device holds, against the form it gives.
    void readBackValues_data()
    {
        QTest::addColumn<QString>("held");       // "tag=hex" set, "tag=" removed
        QTest::addColumn<QString>("fault");      // "e9:<tag>", "e9-2:<tag>", "lost:<tag>", "other-tag:<tag>"
        QTest::addColumn<QStringList>("form");   // "widget=text", "widget:on|off", "cbOfdName#index"
        QTest::addColumn<bool>("cleared");       // the task buffer was cleared
        QTest::addColumn<QString>("warning");    // a warning logged

        QTest::newRow("absent tags are emptied") << "1060= 1117= 1187=" << ""
                                                 << QStringList({"leFnsWebSite=", "leSenderEmail=", "lePlace=",
                                                                 "leUserName=ООО \"Ромашка\""})
                                                 << false << "";
        QTest::newRow("a refused read empties its field, three bytes")
            << "" << "e9:1048"
            << QStringList({"leUserName=", "leAddress=г. Москва, ул. Тестовая, д. 1", "leSenderEmail=kassa@example.ru"})
            << false << "";
        QTest::newRow("a refused read empties its field, two bytes")
            << "" << "e9-2:1002" << QStringList({"cbSeparateMode:off", "leOfdInn=7728699517"}) << false << "";
        QTest::newRow("a refused OFD name empties the combo box")
            << "" << "e9:1046" << QStringList({"cbOfdName#-1", "leOfdInn=7728699517"}) << false << "";
        QTest::newRow("a refused tax system clears its boxes")
            << "" << "e9:1062" << QStringList({"cbFiscalTraditional:off", "cbFiscalPatent:off"}) << false << "";
        // The device works on 1117 for good: the read-tag commands behind it
        // wait in the queue, and the read-back ends at the read's work limit
        // without them.
        QTest::newRow("a lost answer is reported")
            << "" << "lost:1117" << QStringList({"leSenderEmail=old@example.ru", "leFnsWebSite=www.nalog.gov.ru"})
            << false << "READ_TAGS_ERROR, count= 3 TAGS= 1117, 1001, 1207";
        // The first read never ends: the read-back still ends, by its work
        // limit, with the standard word.
        QTest::newRow("the first answer never comes")
            << "" << "lost:1018" << QStringList({"leUserName=old name", "leFnsWebSite=old", "leUserInn=" + DEFAULT_INN})
            << false << "STEP_CUT CMD= e9";
        QTest::newRow("a record of another tag changes nothing")
            << "" << "other-tag:1048" << QStringList({"leUserName=old name"}) << false << "";
        QTest::newRow("flag 2 unchecks") << "1109=02 1193=01" << ""
                                         << QStringList({"cbServiceFlag:off", "cbCasinoFlag:on"}) << false << "";
        QTest::newRow("autonomous hides the OFD") << "1002=01 1056=01" << ""
                                                  << QStringList({"cbSeparateMode:on", "cbEncryptingFlag:on"})
                                                  << false << "";
        QTest::newRow("automat shows its number")
            << "1001=01 1036=" + QString::fromLatin1(QByteArray("A-17" + QByteArray(16, ' ')).toHex()) << ""
            << QStringList({"cbAutomatMode:on", "leBoxNumber=A-17"}) << false << "";
        QTest::newRow("12-digit INN") << "1018=313233343536373839303437" << ""
                                      << QStringList({"leUserInn=123456789047"}) << false << "";
        QTest::newRow("agent and tax bits") << "1057=ff 1062=ff" << ""
                                            << QStringList({"cbAgentBankPay:on", "cbAgentAgent:on",
                                                            "cbFiscalOnce:on", "cbFiscalPatent:on"})
                                            << false << "";
        QTest::newRow("agent bit 3 only") << "1057=08 1062=04" << ""
                                          << QStringList({"cbAgentPaySub:on", "cbAgentPay:off",
                                                          "cbFiscalSimplePlusMinus:on", "cbFiscalTraditional:off"})
                                          << false << "";
        QTest::newRow("OFD name in other letter case")
            << "1046=" + QString::fromLatin1(cp866(OFD_TAXCOM.toUpper()).toHex()) + " 1017=37373034323131323031"
            << ""
            << QStringList({"cbOfdName#1", "leOfdInn=7704211201"}) << false << "";
        QTest::newRow("OFD name not in the list")
            << "1046=" + QString::fromLatin1(cp866("ООО Свой ОФД").toHex()) << ""
            << QStringList({"cbOfdName#-1", "cbOfdName=ООО Свой ОФД"}) << false << "";
        QTest::newRow("last registration refused")
            << "" << "a443" << QStringList({"leUserName=old name", "leFnsWebSite=old"}) << true << "";
        QTest::newRow("last registration too short")
            << "" << "a443-short" << QStringList({"leUserName=old name"}) << false
            << "BAD_ANSWER_FOR_GET_LAST_REG_INFO";
        QTest::newRow("registration report refused")
            << "" << "dc" << QStringList({"leUserName=old name"}) << true << "";
    }
    void readBackValues()
    {
        QFETCH(QString, held);
        QFETCH(QString, fault);
        QFETCH(QStringList, form);
        QFETCH(bool, cleared);
        QFETCH(QString, warning);
        MessageCapture capture;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        // What the form showed before: a read-back that ends early keeps it.
        setText("leUserName", "old name");
        setText("leFnsWebSite", "old");
        setText("leSenderEmail", "old@example.ru");
        page->setDeviceWorkLimit(300);
        device()->updateState([&held](EmuState &s) {
            for (const QString &item : held.split(' ', Qt::SkipEmptyParts)) {
                const quint16 tag = quint16(item.section('=', 0, 0).toUInt());
                const QString value = item.section('=', 1);
                if (value.isEmpty())
                    s.requisites.remove(tag);
                else
                    s.requisites[tag] = QByteArray::fromHex(value.toLatin1());
            }
        });
        const quint16 tag = quint16(fault.section(':', 1).toUInt());
        if (fault.startsWith("e9:"))
            device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::tagRead(tag), 0xDA));
        else if (fault.startsWith("e9-2:"))
            device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::tagRead(tag), 0xDA, 1, 1,
                                                         EmuCommandFault::Form::TwoBytes));
        else if (fault.startsWith("lost:"))
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::tagRead(tag)));
        else if (fault.startsWith("other-tag:"))
            device()->setCommandAnswer(hex("e9") + char(tag & 0xFF) + char(tag >> 8),
                                       hex("550001") + hex("1704") + hex("0300") + "abc", 1);
        else if (fault == "a443")
            device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::prefix(hex("a443")), 0xDA));
        else if (fault == "a443-short")
            device()->setCommandAnswer(hex("a443"), QByteArray("U") + QByteArray(43, '\0'), 1);
        else if (fault == "dc")
            device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::command(0xDC), 0xDA));
        device()->clearFrameLog();
        ScriptedDialogs script;
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(count(0xA4) >= 1, 10000);
        if (fault.startsWith("lost:")) {
            QTRY_VERIFY_WITH_TIMEOUT(page->pendingAction() == RegistrationWidget::Idle, 15000);
        } else {
            QVERIFY(idle());
        }
        for (const QString &expected : form) {
            if (expected.contains('#')) {
                QCOMPARE(child<QComboBox>(expected.section('#', 0, 0))->currentIndex(),
                         expected.section('#', 1).toInt());
            } else if (expected.contains('=')) {
                const QString name = expected.section('=', 0, 0);
                const QString value = expected.section('=', 1);
                if (name == "cbOfdName")
                    QCOMPARE(child<QComboBox>(name)->currentText(), value);
                else
                    QCOMPARE(child<QLineEdit>(name)->text(), value);
            } else {
                QCOMPARE(child<QCheckBox>(expected.section(':', 0, 0))->isChecked(),
                         expected.section(':', 1) == "on");
            }
        }
        if (held.contains("1002=01")) {
            QVERIFY(child("cbOfdName")->isHidden());
            QVERIFY(child("cbEncryptingFlag")->isHidden());
        }
        if (held.contains("1001=01"))
            QVERIFY(!child("leBoxNumber")->isHidden());
        // A requisite the device does not hold never stops the read-back. A
        // read-back given up drops the read the register still holds with its
        // buffer; that clear may reach it a moment after the page is idle.
        if (fault.startsWith("lost:"))
            QTRY_VERIFY_WITH_TIMEOUT(clearsAfter(hex("a443")) > 0, 10000);
        else
            QCOMPARE(clearsAfter(hex("a443")) > 0, cleared);
        // A lost answer holds up the read-tag commands behind it.
        const int unread = fault.startsWith("lost:") ? READ_BACK_TAGS.size() - READ_BACK_TAGS.indexOf(tag) : 0;
        if (!cleared && !fault.startsWith("a443") && fault != "dc")
            QCOMPARE(count(0xE9), READ_BACK_TAGS.size() - unread + (unread ? 1 : 0));
        if (!warning.isEmpty()) {
            const QStringList logged = MessageCapture::texts(QtWarningMsg) + MessageCapture::texts(QtDebugMsg);
            QVERIFY2(logged.join('\n').contains(warning), qPrintable(logged.join('\n')));
        }
        if (cleared)
            QVERIFY(MessageCapture::texts(QtWarningMsg).join('\n').contains("CMD_ERROR ___________________TID="));
        // Requisites that were not read are named; nothing else is said.
        QStringList dialogs;
        if (tag == 1018 && unread) {
            dialogs << CUT + "ККТ не завершила команду за 1 с.";
        } else if (unread) {
            QStringList names;
            for (const int t : READ_BACK_TAGS.mid(READ_BACK_TAGS.size() - unread))
                names << QString::number(t);
            dialogs << READ_BACK_INCOMPLETE.arg(names.join(", "));
        }
        QCOMPARE(dialogLines(script), dialogs);
        QVERIFY(!window->shown);
    }

    // ---- end to end -------------------------------------------------------------------------------

    // A new register: its factory number, a registration, the read-back, a
    // re-registration for another OFD and the read-back again.
    void newRegisterEndToEnd()
    {
        device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        QVERIFY(readBack());
        setText("leFactoryNumber", "87654321");
        click("pbSetFactoryNumber");
        QTRY_VERIFY_WITH_TIMEOUT(child("gbRegistration")->isEnabled(), 10000);
        QVERIFY(idle());
        QCOMPARE(device()->state().factoryNumber, 87654321u);

        // The first registration.
        fillForm();
        setText("leUserInn", "123456789047");
        setText("leRegNumber", QString::fromLatin1(makeRegNumber("42", 87654321, "123456789047")));
        setText("leUserName", "ИП Иванов");
        child<QComboBox>("cbOfdName")->setCurrentIndex(0);
        setChecked("cbFiscalSimple", true);
        setChecked("cbAgentPay", true);
        script.clear();
        script.answer(QMessageBox::Yes);
        click("pbDoRegistration");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList({ACTIVATION_QUESTION, REGISTRATION_DONE}), 15000);
        QVERIFY(idle());
        EmuState s = device()->state();
        QCOMPARE(int(s.registrationsDone), 1);
        QVERIFY(s.fiscalised);
        QCOMPARE(s.requisites.value(1018), QByteArray("123456789047"));
        QCOMPARE(s.requisites.value(1037), QByteArray("0000000042016575"));
        QCOMPARE(s.requisites.value(1048), cp866("ИП Иванов"));
        QCOMPARE(s.requisites.value(1046), cp866("Акционерное общество Энергетические системы и коммуникации"));
        QCOMPARE(s.requisites.value(1017), QByteArray("7709364346  "));
        QCOMPARE(s.requisites.value(1062), hex("03"));
        QCOMPARE(s.requisites.value(1057), hex("04"));
        QVERIFY(!s.requisites.contains(1101));
        QVERIFY(!s.requisites.contains(1036));

        // Read back into a new page.
        page = std::make_unique<RegistrationWidget>();
        page->setStateReadDelay(20);
        device()->clearFrameLog();
        QVERIFY(readBack());
        QCOMPARE(text("leFactoryNumber"), QString("87654321"));
        QCOMPARE(text("leUserInn"), QString("123456789047"));
        QCOMPARE(text("leRegNumber"), QString("0000000042016575"));
        QCOMPARE(text("leUserName"), QString("ИП Иванов"));
        QCOMPARE(child<QComboBox>("cbOfdName")->currentIndex(), 0);
        QCOMPARE(text("leOfdInn"), QString("7709364346"));
        QVERIFY(checked("cbFiscalTraditional"));
        QVERIFY(checked("cbFiscalSimple"));
        QVERIFY(checked("cbAgentPay"));
        QCOMPARE(text("leBoxNumber"), QString());
        QCOMPARE(page->lastRegistrationFdNumber(), s.lastRegistrationFdNumber);

        // Re-registration for a change of OFD, from what was read back.
        child<QComboBox>("cbOfdName")->setCurrentIndex(1);
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(2);
        auto *tabs = child<QTabWidget>("tabWidget");
        tabs->setCurrentIndex(1);
        tabs->setCurrentIndex(2);
        script.clear();
        script.answer(QMessageBox::Yes);
        click("pbDoRegistration");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList({ACTIVATION_QUESTION, REGISTRATION_DONE}), 15000);
        QVERIFY(idle());
        s = device()->state();
        QCOMPARE(int(s.registrationsDone), 2);
        QCOMPARE(s.requisites.value(1046), cp866(OFD_TAXCOM));
        QCOMPARE(s.requisites.value(1017), QByteArray("7704211201  "));
        QCOMPARE(s.requisites.value(1101), hex("02"));
        QCOMPARE(s.requisites.value(1205), hex("00000000"));
        QCOMPARE(s.requisites.value(1018), QByteArray("123456789047"));
        QCOMPARE(s.requisites.value(1048), cp866("ИП Иванов"));

        // And read back again.
        page = std::make_unique<RegistrationWidget>();
        page->setStateReadDelay(20);
        QVERIFY(readBack());
        QCOMPARE(child<QComboBox>("cbOfdName")->currentIndex(), 1);
        QCOMPARE(text("leOfdInn"), QString("7704211201"));
        QCOMPARE(text("leUserName"), QString("ИП Иванов"));
        QCOMPARE(page->lastRegistrationFdNumber(), s.lastRegistrationFdNumber);
        QVERIFY(page->lastRegistrationFdNumber() > 1);
    }

    // ---- decided mends ---------------------------------------------------------------------------

    // A refused form leaves the page as it was: a refresh still under way
    // reads the FN number, it does not turn into a registration.
    void refusedFormLeavesRefresh()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        setText("leUserInn", "0012345674");
        device()->clearFrameLog();
        ScriptedDialogs script;
        page->refresh();
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::FnNumberMode));
        click("pbPreviewPrint");
        QCOMPARE(dialogLines(script), QStringList(ATTENTION + "Введен некорректный ИНН пользователя"));
        // The refresh went on while the user read the word, as a refresh.
        QVERIFY(!page->isOperationActive() || page->operationName() == "REFRESH");
        QVERIFY(page->pendingAction() != int(RegistrationWidget::RegistrationMode));
        QVERIFY(idle());
        QCOMPARE(count(0xE8), 0);
        QCOMPARE(count(0xA6), 0);
        QCOMPARE(pageCommands().first(), QString("a4 31"));
    }

    // After "No" the set's identifiers are forgotten: the acknowledgements
    // still coming for its last sending do not send the activation.
    void noAfterResendsActivatesNothing()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(4);
        page->requisiteSender()->setWorkLimit(200);
        // Every requisite takes longer than the work limit allows.
        device()->setResultDelay(250);
        device()->clearFrameLog();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes).answer(QMessageBox::No);
        click("pbDoRegistration");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 2, 30000);
        QVERIFY(dialogLines(script).at(1).startsWith("question|Внмиание|Не удалось отправить реквизиты: "));
        device()->setResultDelay(0);
        // Each sending reached the device, the one its timer ran out on
        // given up before the next: nothing of the set is left queued.
        QVERIFY(idle());
        const QList<int> tags = tagsSent();
        QCOMPARE(int(std::count(tags.cbegin(), tags.cend(), 1009)), 4);
        QTest::qWait(300);
        QCOMPARE(count(0xA6), 0);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QVERIFY(!window->shown);
        QCOMPARE(dialogLines(script).size(), 2);
    }

    // A forced stop of every page abandons the set: nothing is activated.
    void forcedStopAbandonsTheSet()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(4);
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::requisite(1037)));
        device()->clearFrameLog();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        click("pbDoRegistration");
        QTRY_COMPARE_WITH_TIMEOUT(page->requisiteSender()->outstandingTags().value(0), quint16(1037), 15000);
        link->controller()->forceStopAll();
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QVERIFY(!page->requisiteSender()->isActive());
        QVERIFY(!window->shown);
        QVERIFY(idle());
        QTest::qWait(300);
        QCOMPARE(count(0xA6), 0);
    }

    // The link goes down: the factory number of that register is forgotten,
    // and the next register's own is read.
    void linkDownForgetsTheRegister()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        QCOMPARE(text("leFactoryNumber"), DEFAULT_FACTORY_NUMBER);
        link->root()->stopController();
        QTRY_VERIFY(!link->controller()->isConnected());
        QCOMPARE(text("leFactoryNumber"), QString());
        QCOMPARE(text("leFnNumber"), QString());
        QVERIFY(!child("gbRegistration")->isEnabled());
        QVERIFY(!child("gbFactoryNumber")->isEnabled());
        // Another register on the same line.
        device()->updateState([](EmuState &s) {
            s.factoryNumber = 87654321;
            s.fnNumber = "9999078902009999";
        });
        QVERIFY(link->connectLink());
        device()->clearFrameLog();
        QVERIFY(readBack());
        QCOMPARE(pageCommands().mid(0, 2), QStringList({"a4 31", "a4 43"}));
        // The state is read again (the page's and the mode change's own).
        QVERIFY(count(0x3F) >= 3);
        QCOMPARE(text("leFactoryNumber"), QString("87654321"));
        QCOMPARE(text("leFnNumber"), QString("9999078902009999"));
        QVERIFY(child("gbRegistration")->isEnabled());
    }

    // The link goes down while the page waits for an answer that now never
    // comes: during the read-back, with a registration waiting for it, or
    // during a registration's requisites or activation. The page says so
    // (for the activation, that its outcome is not known) and is idle; once
    // the link is up again it refreshes and registers as before.
    void linkDownMidway_data()
    {
        QTest::addColumn<QByteArray>("held"); // the command whose result never comes
        QTest::addColumn<bool>("duringReadBack");
        QTest::addColumn<QString>("message");
        const QString interrupted = ATTENTION + "Чтение данных последней регистрации прервано. Повторите операцию";
        const QString noLink = ATTENTION + "Нет соединения с ККТ";
        QTest::newRow("read-back, the last registration's document") << QByteArray::fromHex("a443") << true << interrupted;
        QTest::newRow("read-back, the first requisite") << QByteArray::fromHex("e9fa03") << true << interrupted;
        QTest::newRow("registration, a requisite") << QByteArray::fromHex("e8000100f103") << false << noLink;
        QTest::newRow("registration, the activation")
            << QByteArray::fromHex("a601") << false << CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN;
    }
    void linkDownMidway()
    {
        QFETCH(QByteArray, held);
        QFETCH(bool, duringReadBack);
        QFETCH(QString, message);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held)));
        ScriptedDialogs script;
        if (duringReadBack)
            page->refresh();
        else
            click("pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(sent(held), 10000);
        if (duringReadBack)
            click("pbPreviewPrint");
        link->root()->stopController();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList(message), 10000);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        // Nothing goes out after what was held.
        QCOMPARE(count(0xA6), quint8(held.at(0)) == 0xA6 ? 1 : 0);
        previewAfterReconnect();
    }

    // The link goes down during a registration's mode change: the
    // registration ends there with a word, the change does not start over
    // (nor ask to open the link), nothing is sent, and once the link is up
    // the page refreshes and registers as before.
    void linkLostDuringRegistrationModeChange()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        page->setModeRestartInterval(300);
        // The state read that begins the mode change is not answered.
        const QByteArray stateRead = QByteArray::fromHex("3f");
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(stateRead)));
        ScriptedDialogs script;
        click("pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(sent(stateRead), 10000);
        link->root()->stopController();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList(CUT + "потеряна связь с ККТ."), 10000);
        QVERIFY(!page->isModeChangeActive());
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
        // Past the restart time: nothing more.
        QTest::qWait(600);
        QCOMPARE(dialogLines(script).size(), 1);
        QCOMPARE(count(0xE8), 0);
        previewAfterReconnect();
    }

    // The device refuses the FN number: the refresh goes on with the state,
    // and the factory-number box follows it.
    void refusedFnNumber_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("twoBytes");
        QTest::newRow("registered register, three bytes") << true << false;
        QTest::newRow("new register, two bytes") << false << true;
    }
    void refusedFnNumber()
    {
        QFETCH(bool, registered);
        QFETCH(bool, twoBytes);
        MessageCapture capture;
        if (!registered)
            device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        device()->addAimedFault(EmuAimedFault::error(
            EmuFaultTarget::prefix(hex("a431")), 0xD2, 1, 1,
            twoBytes ? EmuCommandFault::Form::TwoBytes : EmuCommandFault::Form::ThreeBytes));
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(child("gbFactoryNumber")->isEnabled(), 10000);
        QVERIFY(idle());
        QCOMPARE(text("leFnNumber"), QString());
        QCOMPARE(text("leFactoryNumber"), registered ? DEFAULT_FACTORY_NUMBER : QString());
        QCOMPARE(child<QLineEdit>("leFactoryNumber")->isReadOnly(), registered);
        QCOMPARE(child("pbSetFactoryNumber")->isHidden(), registered);
        QCOMPARE(child("gbRegistration")->isEnabled(), registered);
        if (registered) {
            // The last registration is read back as after a good FN number.
            QCOMPARE(pageCommands().mid(0, 3), QStringList({"a4 31", "a4 43", "dc 00 00 00 00"}));
            QCOMPARE(count(0xE9), 21);
            QCOMPARE(text("leUserInn"), DEFAULT_INN);
        } else {
            QCOMPARE(pageCommands(), QStringList({"a4 31"}));
        }
        QVERIFY(script.records().isEmpty());
        QVERIFY(!window->shown);
        QVERIFY(MessageCapture::texts(QtWarningMsg).join('\n').contains("BAD_FN_NUMBER_ANSWER"));
    }

    // What the user changed is not overwritten: a refresh (each showing of
    // the tab) reads the last registration back only when the form holds no
    // edits since the last read, and asks first when it does.
    void editedFormAsked_data()
    {
        QTest::addColumn<QString>("edit");    // "", "type", "click", "ofd"
        QTest::addColumn<QString>("answer");  // to the question; "" when none is asked
        QTest::addColumn<bool>("reread");
        QTest::newRow("no edits") << "" << "" << true;
        QTest::newRow("typed, kept") << "type" << "no" << false;
        QTest::newRow("typed, discarded") << "type" << "yes" << true;
        QTest::newRow("a box clicked, kept") << "click" << "no" << false;
        QTest::newRow("an operator chosen, kept") << "ofd" << "no" << false;
        QTest::newRow("an operator chosen, discarded") << "ofd" << "yes" << true;
    }
    void editedFormAsked()
    {
        QFETCH(QString, edit);
        QFETCH(QString, answer);
        QFETCH(bool, reread);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        auto value = [this, &edit]() -> QString {
            if (edit == "type")
                return text("leUserName");
            if (edit == "click")
                return checked("cbServiceFlag") ? "on" : "off";
            if (edit == "ofd")
                return child<QComboBox>("cbOfdName")->currentText();
            return QString();
        };
        const QString held = value();
        // The user's own edits: keys and clicks.
        if (edit == "type") {
            auto *name = child<QLineEdit>("leUserName");
            name->setCursorPosition(name->text().size());
            QTest::keyClicks(name, " Plus");
        } else if (edit == "click") {
            child<QCheckBox>("cbServiceFlag")->click();
        } else if (edit == "ofd") {
            QTest::keyClick(child<QComboBox>("cbOfdName"), Qt::Key_Down);
        }
        const QString edited = value();
        if (!edit.isEmpty())
            QVERIFY(edited != held);
        QCOMPARE(page->hasFormEdits(), !edit.isEmpty());
        device()->clearFrameLog();
        ScriptedDialogs script;
        scriptAnswer(script, answer);
        page->refresh();
        QCOMPARE(dialogLines(script), answer.isEmpty() ? QStringList() : QStringList(EDITS_QUESTION));
        QVERIFY(LumiraTest::waitFor([this] { return count(0xA4) >= 1; }, 10000));
        QVERIFY(idle());
        // The FN number and the state are read either way.
        QCOMPARE(pageCommands().first(), QString("a4 31"));
        QCOMPARE(text("leFnNumber"), QString("9999078902004321"));
        QCOMPARE(count(0xE9), reread ? 21 : 0);
        QCOMPARE(value(), reread ? held : edited);
        QCOMPARE(page->hasFormEdits(), !reread);
        QVERIFY(!window->shown);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));

        // After a read the form holds no edits; kept edits are asked about
        // again (closing the box keeps them).
        script.clear();
        device()->clearFrameLog();
        page->refresh();
        QCOMPARE(dialogLines(script), reread ? QStringList() : QStringList(EDITS_QUESTION));
        QVERIFY(LumiraTest::waitFor([this] { return count(0xA4) >= 1; }, 10000));
        QVERIFY(idle());
        QCOMPARE(count(0xE9), reread ? 21 : 0);
        QCOMPARE(value(), reread ? held : edited);
    }

    // A registration or preview pressed while another one sends its
    // requisites is refused with a word and changes nothing: the one under
    // way goes on alone, activates once, of its own kind, and reports its
    // own outcome.
    void secondPressIgnored_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("activation");
        QTest::newRow("preview during a registration")
            << "pbDoRegistration" << "pbPreviewPrint" << QStringList({ACTIVATION_QUESTION, BUSY, REGISTRATION_DONE})
            << "a6 00";
        QTest::newRow("registration during a preview")
            << "pbPreviewPrint" << "pbDoRegistration" << QStringList({BUSY, PREVIEW_DONE}) << "a6 01";
        QTest::newRow("registration during a registration")
            << "pbDoRegistration" << "pbDoRegistration"
            << QStringList({ACTIVATION_QUESTION, BUSY, REGISTRATION_DONE}) << "a6 00";
    }
    void secondPressIgnored()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, activation);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        device()->setResultDelay(60);
        ScriptedDialogs script;
        // Both activation questions would be answered yes.
        script.answer(QMessageBox::Yes).answer(QMessageBox::Yes);
        click(qPrintable(first));
        QTRY_VERIFY_WITH_TIMEOUT(count(0xE8) >= 3, 10000);
        click(qPrintable(second));
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 30000);
        QVERIFY(idle());
        QCOMPARE(dialogLines(script), dialogs);
        QStringList activations;
        for (const QString &command : pageCommands()) {
            if (command.startsWith("a6"))
                activations << command;
        }
        QCOMPARE(activations, QStringList(activation));
        QCOMPARE(requisitesSent().size(), 22);
        QCOMPARE(int(device()->state().registrationsDone), activation == "a6 00" ? 2 : 1);
        QVERIFY(!window->shown);
    }

    // A registration pressed while the last registration is read back waits
    // for the read-back, and a refresh while a registration runs waits for
    // it: the requisites always go out, and then their activation.
    void registrationNotDropped_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("course");  // "slow", "lost:<tag>", "refresh"
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("preview during a slow read-back") << "pbPreviewPrint" << "slow" << QStringList(PREVIEW_DONE);
        QTest::newRow("registration during a read-back with a lost answer")
            << "pbDoRegistration" << "lost:1117"
            << QStringList({ACTIVATION_QUESTION, READ_BACK_INCOMPLETE.arg("1117, 1001, 1207"), REGISTRATION_DONE});
        QTest::newRow("tab shown again during a preview") << "pbPreviewPrint" << "refresh" << QStringList(PREVIEW_DONE);
    }
    void registrationNotDropped()
    {
        QFETCH(QString, button);
        QFETCH(QString, course);
        QFETCH(QStringList, dialogs);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        fillForm();
        child<QComboBox>("cbRegReasonCode")->setCurrentIndex(4);
        page->setDeviceWorkLimit(1000);
        // Every command takes a while, the requisites together longer than
        // a read's work limit.
        device()->setResultDelay(60);
        if (course.startsWith("lost:"))
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult,
                                                      EmuFaultTarget::tagRead(quint16(course.mid(5).toUInt()))));
        device()->clearFrameLog();
        window->calls.clear();
        ScriptedDialogs script;
        if (button == "pbDoRegistration")
            script.answer(QMessageBox::Yes);
        if (course == "refresh") {
            click(qPrintable(button));
            QTRY_VERIFY_WITH_TIMEOUT(count(0xE8) >= 3, 10000);
            page->refresh();
        } else {
            page->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(page->pendingAction() == RegistrationWidget::TagsOutstanding
                                         && count(0xE9) >= 3, 10000);
            click(qPrintable(button));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 30000);
        QVERIFY(idle());
        QCOMPARE(dialogLines(script), dialogs);
        // One registration, after the read-back: the read-tag commands, then
        // every requisite, then the activation.
        QStringList codes;
        for (const QByteArray &command : tasks()) {
            const quint8 code = quint8(command.at(0));
            const QString name = QString::number(code, 16);
            if ((code == 0xE9 || code == 0xE8 || code == 0xA6) && (codes.isEmpty() || codes.last() != name))
                codes << name;
        }
        QCOMPARE(codes, course == "refresh" ? QStringList({"e8", "a6"}) : QStringList({"e9", "e8", "a6"}));
        QCOMPARE(count(0xA6), 1);
        QCOMPARE(requisitesSent().size(), 22);
        QCOMPARE(int(device()->state().registrationsDone), button == "pbDoRegistration" ? 2 : 1);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QVERIFY(!window->shown);
    }

    // ---- one operation at a time -----------------------------------------------------------

    // The factory number's send pressed again while the register, answering
    // on request, still holds the first: the second press is refused, the
    // number is written once, its success is shown and the form follows it.
    void factoryNumberPressedTwice()
    {
        device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        device()->setPushResults(false);
        link->controller()->setPollInterval(20);
        // The register holds the number until the second press.
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x61)));
        device()->clearFrameLog();
        window->calls.clear();
        ScriptedDialogs script;
        setText("leFactoryNumber", "12345678");
        click("pbSetFactoryNumber");
        QTRY_VERIFY_WITH_TIMEOUT(sent(hex("61")), 10000);
        click("pbSetFactoryNumber");
        QCOMPARE(dialogLines(script), QStringList(BUSY));
        device()->releaseLostResults();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList({BUSY, FACTORY_NUMBER_SET}), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QVERIFY(idle());
        QCOMPARE(dialogLines(script), QStringList({BUSY, FACTORY_NUMBER_SET}));
        QCOMPARE(count(0x61), 1);
        QCOMPARE(device()->state().factoryNumber, 12345678u);
        QCOMPARE(text("leFactoryNumber"), QString("12345678"));
        QVERIFY(child<QLineEdit>("leFactoryNumber")->isReadOnly());
        QVERIFY(child("pbSetFactoryNumber")->isHidden());
        QVERIFY(child("gbRegistration")->isEnabled());
        QVERIFY(!window->shown);
    }

    // Every device button pressed while an operation waits on the register
    // (answering on request) for one of its steps: the press is refused with
    // a word, nothing goes to the register and the operation goes on as it
    // was. A registration or preview pressed during a read-back waits for
    // it; the registration box is shut while the register has no factory
    // number; the main window's refresh on showing the tab leaves a running
    // operation alone.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("button"); // "tab shown": the main window's refresh
        QTest::addColumn<QStringList>("dialogs");
        const QStringList steps = {"read-back", "factory number", "requisites", "activation"};
        const QStringList buttons = {"pbRefresh", "pbSetFactoryNumber", "pbDoRegistration", "pbPreviewPrint",
                                     "tab shown"};
        for (const QString &step : steps) {
            for (const QString &button : buttons) {
                const bool registration = button == "pbDoRegistration" || button == "pbPreviewPrint";
                QStringList dialogs(BUSY);
                if (button == "tab shown" || (registration && step == "factory number"))
                    dialogs.clear();
                else if (registration && step == "read-back")
                    dialogs = button == "pbDoRegistration" ? QStringList(ACTIVATION_QUESTION) : QStringList();
                QTest::newRow(qPrintable(step + ", " + button)) << step << button << dialogs;
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, step);
        QFETCH(QString, button);
        QFETCH(QStringList, dialogs);
        prepareStep(step);
        if (QTest::currentTestFailed())
            return;
        page->setModeRestartInterval(60000);
        device()->setPushResults(false);
        // Each result asked for soon: the requisites are many.
        link->controller()->setPollInterval(20);
        const QByteArray held = stepCommand(step);
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held)));
        ScriptedDialogs script;
        startStep(step);
        QTRY_VERIFY_WITH_TIMEOUT(sent(held), 10000);
        QTest::qWait(100);
        const QStringList commands = pageCommands();
        const int clears = link->receivedClears();
        const int action = page->pendingAction();
        const QString operation = page->operationName();
        const QStringList overlay = window->calls;
        script.clear();
        script.answer(QMessageBox::Yes);

        if (button == "tab shown")
            page->refresh();
        else
            click(qPrintable(button));
        QCOMPARE(dialogLines(script), dialogs);
        QTest::qWait(100);
        QCOMPARE(pageCommands(), commands);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(page->pendingAction(), action);
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->operationName(), operation);
        QCOMPARE(window->calls, overlay);
    }

    // A step of each operation ends each way a step can end: its answer, the
    // register's refusal, the register going away, a clear of the buffer
    // (after another page's error), the forced stop ("Очистить буфер"), or,
    // where the page gives it a work limit of its own, work past it while
    // the register says it runs it. Each time the page says how the step
    // ended (for a write the register may have run, that its outcome is not
    // known), the operation is over, the overlay gone, and the next press
    // works. Another page's press meanwhile is refused with the word that
    // names this page, and the step goes on to its answer.
    void stepEnds_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");
        const QString linkLost = CUT + "потеряна связь с ККТ.";
        const QString cleared = CUT + "очищен буфер заданий ККТ.";
        const QString rekvsCut = ATTENTION + "Отправка реквизитов прервана: очищен буфер команд ККТ";
        const QString busyHere = ATTENTION + "Выполняется операция с ККТ на вкладке «Регистрация ККТ». "
                                             "Дождитесь ее окончания или прервите ее";
        const QString stuck = CUT + "ККТ не завершила команду за 1 с.";
        const QString tags = "1009, 1018, 1048, 1017, 1046, 1062, 1057, 1002, 1109, 1056, 1037, 1187, 1060, "
                             "1117, 1110, 1108, 1193, 1126, 1001, 1207, 1101, 1205";
        auto row = [](const QString &step, const QString &end, bool poll, const QStringList &dialogs) {
            QTest::newRow(qPrintable(step + ", " + end + (poll ? ", on request" : ""))) << step << end << poll
                                                                                        << dialogs;
        };

        row("activation", "answer", false, {PREVIEW_DONE});
        row("activation", "answer", true, {PREVIEW_DONE});
        row("activation", "refusal", false, {ATTENTION + "При регистрации ККТ произошла ошибка. Неверный вид оплаты"});
        row("activation", "link", false, {linkLost + OUTCOME_UNKNOWN});
        row("activation", "link", true, {linkLost + OUTCOME_UNKNOWN});
        row("activation", "clear", false, {cleared + OUTCOME_UNKNOWN});
        row("activation", "other page", false, {busyHere, PREVIEW_DONE});
        row("activation", "forced stop", false, {cleared + OUTCOME_UNKNOWN});
        row("activation", "forced stop", true, {cleared + OUTCOME_UNKNOWN});

        row("factory number", "answer", false, {FACTORY_NUMBER_SET});
        row("factory number", "answer", true, {FACTORY_NUMBER_SET});
        row("factory number", "refusal", false,
            {ATTENTION + "При установке заводского номера произошла ошибка: Недопустимый заводской номер ККТ"});
        row("factory number", "link", false, {linkLost + OUTCOME_UNKNOWN});
        row("factory number", "clear", true, {cleared + OUTCOME_UNKNOWN});
        row("factory number", "other page", false, {busyHere, FACTORY_NUMBER_SET});
        row("factory number", "forced stop", false, {cleared + OUTCOME_UNKNOWN});
        row("factory number", "forced stop", true, {cleared + OUTCOME_UNKNOWN});

        row("requisites", "refusal", false,
            {ATTENTION + "Не удалось отправить реквизиты. Превышение размеров TLV данных ФН"});
        row("requisites", "link", false, {ATTENTION + "Нет соединения с ККТ"});
        row("requisites", "clear", false, {rekvsCut});
        row("requisites", "clear", true, {rekvsCut});
        row("requisites", "other page", false, {busyHere, PREVIEW_DONE});
        row("requisites", "forced stop", false, {rekvsCut});
        row("requisites", "forced stop", true, {rekvsCut});
        row("requisites", "timeout", false, {RETRY_QUESTION.arg(tags)});
        row("requisites", "timeout", true, {RETRY_QUESTION.arg(tags)});

        // An unregistered register refuses the last registration: nothing
        // to read, nothing to say.
        row("read-back", "answer", false, {});
        row("read-back", "answer", true, {});
        row("read-back", "refusal", false, {});
        row("read-back", "link", false, {linkLost});
        row("read-back", "clear", false, {cleared});
        row("read-back", "other page", false, {busyHere});
        row("read-back", "forced stop", false, {cleared});
        row("read-back", "forced stop", true, {cleared});
        row("read-back", "timeout", false, {stuck});
        row("read-back", "timeout", true, {stuck});
    }
    void stepEnds()
    {
        QFETCH(QString, step);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);
        prepareStep(step);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = device()->tcpPort();
        device()->setPushResults(!poll);
        link->controller()->setPollInterval(poll ? 20 : FrCommandsController::DefaultPollIntervalMs);
        const QByteArray held = stepCommand(step);
        const bool holds = end != "answer" && end != "refusal";
        if (holds) {
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held),
                                                      1, end == "timeout" ? EmuFaults::Always : 1));
        }
        if (end == "refusal") {
            if (step == "activation")
                device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::command(0xA6), 0x7E));
            else if (step == "factory number")
                device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::command(0x61), 0xA5));
            else if (step == "requisites")
                device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::requisite(1037), 0xE8));
            else
                device()->addAimedFault(EmuAimedFault::error(EmuFaultTarget::prefix(hex("a443")), 0xDA));
        }
        if (end == "timeout") {
            page->requisiteSender()->setWorkLimit(300);
            page->setDeviceWorkLimit(300);
        }
        std::unique_ptr<RegistrationWidget> other;
        if (end == "other page") {
            page->setPageTitle("Регистрация ККТ");
            other = std::make_unique<RegistrationWidget>();
            other->setStateReadDelay(20);
        }
        ScriptedDialogs script;
        // The question after the requisites' resends: no further attempt.
        script.answer(QMessageBox::No);

        startStep(step);
        if (holds)
            QTRY_VERIFY_WITH_TIMEOUT(sent(held), 10000);
        if (end == "link")
            device()->closeLinks();
        else if (end == "clear")
            link->controller()->sendClearBufferCommand();
        else if (end == "forced stop")
            link->controller()->forceStopAll();
        if (end == "other page") {
            const int clears = link->receivedClears();
            other->findChild<QPushButton *>("pbRefresh")->click();
            QCOMPARE(dialogLines(script), dialogs.mid(0, 1));
            QVERIFY(!other->isOperationActive() && !other->isModeChangeActive());
            QVERIFY(page->isOperationActive());
            QTest::qWait(100);
            QCOMPARE(link->receivedClears(), clears);
            device()->releaseLostResults();
        }

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QCOMPARE(dialogLines(script), dialogs);
        QVERIFY(!page->isModeChangeActive());
        QTRY_VERIFY(!window->shown);
        if (step == "factory number")
            QCOMPARE(count(0x61), 1);
        if (step == "activation")
            QCOMPARE(count(0xA6), 1);
        if (step == "read-back" && end == "timeout") {
            // The requisites not read are given up: the queue goes on.
            QTRY_COMPARE(link->controller()->queuedTaskCount(), 0);
        }

        // Free for the next press.
        if (end == "link") {
            QTRY_VERIFY(!link->controller()->isConnected());
            QVERIFY(device()->listenTcp(port));
            QVERIFY(link->connectLink());
        }
        if (other)
            QTRY_VERIFY_WITH_TIMEOUT(!other->isOperationActive() && !other->isModeChangeActive(), 15000);
        device()->clearAimedFaults();
        device()->setPushResults(true);
        link->controller()->setPollInterval(FrCommandsController::DefaultPollIntervalMs);
        // With the page's whole times.
        page->requisiteSender()->setWorkLimit(RequisiteSetSender::DefaultWorkLimitMs);
        page->setDeviceWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        device()->clearFrameLog();
        ScriptedDialogs next;
        click("pbRefresh");
        QVERIFY(LumiraTest::waitFor([this] { return count(0xA4) >= 1; }, 10000));
        QVERIFY(idle());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QCOMPARE(pageCommands().value(0), QString("a4 31"));
        QCOMPARE(dialogLines(next), QStringList());
        QVERIFY(!window->shown);
        QCOMPARE(script.records().size(), dialogs.size());
    }

    // ---- a step cut short, settled before anything is repeated ------------------------

    // Sweep: each command of the page that may change the register, cut
    // short after it went out, once after the register ran it and once
    // before. The page says the outcome is not known; the same button
    // pressed again only reads the register (the fiscal storage's
    // registrations, read right before each activation too; the state's
    // factory number), says in one word what it did and sends nothing of its
    // own, so the register holds one registration more, not two; the press
    // after it goes out as usual (after the link was lost, once the tab has
    // read the register again). A preview (which changes nothing) and the
    // registration's requisites (kept by the register only until the
    // activation) are not settled: they go out again.
    void cutStepSettledFirst_data()
    {
        QTest::addColumn<QString>("step");     // registration, preview, requisites, factory number
        QTest::addColumn<QString>("fault");    // on the step's command
        QTest::addColumn<QString>("end");      // see LinkFixture::cutStep
        QTest::addColumn<QStringList>("cut");  // the dialogs until the cut's word
        QTest::addColumn<QStringList>("said"); // by the same button pressed again
        QTest::addColumn<QString>("sent");     // by it, but the state read and the requisites
        QTest::addColumn<int>("done");         // the registrations the FN counts then
        QTest::addColumn<QStringList>("next"); // said by the press after it, empty: none
        QTest::addColumn<int>("doneAtEnd");

        const QString cleared = CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN;
        const QString linkLost = CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN;
        const QString rekvsCut = ATTENTION + "Отправка реквизитов прервана: очищен буфер команд ККТ";
        const QString info = QStringLiteral("info|Инфо|");
        const QStringList registered{ACTIVATION_QUESTION, REGISTRATION_DONE};
        auto row = [](const QString &name, bool ran, const QString &step, const QString &target, const QString &end,
                      const QStringList &cut, const QStringList &said, const QString &sent, int done,
                      const QStringList &next, int doneAtEnd) {
            QTest::newRow(qPrintable(name + (ran ? ", cut after it ran" : ", cut before it ran")))
                << step << QString(ran ? "lost-after-run," : "lost-result,") + target << end << cut << said << sent
                << done << next << doneAtEnd;
        };
        row("registration", true, "registration", "a6 00", "clear", {ACTIVATION_QUESTION, cleared},
            {ACTIVATION_QUESTION, info + SETTLED + "Регистрация выполнена ККТ: регистраций в ФН 2, осталось 10"}, "a4 32",
            2,
            registered, 3);
        row("registration", false, "registration", "a6 00", "link", {ACTIVATION_QUESTION, linkLost},
            {ACTIVATION_QUESTION, info + SETTLED + "Регистрация не выполнена ККТ: регистраций в ФН 1, осталось 11"},
            "a4 32", 1,
            registered, 2);
        row("preview", true, "preview", "a6 01", "clear", {cleared}, {PREVIEW_DONE}, "a6 01", 1, {}, 1);
        row("preview", false, "preview", "a6 01", "forced stop", {cleared}, {PREVIEW_DONE}, "a6 01", 1, {}, 1);
        row("registration requisites", true, "registration", "tag:1009", "clear", {ACTIVATION_QUESTION, rekvsCut},
            registered, "a4 32|a6 00", 2, {}, 2);
        row("registration requisites", false, "registration", "tag:1009", "forced stop",
            {ACTIVATION_QUESTION, rekvsCut}, registered, "a4 32|a6 00", 2, {}, 2);
        row("factory number", true, "factory number", "cmd:61", "clear", {cleared},
            {info + SETTLED + "Установка заводского номера выполнена ККТ: заводской номер 12345678"}, "", 0, {}, 0);
        row("factory number", false, "factory number", "cmd:61", "link", {linkLost},
            {info + SETTLED + "Установка заводского номера не выполнена ККТ"}, "", 0, {FACTORY_NUMBER_SET}, 0);
    }
    void cutStepSettledFirst()
    {
        QFETCH(QString, step);
        QFETCH(QString, fault);
        QFETCH(QString, end);
        QFETCH(QStringList, cut);
        QFETCH(QStringList, said);
        QFETCH(QString, sent);
        QFETCH(int, done);
        QFETCH(QStringList, next);
        QFETCH(int, doneAtEnd);

        const bool factory = step == "factory number";
        prepareStep(factory ? step : "activation");
        if (QTest::currentTestFailed())
            return;
        const quint16 port = device()->tcpPort();
        // Long enough that nothing is sent again before the cut.
        page->requisiteSender()->setWorkLimit(30000);
        const QString button = factory ? "pbSetFactoryNumber" : step == "preview" ? "pbPreviewPrint" : "pbDoRegistration";
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        const EmuFaultTarget target = aimed.target;
        device()->addAimedFault(aimed);
        ScriptedDialogs script;
        // The activation question of each press is answered yes.
        auto press = [&] {
            if (button == "pbDoRegistration")
                script.answer(QMessageBox::Yes);
            click(qPrintable(button));
        };

        press();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QByteArray> all = tasks();
                return std::any_of(all.cbegin(), all.cend(), [&](const QByteArray &t) { return target.matches(t); });
            }(),
            15000);
        link->cutStep(end);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), cut, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        device()->clearAimedFaults();
        if (end == "link") {
            // The page forgot the register with the link: the tab shown
            // again reads it anew, and the form is filled again.
            QVERIFY(link->reopenLink(port));
            QVERIFY(readBack());
            if (factory)
                setText("leFactoryNumber", "12345678");
            else
                prepareRegistration();
            QVERIFY(page->outcomePending());
        }
        QTRY_COMPARE_WITH_TIMEOUT(link->controller()->queuedTaskCount(), 0, 15000);
        device()->clearFrameLog();

        // Pressed again: the register is asked first, and the box says that
        // the press was not sent.
        said.replaceInStrings(SETTLED, notSent(child<QPushButton>(button)->text()));
        press();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(cut.size()), said, 15000);
        QVERIFY(idle());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QStringList commands;
        for (const QString &command : pageCommands()) {
            if (!command.startsWith("e8"))
                commands << command;
        }
        QCOMPARE(commands, sent.split('|', Qt::SkipEmptyParts));
        QCOMPARE(int(device()->state().registrationsDone), done);
        QVERIFY(!page->outcomePending());
        QVERIFY(!window->shown);
        if (factory) {
            // The number the register holds, or the one typed still to write.
            const bool set = next.isEmpty();
            QCOMPARE(text("leFactoryNumber"), QString("12345678"));
            QCOMPARE(child("pbSetFactoryNumber")->isHidden(), set);
            QCOMPARE(child("gbRegistration")->isEnabled(), set);
        }

        // The press after it goes out as usual.
        if (!next.isEmpty()) {
            const int before = cut.size() + said.size();
            press();
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(before), next, 15000);
            QVERIFY(idle());
            QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        }
        QCOMPARE(int(device()->state().registrationsDone), doneAtEnd);
        if (factory)
            QCOMPARE(device()->state().factoryNumber, 12345678u);
        QVERIFY(!window->shown);
    }

    // Sweep (the note's table): the activation and the factory number, run
    // by the register, then their result missing in each way: lost (the
    // register silent for the queue's limit), no such task (forgotten after
    // its run), a printer code after its run (the activation prints the
    // registration report), the link lost, a clear, "Прервать", the work
    // limit, the program left while it runs, and the program started again
    // after the cut. The press that settles (after a new start the
    // registration's, the factory number being shown then) reads the
    // register, says that it sent nothing and what the register did; the
    // printer code is settled at once. The register holds the command once.
    void everyMissingResultSettled_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("way");
        for (const char *step : {"activation", "factory number"}) {
            for (const char *way : {"lost", "no such task", "printer code", "link", "clear", "Прервать", "limits",
                                    "exit", "restart"}) {
                if (QByteArray(step) == "factory number" && QByteArray(way) == "printer code")
                    continue;
                QTest::addRow("%s, %s", step, way) << step << way;
            }
        }
    }
    void everyMissingResultSettled()
    {
        QFETCH(QString, step);
        QFETCH(QString, way);

        const bool factory = step == "factory number";
        prepareStep(step);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = device()->tcpPort();
        FrCommandsController *controller = link->controller();
        if (way == "lost")
            controller->setSilenceLimit(500);
        if (way == "lost" || way == "no such task")
            controller->setPollInterval(100);
        if (way == "limits") {
            page->setPrintingWorkLimit(1200);
            page->setDeviceWorkLimit(1200);
        }
        page->requisiteSender()->setWorkLimit(30000);
        const QString target = factory ? "cmd:61" : "a6 00";
        const QString fault = way == "no such task"   ? "forget-after-run," + target
                              : way == "printer code" ? "error-after-run," + target + ",code=67"
                                                      : "lost-after-run," + target;
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        device()->addAimedFault(aimed);
        auto matching = [&] {
            const QList<QByteArray> all = tasks();
            return int(std::count_if(all.cbegin(), all.cend(), [&](const QByteArray &t) { return aimed.target.matches(t); }));
        };
        ScriptedDialogs script;
        QStringList said;
        const QString button = factory ? "pbSetFactoryNumber" : "pbDoRegistration";
        if (!factory) {
            script.answer(QMessageBox::Yes);
            said << ACTIVATION_QUESTION;
        }
        if (way == "exit")
            script.answer(QMessageBox::Yes);
        click(qPrintable(button));
        QTRY_VERIFY_WITH_TIMEOUT(matching() > 0, 15000);
        const QString holder = controller->registerHold()->holderTitle();
        const QString unknown = OUTCOME_UNKNOWN;
        if (way == "lost") {
            device()->setMuted(true);
            said << CUT + "ККТ не ответила за 1 с." + unknown;
        } else if (way == "no such task") {
            said << CUT + "ККТ не сообщила результат команды." + unknown;
        } else if (way == "printer code") {
            said << ATTENTION + "Нет бумаги. Регистрация выполнена ККТ: регистраций в ФН 2, осталось 10. Отчет о "
                                "регистрации сформирован, не напечатан только его оттиск: устраните неисправность "
                                "принтера. Повторять регистрацию не нужно";
        } else if (way == "link") {
            link->cutStep("link");
            said << CUT + "потеряна связь с ККТ." + unknown;
        } else if (way == "clear" || way == "restart") {
            link->cutStep("clear");
            said << CUT + "очищен буфер заданий ККТ." + unknown;
        } else if (way == "Прервать") {
            link->root()->abortWait();
            said << ATTENTION + "Операция прервана пользователем." + unknown;
        } else if (way == "limits") {
            said << CUT + "ККТ не завершила команду за 2 с." + unknown;
        } else if (way == "exit") {
            QVERIFY(link->root()->mayLeave(page.get()));
            said << "question|Подтверждение|Выполняется операция с ККТ на вкладке «" + holder
                        + "». Выйти из программы, не дожидаясь ее окончания? Выполнила ли ККТ команду, будет "
                          "проверено по состоянию ККТ при первом нажатии кнопки после следующего запуска программы.";
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        device()->clearAimedFaults();
        if (way == "lost") {
            // The register speaks again; what it still holds of the step goes
            // with a clear, as when it is switched off and on.
            device()->setMuted(false);
            controller->sendClearBufferCommand();
        }
        int sent = 0;

        QString settleButton = button;
        if (way == "link" || way == "exit" || way == "restart") {
            if (way == "link") {
                QVERIFY(link->reopenLink(port));
            } else {
                // The program starts again.
                page.reset();
                link->root()->stopController();
                page = std::make_unique<RegistrationWidget>();
                page->setStateReadDelay(20);
                QVERIFY(link->connectLink());
            }
            // The page reads the register anew (the tab shown), and the form
            // is filled again.
            QVERIFY(readBack());
            if (factory && way == "link") {
                setText("leFactoryNumber", "12345678");
            } else {
                // The number is shown as set: the registration's press settles.
                sent += matching();
                prepareRegistration();
                if (factory)
                    setText("leRegNumber", QString::fromLatin1(makeRegNumber("1", 12345678, DEFAULT_INN.toLatin1())));
                settleButton = "pbDoRegistration";
            }
        }
        QVERIFY(idle());
        if (way != "printer code") {
            QVERIFY(page->outcomePending());
            if (settleButton == "pbDoRegistration") {
                script.answer(QMessageBox::Yes);
                said << ACTIVATION_QUESTION;
            }
            said << "info|Инфо|" + notSent(child<QPushButton>(settleButton)->text())
                        + (factory ? "Установка заводского номера выполнена ККТ: заводской номер 12345678"
                                   : "Регистрация выполнена ККТ: регистраций в ФН 2, осталось 10");
            click(qPrintable(settleButton));
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, 15000);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
            QVERIFY(idle());
        }
        QVERIFY(!page->outcomePending());
        QCOMPARE(sent + matching(), 1);
        if (factory)
            QCOMPARE(device()->state().factoryNumber, 12345678u);
        else
            QCOMPARE(int(device()->state().registrationsDone), 2);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(!window->shown);
    }

    // ---- what goes out is what was pressed ---------------------------------------------------

    // A registration or preview pressed during a refresh (its mode change,
    // after its first answer, during its read-back), the user trying to type
    // another name meanwhile: the form is locked, the registration goes out
    // with the form of its press once the refresh is over, and the read-back
    // that arrives after the press replaces none of it.
    void pressedDuringRefresh_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("phase");
        for (const char *button : {"pbDoRegistration", "pbPreviewPrint"}) {
            for (const char *phase : {"mode change", "first answer", "read-back"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(button, phase))) << QString(button) << QString(phase);
        }
    }
    void pressedDuringRefresh()
    {
        QFETCH(QString, button);
        QFETCH(QString, phase);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        // Not what the register holds: a read-back would bring its own.
        setText("leUserName", "Магазин у дома");
        // The refresh takes a while.
        device()->setResultDelay(40);
        ScriptedDialogs script;
        if (button == "pbDoRegistration")
            script.answer(QMessageBox::Yes);
        QLineEdit *name = child<QLineEdit>("leUserName");
        QList<QByteArray> pressed;
        QString shown;
        bool locked = false;
        bool inRefresh = false;
        const auto press = [&] {
            inRefresh = page->isOperationActive() && page->operationName() == "REFRESH";
            locked = !name->isEnabled();
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, "Typed");
            shown = name->text();
            for (const RekvItem &item : page->registrationRequisites())
                pressed << item.data();
            click(qPrintable(button));
            // Pressed: the rest at the register's usual pace.
            device()->setResultDelay(0);
        };
        AtFirstAnswer firstAnswer;
        if (phase == "first answer")
            firstAnswer.arm(link->controller(), this, press);
        page->refresh();
        if (phase == "mode change") {
            press();
        } else if (phase == "read-back") {
            QTRY_VERIFY_WITH_TIMEOUT(page->pendingAction() == RegistrationWidget::TagsOutstanding
                                         && count(0xE9) >= 3, 10000);
            press();
        }
        const QString done = button == "pbDoRegistration" ? REGISTRATION_DONE : PREVIEW_DONE;
        QTRY_VERIFY_WITH_TIMEOUT(dialogLines(script).contains(done), 30000);
        firstAnswer.disarm();
        QVERIFY(idle());
        QVERIFY(inRefresh);
        QVERIFY(locked);
        QVERIFY(!shown.startsWith("Typed"));
        // The refresh read whole, then the press's form went out.
        QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
        QCOMPARE(requisitesSent(), pressed);
        QCOMPARE(text("leUserName"), shown);
        QCOMPARE(count(0xA6), 1);
        QVERIFY(name->isEnabled());
        QVERIFY(!window->shown);
    }

    // "Выполнить регистрацию" pressed during a refresh, with a user name and
    // an address typed that the register does not hold (it holds ООО
    // "Ромашка" and its own address): the form is checked and taken at the
    // press, before the activation question, and while the user reads the
    // question the refresh's read-back runs on (the box held open until the
    // refresh is over, or until it is halfway) and fills the form no
    // further. "Да" sends the form of the press, "Нет" nothing; the form
    // shows what the user typed.
    void activationQuestionHeldOpen_data()
    {
        QTest::addColumn<QString>("pressed");  // "mode change" or "read-back"
        QTest::addColumn<int>("answeredAt");   // read-tag commands had by then; 0: once the refresh is over
        QTest::addColumn<bool>("yes");
        QTest::newRow("pressed during the read-back, answered after the refresh") << "read-back" << 0 << true;
        QTest::newRow("pressed during the read-back, answered halfway") << "read-back" << 12 << true;
        QTest::newRow("pressed during the mode change, answered halfway") << "mode change" << 12 << true;
        QTest::newRow("pressed during the read-back, declined after the refresh") << "read-back" << 0 << false;
    }
    void activationQuestionHeldOpen()
    {
        QFETCH(QString, pressed);
        QFETCH(int, answeredAt);
        QFETCH(bool, yes);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        setText("leUserName", "Магазин у дома");
        setText("leAddress", "Улица 2");
        // The read-back takes a while.
        device()->setResultDelay(40);
        ScriptedDialogs script;
        int tagsAtPress = -1;
        int tagsAtAnswer = -1;
        script.answer(yes ? QMessageBox::Yes : QMessageBox::No).readUntil([&] {
            const bool done = answeredAt > 0 ? count(0xE9) >= answeredAt : page->operationName() != "REFRESH";
            if (done)
                tagsAtAnswer = count(0xE9);
            return done;
        }, 30000);
        QList<QByteArray> form;
        page->refresh();
        if (pressed == "read-back")
            QTRY_VERIFY_WITH_TIMEOUT(page->pendingAction() == RegistrationWidget::TagsOutstanding
                                         && count(0xE9) >= 3, 10000);
        for (const RekvItem &item : page->registrationRequisites())
            form << item.data();
        tagsAtPress = count(0xE9);
        click("pbDoRegistration");
        QCOMPARE(dialogLines(script).value(0), ACTIVATION_QUESTION);
        // The read-back ran while the question was open.
        QVERIFY2(tagsAtAnswer > tagsAtPress, qPrintable(QString("%1 %2").arg(tagsAtPress).arg(tagsAtAnswer)));
        if (yes)
            QTRY_VERIFY_WITH_TIMEOUT(dialogLines(script).contains(REGISTRATION_DONE), 30000);
        QVERIFY(idle());
        QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
        if (yes) {
            QCOMPARE(requisitesSent(), form);
            QCOMPARE(sentValue(1048).mid(7), cp866("Магазин у дома"));
            QCOMPARE(sentValue(1009).mid(7), cp866("Улица 2"));
            QCOMPARE(count(0xA6), 1);
        } else {
            QCOMPARE(count(0xE8), 0);
            QCOMPARE(count(0xA6), 0);
            QCOMPARE(dialogLines(script), QStringList(ACTIVATION_QUESTION));
        }
        QCOMPARE(text("leUserName"), QString("Магазин у дома"));
        QCOMPARE(text("leAddress"), QString("Улица 2"));
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
    }

    // Sweep: every input that feeds an operation, changed while it runs:
    // during its mode change (at once after the press) and after its first
    // answer (the mode change's state read). The user's keys reach no input
    // (each is locked until the operation ends), a value set into it anyway
    // does not count, and what goes out is what was pressed: the requisites
    // of a registration or preview, the factory number (8 digits checked at
    // the press, "+1234567" typed), and for a refresh, which sends nothing of
    // the form, its reads, the form then showing the register's registration.
    void inputsFixedAtPress_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("changed"); // "" for a check box (toggled) or "every input"

        const QStringList fields = {"leUserInn", "leUserName", "leAddress", "lePlace", "leRegNumber",
                                    "leOfdInn", "leFnsWebSite", "leSenderEmail", "leBoxNumber"};
        const QStringList combos = {"cbOfdName", "cbRegReasonCode"};
        QStringList boxes;
        for (const char *box : {"cbSeparateMode", "cbServiceFlag", "cbAutomatMode", "cbAkcizeMode", "cbBsoFlag",
                                "cbInetCalcFlag", "cbCasinoFlag", "cbLohotronFlag", "cbEncryptingFlag",
                                "cbAgentBankPay", "cbAgentBankPaySub", "cbAgentPay", "cbAgentPaySub",
                                "cbAgentPeverenn", "cbAgentComissionare", "cbAgentAgent", "cbFiscalTraditional",
                                "cbFiscalSimple", "cbFiscalSimplePlusMinus", "cbFiscalOnce", "cbFiscalOnceSh",
                                "cbFiscalPatent"})
            boxes << box;
        for (const char *phase : {"mode change", "first answer"}) {
            auto row = [phase](const QString &name, const QString &operation, const QStringList &inputs,
                               const QString &changed) {
                QTest::newRow(qPrintable(QString("%1, %2").arg(name, phase))) << operation << inputs << changed;
            };
            row("the INN made 12 after the check", "registration", {"leUserInn"}, "12");
            for (const QString &field : fields.mid(1))
                row("registration, " + field, "registration", {field}, "1");
            for (const QString &combo : combos)
                row("registration, " + combo, "registration", {combo}, "1");
            row("registration, every check box", "registration", boxes, "");
            row("preview, every input", "preview", fields + combos + boxes, "1");
            row("factory number 12345678 pressed, +1234567 typed", "factory number", {"leFactoryNumber"},
                "+1234567");
            row("refresh, every input", "refresh", fields + combos + boxes, "1");
        }
    }
    void inputsFixedAtPress()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, inputs);
        QFETCH(QString, changed);
        const bool afterFirstAnswer = QString(QTest::currentDataTag()).endsWith("first answer");

        if (operation == "factory number")
            device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        const QStringList registered = {text("leUserName"), text("leAddress")};
        if (operation == "factory number")
            setText("leFactoryNumber", "12345678");
        else
            prepareRegistration();
        // The register back in its first mode: the mode change reads the
        // state, enters the operation's mode and reads the state again, and
        // its first answer comes before it ends.
        device()->updateState([](EmuState &s) { s.mode = 0; });
        device()->clearFrameLog();
        QList<QWidget *> widgets;
        for (const QString &input : inputs)
            widgets << child<QWidget>(input);

        ScriptedDialogs script;
        if (operation == "registration")
            script.answer(QMessageBox::Yes);
        QList<QByteArray> pressed;
        if (operation == "registration" || operation == "preview") {
            for (const RekvItem &item : page->registrationRequisites())
                pressed << item.data();
        }
        bool editedInTime = false;
        bool locked = true;
        QStringList typed;
        QStringList before;
        const auto edit = [&] {
            // Before the operation's own command has gone out.
            editedInTime = page->isOperationActive() && page->isModeChangeActive() && pageCommands().isEmpty();
            for (QWidget *widget : qAsConst(widgets)) {
                locked = locked && !widget->isEnabled();
                before << inputValue(widget);
                typeInto(widget, changed);
                typed << inputValue(widget);
                // Set anyway: the operation keeps the value of its press
                // (a refresh fills the form itself).
                if (operation != "refresh")
                    setInput(widget, changed);
            }
        };
        AtFirstAnswer firstAnswer;
        if (afterFirstAnswer)
            firstAnswer.arm(link->controller(), this, edit);
        if (operation == "registration")
            click("pbDoRegistration");
        else if (operation == "preview")
            click("pbPreviewPrint");
        else if (operation == "factory number")
            click("pbSetFactoryNumber");
        else
            click("pbRefresh");
        if (!afterFirstAnswer)
            edit();

        QStringList dialogs;
        if (operation == "registration")
            dialogs << ACTIVATION_QUESTION << REGISTRATION_DONE;
        else if (operation == "preview")
            dialogs << PREVIEW_DONE;
        else if (operation == "factory number")
            dialogs << FACTORY_NUMBER_SET;
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), dialogs.size(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QVERIFY(idle());
        firstAnswer.disarm();
        QCOMPARE(dialogLines(script), dialogs);
        QVERIFY(editedInTime);
        QVERIFY(locked);
        QCOMPARE(typed, before);
        if (operation == "factory number") {
            QCOMPARE(pageCommands().value(0), QString("61 12 34 56 78"));
            QCOMPARE(count(0x61), 1);
            QCOMPARE(device()->state().factoryNumber, 12345678u);
            QCOMPARE(text("leFactoryNumber"), QString("12345678"));
        } else if (operation == "refresh") {
            QCOMPARE(pageCommands().mid(0, 3), QStringList({"a4 31", "a4 43", "dc 00 00 00 00"}));
            QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
            QCOMPARE(pageCommands().size(), 3 + READ_BACK_TAGS.size());
            QCOMPARE(QStringList({text("leUserName"), text("leAddress")}), registered);
        } else {
            QCOMPARE(requisitesSent(), pressed);
            QCOMPARE(count(0xA6), 1);
        }
        // Free again, and the inputs with it.
        for (QWidget *widget : qAsConst(widgets))
            QVERIFY(widget->isEnabled());
        QVERIFY(!window->shown);
    }

    // ---- every step within its limit ---------------------------------------------------------

    // The read-back waits for a register at work, however long the reads
    // take together: a first read the register works on for three silence
    // limits (shortened here) while it says it runs it, and a register that
    // takes a third of the silence limit over each read, far longer than
    // the limit over all of them, read back whole without a word.
    void readBackWaitsForAWorkingRegister_data()
    {
        QTest::addColumn<QString>("course");
        QTest::newRow("the first read longer than the silence limit") << "slow first";
        QTest::newRow("each read within the silence limit") << "slow";
    }
    void readBackWaitsForAWorkingRegister()
    {
        QFETCH(QString, course);
        constexpr int silenceMs = 500;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        setText("leUserName", "old name");
        link->controller()->setPollInterval(100);
        link->controller()->setSilenceLimit(silenceMs);
        if (course == "slow first")
            device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::tagRead(1018), 3 * silenceMs));
        else
            device()->setResultDelay(silenceMs / 3);
        device()->clearFrameLog();
        ScriptedDialogs script;
        QElapsedTimer elapsed;
        elapsed.start();
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 30000);
        QVERIFY(elapsed.elapsed() > 3 * silenceMs);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
        // Nothing cleared under the reads.
        QCOMPARE(clearsAfter(hex("e9")), 0);
        QCOMPARE(text("leUserName"), QString("ООО \"Ромашка\""));
        QVERIFY(!window->shown);
    }

    // The register gives four of the reads' results only on request, at the
    // product's own poll (a result request 3 s after each task) and silence
    // limit, the first and the last read among them, longer together than
    // the silence limit: the read-back waits for each read and reads the
    // registration back whole.
    void readBackAtTheProductsPoll()
    {
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        setText("leUserName", "old name");
        QCOMPARE(link->controller()->pollInterval(), int(FrCommandsController::DefaultPollIntervalMs));
        QCOMPARE(link->controller()->silenceLimit(), int(FrCommandsController::DefaultSilenceLimitMs));
        // The register is in FN access already: the fewest steps.
        device()->updateState([](EmuState &s) { s.mode = 6; });
        const QList<int> onRequest = {READ_BACK_TAGS.first(), READ_BACK_TAGS.at(7), READ_BACK_TAGS.at(14),
                                      READ_BACK_TAGS.last()};
        for (const int tag : onRequest)
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::OnRequest, EmuFaultTarget::tagRead(tag)));
        device()->clearFrameLog();
        ScriptedDialogs script;
        QElapsedTimer elapsed;
        elapsed.start();
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 60000);
        QVERIFY(elapsed.elapsed() > FrCommandsController::DefaultSilenceLimitMs);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
        QCOMPARE(clearsAfter(hex("e9")), 0);
        QCOMPARE(text("leUserName"), QString("ООО \"Ромашка\""));
        QVERIFY(!window->shown);
    }

    // Another page's operation holds the register (a report the register
    // prints slowly): the tab shown starts no read and clears nothing under
    // it; the report ends with its own word, and then the refresh reads the
    // register. A press of this page meanwhile is refused with the word that
    // names the page that holds the register, and nothing of it runs later.
    void anotherPageHoldsTheRegister_data()
    {
        QTest::addColumn<QString>("button"); // "tab shown": the main window's refresh
        QTest::newRow("tab shown") << "tab shown";
        for (const char *button : {"pbRefresh", "pbPreviewPrint", "pbDoRegistration", "pbSetFactoryNumber"})
            QTest::newRow(button) << QString(button);
    }
    void anotherPageHoldsTheRegister()
    {
        QFETCH(QString, button);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        prepareRegistration();
        link->controller()->setPollInterval(100);
        ReportModeWidget reports;
        reports.setStateReadDelay(20);
        reports.setPageTitle("Отчеты");
        page->setPageTitle("Регистрация ККТ");
        device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0xA8), 1500));
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        reports.findChild<QPushButton *>("pbRegReport")->click();
        QTRY_VERIFY_WITH_TIMEOUT(sent(hex("a8")), 10000);
        const int clears = link->receivedClears();

        if (button == "tab shown")
            page->refresh();
        else
            click(qPrintable(button));
        const QString busy = ATTENTION + "Выполняется операция с ККТ на вкладке «Отчеты». "
                                         "Дождитесь ее окончания или прервите ее";
        QCOMPARE(dialogLines(script), button == "tab shown" ? QStringList() : QStringList(busy));
        QVERIFY(!page->isOperationActive());
        QCOMPARE(page->isRefreshDeferred(), button == "tab shown");
        QTest::qWait(100);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(pageCommands(), QStringList{"a8"});

        // The report is not cut; then, for the tab, the refresh reads.
        const QString built = "info|Инфо|Отчет построен";
        QTRY_VERIFY_WITH_TIMEOUT(dialogLines(script).contains(built), 10000);
        QCOMPARE(dialogLines(script).size(), button == "tab shown" ? 1 : 2);
        if (button == "tab shown") {
            QTRY_VERIFY_WITH_TIMEOUT(sent(hex("a431")), 10000);
            QVERIFY(idle());
            QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
            QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
            QVERIFY(!page->isRefreshDeferred());
        } else {
            QTest::qWait(300);
            QCOMPARE(pageCommands(), QStringList{"a8"});
            QVERIFY(!page->isOperationActive());
        }
        QCOMPARE(dialogLines(script).size(), button == "tab shown" ? 1 : 2);
        QVERIFY(!window->shown);
    }

    // Sweep: the refresh (its read-back), the registration and the preview,
    // each on a register that works on its step (a read of the read-back,
    // the activation) for three silence limits while it says it runs it,
    // one that works on it past six within the work limit, one stuck
    // running past the work limit, and one that goes silent once the
    // command is out (limits shortened here). The first two succeed with
    // nothing cleared under the step and nothing sent twice; the other two
    // end with their word (the read-back naming the requisites not read,
    // the activation with the outcome-unknown sentence), the page free, the
    // queue empty, and the next refresh reads the register.
    void sweep_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("dialogs");
        QStringList unread;
        for (const int tag : READ_BACK_TAGS.mid(READ_BACK_TAGS.indexOf(1048)))
            unread << QString::number(tag);
        const QString incomplete = READ_BACK_INCOMPLETE.arg(unread.join(", "));
        const QString stuck = CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN;
        const QString silent = CUT + "ККТ не ответила за 1 с." + OUTCOME_UNKNOWN;
        for (const char *name : {"slow", "long", "stuck", "silent"}) {
            const QString kind(name);
            const bool ok = kind == "slow" || kind == "long";
            const QString cut = kind == "stuck" ? stuck : silent;
            QTest::newRow(qPrintable("refresh, " + kind))
                << "refresh" << kind << (ok ? QStringList() : QStringList(incomplete));
            QTest::newRow(qPrintable("registration, " + kind))
                << "registration" << kind
                << QStringList({ACTIVATION_QUESTION, ok ? REGISTRATION_DONE : cut});
            QTest::newRow(qPrintable("preview, " + kind))
                << "preview" << kind << QStringList(ok ? PREVIEW_DONE : cut);
        }
    }
    void sweep()
    {
        QFETCH(QString, operation);
        QFETCH(QString, kind);
        QFETCH(QStringList, dialogs);
        constexpr int silenceMs = 500;
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        setText("leUserName", "old name");
        if (operation != "refresh")
            prepareRegistration();
        FrCommandsController *controller = link->controller();
        controller->setPollInterval(100);
        controller->setSilenceLimit(silenceMs);
        const int workLimit = kind == "stuck" ? 800 : 12 * silenceMs;
        page->setDeviceWorkLimit(workLimit);
        page->setPrintingWorkLimit(workLimit);
        const QByteArray step = operation == "refresh" ? hex("e91804")
                                : operation == "registration" ? hex("a600")
                                                               : hex("a601");
        const EmuFaultTarget target = EmuFaultTarget::prefix(step);
        if (kind == "slow")
            device()->addAimedFault(EmuAimedFault::slow(target, 3 * silenceMs));
        else if (kind == "long")
            device()->addAimedFault(EmuAimedFault::slow(target, 6 * silenceMs));
        else if (kind == "stuck")
            device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));
        else
            device()->addAimedFault(EmuAimedFault::slow(target, 20 * silenceMs));
        device()->clearFrameLog();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        if (operation == "refresh")
            page->refresh();
        else
            click(operation == "registration" ? "pbDoRegistration" : "pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(sent(step), 15000);
        // The overlay stays up while the register works on the step.
        QVERIFY(window->shown);
        if (kind == "silent")
            device()->setMuted(true);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 30000);
        device()->setMuted(false);
        QCOMPARE(dialogLines(script), dialogs);
        QTRY_VERIFY(!window->shown);
        QTRY_COMPARE(controller->queuedTaskCount(), 0);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        // Sent once, every frame of it.
        int frames = 0;
        for (const EmuFrameRecord &frame : device()->receivedFrames())
            frames += frame.isAddTask() && frame.command.startsWith(step) ? 1 : 0;
        QCOMPARE(frames, 1);
        if (kind == "slow" || kind == "long") {
            QCOMPARE(clearsAfter(step), 0);
            if (operation == "refresh") {
                QCOMPARE(count(0xE9), READ_BACK_TAGS.size());
                QCOMPARE(text("leUserName"), QString("ООО \"Ромашка\""));
            } else {
                QCOMPARE(count(0xA6), 1);
            }
            return;
        }
        // Given up: the register's buffer is cleared after the step; an
        // activation whose outcome is not known waits to be settled.
        QTRY_VERIFY(clearsAfter(step) > 0);
        QCOMPARE(page->outcomePending(), operation == "registration");
        if (operation == "refresh")
            QCOMPARE(text("leUserName"), QString("old name"));
        device()->clearAimedFaults();
        ScriptedDialogs next;
        const int reads = count(0xA4);
        click("pbRefresh");
        // The FN number and the last registration read.
        QVERIFY(LumiraTest::waitFor([this, reads] { return count(0xA4) >= reads + 2; }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QCOMPARE(dialogLines(next), QStringList());
    }

    // "Прервать" on the overlay while a step runs (a read of the read-back,
    // a preview's or a registration's activation): the operation ends at
    // once with the user's word (for the activation, that its outcome is not
    // known, and the registration waits to be settled), every step leaves
    // the queue, the register's late answer is ignored, and the page reads
    // the register again on the next press.
    void abortByUser_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("dialog");
        const QString aborted = ATTENTION + "Операция прервана пользователем.";
        QTest::newRow("refresh") << "refresh" << aborted;
        QTest::newRow("preview") << "preview" << aborted + OUTCOME_UNKNOWN;
        QTest::newRow("registration") << "registration" << aborted + OUTCOME_UNKNOWN;
    }
    void abortByUser()
    {
        QFETCH(QString, operation);
        QFETCH(QString, dialog);
        QVERIFY(link->connectLink());
        QVERIFY(readBack());
        setText("leUserName", "old name");
        if (operation != "refresh")
            prepareRegistration();
        link->controller()->setPollInterval(100);
        constexpr int slowMs = 1500;
        const QByteArray step = operation == "refresh" ? hex("e91804")
                                : operation == "registration" ? hex("a600")
                                                               : hex("a601");
        device()->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::prefix(step), slowMs));
        device()->clearFrameLog();
        ScriptedDialogs script;
        script.answer(QMessageBox::Yes);
        if (operation == "refresh")
            page->refresh();
        else
            click(operation == "registration" ? "pbDoRegistration" : "pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(sent(step), 15000);
        QVERIFY(window->shown);
        const int before = dialogLines(script).size();
        link->root()->abortWait();
        QCOMPARE(dialogLines(script).mid(before), QStringList(dialog));
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QCOMPARE(link->controller()->queuedTaskCount(), 0);
        QTRY_VERIFY(clearsAfter(step) > 0);
        QCOMPARE(page->outcomePending(), operation == "registration");
        // Had the register kept the step, its answer comes now: ignored.
        const int tasks = this->tasks().size();
        QTest::qWait(slowMs + 300);
        QCOMPARE(dialogLines(script).size(), before + 1);
        QCOMPARE(this->tasks().size(), tasks);
        QCOMPARE(text("leUserName"), operation == "refresh" ? QString("old name") : QString("Shop"));
        ScriptedDialogs next;
        const int reads = count(0xA4);
        click("pbRefresh");
        // The FN number and the last registration read.
        QVERIFY(LumiraTest::waitFor([this, reads] { return count(0xA4) >= reads + 2; }, 10000));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), 15000);
        QCOMPARE(dialogLines(next), QStringList());
    }

    // Sweep: each step of the page on a register that says it runs it and
    // never finishes ends by its work limit (shortened here): a step of a
    // mode change (the state read, leaving the register's mode, entering
    // the wanted one) by the mode change's, a command by the page's (the
    // activation, after which the register prints, by the printing one),
    // each with the standard word (for a command that may change the
    // register with the outcome-unknown sentence); a read-tag command after
    // others were read ends the read-back with the requisites not read, the
    // requisites end by their acknowledgement time and resends, each in its
    // own words. Meanwhile the overlay shows that the step runs; then the
    // page is free, the overlay gone, and the queue answers the next task.
    void stepLimits_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("held");    // the first bytes of the command that never ends
        QTest::addColumn<int>("occurrence");  // its first occurrence struck
        QTest::addColumn<int>("startMode");   // the register's mode at the press
        QTest::addColumn<QStringList>("dialogs");
        const QString noAnswer = CUT + "ККТ не завершила команду за 1 с.";
        QStringList unread;
        for (const int tag : READ_BACK_TAGS.mid(READ_BACK_TAGS.indexOf(1048)))
            unread << QString::number(tag);
        const QString tags = "1009, 1018, 1048, 1017, 1046, 1062, 1057, 1002, 1109, 1056, 1037, 1187, 1060, "
                             "1117, 1110, 1108, 1193, 1126, 1001, 1207, 1101, 1205";
        auto row = [](const char *name, const QString &operation, const QString &held, int occurrence,
                      int startMode, const QStringList &dialogs) {
            QTest::newRow(name) << operation << held << occurrence << startMode << dialogs;
        };
        row("refresh: the mode change's state read", "refresh", "3f", 1, 0, {noAnswer});
        // Leaving or entering a mode may have changed it.
        row("refresh: leaving the register's mode", "refresh", "48", 1, 1, {noAnswer + OUTCOME_UNKNOWN});
        row("refresh: entering FN access", "refresh", "5606", 1, 0, {noAnswer + OUTCOME_UNKNOWN});
        row("refresh: the FN number", "refresh", "a431", 1, 0, {noAnswer});
        row("refresh: the state", "refresh", "3f", 3, 0, {noAnswer});
        // Fiscal-storage reports the register may print: their outcome is
        // not known.
        row("read-back: the last registration", "refresh", "a443", 1, 0, {noAnswer + OUTCOME_UNKNOWN});
        row("read-back: the registration report", "refresh", "dc", 1, 0, {noAnswer + OUTCOME_UNKNOWN});
        row("read-back: the first requisite", "refresh", "e9fa03", 1, 0, {noAnswer});
        row("read-back: a later requisite", "refresh", "e91804", 1, 0, {READ_BACK_INCOMPLETE.arg(unread.join(", "))});
        row("factory number: entering its mode", "factory number", "5605", 1, 0, {noAnswer + OUTCOME_UNKNOWN});
        row("factory number: the number", "factory number", "61", 1, 0, {noAnswer + OUTCOME_UNKNOWN});
        row("preview: the mode change's state read", "preview", "3f", 1, 0, {noAnswer});
        row("preview: the requisites", "preview", "e8", 1, 0, {RETRY_QUESTION.arg(tags)});
        row("preview: the activation", "preview", "a6", 1, 0,
            {CUT + "ККТ не завершила команду за 2 с." + OUTCOME_UNKNOWN});
    }
    void stepLimits()
    {
        QFETCH(QString, operation);
        QFETCH(QString, held);
        QFETCH(int, occurrence);
        QFETCH(int, startMode);
        QFETCH(QStringList, dialogs);
        page->setModeWorkLimit(300);
        page->setDeviceWorkLimit(300);
        page->setPrintingWorkLimit(1200);
        page->requisiteSender()->setWorkLimit(200);
        if (operation == "factory number")
            device()->updateState([](EmuState &s) { s = EmuState::defaults(false); s.factoryNumber = 0; });
        device()->updateState([=](EmuState &s) { s.mode = quint8(startMode); });
        QVERIFY(link->connectLink());
        if (operation != "refresh") {
            QVERIFY(readBack());
            if (operation == "factory number")
                setText("leFactoryNumber", "12345678");
            else
                prepareRegistration();
        }
        const QByteArray step = QByteArray::fromHex(held.toLatin1());
        device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(step),
                                                  occurrence, EmuFaults::Always));
        device()->clearFrameLog();
        window->calls.clear();
        ScriptedDialogs script;
        // The question after the requisites' resends: no further attempt.
        script.answer(QMessageBox::No);
        QElapsedTimer elapsed;
        elapsed.start();
        if (operation == "refresh")
            click("pbRefresh");
        else if (operation == "factory number")
            click("pbSetFactoryNumber");
        else
            click("pbPreviewPrint");
        QTRY_VERIFY_WITH_TIMEOUT(sent(step), 10000);
        // The user sees that it runs.
        QVERIFY(window->shown);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 15000);
        // Not before its limit (a coarse timer may fire 5 % early).
        QVERIFY2(elapsed.elapsed() >= 285, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isModeChangeActive());
        QCOMPARE(page->pendingAction(), int(RegistrationWidget::Idle));
        QTRY_VERIFY(!window->shown);
        // Given up: the queue answers the next task.
        QTRY_COMPARE(link->controller()->queuedTaskCount(), 0);
        device()->clearAimedFaults();
        QSignalSpy answers(link->controller(), &FrCommandsController::assyncAnswer);
        link->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);
        QCOMPARE(count(0xA6), held == "a6" ? 1 : 0);
    }
};

QTEST_MAIN(TestRegistrationWidget)
#include "tst_registrationwidget.moc"
