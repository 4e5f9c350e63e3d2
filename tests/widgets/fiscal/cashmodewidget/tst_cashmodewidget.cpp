#include "widgets/fiscal/cashmodewidget.h"

#include "support/framewatch.h"
#include "support/pagetest.h"
#include "support/secondhost.h"
#include "support/userentry.h"
#include "emulator/emucommandset.h"
#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "korvosettings.h"
#include "shellresources.h"

#include "bcd/bcdutils.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frmoneyanswers.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QGroupBox>
#include <QAbstractItemView>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Quick enough for tests; the procedure stays the same.
constexpr int TEST_REKV_WORK_LIMIT_MS = 400;
constexpr int WAIT_MS = 20000;
// A register that gives its results on request only is asked this often.
constexpr int QUICK_POLL_MS = 10;
// The state read after a mode step: the emulated register has switched at
// once.
constexpr int QUICK_STATE_READ_DELAY_MS = 2;
// A work limit that the register's steps in a test keep well within, but
// for the one that the test keeps running.
constexpr int QUICK_WORK_LIMIT_MS = 500;
// The queue's silence limit where a test lets the register go silent,
// with a result request every 100 ms (shorter ones come too near a loaded
// machine's late replies).
constexpr int QUICK_SILENCE_LIMIT_MS = 500;
constexpr int QUICK_SILENCE_POLL_MS = 100;

QByteArray cp866(const QString &text)
{
    return QTextCodec::codecForName("CP866")->fromUnicode(text);
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

QByteArray le16(int v)
{
    return QByteArray(1, char(v & 0xFF)) + char((v >> 8) & 0xFF);
}

// A member record of a structured requisite.
QByteArray tlv(int tag, const QByteArray &value)
{
    return le16(tag) + le16(value.size()) + value;
}

// The set-requisite command of one requisite, as the device receives it.
QString e8(int tag, const QByteArray &value)
{
    return hex(QByteArray::fromHex("e8000100") + tlv(tag, value));
}

QString e8Byte(int tag, int value)
{
    return e8(tag, QByteArray(1, char(value)));
}

QString e8Text(int tag, const QString &value)
{
    return e8(tag, cp866(value));
}

QByteArray fitted(const QByteArray &bytes, int size)
{
    return bytes.left(size) + QByteArray(qMax(0, size - bytes.size()), '\0');
}

// The register-position command: name, price (kopecks), quantity
// (thousandths), discount sum type and type, discount, tax, section, code.
struct Position
{
    QString name;
    qint64 price = 1000;
    qint64 quantity = 1000;
    int discountSumType = 1;
    int discountType = 0;
    qint64 discount = 0;
    int tax = 0;
    int section = 0;
    QString code;
    bool cancel = false;

    QString bytes() const
    {
        QByteArray b(1, char(cancel ? 0xE7 : 0xE6));
        b += '\0';
        b += fitted(cp866(name), 64);
        b += BcdUtils::toBcd(quint64(price), 12);
        b += BcdUtils::toBcd(quint64(quantity), 10);
        b += char(discountSumType);
        b += char(discountType);
        b += BcdUtils::toBcd(quint64(discount), 12);
        b += char(tax);
        b += char(section);
        b += fitted(cp866(code), 16);
        b += '\0';
        return hex(b);
    }
};

QString position(const QString &name, qint64 price = 1000, qint64 quantity = 1000)
{
    Position p;
    p.name = name;
    p.price = price;
    p.quantity = quantity;
    return p.bytes();
}

// The commission and correction positions: quantity 1, no discount at all.
QString fixedPosition(const QString &name, qint64 price)
{
    Position p;
    p.name = name;
    p.price = price;
    p.discountSumType = 0;
    return p.bytes();
}

QString sumCommand(const char *codeAndType, qint64 kopecks)
{
    return hex(QByteArray::fromHex(codeAndType) + BcdUtils::toBcd(quint64(kopecks), 10));
}

// Close (4A), payment (99): code, 00, type, sum.
QString closeCmd(int type, qint64 kopecks)
{
    return sumCommand(QByteArray("4a00" + QByteArray::number(type).rightJustified(2, '0')).constData(), kopecks);
}

QString payment(int type, qint64 kopecks)
{
    return sumCommand(QByteArray("9900" + QByteArray::number(type).rightJustified(2, '0')).constData(), kopecks);
}

QString info(const QString &text)
{
    return "info|Инфо|" + text;
}

QString error(const QString &text)
{
    return "warning|Внмиание!|" + text;
}

QString warning(const QString &text)
{
    return "warning|Внимание|" + text;
}

const QString SHIFT_OPENED = info("Смена успешно открыта");
const QString CHECK_OPENED = info("Чек успешно открыт");
const QString REKVS_SENT = info("Реквизиты успешно отправлены");
const QString POSITION_DONE = info("Позиция зарегистрирована");
const QString CHECK_CLOSED = info("Чек успешно закрыт");
const QString COMMENT = "text|Открытие смены|Введите комментарий для отчета об открытии смены";
const QString OPEN_CHECK = "92 00 01";
const QString TAX_GENERAL = e8Byte(1055, 1);
const QString FULL_SERVICE = e8Byte(1214, 4) + "|" + e8Byte(1212, 4);
const QString CHECK_CANCELLED = info("Чек успешно отменен(аннулирован)");
const QString LAST_CHECK_PRINTED = info("Последний чек был успешно напечатан");
const QString NO_CHECK = error("Чек закрыт – операция невозможна");
const QString BUSY = warning("Выполняется операция с ККТ. Дождитесь ее окончания");
// Another page's press while the page under test holds the register.
const QString BUSY_HERE =
    warning("Выполняется операция с ККТ на вкладке «Form». Дождитесь ее окончания или прервите ее");
const QString CUT = "Операция прервана: ";
// The commission line's requisite refused: sent again before the next line
// or the close.
const QString COMMISSION_REKV_REFUSED =
    error("ККТ не приняла реквизит 1212 позиции \"Комиссия\": Неверный формат. Реквизит будет отправлен снова перед "
          "следующей позицией или закрытием чека; если ККТ не примет его и тогда, отмените чек кнопкой \"Отмена "
          "чека\" и зарегистрируйте позиции заново");
const QString OUTCOME_UNKNOWN = " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний "
                                "документ, прежде чем повторять операцию.";

// The page's device buttons, with the tab that enables the ones bound to a
// tab (empty for the others).
const QPair<const char *, const char *> DEVICE_BUTTONS[] = {
    {"pbCycleOpen", ""}, {"pbCheckOpen", ""}, {"pbCancelCheck", ""},
    {"pbRegPosition", "tabRegPosition"}, {"pbPosCancel", ""}, {"pbRegCheckPayment", "tabPayment"},
    {"pbCloseCheck", ""}, {"pbCloseCycle", ""}, {"pbIntroduction", "tabInOutMoney"},
    {"pbEncashment", "tabInOutMoney"}, {"pbCorrectionCheck", "tabCorrectionCheck"},
    {"pbPrintLastCheck", ""}, {"pbSendMainRekv", ""}, {"pbKKTMoneyRequest", "tabInOutMoney"},
};

// The text of a device button of the page, as the page's words name it.
QString buttonText(const QString &name)
{
    static const QMap<QString, QString> texts = {
        {"pbCycleOpen", "Открыть смену"},     {"pbCheckOpen", "Открыть чек"},
        {"pbCancelCheck", "Отмена чека"},     {"pbRegPosition", "Регистрация позиции"},
        {"pbPosCancel", "Отмена позиции"},    {"pbRegCheckPayment", "Оплата"},
        {"pbCloseCheck", "Закрыть чек"},      {"pbCloseCycle", "Закрыть смену"},
        {"pbIntroduction", "Внесение"},       {"pbEncashment", "Выплата"},
        {"pbCorrectionCheck", "Чек коррекции"}, {"pbPrintLastCheck", "Печать последнего чека"},
        {"pbSendMainRekv", "Отправить реквизиты"},
    };
    return texts.value(name, "?" + name);
}

// The box of a settle that ran in place of the press of button: the press
// was not sent and why, then the word of box ("kind|title|text") on what
// the register did.
QString settledBy(const QString &button, const QString &box)
{
    return box.section(QLatin1Char('|'), 0, 1) + "|Нажатие кнопки «" + buttonText(button)
           + "» не отправлено в ККТ: сначала проверено, выполнила ли ККТ прерванную операцию. "
           + box.section(QLatin1Char('|'), 2);
}

QStringList split(const QString &joined)
{
    return joined.split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

} // namespace

// Answers as its script says; before the first question it runs what the
// test gives it, as events may come while a real box is open.
class QuestionInterrupted : public ScriptedDialogs
{
public:
    std::function<void()> beforeQuestion;

    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override
    {
        if (request.kind == DialogKind::Question && beforeQuestion)
            std::exchange(beforeQuestion, nullptr)();
        return ScriptedDialogs::respond(request, dialog);
    }
};

class TestCashModeWidget : public QObject, public PageTest<CashModeWidget>
{
    Q_OBJECT

private:

    // The page's own widget of that name, not one inside the supplier
    // parameter panel (whose form has names of its own).
    template<typename T>
    T *child(const QString &name) const
    {
        const QWidget *panel = page->findChild<QWidget *>("wgPosProviderParams");
        const QList<T *> widgets = page->findChildren<T *>(name);
        for (T *widget : widgets) {
            if (!panel || widget == panel || !panel->isAncestorOf(widget))
                return widget;
        }
        qWarning() << "NO_CHILD" << name;
        return nullptr;
    }

    void makePage()
    {
        page = std::make_unique<CashModeWidget>();
        page->setStateReadDelay(QUICK_STATE_READ_DELAY_MS);
        page->setRekvWorkLimit(TEST_REKV_WORK_LIMIT_MS);
    }

    // The device commands received since the log was cleared, but those of
    // the mode change.
    QStringList pageCommands() const
    {
        QStringList out;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        int lastTid = -1;
        for (const EmuFrameRecord &frame : frames) {
            if (!frame.isAddTask() || isModeChangeCommand(frame.commandCode()))
                continue;
            // A frame resent by the queue is the same task.
            if (frame.tid != lastTid)
                out << hex(frame.command);
            lastTid = frame.tid;
        }
        return out;
    }

    // Every add-task frame of the page's commands, resends of a frame
    // counted once per task (a resent set gives new tasks).
    int tasksOf(quint8 code) const
    {
        QSet<int> tids;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && frame.commandCode() == code)
                tids.insert(frame.tid);
        }
        return tids.size();
    }

    // Every add-task frame of the commands target matches, resends of a
    // frame counted once per task.
    int tasksMatching(const EmuFaultTarget &target) const
    {
        QSet<int> tids;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && target.matches(frame.command))
                tids.insert(frame.tid);
        }
        return tids.size();
    }

    // Presses button; the register runs the command target names and its
    // result is lost; then end (see LinkFixture::cutStep) cuts the step and
    // the page says what cut lists. The page is idle again, the fault gone
    // and the device's frame log cleared.
    void cutAfterTheRun(const QString &button, const QString &target, const QString &end, const QStringList &cut,
                        ScriptedDialogs &script)
    {
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse("lost-after-run," + target, &aimed, &why), qPrintable(why));
        link->device()->addAimedFault(aimed);
        child<QPushButton>(button)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tasksMatching(aimed.target) > 0, WAIT_MS);
        link->cutStep(end);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), cut, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        link->device()->clearAimedFaults();
        link->device()->clearFrameLog();
    }

    // The program starts again: the page and the link go, the register
    // loses its aimed faults and changes as other says (see setUpDevice),
    // and a new page connects.
    void startAgain(const QString &other = QString())
    {
        page.reset();
        link->root()->stopController();
        link->device()->clearAimedFaults();
        setUpDevice(other);
        makePage();
        QVERIFY(link->connectLink());
    }

    bool idle() const
    {
        return page->currentOperationValue() == 0 && !page->isModeChangeActive() && !page->isRekvSetActive()
               && link->controller()->queuedTaskCount() == 0;
    }

    // "name=value;name=value": line edits take the text, spin boxes the
    // number, combo boxes the item of that text, or "#n" the n-th item.
    void fillForm(const QString &inputs)
    {
        const QStringList items = inputs.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &item : items) {
            const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
            const QString value = item.section(QLatin1Char('='), 1);
            if (auto *edit = page->findChild<QLineEdit *>(name)) {
                edit->setText(value);
            } else if (auto *dspin = page->findChild<QDoubleSpinBox *>(name)) {
                dspin->setValue(value.toDouble());
            } else if (auto *spin = page->findChild<QSpinBox *>(name)) {
                spin->setValue(value.toInt());
            } else if (auto *combo = page->findChild<QComboBox *>(name)) {
                const int index = value.startsWith(QLatin1Char('#')) ? value.mid(1).toInt() : combo->findText(value);
                QVERIFY2(index >= 0 || value == "#-1", qPrintable("no item " + item));
                combo->setCurrentIndex(index);
            } else if (auto *date = page->findChild<QDateEdit *>(name)) {
                date->setDate(QDate::fromString(value, Qt::ISODate));
            } else {
                QFAIL(qPrintable("no input " + name));
            }
        }
    }

    // "shift" an open shift; "expired" one opened 25 hours ago; "noauto" a
    // register that refuses a closed shift; "nopaper"; "check=K" an open
    // check of kind K; "total=N" its total; "drawer=N"; "notax" a
    // registration with the simplified tax system only; "closed" the shift
    // closed; "paper" loaded again; "shiftno=N" and "checkno=N" the shift
    // and last check numbers; "factory=N" the factory number; "nocheck" the
    // check gone (closed by another host, say).
    void setUpDevice(const QString &setup)
    {
        const QStringList keys = setup.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        link->device()->updateState([&keys](EmuState &s) {
            for (const QString &key : keys) {
                const QString name = key.section(QLatin1Char('='), 0, 0);
                const qint64 value = key.section(QLatin1Char('='), 1).toLongLong();
                if (name == "shift") {
                    s.shiftOpen = true;
                    s.shiftOpenedAt = s.deviceDateTime().addSecs(-3600);
                } else if (name == "expired") {
                    s.shiftOpen = true;
                    s.shiftOpenedAt = s.deviceDateTime().addSecs(-25 * 3600);
                } else if (name == "noauto") {
                    s.autoOpenShift = false;
                } else if (name == "nopaper") {
                    s.hasPaper = false;
                } else if (name == "check") {
                    s.mode = 1;
                    s.checkOpen = true;
                    s.checkKind = quint8(value);
                } else if (name == "total") {
                    s.checkTotal = value;
                } else if (name == "drawer") {
                    s.cashInDrawer = value;
                } else if (name == "notax") {
                    s.requisites[1062] = QByteArray(1, '\x02');
                } else if (name == "closed") {
                    s.shiftOpen = false;
                } else if (name == "paper") {
                    s.hasPaper = true;
                } else if (name == "shiftno") {
                    s.shiftNumber = quint16(value);
                } else if (name == "checkno") {
                    s.checkNumber = quint16(value);
                } else if (name == "factory") {
                    s.factoryNumber = quint32(value);
                } else if (name == "nocheck") {
                    s.mode = 1;
                    s.checkOpen = false;
                    s.checkKind = 0;
                    s.checkTotal = 0;
                    s.checkPositions.clear();
                }
            }
        });
    }

    // "fault;fault": the emulator's aimed faults in the form of its --fault
    // option.
    void addFaults(const QString &faults)
    {
        const QStringList specs = faults.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &spec : specs) {
            EmuAimedFault fault;
            QString why;
            QVERIFY2(EmuAimedFault::parse(spec, &fault, &why), qPrintable(spec + ": " + why));
            link->device()->addAimedFault(fault);
        }
    }

    // The device's state as "key=value" for the keys asked.
    static QString stateText(const EmuState &s, const QString &keys)
    {
        QStringList out;
        const QStringList names = keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &key : names) {
            const QString name = key.section(QLatin1Char('='), 0, 0);
            QString value;
            if (name == "shift") value = QString::number(s.shiftOpen);
            else if (name == "check") value = QString::number(s.checkOpen ? s.checkKind : 0);
            else if (name == "positions") value = QString::number(s.checkPositions.size());
            else if (name == "total") value = QString::number(s.checkTotal);
            else if (name == "paid") value = QString::number(s.checkPaid);
            else if (name == "drawer") value = QString::number(s.cashInDrawer);
            else if (name == "sales") value = QString::number(s.shiftSales);
            else if (name == "purchases") value = QString::number(s.shiftPurchases);
            else if (name == "lastKind") value = QString::number(s.lastCheck.kind);
            else if (name == "lastTotal") value = QString::number(s.lastCheck.total);
            else if (name == "lastPositions") value = QString::number(s.lastCheck.positions.size());
            else if (name == "lastPayments") value = QString::number(s.lastCheck.payments.size());
            else if (name == "lastSubjects") {
                QStringList subjects;
                for (const EmuCheckPosition &line : s.lastCheck.positions) {
                    const QByteArray subject = line.requisites.value(1212);
                    subjects << (subject.size() == 1 ? QString::number(quint8(subject.at(0))) : "-");
                }
                value = subjects.join(',');
            }
            else if (name == "checkTags") value = QStringList(tagList(s.checkRequisites)).join(',');
            else if (name == "lastTags") value = QStringList(tagList(s.lastCheck.requisites)).join(',');
            else if (name == "lastLineTags")
                value = s.lastCheck.positions.isEmpty() ? QString()
                                                        : tagList(s.lastCheck.positions.first().requisites).join(',');
            else if (name == "lastMethod") {
                const QByteArray method = s.lastCheck.positions.isEmpty()
                                              ? QByteArray()
                                              : s.lastCheck.positions.first().requisites.value(1214);
                value = method.size() == 1 ? QString::number(quint8(method.at(0))) : "-";
            }
            else if (name == "positionTags")
                value = s.checkPositions.isEmpty() ? QString() : tagList(s.checkPositions.last().requisites).join(',');
            else value = "?";
            out << name + "=" + value;
        }
        return out.join(' ');
    }

    // The agent kind, agent data and supplier data a previous session left.
    static void storeAgentSetup(int flags, const AgentInfo &agent, qint64 supplier, const QString &inn,
                                const QMap<QString, QString> &details)
    {
        KorvoSettings settings;
        settings.setPositionAgentKind(flags);
        settings.setPositionAgentData(agent);
        PositionProviderData data;
        data.setProviderId(supplier);
        data.setInn(inn);
        data.setPhone("+79990001122");
        data.setPayDetails(details);
        settings.setPositionProviderData(data);
    }

    static AgentInfo fullAgent()
    {
        AgentInfo agent;
        agent.setPayOperatorName("ООО Перевод");
        agent.setPayOperatorPhone("+74950000001");
        agent.setPayOperatorAddress("Москва");
        agent.setPayOperatorInn("7707083893");
        agent.setPayAgentOperation("Перевод");
        agent.setPayAgentPhone("+74950000002");
        agent.setPayReceiverPhone("+74950000003");
        return agent;
    }

    // The register pushes its results, or (poll) gives them on request only,
    // asked for often (a row of operationsOnEachRegister proves the
    // product's own poll).
    void answerOnRequest(bool poll)
    {
        link->device()->setPushResults(!poll);
        link->controller()->setPollInterval(poll ? QUICK_POLL_MS : FrCommandsController::DefaultPollIntervalMs);
    }

    // readyForPosition, then a position of 10.00 with a commission of 1.00
    // registered: the check owes 1.00 of commission.
    void readyWithCommission(ScriptedDialogs &script)
    {
        readyForPosition(script, "sbPositionSumm=10;cbPosCommissionKind=руб;sbPosCommission=1");
        if (QTest::currentTestFailed())
            return;
        runSteps("pbRegPosition", script, 3);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(page->pendingCommission().raw(), qint64(100));
        link->device()->clearFrameLog();
        script.clear();
    }

    // A register with its shift open, a check opened with its requisites
    // sent, the position tab shown and the position named "Товар": ready
    // for "Регистрация позиции". The device's frame log is cleared.
    void readyForPosition(ScriptedDialogs &script, const QString &inputs = QString())
    {
        setUpDevice("shift");
        QVERIFY(link->connectLink());
        fillForm("cbFiscalSystem=Общая;lePosProductName=Товар;" + inputs);
        const int before = script.records().size();
        runSteps("pbCheckOpen pbSendMainRekv @tabRegPosition", script, before + 2);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(before), (QStringList{CHECK_OPENED, REKVS_SENT}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        link->device()->clearFrameLog();
    }

    // A check with a 10.00 position and its 1.00 commission, then "Закрыть
    // чек": the commission position is registered and its requisite meets
    // the fault (the first 1212 is the position's own); the page says what
    // dialogs lists.
    void closeWithCommissionFault(ScriptedDialogs &script, const QString &fault, const QStringList &dialogs)
    {
        readyForPosition(script, "sbPositionSumm=10;cbPosCommissionKind=руб;sbPosCommission=1");
        if (QTest::currentTestFailed())
            return;
        addFaults(fault);
        runSteps("pbRegPosition pbCloseCheck", script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
    }

    // The value of an input as the user sees it; a button, whether it can
    // be clicked.
    static QString inputValue(const QWidget *input)
    {
        if (const auto *line = qobject_cast<const QLineEdit *>(input))
            return line->text();
        if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(input))
            return spin->text();
        if (const auto *combo = qobject_cast<const QComboBox *>(input))
            return QString::number(combo->currentIndex());
        if (qobject_cast<const QAbstractButton *>(input))
            return input->isEnabled() ? "clickable" : "locked";
        return QString();
    }

    // What a user does to an input ("name:text"): types text into a line
    // edit, or over the value of a spin box; moves a combo box or a date one
    // step down or up; clicks a button (a dialog it opens is rejected).
    // "@tab" shows that tab, of the page or of its inner tab widget.
    void userEdits(const QString &edit, ScriptedDialogs &script)
    {
        const QString name = edit.section(QLatin1Char(':'), 0, 0);
        const QString text = edit.section(QLatin1Char(':'), 1);
        if (name.startsWith(QLatin1Char('@'))) {
            QWidget *tab = child<QWidget>(name.mid(1));
            QTabWidget *tabs = nullptr;
            for (QWidget *w = tab; w && !tabs; w = w->parentWidget())
                tabs = qobject_cast<QTabWidget *>(w->parentWidget());
            QVERIFY2(tabs, qPrintable(name));
            tabs->setCurrentWidget(tab);
            return;
        }
        QWidget *input = child<QWidget>(name);
        QVERIFY2(input, qPrintable(name));
        if (auto *line = qobject_cast<QLineEdit *>(input)) {
            QTest::keyClicks(line, text);
        } else if (qobject_cast<QDateEdit *>(input)) {
            QTest::keyClick(input, Qt::Key_Up);
        } else if (qobject_cast<QAbstractSpinBox *>(input)) {
            QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(input, text);
        } else if (qobject_cast<QComboBox *>(input)) {
            QTest::keyClick(input, Qt::Key_Down);
        } else if (auto *button = qobject_cast<QAbstractButton *>(input)) {
            script.reject();
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }

    // Presses button and, once the register receives the first command that
    // when names ("mode": the state request of the press's mode change;
    // otherwise the hexadecimal bytes the command begins with), tries each
    // edit as a user would. Gives the edits that an input took (its value
    // changed, or a button could be clicked); the tabs are only shown.
    QStringList pressAndEdit(const QString &button, const QString &when, const QStringList &edits,
                             ScriptedDialogs &script)
    {
        QStringList taken;
        bool done = false;
        const FrameWatch watch(link->device(), [&](const EmuFrameRecord &frame) {
            if (done || !frame.isAddTask())
                return;
            const bool hit = when == "mode" ? frame.commandCode() == 0x3F : hex(frame.command).startsWith(when);
            if (!hit)
                return;
            done = true;
            for (const QString &edit : edits) {
                if (edit.startsWith(QLatin1Char('@'))) {
                    userEdits(edit, script);
                    continue;
                }
                const QWidget *input = child<QWidget>(edit.section(QLatin1Char(':'), 0, 0));
                const QString before = inputValue(input);
                userEdits(edit, script);
                if (inputValue(input) != before || before == "clickable")
                    taken << edit;
            }
        });
        child<QPushButton>(button)->click();
        if (!QTest::qWaitFor([&] { return done; }, WAIT_MS))
            taken << "the moment " + when + " never came";
        return taken;
    }

    // A task of another page (the connection test's device type) is answered.
    void queueAnswersTheNextTask()
    {
        FrCommandsController *controller = link->controller();
        QTRY_COMPARE_WITH_TIMEOUT(controller->queuedTaskCount(), 0, WAIT_MS);
        QSignalSpy answers(controller, &FrCommandsController::assyncAnswer);
        const quint8 tid = controller->sendGetFrDeviceTypeCommand().tid();
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(answers.cbegin(), answers.cend(),
                                             [tid](const QList<QVariant> &args) { return args.at(0).toUInt() == tid; }),
                                 WAIT_MS);
    }

    static QStringList tagList(const QMap<quint16, QByteArray> &map)
    {
        QStringList tags;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            tags << QString::number(it.key());
        return tags;
    }

    // Clicks each step in turn ("@tab" makes that tab current, "=inputs"
    // fills the form as fillForm does), waiting after each until the page is
    // idle or every dialog expected has been shown.
    // A register with its shift open, the link up: "Внесение" of 10.00
    // pressed on the first visit of its tab while the counters' reads are
    // queued, the drawer's read slow for slowMs. The identifier of the
    // drawer's read; -1 when it did not go out.
    int cashInWhileCountersQueued(int slowMs)
    {
        FrEmulator *device = link->device();
        setUpDevice("shift");
        if (!link->connectLink())
            return -1;
        device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x4D), slowMs));
        device->clearFrameLog();
        fillForm("sbInOutSumm=10");
        child<QTabWidget>("mainTabWidget")->setCurrentWidget(child<QWidget>("tabInOutMoney"));
        if (!LumiraTest::waitFor([this] { return link->receivedCommands(0x4D) == 1; }, WAIT_MS))
            return -1;
        int counters = -1;
        for (const EmuFrameRecord &frame : device->receivedFrames()) {
            if (frame.isAddTask() && frame.commandCode() == 0x4D)
                counters = frame.tid;
        }
        child<QPushButton>("pbIntroduction")->click();
        return counters;
    }

    void runSteps(const QString &steps, ScriptedDialogs &script, int expectedDialogs)
    {
        auto *tabs = child<QTabWidget>("mainTabWidget");
        const QStringList list = steps.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &step : list) {
            if (step.startsWith(QLatin1Char('='))) {
                fillForm(step.mid(1));
                continue;
            }
            if (step.startsWith(QLatin1Char('@'))) {
                QWidget *tab = child<QWidget>(step.mid(1));
                QVERIFY(tab);
                tabs->setCurrentWidget(tab);
                // The first visit of the cash tab reads the counters.
                QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
                continue;
            }
            auto *button = child<QPushButton>(step);
            QVERIFY2(button, qPrintable(step));
            QVERIFY2(button->isEnabled(), qPrintable(step + " disabled"));
            button->click();
            QTRY_VERIFY_WITH_TIMEOUT(idle() || script.records().size() >= expectedDialogs, WAIT_MS);
        }
    }

    // The frame log cleared, the steps run (runSteps) with the answers given
    // to the dialogs in turn (scriptAnswer): the dialogs shown and the
    // page's commands ("|" between them) are these, and the page is idle.
    void runExpecting(ScriptedDialogs &script, const QStringList &answers, const QString &steps,
                      const QStringList &dialogs, const QString &commands)
    {
        link->device()->clearFrameLog();
        for (const QString &answer : answers)
            scriptAnswer(script, answer);
        runSteps(steps, script, dialogs.size());
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), split(commands));
    }

private slots:
    void initTestCase()
    {
        initShellResources();
    }

    void init()
    {
        QVERIFY(openShell(true));
        makePage();
    }

    void cleanup()
    {
        closeShell();
    }

    // ---- the form ---------------------------------------------------------------

    void form()
    {
        QCOMPARE(page->windowTitle(), QString("Form"));
        auto *tabs = child<QTabWidget>("mainTabWidget");
        QVERIFY(tabs);
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(tabs->usesScrollButtons());
        QVERIFY(!tabs->documentMode());
        const QList<QPair<QString, QString>> tabPages = {
            {"tabMainRekvs", "Общие реквизиты чека"}, {"tabRegPosition", "Регистрация позиции"},
            {"tabPayment", "Оплата"}, {"tabCorrectionCheck", "Чек коррекции"}, {"tabInOutMoney", "Выплата/Внесение"},
        };
        QCOMPARE(tabs->count(), tabPages.size());
        for (int i = 0; i < tabPages.size(); ++i) {
            QCOMPARE(tabs->widget(i)->objectName(), tabPages.at(i).first);
            QCOMPARE(tabs->tabText(i), tabPages.at(i).second);
        }
        auto *inner = child<QTabWidget>("tabWidget_2");
        QCOMPARE(inner->currentIndex(), 0);
        QCOMPARE(inner->widget(0)->objectName(), QString("tab_4"));
        QCOMPARE(inner->tabText(0), QString("Агент и поставщик"));
        QCOMPARE(inner->widget(1)->objectName(), QString("tab_3"));
        QCOMPARE(inner->tabText(1), QString("Данные позиции"));

        // Buttons: text and whether they start enabled (the tab-bound ones
        // and the check requisites start disabled).
        const QList<std::tuple<QString, QString, bool>> buttons = {
            {"pbCycleOpen", "Открыть смену", true}, {"pbCheckOpen", "Открыть чек", true},
            {"pbCancelCheck", "Отмена чека", true}, {"pbRegPosition", "Регистрация позиции", false},
            {"pbPosCancel", "Отмена позиции", true}, {"pbRegCheckPayment", "Оплата", false},
            {"pbCloseCheck", "Закрыть чек", true}, {"pbCloseCycle", "Закрыть смену", true},
            {"pbIntroduction", "Внесение", false}, {"pbEncashment", "Выплата", false},
            {"pbCorrectionCheck", "Чек коррекции", false}, {"pbPrintLastCheck", "Печать последнего чека", true},
            {"pbSendMainRekv", "Отправить реквизиты", false}, {"pbKKTMoneyRequest", "Обновить", true},
            {"pbResetAgentKind", "Сбросить", true}, {"pbChangeAgentKind", "Изменить", true},
            {"pbPositionAgentInfo", "Изменить", false}, {"pbProductList", "...", true},
        };
        for (const auto &b : buttons) {
            auto *button = child<QPushButton>(std::get<0>(b));
            QVERIFY2(button, qPrintable(std::get<0>(b)));
            QCOMPARE(button->text(), std::get<1>(b));
            QVERIFY2(button->isEnabled() == std::get<2>(b), qPrintable(std::get<0>(b)));
        }
        int formButtons = 0;
        for (const QPushButton *button : page->findChildren<QPushButton *>())
            formButtons += button->objectName().startsWith("pb") ? 1 : 0;
        QCOMPARE(formButtons, buttons.size());
        QCOMPARE(child<QPushButton>("pbProductList")->toolTip(), QString("Справочник товаров"));
        QCOMPARE(child<QPushButton>("pbProductList")->maximumWidth(), 32);

        const QList<QPair<QString, QString>> labels = {
            {"label_20", "Признак расчета"}, {"label", "Система налогообложения"}, {"label_4", "Доп. реквизит чека"},
            {"label_2", "Закрыть чек с суммой"}, {"label_12", "Признак агента"}, {"lbPositionAgentInfo", "Данные агента"},
            {"lbPosProviderName", "Поставщик"}, {"lbPosProviderPhone", "Телефон поставщика"},
            {"lbPosProviderInn", "ИНН поставщика"}, {"label_14", "Наименование товара"}, {"label_6", "Цена"},
            {"label_7", "Количество"}, {"label_13", "Комиссия"}, {"label_15", "Единица измерения"},
            {"label_5", "Налог"}, {"label_8", "Секция"}, {"label_9", "Код товарной номенклатуры"},
            {"label_10", "Способ расчета"}, {"label_11", "Предмет расчета"}, {"label_16", "Доп. реквизит"},
            {"label_17", "Тип оплаты"}, {"label_18", "Сумма"}, {"label_19", "Сумма"}, {"label_33", "Тип оплаты"},
            {"label_32", "Система налогообложения"}, {"label_22", "Налог"}, {"label_21", "Секция"},
            {"label_23", "Признак расчета"}, {"label_24", "Тип коррекции"}, {"label_25", "Основание"},
            {"label_26", "Дата документа"}, {"label_27", "Номер документа"}, {"label_28", "Наличных в кассе"},
            {"label_30", "Сумма за смену(продажа)"}, {"label_31", "Сумма за смену(покупка)"},
            {"label_29", "Сумма к внесению/выплате"},
        };
        for (const auto &l : labels)
            QCOMPARE(child<QLabel>(l.first)->text(), l.second);

        // Line edits: read-only and placeholder.
        const QList<std::tuple<QString, bool, QString>> edits = {
            {"lePositionAgentKind", true, ""}, {"lePositionAgentInfo", true, ""}, {"leKKTCurrentMoney", true, "нет данных"},
            {"leKktCycleSumm1", false, "нет данных"}, {"leKktCycleSumm2", false, "нет данных"},
            {"leAddRekvName", false, "Наименование доп. реквизита"}, {"leAddRekvValue", false, "Значение доп. реквизита"},
            {"lePhoneOrEmail", false, ""}, {"leAddBsoRekv", false, ""}, {"lePosProviderPhone", false, ""},
            {"lePosProviderInn", false, ""}, {"lePositionEdinica", false, ""}, {"leBarcode", false, ""},
            {"lePositionAdditionRekv", false, ""}, {"leCorrectionReasonName", false, ""},
            {"leCorrectionReasonDocNumber", false, ""},
        };
        for (const auto &e : edits) {
            auto *edit = child<QLineEdit>(std::get<0>(e));
            QVERIFY2(edit, qPrintable(std::get<0>(e)));
            QVERIFY2(edit->isReadOnly() == std::get<1>(e), qPrintable(std::get<0>(e)));
            QCOMPARE(edit->placeholderText(), std::get<2>(e));
            QCOMPARE(edit->maxLength(), 32767);
        }
        QCOMPARE(child<QGroupBox>("groupBox")->title(), QString("Доп. реквизит пользователя"));
        QCOMPARE(child<QGroupBox>("groupBox_2")->title(), QString("Основание для коррекции"));
        QVERIFY(child<QDateEdit>("dtCorrectionReason")->calendarPopup());
        QCOMPARE(child<QDateEdit>("dtCorrectionReason")->date(), QDate::currentDate());

        // Spin boxes: maximum, decimals, value after construction.
        const QList<std::tuple<QString, double, int, double>> dspins = {
            {"sbCloseCheckSumm", 1000000, 2, 0}, {"sbPositionSumm", 1000000, 2, 10},
            {"sbPositionProductCount", 1000000, 3, 1}, {"sbPosCommission", 100, 2, 0},
            {"sbDiscauntSumm", 1000000, 2, 0}, {"sbCheckPaySumm", 1000000, 2, 10},
            {"sbCorrectionCheckSumm", 10000000, 2, 0}, {"sbInOutSumm", 1000000, 2, 10},
        };
        for (const auto &d : dspins) {
            auto *spin = child<QDoubleSpinBox>(std::get<0>(d));
            QVERIFY2(spin, qPrintable(std::get<0>(d)));
            // A quantity of 0 is no position: the register refuses it.
            QCOMPARE(spin->minimum(), std::get<0>(d) == "sbPositionProductCount" ? 0.001 : 0.0);
            QCOMPARE(spin->maximum(), std::get<1>(d));
            QCOMPARE(spin->decimals(), std::get<2>(d));
            QCOMPARE(spin->value(), std::get<3>(d));
        }
        // The tax numbers and sections the position command carries: tax 0
        // (the section's) to 6, section 0 (none) to 16.
        const QList<QPair<QString, int>> spins = {
            {"sbFiscalNumber", 6}, {"sbSection", 16}, {"sbCorrectionFiscalNumber", 6}, {"sbCorrectionSection", 16},
        };
        for (const auto &s : spins) {
            QCOMPARE(child<QSpinBox>(s.first)->minimum(), 0);
            QCOMPARE(child<QSpinBox>(s.first)->maximum(), s.second);
        }
        // The correction document's date is a count of seconds from 1970 in
        // four bytes.
        QCOMPARE(child<QDateEdit>("dtCorrectionReason")->minimumDate(), QDate(1970, 1, 1));
        QCOMPARE(child<QDateEdit>("dtCorrectionReason")->maximumDate(), QDate(2106, 2, 6));
    }

    void comboBoxes_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QStringList>("items");  // "text=data", or the text alone without data
        QTest::addColumn<int>("current");
        const QStringList tax = {"Общая=1", "Упрощенная доход=2", "Упрощенная доход минус расход=4",
                                 "Единый налог на вмененный доход=8", "Единый с/х налог=16", "Патентная система=32"};
        const QStringList pay = {"Наличные=1", "Карта, электронные деньги=2", "Предоплата, аванс=3",
                                 "Постоплата, кредит=4", "Встречным предоставлением=5"};
        QTest::newRow("check type") << "cbCheckType"
                                    << QStringList{"Чек продажи(приход)=1", "Чек возврата продажи=2",
                                                   "Чек покупки(расход)=4", "Чек возврата покупки=5"} << 0;
        QTest::newRow("tax system, no history") << "cbFiscalSystem" << tax << -1;
        QTest::newRow("correction tax system") << "cbCorrectionCheckFiscalSystem" << tax << 0;
        QTest::newRow("contact") << "cbPhoneOrEmail" << QStringList{"Телефон покупателя", "Email покупателя"} << 0;
        QTest::newRow("discount") << "cbDiscountType" << QStringList{"Скидка=0", "Наценка=1"} << 0;
        QTest::newRow("discount sum") << "cbDiscountSummType" << QStringList{"Суммовая=1", "Процентная=0"} << 0;
        QTest::newRow("payment method") << "cbSposobRascheta"
                                        << QStringList{"Предоплата 100%=1", "Предоплата=2", "Аванс=3",
                                                       "Полный расчет=4", "Частичный расчет и кредит=5",
                                                       "Передача в кредит=6", "Оплата кредита=7"} << 3;
        QTest::newRow("payment subject") << "cbPredmetRascheta"
                                         << QStringList{"Товар=1", "Подакцизный товар=2", "Работа=3", "Услуга=4",
                                                        "Ставка азартной игрый=5", "Выигрыш азартной игры=6",
                                                        "Лотерейный билет=7", "Выигрыш лотереи=8",
                                                        "Предоставление РИД=9", "Платеж или выплата=10",
                                                        "Агентское вознаграждение=11",
                                                        "Составной предмет расчета=12", "Иной предмет расчета=13"}
                                         << 3;
        QTest::newRow("commission kind") << "cbPosCommissionKind" << QStringList{"%", "руб"} << 0;
        QTest::newRow("payment type") << "cbCheckPayType" << pay << 0;
        QTest::newRow("correction payment type") << "cbCheckCorrectionPayType" << pay << 0;
        QTest::newRow("close payment type") << "cbCloseCheckPayType" << pay << 0;
        QTest::newRow("correction check type") << "cbCorrectionCheckType"
                                               << QStringList{"Коррекция прихода=7", "Коррекция расхода=9"} << 0;
        QTest::newRow("correction type") << "cbCorrectionType"
                                         << QStringList{"Самостоятельная операция=0", "Операция по предписанию=1"} << 0;
        QTest::newRow("suppliers in catalogue order")
            << "cbPosProviderName"
            << QStringList{"Тридевятая связь=1", "Кощеев займ=13756", "Самогуды Софт=16097", "Самобранка-Каталог=1663"}
            << 0;
    }
    void comboBoxes()
    {
        QFETCH(QString, combo);
        QFETCH(QStringList, items);
        QFETCH(int, current);
        auto *box = child<QComboBox>(combo);
        QVERIFY(box);
        QCOMPARE(box->count(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            const QString text = items.at(i).section(QLatin1Char('='), 0, 0);
            QCOMPARE(box->itemText(i), text);
            if (items.at(i).contains(QLatin1Char('=')))
                QCOMPARE(box->itemData(i).toLongLong(), items.at(i).section(QLatin1Char('='), 1).toLongLong());
            else
                QVERIFY(!box->itemData(i).isValid());
        }
        QCOMPARE(box->currentIndex(), current);
    }

    // The states the page gives the form as the user moves around.
    void formStates()
    {
        auto *tabs = child<QTabWidget>("mainTabWidget");
        const QList<QPair<QString, QStringList>> bound = {
            {"tabMainRekvs", {}}, {"tabRegPosition", {"pbRegPosition"}}, {"tabPayment", {"pbRegCheckPayment"}},
            {"tabCorrectionCheck", {"pbCorrectionCheck"}}, {"tabInOutMoney", {"pbIntroduction", "pbEncashment"}},
        };
        const QStringList all = {"pbRegPosition", "pbRegCheckPayment", "pbCorrectionCheck", "pbIntroduction",
                                 "pbEncashment"};
        for (const auto &b : bound) {
            tabs->setCurrentWidget(child<QWidget>(b.first));
            for (const QString &name : all)
                QVERIFY2(child<QPushButton>(name)->isEnabled() == b.second.contains(name),
                         qPrintable(b.first + ": " + name));
        }

        // Commission: at most 100 as a percentage, 1000000 in roubles; back
        // to percent cuts a larger value.
        auto *commission = child<QDoubleSpinBox>("sbPosCommission");
        auto *kind = child<QComboBox>("cbPosCommissionKind");
        commission->setValue(500);
        QCOMPARE(commission->value(), 100.0);
        kind->setCurrentIndex(1);
        QCOMPARE(commission->maximum(), 1000000.0);
        commission->setValue(500);
        QCOMPARE(commission->value(), 500.0);
        kind->setCurrentIndex(0);
        QCOMPARE(commission->value(), 100.0);

        auto *discount = child<QDoubleSpinBox>("sbDiscauntSumm");
        child<QComboBox>("cbDiscountSummType")->setCurrentIndex(1);
        QCOMPARE(discount->maximum(), 100.0);
        child<QComboBox>("cbDiscountSummType")->setCurrentIndex(0);
        QCOMPARE(discount->maximum(), 1000000.0);

        // Agent kind 0: the supplier widgets off, the parameter panel hidden.
        QCOMPARE(child<QLineEdit>("lePositionAgentKind")->text(), QString("не задано"));
        QCOMPARE(child<QLineEdit>("lePositionAgentInfo")->text(), QString("не задано"));
        for (const char *name : {"cbPosProviderName", "lePosProviderInn", "lePosProviderPhone", "lbPosProviderName",
                                    "pbPositionAgentInfo", "lePositionAgentInfo"})
            QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
        QVERIFY(child<QWidget>("wgPosProviderParams")->isHidden());
        // The first supplier's group names the position while no name is typed.
        QCOMPARE(child<QLineEdit>("lePosProductName")->placeholderText(), QString("Оплата Сотовая связь"));
        child<QComboBox>("cbPosProviderName")->setCurrentIndex(1);
        QCOMPARE(child<QLineEdit>("lePosProductName")->placeholderText(), QString("Оплата Займы"));
        child<QLineEdit>("lePosProductName")->setText("Товар");
        child<QComboBox>("cbPosProviderName")->setCurrentIndex(3);
        QCOMPARE(child<QLineEdit>("lePosProductName")->placeholderText(), QString("Оплата Займы"));
    }

    // What the page restores from the settings when it is built.
    void restoresFromSettings_data()
    {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<int>("contactIndex");
        QTest::addColumn<QString>("tax");
        QTest::addColumn<int>("taxIndex");
        QTest::newRow("e-mail, simplified") << "buyer@example.ru" << 1 << "2" << 1;
        QTest::newRow("phone, patent") << "+70000000000" << 0 << "32" << 5;
        QTest::newRow("unknown tax system") << "" << 0 << "3" << -1;
    }
    void restoresFromSettings()
    {
        QFETCH(QString, contact);
        QFETCH(int, contactIndex);
        QFETCH(QString, tax);
        QFETCH(int, taxIndex);
        {
            KorvoSettings settings;
            settings.addRekvHistory(1055, tax);
            settings.addRekvHistory(1008, contact);
            settings.addRekvHistory(1085, "Имя");
            settings.addRekvHistory(1086, "Значение");
            settings.addRekvHistory(1192, "Доп");
            settings.addRekvHistory(1197, "шт.");
            settings.setPositionAgentKind(0x05);
            AgentInfo agent;
            agent.setPayOperatorName("Оператор");
            agent.setPayOperatorPhone("+7000");
            agent.setPayOperatorAddress("Адрес");
            agent.setPayOperatorInn("0012345673");
            agent.setPayAgentOperation("Перевод");
            agent.setPayAgentPhone("+7111");
            agent.setPayReceiverPhone("+7222");
            settings.setPositionAgentData(agent);
            PositionProviderData supplier;
            supplier.setProviderId(1663);
            supplier.setInn("0048159261");
            supplier.setPhone("+7333");
            supplier.setPayDetails({{"account", "A-1"}, {"fam", "Иванов"}});
            settings.setPositionProviderData(supplier);
        }
        makePage();
        QCOMPARE(child<QLineEdit>("lePhoneOrEmail")->text(), contact);
        QCOMPARE(child<QComboBox>("cbPhoneOrEmail")->currentIndex(), contactIndex);
        QCOMPARE(child<QComboBox>("cbFiscalSystem")->currentIndex(), taxIndex);
        QCOMPARE(child<QLineEdit>("leAddRekvName")->text(), QString("Имя"));
        QCOMPARE(child<QLineEdit>("leAddRekvValue")->text(), QString("Значение"));
        QCOMPARE(child<QLineEdit>("leAddBsoRekv")->text(), QString("Доп"));
        QCOMPARE(child<QLineEdit>("lePositionEdinica")->text(), QString("шт."));
        QCOMPARE(page->positionAgentFlags(), quint8(0x05));
        QCOMPARE(child<QLineEdit>("lePositionAgentKind")->text(), QString("Банк пл агент, пл агент"));
        QCOMPARE(child<QLineEdit>("lePositionAgentInfo")->text(),
                 QString("Оператор перевода[Оператор, телефон: +7000, адрес: Адрес, ИНН: 0012345673  ], "
                         "Платежный агент[телефон:+7111, операция: Перевод], "
                         "Телефон оператора по приему платежей: +7222"));
        QCOMPARE(child<QComboBox>("cbPosProviderName")->currentText(), QString("Самобранка-Каталог"));
        QCOMPARE(child<QLineEdit>("lePosProviderInn")->text(), QString("0048159261"));
        QCOMPARE(child<QLineEdit>("lePosProviderPhone")->text(), QString("+7333"));
        QVERIFY(child<QWidget>("cbPosProviderName")->isEnabled());
        QVERIFY(!child<QWidget>("wgPosProviderParams")->isHidden());
        QCOMPARE(child<QLineEdit>("lePosProductName")->placeholderText(), QString("Оплата Продукция по каталогам"));
    }

    // The agent dialogs and the product directory, answered as a user does.
    void agentAndProductDialogs()
    {
        ScriptedDialogs script;
        script.answerWith([](QDialog *dialog) {
            dialog->findChild<QCheckBox *>("cbAgentPay")->setChecked(true);
            dialog->accept();
            return dialog->result();
        });
        child<QPushButton>("pbChangeAgentKind")->click();
        QCOMPARE(page->positionAgentFlags(), quint8(0x04));
        QCOMPARE(child<QLineEdit>("lePositionAgentKind")->text(), QString("пл агент"));
        QCOMPARE(KorvoSettings().positionAgentKind(), 4);
        QCOMPARE(child<QLineEdit>("lePositionAgentInfo")->text(),
                 QString("Платежный агент[телефон:], Телефон оператора по приему платежей: "));

        script.answerWith([](QDialog *dialog) {
            dialog->findChild<QLineEdit *>("lePayAgentPhone")->setText("+7 %1");
            dialog->findChild<QLineEdit *>("lePayReceiverPhone")->setText("+7999");
            dialog->accept();
            return dialog->result();
        });
        child<QPushButton>("pbPositionAgentInfo")->click();
        QCOMPARE(child<QLineEdit>("lePositionAgentInfo")->text(),
                 QString("Платежный агент[телефон:+7 %1], Телефон оператора по приему платежей: +7999"));
        QCOMPARE(KorvoSettings().positionAgentData().payReceiverPhone(), QString("+7999"));

        // A rejected dialog changes nothing.
        script.reject();
        child<QPushButton>("pbChangeAgentKind")->click();
        QCOMPARE(page->positionAgentFlags(), quint8(0x04));

        child<QPushButton>("pbResetAgentKind")->click();
        QCOMPARE(page->positionAgentFlags(), quint8(0));
        QCOMPARE(KorvoSettings().positionAgentKind(), 0);
        QVERIFY(child<QWidget>("wgPosProviderParams")->isHidden());

        // The product directory's first sample replaces name, price and unit.
        const ProductItem first = KorvoSettings().productItems().first();
        child<QDoubleSpinBox>("sbPositionProductCount")->setValue(3);
        script.answerWith([](QDialog *dialog) {
            auto *view = dialog->findChild<QAbstractItemView *>();
            view->setCurrentIndex(view->model()->index(0, 0));
            dialog->findChild<QPushButton *>("pbSelect")->click();
            return dialog->result();
        });
        child<QPushButton>("pbProductList")->click();
        QCOMPARE(child<QLineEdit>("lePosProductName")->text(), first.name());
        QCOMPARE(child<QDoubleSpinBox>("sbPositionSumm")->value(), first.price().toDouble());
        QCOMPARE(child<QLineEdit>("lePositionEdinica")->text(), first.unit());
        QCOMPARE(child<QDoubleSpinBox>("sbPositionProductCount")->value(), 3.0);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // ---- operations against the device ------------------------------------------------

    void operations_data()
    {
        QTest::addColumn<QString>("device");    // see setUpDevice
        QTest::addColumn<QString>("faults");    // see addFaults
        QTest::addColumn<QString>("inputs");    // see fillForm
        QTest::addColumn<QString>("steps");     // see runSteps
        QTest::addColumn<QStringList>("answers");  // to the dialogs in turn, see scriptAnswer
        QTest::addColumn<QString>("commands");  // the page's commands, "|" between them
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("state");     // the device afterwards, see stateText

        const QString sale = "cbFiscalSystem=Общая;lePosProductName=Товар";
        const QString none;

        // Shifts.
        QTest::newRow("open the shift with a comment")
            << "" << none << none << "pbCycleOpen" << QStringList{"text:Утро"}
            << "9a 00 " + hex(cp866("Утро")) << QStringList{COMMENT, SHIFT_OPENED} << "shift=1 drawer=150000";
        QTest::newRow("open the shift, comment cancelled")
            << "" << none << none << "pbCycleOpen" << QStringList{"cancel"}
            << "9a 00" << QStringList{COMMENT, SHIFT_OPENED} << "shift=1";
        QTest::newRow("open an open shift")
            << "shift" << none << none << "pbCycleOpen" << QStringList{"text:"}
            << "9a 00" << QStringList{COMMENT, error("Смена открыта, операция невозможна")} << "shift=1";
        QTest::newRow("open the shift without paper")
            << "nopaper" << none << none << "pbCycleOpen" << QStringList{"text:"}
            << "9a 00"
            << QStringList{COMMENT, error("Нет бумаги. Открытие смены не выполнено ККТ: смена № 4 закрыта. Документ не "
                                          "сформирован: устраните неисправность принтера (заправьте бумагу) и "
                                          "нажмите кнопку «Открыть смену» снова")}
            << "shift=0";
        QTest::newRow("close the shift")
            << "shift" << none << none << "pbCloseCycle" << QStringList()
            << "5a" << QStringList{info("Смена успешно закрыта")} << "shift=0";
        QTest::newRow("close the shift, mode 3 refused")
            << "shift" << "error,cmd:56,code=66" << none << "pbCloseCycle" << QStringList()
            << "" << QStringList{warning("При смене режима произошла ошибка. Команда не реализуется в данном режиме ККТ"),
                                 "warning|Внмиание|Ошибка перевода ККТ в режимя снятия Z отчета"}
            << "shift=1";
        QTest::newRow("close a closed shift")
            << "" << none << none << "pbCloseCycle" << QStringList()
            << "5a" << QStringList{error("Обнуленная касса (повторное гашение невозможно)")} << "shift=0";

        // Checks.
        QTest::newRow("open a sale check")
            << "shift" << none << none << "pbCheckOpen" << QStringList()
            << OPEN_CHECK << QStringList{CHECK_OPENED} << "check=1 positions=0";
        QTest::newRow("open a purchase return check")
            << "shift" << none << "cbCheckType=Чек возврата покупки" << "pbCheckOpen" << QStringList()
            << "92 00 05" << QStringList{CHECK_OPENED} << "check=5";
        QTest::newRow("open a check in a closed shift: opened with it")
            << "" << none << none << "pbCheckOpen" << QStringList()
            << OPEN_CHECK << QStringList{CHECK_OPENED} << "shift=1 check=1";
        QTest::newRow("open a check in a closed shift: refused")
            << "noauto" << none << none << "pbCheckOpen" << QStringList()
            << OPEN_CHECK << QStringList{error("Ошибка открытия чека. Неверное состояние ФН")} << "shift=0 check=0";
        QTest::newRow("open a check the register forgets")
            << "shift" << "forget,cmd:92" << none << "pbCheckOpen" << QStringList()
            << OPEN_CHECK << QStringList{warning(CUT + "ККТ не сообщила результат команды." + OUTCOME_UNKNOWN)}
            << "check=0";
        QTest::newRow("open a check in an expired shift")
            << "expired" << none << none << "pbCheckOpen" << QStringList()
            << OPEN_CHECK << QStringList{error("Ошибка открытия чека. Смена превысила 24 часа")} << "check=0";
        QTest::newRow("open a check while one is open, cancel it")
            << "shift check=4" << none << none << "pbCheckOpen" << QStringList{"yes"}
            << OPEN_CHECK + "|59"
            << QStringList{"question|Внмиание!|Операция невозможна при открытом чеке. Выполнить отмену текущего "
                           "чека сейчас?", info("Чек успешно отменен(аннулирован)")}
            << "check=0";
        QTest::newRow("open a check while one is open, keep it")
            << "shift check=4" << none << none << "pbCheckOpen" << QStringList{"no"}
            << OPEN_CHECK
            << QStringList{"question|Внмиание!|Операция невозможна при открытом чеке. Выполнить отмену текущего "
                           "чека сейчас?"}
            << "check=4";
        QTest::newRow("cancel a check")
            << "shift check=1 total=5000" << none << none << "pbCancelCheck" << QStringList()
            << "59" << QStringList{info("Чек успешно отменен(аннулирован)")} << "check=0 total=0";
        QTest::newRow("cancel without a check")
            << "shift" << none << none << "pbCancelCheck" << QStringList()
            << "59" << QStringList{error("Чек закрыт – операция невозможна")} << "check=0";

        // Check requisites.
        QTest::newRow("check requisites: the tax system alone")
            << "shift" << none << "cbFiscalSystem=Упрощенная доход" << "pbCheckOpen pbSendMainRekv" << QStringList()
            << OPEN_CHECK + "|" + e8Byte(1055, 2) << QStringList{CHECK_OPENED, REKVS_SENT} << "checkTags=1055";
        QTest::newRow("check requisites: no tax system chosen")
            << "shift" << none << none << "pbCheckOpen pbSendMainRekv" << QStringList()
            << OPEN_CHECK + "|" + e8Byte(1055, 0) << QStringList{CHECK_OPENED, REKVS_SENT} << "checkTags=1055";
        QTest::newRow("check requisites: all of them")
            << "shift" << none
            << "cbFiscalSystem=Общая;lePhoneOrEmail=buyer@example.ru;leAddBsoRekv=Доп. 7;leAddRekvName=Стол;"
               "leAddRekvValue=12"
            << "pbCheckOpen pbSendMainRekv" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|" + e8Text(1008, "buyer@example.ru") + "|" + e8Text(1192, "Доп. 7") + "|"
                   + e8(1084, tlv(1085, cp866("Стол")) + tlv(1086, "12"))
            << QStringList{CHECK_OPENED, REKVS_SENT} << "checkTags=1008,1055,1084,1192";
        QTest::newRow("check requisites: a user requisite without value")
            << "shift" << none << "cbFiscalSystem=Общая;leAddRekvName=Стол" << "pbCheckOpen pbSendMainRekv"
            << QStringList() << OPEN_CHECK + "|" + TAX_GENERAL << QStringList{CHECK_OPENED, REKVS_SENT}
            << "checkTags=1055";
        QTest::newRow("check requisites without a check")
            << "shift" << none << "cbFiscalSystem=Общая" << "pbCheckOpen pbCancelCheck pbSendMainRekv"
            << QStringList() << OPEN_CHECK + "|59|" + TAX_GENERAL
            << QStringList{CHECK_OPENED, info("Чек успешно отменен(аннулирован)"),
                           error("Не удалось отправить реквизиты. Чек закрыт – операция невозможна")}
            << "check=0";

        // Positions.
        QTest::newRow("a position before the check requisites")
            << "shift" << none << none << "pbCheckOpen @tabRegPosition pbRegPosition" << QStringList()
            << OPEN_CHECK
            << QStringList{CHECK_OPENED, warning("Перед регистрацией первой позиции необходимо выполнить отправку "
                                                 "реквизитов чека")}
            << "check=1 positions=0";
        QTest::newRow("a position with its requisites")
            << "shift" << none
            << sale + ";sbPositionSumm=123.45;sbPositionProductCount=2;sbFiscalNumber=3;sbSection=2;leBarcode=4600;"
                      "lePositionEdinica=шт.;lePositionAdditionRekv=Партия 5;cbSposobRascheta=Аванс;"
                      "cbPredmetRascheta=Товар"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|"
                   + "e6 00 " + hex(fitted(cp866("Товар"), 64)) + " 00 00 00 01 23 45 00 00 00 20 00 01 00 00 00 00 00 "
                     "00 00 03 02 34 36 30 30 00 00 00 00 00 00 00 00 00 00 00 00 00" + "|"
                   + e8Byte(1214, 3) + "|" + e8Byte(1212, 1) + "|" + e8Text(1197, "шт.") + "|"
                   + e8Text(1191, "Партия 5")
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
            << "check=1 positions=1 total=24690 positionTags=1191,1197,1212,1214";
        QTest::newRow("a position named after the supplier group")
            << "shift" << none << "cbFiscalSystem=Общая"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Оплата Сотовая связь") + "|" + FULL_SERVICE
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE} << "positions=1 total=1000";
        QTest::newRow("a position with a percent discount")
            << "shift" << none << sale + ";cbDiscountSummType=Процентная;sbDiscauntSumm=5;cbDiscountType=Наценка"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|"
                   + [] { Position p; p.name = "Товар"; p.discountSumType = 0; p.discountType = 1; p.discount = 500;
                          return p.bytes(); }()
                   + "|" + FULL_SERVICE
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE} << "positions=1";
        QTest::newRow("cancel a position")
            << "shift check=1 total=1000" << none << sale << "pbPosCancel" << QStringList()
            << [] { Position p; p.name = "Товар"; p.cancel = true; return p.bytes(); }()
            << QStringList{info("Отмена позиции выполнена")} << "total=0 positions=1";
        QTest::newRow("cancel more than the check holds")
            << "shift check=1 total=500" << none << sale << "pbPosCancel" << QStringList()
            << [] { Position p; p.name = "Товар"; p.cancel = true; return p.bytes(); }()
            << QStringList{error("Накопление меньше суммы возврата или аннулирования")} << "total=500";

        // Payments and closing.
        QTest::newRow("a payment of 0")
            << "shift check=1 total=1000" << none << "sbCheckPaySumm=0" << "@tabPayment pbRegCheckPayment"
            << QStringList() << "" << QStringList{warning("Введите корректную сумму оплаты")} << "paid=0";
        QTest::newRow("a card payment")
            << "shift check=1 total=1000" << none << "sbCheckPaySumm=6;cbCheckPayType=Карта, электронные деньги"
            << "@tabPayment pbRegCheckPayment" << QStringList()
            << payment(2, 600) << QStringList{info("Оплата зарегистрирована")} << "paid=600";
        QTest::newRow("a card payment beyond the total")
            << "shift check=1 total=1000" << none << "sbCheckPaySumm=11;cbCheckPayType=Карта, электронные деньги"
            << "@tabPayment pbRegCheckPayment" << QStringList()
            << payment(2, 1100) << QStringList{error("Сумма не наличных платежей превышает сумму чека")} << "paid=0";
        QTest::newRow("a cash payment beyond the total gives change")
            << "shift check=1 total=1000" << none << "sbCheckPaySumm=20" << "@tabPayment pbRegCheckPayment"
            << QStringList() << payment(1, 2000) << QStringList{info("Оплата зарегистрирована")} << "paid=2000";
        QTest::newRow("a sale from a closed shift to the counters")
            << "" << none << sale
            << "pbCycleOpen pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition pbCloseCheck"
            << QStringList{"text:"}
            << "9a 00|" + OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Товар") + "|" + FULL_SERVICE + "|"
                   + closeCmd(1, 0)
            << QStringList{COMMENT, SHIFT_OPENED, CHECK_OPENED, REKVS_SENT, POSITION_DONE, CHECK_CLOSED}
            << "shift=1 check=0 drawer=151000 sales=1000 lastKind=1 lastTotal=1000 lastPositions=1 "
               "lastPayments=1 lastTags=1055";
        QTest::newRow("close with a sum short of the total")
            << "shift check=1 total=5000" << none << "sbCloseCheckSumm=10" << "pbCloseCheck" << QStringList()
            << closeCmd(1, 1000) << QStringList{error("Вносимая клиентом сумма меньше суммы чека")} << "check=1";
        QTest::newRow("close a check of a tax system not registered")
            << "shift notax" << none << sale << "pbCheckOpen pbSendMainRekv pbCloseCheck" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|" + closeCmd(1, 0)
            << QStringList{CHECK_OPENED, REKVS_SENT, error("Для чека выбрана некорректная система налогообложения")}
            << "check=1";
        QTest::newRow("close without paper")
            << "shift check=1 total=1000 nopaper" << none << none << "pbCloseCheck" << QStringList()
            << closeCmd(1, 0)
            << QStringList{error("Нет бумаги. Закрытие чека не выполнено ККТ: чек открыт, сумма чека 10.00. Документ не "
                                 "сформирован: устраните неисправность принтера (заправьте бумагу) и нажмите кнопку "
                                 "«Закрыть чек» снова")}
            << "check=1";
        QTest::newRow("a purchase paid out of the drawer")
            << "shift" << none << sale + ";cbCheckType=Чек покупки(расход);sbPositionSumm=200"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition pbCloseCheck" << QStringList()
            << "92 00 04|" + TAX_GENERAL + "|" + position("Товар", 20000) + "|" + FULL_SERVICE + "|" + closeCmd(1, 0)
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE, CHECK_CLOSED}
            << "drawer=130000 purchases=20000 sales=0";

        // Commission positions.
        QTest::newRow("a commission in percent, then the close")
            << "shift" << none << sale + ";sbPositionSumm=100;sbPositionProductCount=2;sbPosCommission=10"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition pbCloseCheck" << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Товар", 10000, 2000) + "|" + FULL_SERVICE + "|"
                   + fixedPosition("Комиссия", 2000) + "|" + e8Byte(1212, 11) + "|" + closeCmd(1, 0)
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE, CHECK_CLOSED}
            << "check=0 lastTotal=22000 lastPositions=2 drawer=172000";
        QTest::newRow("a commission in roubles, then a payment")
            << "shift" << none
            << sale + ";sbPositionSumm=100;cbPosCommissionKind=руб;sbPosCommission=10;sbCheckPaySumm=50"
            << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition @tabPayment pbRegCheckPayment"
            << QStringList()
            << OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Товар", 10000) + "|" + FULL_SERVICE + "|"
                   + fixedPosition("Комиссия", 1000) + "|" + e8Byte(1212, 11) + "|" + payment(1, 5000)
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE, info("Оплата зарегистрирована")}
            << "check=1 total=11000 paid=5000 positions=2";

        // Corrections.
        QTest::newRow("a correction on own initiative")
            << "shift" << none << "sbCorrectionCheckSumm=150;sbCorrectionFiscalNumber=2;sbCorrectionSection=3"
            << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
            << "92 00 07|" + [] { Position p; p.name = "Чек коррекции"; p.price = 15000; p.discountSumType = 0;
                                  p.tax = 2; p.section = 3; return p.bytes(); }()
                   + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 0) + "|" + closeCmd(1, 0)
            << QStringList{info("Создание чека коррекции выполнено")}
            << "check=0 lastKind=7 lastTotal=15000 sales=15000 lastTags=1055,1173";
        QTest::newRow("a correction by prescription")
            << "shift" << none
            << "sbCorrectionCheckSumm=20;cbCorrectionType=Операция по предписанию;leCorrectionReasonName=Акт;"
               "leCorrectionReasonDocNumber=15;dtCorrectionReason=2018-03-05;cbCorrectionCheckType=Коррекция расхода;"
               "cbCheckCorrectionPayType=Карта, электронные деньги;cbCorrectionCheckFiscalSystem=Общая"
            << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
            << "92 00 09|" + [] { Position p; p.name = "Чек коррекции"; p.price = 2000; p.discountSumType = 0;
                                  return p.bytes(); }()
                   + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 1) + "|"
                   + e8(1174, tlv(1177, cp866("Акт")) + tlv(1178, QByteArray::fromHex("80889c5a")) + tlv(1179, "15"))
                   + "|" + closeCmd(2, 0)
            << QStringList{info("Создание чека коррекции выполнено")}
            << "lastKind=9 purchases=2000 lastTags=1055,1173,1174";
        QTest::newRow("a correction by prescription without a reason")
            << "shift" << none << "sbCorrectionCheckSumm=0;cbCorrectionType=Операция по предписанию"
            << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
            << "" << QStringList{warning("Введите основание для коррекции")} << "check=0";
        QTest::newRow("a correction by prescription without a number")
            << "shift" << none << "sbCorrectionCheckSumm=0;cbCorrectionType=Операция по предписанию;"
                                  "leCorrectionReasonName=Акт"
            << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
            << "" << QStringList{warning("Введите номер документа основания для коррекции")} << "check=0";
        QTest::newRow("a correction of 0")
            << "shift" << none << "sbCorrectionCheckSumm=0" << "@tabCorrectionCheck pbCorrectionCheck"
            << QStringList() << "" << QStringList{warning("Введите корректную сумму коррекции")} << "check=0";
        QTest::newRow("a correction whose position is refused")
            << "shift" << "error,cmd:e6,code=7d" << "sbCorrectionCheckSumm=1"
            << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
            << "92 00 07|" + [] { Position p; p.name = "Чек коррекции"; p.price = 100; p.discountSumType = 0;
                                  return p.bytes(); }()
            << QStringList{error("Неверная секция")} << "check=7 positions=0";

        // Cash in and out, each after the drawer is read (what it holds tells
        // whether a cut operation was made).
        QTest::newRow("cash in")
            << "shift" << none << "sbInOutSumm=25.5" << "@tabInOutMoney pbIntroduction" << QStringList()
            << "4d|58|4d|" + sumCommand("4900", 2550) + "|4d" << QStringList{info("Внесение выполнено")}
            << "drawer=152550";
        QTest::newRow("cash out")
            << "shift" << none << "sbInOutSumm=500" << "@tabInOutMoney pbEncashment" << QStringList()
            << "4d|58|4d|" + sumCommand("4f00", 50000) + "|4d" << QStringList{info("Выплата выполнена")}
            << "drawer=100000";
        QTest::newRow("cash out beyond the drawer")
            << "shift drawer=100" << none << "sbInOutSumm=5" << "@tabInOutMoney pbEncashment" << QStringList()
            << "4d|58|4d|" + sumCommand("4f00", 500) << QStringList{error("В ККТ нет денег для выплаты")} << "drawer=100";
        QTest::newRow("cash in during a check")
            << "shift check=1" << none << "sbInOutSumm=5" << "@tabInOutMoney pbIntroduction" << QStringList{"no"}
            << "4d|58|4d|" + sumCommand("4900", 500)
            << QStringList{"question|Внмиание!|Операция невозможна при открытом чеке. Выполнить отмену текущего "
                           "чека сейчас?"}
            << "check=1 drawer=150000";
        QTest::newRow("cash in, expired shift")
            << "expired" << none << "sbInOutSumm=5" << "@tabInOutMoney pbIntroduction" << QStringList()
            << "4d|58|4d|" + sumCommand("4900", 500) << QStringList{error("Смена превысила 24 часа")} << "drawer=150000";

        // The last check.
        QTest::newRow("print the last check")
            << "shift" << none << none << "pbPrintLastCheck" << QStringList()
            << "95" << QStringList{info("Последний чек был успешно напечатан")} << "shift=1";
        QTest::newRow("print the last check without paper")
            << "shift nopaper" << none << none << "pbPrintLastCheck" << QStringList()
            << "95"
            << QStringList{error("Нет бумаги. Устраните неисправность принтера (заправьте бумагу) и нажмите кнопку "
                                 "«Печать последнего чека» снова")}
            << "shift=1";
        // Nothing offers to cancel the customer's check.
        QTest::newRow("print the last check during a check")
            << "shift check=1" << none << none << "pbPrintLastCheck" << QStringList()
            << "95"
            << QStringList{error("Чек открыт – печать последнего чека невозможна. Закройте открытый чек кнопкой "
                                 "«Закрыть чек»")}
            << "check=1";
    }
    void operations()
    {
        QFETCH(QString, device);
        QFETCH(QString, faults);
        QFETCH(QString, inputs);
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QString, commands);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, state);

        setUpDevice(device);
        QVERIFY(link->connectLink());
        addFaults(faults);
        fillForm(inputs);
        if (QTest::currentTestFailed())
            return;
        ScriptedDialogs script;
        runExpecting(script, answers, steps, dialogs, commands);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stateText(link->device()->state(), state), state);
        QVERIFY(!window->shown);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // ---- money counters ------------------------------------------------------------------

    void moneyAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("cash 123.45") << QByteArray::fromHex("4d00000000012345") << true << "123.45" << "";
        QTest::newRow("cash, the largest") << QByteArray::fromHex("4d99999999999999") << true << "999999999999.99" << "";
        QTest::newRow("cash of 7 bytes") << QByteArray::fromHex("4d000000000123") << false << "0.00" << "";
        QTest::newRow("cash without M") << QByteArray::fromHex("5500000000012345") << false << "0.00" << "";
        QTest::newRow("totals") << QByteArray::fromHex("55000000000001234500000000000123") << true << "123.45"
                                << "1.23";
        QTest::newRow("totals, error code") << QByteArray::fromHex("55010000000001234500000000000123") << false
                                            << "0.00" << "0.00";
        QTest::newRow("totals of 15 bytes") << QByteArray::fromHex("550000000000012345000000000001") << false
                                            << "0.00" << "0.00";
    }
    void moneyAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, valid);
        QFETCH(QString, first);
        QFETCH(QString, second);
        if (answer.at(0) == 'M' || answer.size() == FrMoneyAnswer::Size) {
            const FrMoneyAnswer money(answer);
            QCOMPARE(money.isValid(), valid);
            QCOMPARE(money.cash().toString(), first);
        } else {
            const FrShiftTotalsAnswer totals(answer);
            QCOMPARE(totals.isValid(), valid);
            QCOMPARE(totals.sales().toString(), first);
            QCOMPARE(totals.purchases().toString(), second);
        }
    }

    // The counters read from the device when the tab is first shown, on
    // "Обновить", and what a broken answer leaves. The first visit's read
    // is no operation: it waits while another page's operation holds the
    // register, then runs without the overlay and locks nothing, and a cash
    // in pressed meanwhile goes out as usual.
    void moneyCounters()
    {
        FrEmulator *device = link->device();
        device->updateState([](EmuState &s) {
            s.shiftOpen = true;
            s.cashInDrawer = 12345;
            s.shiftSales = 100001;
            s.shiftPurchases = 7;
        });
        auto *tabs = child<QTabWidget>("mainTabWidget");
        // Without a link the first visit reads nothing and is not used up.
        tabs->setCurrentWidget(child<QWidget>("tabInOutMoney"));
        tabs->setCurrentIndex(0);
        QVERIFY(link->connectLink());
        link->controller()->setPollInterval(100);

        // Another page prints the last check again, slowly.
        ScriptedDialogs script;
        CashModeWidget other;
        device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x95), 1000));
        device->clearFrameLog();
        other.findChild<QPushButton *>("pbPrintLastCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(link->receivedCommands(0x95), 1, WAIT_MS);
        QVERIFY(other.isOperationActive());
        device->addAimedFault(EmuAimedFault::slow(EmuFaultTarget::command(0x4D), 1500));
        tabs->setCurrentWidget(child<QWidget>("tabInOutMoney"));
        QTest::qWait(200);
        QCOMPARE(pageCommands(), QStringList{"95"});
        QTRY_VERIFY_WITH_TIMEOUT(!other.isOperationActive(), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(pageCommands(), (QStringList{"95", "4d", "58"}), WAIT_MS);
        // Under way: nothing locked, no overlay of the page.
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);
        QVERIFY(child<QDoubleSpinBox>("sbInOutSumm")->isEnabled());
        QVERIFY(child<QPushButton>("pbIntroduction")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("leKktCycleSumm2")->text(), QString("0.07"), WAIT_MS);
        QCOMPARE(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("123.45"));
        QCOMPARE(child<QLineEdit>("leKktCycleSumm1")->text(), QString("1000.01"));
        QVERIFY(!window->calls.contains("show:Запрос информации о наличных"));
        QTRY_VERIFY(idle());
        QCOMPARE(dialogLines(script), QStringList{LAST_CHECK_PRINTED});

        // A second visit reads nothing.
        device->clearFrameLog();
        tabs->setCurrentIndex(0);
        tabs->setCurrentWidget(child<QWidget>("tabInOutMoney"));
        QTest::qWait(200);
        QVERIFY(pageCommands().isEmpty());

        // Broken answers are only logged; the fields keep their texts.
        device->setCommandAnswer(QByteArray::fromHex("4d"), QByteArray::fromHex("4d000000000123"), 1);
        device->setCommandAnswer(QByteArray::fromHex("58"), QByteArray::fromHex("5500"), 1);
        child<QPushButton>("pbKKTMoneyRequest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("123.45"));
        QCOMPARE(child<QLineEdit>("leKktCycleSumm1")->text(), QString("1000.01"));
        QVERIFY(!window->shown);

        device->updateState([](EmuState &s) { s.cashInDrawer = 99; });
        child<QPushButton>("pbKKTMoneyRequest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("0.99"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
    }

    // A cash in pressed while the first visit's read runs goes out as
    // usual: the read's answers neither end it nor stand for its drawer.
    void cashInDuringTheFirstRead()
    {
        FrEmulator *device = link->device();
        link->controller()->setPollInterval(100);
        ScriptedDialogs script;
        QVERIFY(cashInWhileCountersQueued(800) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{info("Внесение выполнено")}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(stateText(device->state(), "drawer"), QString("drawer=151000"));
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("1510.00"), WAIT_MS);
        QVERIFY(!window->shown);
    }

    // The page keeps no identifier of its own beside its waits: the
    // counters' reads that a press's mode change drops leave with their
    // tasks. Once the identifiers have come round (a morning's work), a step
    // of a later press's mode change under one of theirs that is cut ends
    // that press with its own word and lets the register go.
    void cutAfterIdentifiersComeRound_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("word");
        QTest::newRow("its state read silent") << "silent" << warning(CUT + "ККТ не ответила за 1 с.");
        QTest::newRow("the link lost") << "link" << warning(CUT + "потеряна связь с ККТ.");
    }
    void cutAfterIdentifiersComeRound()
    {
        QFETCH(QString, end);
        QFETCH(QString, word);
        FrEmulator *device = link->device();
        FrCommandsController *controller = link->controller();
        ScriptedDialogs script;
        const int counters = cashInWhileCountersQueued(2000);
        QVERIFY(counters > 0);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{info("Внесение выполнено")}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();

        // Other tasks pass until the next identifier is the drawer read's.
        int passed = 0;
        quint8 tid = 0;
        do {
            tid = controller->sendGetFrStateCommand(false);
            ++passed;
        } while (tid % 222 + 1 != counters);
        QTRY_COMPARE_WITH_TIMEOUT(controller->queuedTaskCount(), 0, WAIT_MS);
        QVERIFY2(passed > 150, qPrintable(QString::number(passed)));

        // The next press's state read gets it, and is cut.
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x3F)));
        controller->setSilenceLimit(end == "silent" ? 300 : 60000);
        device->clearFrameLog();
        child<QPushButton>("pbIntroduction")->click();
        QTRY_COMPARE_WITH_TIMEOUT(link->receivedCommands(0x3F), 1, WAIT_MS);
        QCOMPARE(device->receivedFrames().constLast().tid, counters);
        if (end == "link")
            device->closeLinks();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{word}, WAIT_MS);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!controller->registerHold()->isHeld());
        QVERIFY(!window->shown);
        QCOMPARE(page->currentOperationValue(), 0);
        QCOMPARE(stateText(device->state(), "drawer"), QString("drawer=151000"));
    }

    // Two hosts on the register: a second program adds a task under the
    // identifier the close has, while the register works on the close. The
    // register keeps ours and refuses theirs, and the close ends with its
    // own result; the other way round (theirs first), the close is refused
    // at once and says so, the check still open and nothing left to settle.
    // A close answered with another command's answer is no close: its
    // outcome is not known, and the next press settles it first.
    void closeAndAnotherHost_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("state");
        QTest::newRow("theirs while ours runs") << "after" << QStringList{CHECK_CLOSED} << "check=0";
        QTest::newRow("theirs first")
            << "before"
            << QStringList{warning(CUT + "ККТ не приняла команду: задание с этим номером уже есть в ККТ.")}
            << "check=1";
        QTest::newRow("answered with a state")
            << "state answer"
            << QStringList{warning(CUT + "ККТ ответила на команду ответом другой команды." + OUTCOME_UNKNOWN)}
            << "check=1";
    }
    void closeAndAnotherHost()
    {
        QFETCH(QString, when);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, state);
        FrEmulator *device = link->device();
        FrCommandsController *controller = link->controller();
        setUpDevice("shift check=1 total=1000");
        QVERIFY(link->connectLink());
        SecondHost second(device);
        QVERIFY(second.isOpen());
        ScriptedDialogs script;
        // The close's identifier: the one after the mode change's state read.
        const quint8 probe = controller->sendGetFrStateCommand(false);
        QTRY_COMPARE_WITH_TIMEOUT(controller->queuedTaskCount(), 0, WAIT_MS);
        const quint8 close = quint8((probe + 1) % 222 + 1);
        if (when == "before") {
            // Theirs comes while the mode change reads the state, after its clear.
            addFaults("slow,cmd:3f,ms=600");
        } else if (when == "after") {
            addFaults("slow,cmd:4a,ms=1500");
        } else {
            EmuState copy = device->state();
            device->setCommandAnswer(QByteArray::fromHex("4a"),
                                     EmuCommandSet::execute(copy, QByteArray::fromHex("3f")).answer);
        }
        device->clearFrameLog();
        child<QPushButton>("pbCloseCheck")->click();
        if (when == "before") {
            QTRY_COMPARE_WITH_TIMEOUT(link->receivedCommands(0x3F), 1, WAIT_MS);
            second.addTask(close, QByteArray::fromHex("3f"));
        } else if (when == "after") {
            QTRY_COMPARE_WITH_TIMEOUT(link->receivedCommands(0x4A), 1, WAIT_MS);
            QCOMPARE(device->receivedFrames().constLast().tid, int(close));
            second.addTask(close, QByteArray::fromHex("3f"));
            QTRY_VERIFY_WITH_TIMEOUT(second.replies().contains(QByteArray::fromHex("b2")), WAIT_MS);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        QVERIFY(!window->shown);
        QCOMPARE(stateText(device->state(), "check"), state);
        QCOMPARE(page->outcomePending(), when == "state answer");
    }

    // ---- requisite sets: refusals, lost acknowledgements, the mends ----------------------

    // A device error for one requisite of a set ends the set as failed, in
    // the two-byte and the three-byte form alike: the error is shown, the
    // overlay hidden, and nothing the set was to lead to follows, even when
    // the other requisites are acknowledged.
    void rekvSetErrors_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QStringList>("dialogs");

        const QString sale = "cbFiscalSystem=Общая;lePosProductName=Товар;lePositionEdinica=кг";
        const QString refused = error("Не удалось отправить реквизиты. Неверный формат");
        // A line or a correction check the register holds without the
        // requisite: the word names it, the register's word and the way on.
        const QString lineRefused = error("ККТ не приняла реквизит 1214 позиции \"Товар\": Неверный формат. Отмените "
                                          "чек кнопкой \"Отмена чека\" и зарегистрируйте позиции заново");
        const QString correctionRefused = error("ККТ не приняла реквизит 1055 чека коррекции: Неверный формат. "
                                                "Отмените чек кнопкой \"Отмена чека\" и создайте чек коррекции заново");
        for (const QString form : {"2", "3"}) {
            const QString suffix = " (" + form + "-byte error)";
            QTest::newRow(qPrintable("check set" + suffix))
                << "shift" << "cbFiscalSystem=Общая;lePhoneOrEmail=+70001112233"
                << "pbCheckOpen pbSendMainRekv" << "error,tag:1055,code=13,form=" + form
                << OPEN_CHECK + "|" + TAX_GENERAL + "|" + e8Text(1008, "+70001112233")
                << QStringList{CHECK_OPENED, refused};
            QTest::newRow(qPrintable("position set" + suffix))
                << "shift" << sale << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition"
                << "error,tag:1214,code=13,form=" + form
                << OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Товар") + "|" + FULL_SERVICE + "|"
                       + e8Text(1197, "кг")
                << QStringList{CHECK_OPENED, REKVS_SENT, lineRefused};
            QTest::newRow(qPrintable("commission set" + suffix))
                << "shift" << sale + ";sbPosCommission=10"
                << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition pbCloseCheck"
                << "error,tag:1212,code=13,form=" + form + ",at=2"
                << OPEN_CHECK + "|" + TAX_GENERAL + "|" + position("Товар") + "|" + FULL_SERVICE + "|"
                       + e8Text(1197, "кг") + "|" + fixedPosition("Комиссия", 100) + "|" + e8Byte(1212, 11)
                << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE, COMMISSION_REKV_REFUSED};
            QTest::newRow(qPrintable("correction set" + suffix))
                << "shift" << "sbCorrectionCheckSumm=1" << "@tabCorrectionCheck pbCorrectionCheck"
                << "error,tag:1055,code=13,form=" + form
                << "92 00 07|" + [] { Position p; p.name = "Чек коррекции"; p.price = 100; p.discountSumType = 0;
                                      return p.bytes(); }()
                       + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 0)
                << QStringList{correctionRefused};
        }
    }
    void rekvSetErrors()
    {
        QFETCH(QString, device);
        QFETCH(QString, inputs);
        QFETCH(QString, steps);
        QFETCH(QString, fault);
        QFETCH(QString, commands);
        QFETCH(QStringList, dialogs);

        setUpDevice(device);
        QVERIFY(link->connectLink());
        addFaults(fault);
        fillForm(inputs);
        link->device()->clearFrameLog();
        ScriptedDialogs script;
        runSteps(steps, script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        // The other requisites are acknowledged meanwhile; none of them
        // completes the set, nor is resent (a resend goes out one
        // acknowledgement time after the sending).
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QTest::qWait(2 * page->rekvWorkLimit());
        QCOMPARE(dialogLines(script), dialogs);
        QCOMPARE(pageCommands(), split(commands));
        QVERIFY(!window->shown);
        QCOMPARE(page->currentOperationValue(), 0);
        QVERIFY(!page->isRekvSetActive());
        if (steps.endsWith("pbSendMainRekv"))
            QVERIFY(!page->checkRekvsSent());
    }

    // A requisite whose acknowledgement never comes: the set is sent again
    // three times, each time after the acknowledgement timer (the requisite
    // that holds the queue given up first, so that each sending reaches the
    // register), and then the user is asked (position, correction) or warned
    // (check, commission).
    void lostAcknowledgement_data()
    {
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("dialogs");     // after those of the steps before
        QTest::addColumn<QString>("setWait");         // the set's own wait text, empty: none
        QTest::addColumn<QString>("after");           // commands after the question, "|" between

        const QString sale = "cbFiscalSystem=Общая;lePosProductName=Товар";
        QTest::newRow("check set")
            << "cbFiscalSystem=Общая" << "pbCheckOpen pbSendMainRekv" << "1055" << ""
            << QStringList{CHECK_OPENED, warning("При отправке реквизитов 1055 возникла ошибка")}
            << "Отправка реквизитов" << "";
        QTest::newRow("position set, the position cancelled")
            << sale << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition" << "1212" << "no"
            << QStringList{CHECK_OPENED, REKVS_SENT,
                           "question|Внимание|При отправке реквизитов 1212 позиции возникла ошибка. Повторить "
                           "отправку реквизитов?", info("Отмена позиции выполнена")}
            << "Отправка реквизитов позиции"
            << [] { Position p; p.name = "Товар"; p.cancel = true; return p.bytes(); }();
        QTest::newRow("commission set")
            << sale + ";sbPosCommission=10" << "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition pbCloseCheck"
            << "1212,at=2" << ""
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE,
                           warning("При отправке реквизитов 1212 возникла ошибка")}
            << "" << "";
        QTest::newRow("correction set, the check cancelled")
            << "sbCorrectionCheckSumm=1" << "@tabCorrectionCheck pbCorrectionCheck" << "1173" << "no"
            << QStringList{"question|Внимание|При отправке реквизитов 1173 коррекции возникла ошибка. "
                           "Повторить отправку реквизитов?", info("Чек успешно отменен(аннулирован)")}
            << "Отправка реквизитов коррекции" << "59";
    }
    void lostAcknowledgement()
    {
        QFETCH(QString, inputs);
        QFETCH(QString, steps);
        QFETCH(QString, tag);
        QFETCH(QString, answer);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, setWait);
        QFETCH(QString, after);

        // The resends come quicker here.
        page->setRekvWorkLimit(TEST_REKV_WORK_LIMIT_MS / 2);
        setUpDevice("shift");
        QVERIFY(link->connectLink());
        addFaults("lost-result,tag:" + tag + ",times=always");
        fillForm(inputs);
        link->device()->clearFrameLog();
        ScriptedDialogs script;
        for (const QString &dialog : qAsConst(dialogs)) {
            if (dialog.contains("Повторить"))
                scriptAnswer(script, answer);
            else
                script.accept();
        }
        window->calls.clear();
        runSteps(steps, script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);

        // The set's own text, then each attempt; the commission set has no
        // text of its own, so each attempt's stays up until the next.
        QStringList attempts;
        for (int n = 1; n <= 3; ++n) {
            attempts << "hide" << "show:Отправка реквизитов. Попытка " + QString::number(n);
            if (!setWait.isEmpty())
                attempts << "show:" + setWait;
        }
        const QString joined = window->calls.join('\n');
        const QString expected = (setWait.isEmpty() ? QString() : "show:" + setWait + "\n") + attempts.join('\n')
                                 + "\nhide";
        QVERIFY2(joined.contains(expected), qPrintable(joined));

        if (!after.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            QVERIFY2(pageCommands().contains(after), qPrintable(pageCommands().join('\n')));
        } else {
            // Warned: the set is over, its tasks out of the queue, and
            // nothing is sent again.
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            const int sets = tasksOf(0xE8);
            QTest::qWait(2 * page->rekvWorkLimit());
            QCOMPARE(tasksOf(0xE8), sets);
            QCOMPARE(dialogLines(script), dialogs);
            QVERIFY(!window->shown);
        }
    }

    // When the user gives up a set, its identifiers are dropped: a later
    // command that the queue issues under one of them is the command's own,
    // not a late acknowledgement of the set.
    void abandonedSetForgetsItsIdentifiers()
    {
        setUpDevice("shift");
        QVERIFY(link->connectLink());
        addFaults("lost-result,tag:1212,times=always");
        fillForm("cbFiscalSystem=Общая;lePosProductName=Товар");
        ScriptedDialogs script;
        script.accept().accept().answer(QMessageBox::No).accept().accept();
        link->device()->clearFrameLog();
        runSteps("pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition", script, 4);
        QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 4, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

        // The last requisite of the given-up set's last sending is lost; the
        // set gave it up (a clear of the register's buffer) before the mode
        // change of the cancellation, whose first state request comes right
        // after that change's own buffer clear.
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        int lastRekv = -1;
        for (int i = 0; i < frames.size(); ++i) {
            if (frames.at(i).isAddTask() && frames.at(i).commandCode() == 0xE8)
                lastRekv = i;
        }
        QVERIFY(lastRekv >= 0);
        int afterClear = -1;
        bool cleared = false;
        for (int i = lastRekv + 1; i < frames.size() && afterClear < 0; ++i) {
            if (frames.at(i).transportCode() == 0xC4)
                cleared = true;
            else if (cleared && frames.at(i).isAddTask())
                afterClear = frames.at(i).tid;
        }
        QVERIFY(afterClear > 0);
        auto previous = [](int tid) { return tid == 1 ? 222 : tid - 1; };
        // The set's 1212 of its last sending.
        const int stale = previous(afterClear);

        // The check goes, so that the print of the last check can be answered.
        child<QPushButton>("pbCancelCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 5, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

        // Bring the queue's identifiers round to it with state requests, all
        // queued at once (each takes its identifier when queued).
        FrCommandsController *controller = link->controller();
        // Identifiers run 2 ... 222, then 1, 2 ...
        const int before = previous(stale);
        for (int guard = 0; guard < 230; ++guard) {
            if (controller->sendGetFrStateCommand(false) == before)
                break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(controller->queuedTaskCount(), 0, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        child<QPushButton>("pbPrintLastCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{info("Последний чек был успешно напечатан")},
                                  WAIT_MS);
        const QList<EmuFrameRecord> later = link->device()->receivedFrames();
        int printTid = -1;
        for (const EmuFrameRecord &frame : later) {
            if (frame.isAddTask() && frame.commandCode() == 0x95)
                printTid = frame.tid;
        }
        QCOMPARE(printTid, stale);
        QCOMPARE(page->currentOperationValue(), 0);
    }

    // ---- agent and supplier positions -------------------------------------------------

    // A position sold for a supplier through an agent: the agent kind, the
    // agent data, the supplier data, its INN and payment details as the
    // register receives them, after the page restored them from the settings.
    void agentAndSupplierPositions_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<qint64>("supplier");
        QTest::addColumn<QString>("details");   // "name=value,name=value"
        QTest::addColumn<QString>("agentData"); // the members of 1223, hexadecimal
        QTest::addColumn<QString>("supplierName");
        QTest::addColumn<QString>("paymentDetails");

        const AgentInfo agent = fullAgent();
        auto member = [](int tag, const QString &value) { return tlv(tag, cp866(value)); };
        const QByteArray agentPhone = member(1073, agent.payAgentPhone());
        QTest::newRow("bank payment agent, mobile operator")
            << 0x01 << qint64(1) << "phone=9161234567"
            << hex(agentPhone + member(1026, agent.payOperatorName()) + member(1075, agent.payOperatorPhone())
                   + member(1005, agent.payOperatorAddress()) + member(1016, "7707083893  ")
                   + member(1044, agent.payAgentOperation()))
            << "Тридевятая связь" << "Номер\t9161234567";
        QTest::newRow("payment agent, catalogue retailer")
            << 0x04 << qint64(1663) << "account=A-1,fam=Иванов,phone=9990001122"
            << hex(agentPhone + member(1074, agent.payReceiverPhone())) << "Самобранка-Каталог"
            << "Номер счета\tA-1\nФИО\tИванов\nНомер\t9990001122";
        QTest::newRow("agent, lender")
            << 0x40 << qint64(13756) << "contract=42" << hex(agentPhone) << "Кощеев займ"
            << "Договор\t42\nДата рождения\t";
    }
    void agentAndSupplierPositions()
    {
        QFETCH(int, flags);
        QFETCH(qint64, supplier);
        QFETCH(QString, details);
        QFETCH(QString, agentData);
        QFETCH(QString, supplierName);
        QFETCH(QString, paymentDetails);

        QMap<QString, QString> detailMap;
        for (const QString &pair : details.split(',', Qt::SkipEmptyParts))
            detailMap.insert(pair.section('=', 0, 0), pair.section('=', 1));
        storeAgentSetup(flags, fullAgent(), supplier, "7707083893", detailMap);
        makePage();
        ScriptedDialogs script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        runSteps("pbRegPosition", script, 3);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

        const QStringList expected = {
            position("Товар"), e8Byte(1214, 4), e8Byte(1212, 4), e8Byte(1222, flags),
            e8(1223, QByteArray::fromHex(agentData.toLatin1())),
            e8(1224, tlv(1225, cp866(supplierName)) + tlv(1171, cp866("+79990001122"))),
            e8Text(1226, "7707083893  "), e8Text(3005, paymentDetails),
        };
        QCOMPARE(pageCommands(), expected);
        QCOMPARE(stateText(link->device()->state(), "positions positionTags"),
                 QString("positions=1 positionTags=1212,1214,1222,1223,1224,1226,3005"));
    }

    // The operator INN (1016) and the supplier INN (1226) are taken as typed,
    // wherever the cursor stood, go out in the register's form and come back
    // after a restart as they were typed.
    void innsKeptAsTyped_data()
    {
        QTest::addColumn<QString>("operatorInn");
        QTest::addColumn<QString>("supplierInn");
        QTest::addColumn<QString>("operatorSent");
        QTest::addColumn<QString>("supplierSent");
        QTest::newRow("10 digits") << "7707083893" << "0048159261" << "7707083893  " << "0048159261  ";
        QTest::newRow("12 digits") << "500100732259" << "500100732259" << "500100732259" << "500100732259";
    }
    void innsKeptAsTyped()
    {
        QFETCH(QString, operatorInn);
        QFETCH(QString, supplierInn);
        QFETCH(QString, operatorSent);
        QFETCH(QString, supplierSent);

        AgentInfo agent = fullAgent();
        agent.setPayOperatorInn(QString());
        // A supplier stored once without an INN.
        storeAgentSetup(0x01, agent, 1, QString(), {});
        makePage();
        ScriptedDialogs script;
        script.answerWith([operatorInn](QDialog *dialog) {
            auto *edit = dialog->findChild<QLineEdit *>("lePayOperatorInn");
            QTest::keyClick(edit, Qt::Key_End);
            QTest::keyClicks(edit, operatorInn);
            dialog->accept();
            return dialog->result();
        });
        child<QPushButton>("pbPositionAgentInfo")->click();
        auto *supplierEdit = child<QLineEdit>("lePosProviderInn");
        QTest::keyClick(supplierEdit, Qt::Key_End);
        QTest::keyClicks(supplierEdit, supplierInn);

        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        runSteps("pbRegPosition", script, 4);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 4, WAIT_MS);
        QCOMPARE(dialogLines(script).last(), POSITION_DONE);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        const EmuCheckPosition line = link->device()->state().checkPositions.value(0);
        QCOMPARE(hex(line.requisites.value(1226)), hex(cp866(supplierSent)));
        const QByteArray agentData = line.requisites.value(1223);
        const QByteArray inn = tlv(1016, cp866(operatorSent));
        QVERIFY2(agentData.contains(inn), qPrintable(hex(agentData)));

        // The page built anew over the same settings.
        makePage();
        QCOMPARE(child<QLineEdit>("lePosProviderInn")->text(), supplierInn);
        QString shownInn;
        script.answerWith([&shownInn](QDialog *dialog) {
            shownInn = dialog->findChild<QLineEdit *>("lePayOperatorInn")->text();
            dialog->reject();
            return dialog->result();
        });
        child<QPushButton>("pbPositionAgentInfo")->click();
        QCOMPARE(shownInn, operatorInn);
    }

    // An INN that fails its check digits stops the position before anything
    // is sent, with a message naming the field.
    void badInnRefused_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("operatorInn");
        QTest::addColumn<QString>("supplierInn");
        QTest::addColumn<QString>("message");
        QTest::newRow("supplier INN") << 0x01 << "7707083893" << "7707083894"
                                      << "Поле \"ИНН поставщика\" содержит неверный ИНН";
        QTest::newRow("supplier INN of 11 digits") << 0x04 << "" << "77070838931"
                                                   << "Поле \"ИНН поставщика\" содержит неверный ИНН";
        QTest::newRow("operator INN") << 0x02 << "1234567890" << ""
                                      << "Поле \"ИНН оператора перевода\" содержит неверный ИНН";
    }
    void badInnRefused()
    {
        QFETCH(int, flags);
        QFETCH(QString, operatorInn);
        QFETCH(QString, supplierInn);
        QFETCH(QString, message);

        AgentInfo agent = fullAgent();
        agent.setPayOperatorInn(operatorInn);
        storeAgentSetup(flags, agent, 1, supplierInn, {});
        makePage();
        ScriptedDialogs script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        window->calls.clear();
        child<QPushButton>("pbRegPosition")->click();
        QCOMPARE(dialogLines(script).mid(2), QStringList{warning(message)});
        // No command at all, not even the mode change's.
        QTest::qWait(200);
        for (const EmuFrameRecord &frame : link->device()->receivedFrames())
            QVERIFY2(!frame.isAddTask() && frame.transportCode() != 0xC4, qPrintable(hex(frame.payload)));
        QVERIFY(window->calls.isEmpty());
        QCOMPARE(page->currentOperationValue(), 0);
    }

    // ---- what the presses send, as the user entered it -------------------------------

    // Every text a press sends, typed or pasted: a character outside the
    // register's code page, or one byte more than its field holds, refuses
    // the press with a word naming the field before anything goes out; what
    // fits goes out byte for byte. The number boxes at the edges of their
    // ranges.
    void inputsAsEntered_data()
    {
        QTest::addColumn<QString>("device");    // see setUpDevice
        QTest::addColumn<QString>("inputs");    // see fillForm
        QTest::addColumn<QString>("input");     // the line edit entered, empty for none
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("steps");     // see runSteps
        QTest::addColumn<QStringList>("answers");  // see scriptAnswer
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("commands");  // see operations

        const QString missing = "%1: в кодовой странице ККТ (CP866) нет символов %2. Замените их.";
        const QString tooLong = "%1: ККТ принимает не больше %2 байт, введено %3.";
        const QString sale = "cbFiscalSystem=Общая;lePosProductName=Товар";
        const QString toPosition = "pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition";
        const QString rekvs = "pbCheckOpen pbSendMainRekv";
        const QString start = OPEN_CHECK + "|" + TAX_GENERAL;
        const QString name64(64, QChar(0x042F));
        const QString code16 = "4600000000000016";
        const QString correction = "sbCorrectionCheckSumm=20;cbCorrectionType=Операция по предписанию;"
                                   "leCorrectionReasonName=Акт;leCorrectionReasonDocNumber=15;"
                                   "dtCorrectionReason=2018-03-05";
        const auto correctionSent = [](const QString &reason, const QString &number) {
            Position p;
            p.name = "Чек коррекции";
            p.price = 2000;
            p.discountSumType = 0;
            return "92 00 07|" + p.bytes() + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 1) + "|"
                   + e8(1174, tlv(1177, cp866(reason)) + tlv(1178, QByteArray::fromHex("80889c5a"))
                                  + tlv(1179, cp866(number)))
                   + "|" + closeCmd(1, 0);
        };
        const auto named = [](const QString &name, const QString &code = QString(), bool cancel = false) {
            Position p;
            p.name = name;
            p.code = code;
            p.cancel = cancel;
            return p.bytes();
        };

        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const auto add = [how](const QString &name, const QString &device, const QString &inputs,
                                   const QString &input, const QString &value) -> QTestData & {
                return QTest::newRow(qPrintable(name + ", " + UserEntry::name(how)))
                       << device << inputs << input << value << int(how);
            };
            // The position.
            add("product name with quotes", "shift", sale, "lePosProductName", "Хлеб «Бородинский»")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT, warning(missing.arg("Наименование товара", "«, »"))}
                << start;
            add("product name of 64 bytes", "shift", sale, "lePosProductName", name64)
                << toPosition << QStringList() << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
                << start + "|" + named(name64) + "|" + FULL_SERVICE;
            add("product name of 65 bytes", "shift", sale, "lePosProductName", name64 + "Я")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT, warning(tooLong.arg("Наименование товара").arg(64).arg(65))}
                << start;
            add("product code of 16 bytes", "shift", sale, "leBarcode", code16)
                << toPosition << QStringList() << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
                << start + "|" + named("Товар", code16) + "|" + FULL_SERVICE;
            add("product code of 17 bytes", "shift", sale, "leBarcode", code16 + "7")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT,
                               warning(tooLong.arg("Код товарной номенклатуры").arg(16).arg(17))}
                << start;
            add("product code with a dash", "shift", sale, "leBarcode", "4600—1")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT, warning(missing.arg("Код товарной номенклатуры", "—"))}
                << start;
            add("unit with a number sign", "shift", sale, "lePositionEdinica", "упак. №2")
                << toPosition << QStringList() << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
                << start + "|" + named("Товар") + "|" + FULL_SERVICE + "|" + e8Text(1197, "упак. №2");
            add("unit with a superscript", "shift", sale, "lePositionEdinica", "м²")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT, warning(missing.arg("Единица измерения", "²"))} << start;
            add("position requisite with a dash", "shift", sale, "lePositionAdditionRekv", "Партия — 5")
                << toPosition << QStringList()
                << QStringList{CHECK_OPENED, REKVS_SENT, warning(missing.arg("Доп. реквизит", "—"))} << start;
            add("cancel of a 65-byte name", "shift check=1 total=1000", sale, "lePosProductName", name64 + "Я")
                << "pbPosCancel" << QStringList()
                << QStringList{warning(tooLong.arg("Наименование товара").arg(64).arg(65))} << "";
            add("cancel of a 64-byte name", "shift check=1 total=1000", sale, "lePosProductName", name64)
                << "pbPosCancel" << QStringList() << QStringList{info("Отмена позиции выполнена")}
                << named(name64, QString(), true);
            // The check's requisites.
            add("buyer email with an umlaut", "shift", "cbFiscalSystem=Общая;cbPhoneOrEmail=Email покупателя",
                "lePhoneOrEmail", "buyer@exämple.ru")
                << rekvs << QStringList() << QStringList{CHECK_OPENED, warning(missing.arg("Email покупателя", "ä"))}
                << OPEN_CHECK;
            add("check requisite with quotes", "shift", "cbFiscalSystem=Общая", "leAddBsoRekv", "Доп. «7»")
                << rekvs << QStringList()
                << QStringList{CHECK_OPENED, warning(missing.arg("Доп. реквизит чека", "«, »"))} << OPEN_CHECK;
            add("user requisite with a number sign", "shift", "cbFiscalSystem=Общая;leAddRekvValue=12",
                "leAddRekvName", "Стол №1")
                << rekvs << QStringList() << QStringList{CHECK_OPENED, REKVS_SENT}
                << start + "|" + e8(1084, tlv(1085, cp866("Стол №1")) + tlv(1086, "12"));
            add("user requisite value with a dash", "shift", "cbFiscalSystem=Общая;leAddRekvName=Стол",
                "leAddRekvValue", "12—14")
                << rekvs << QStringList()
                << QStringList{CHECK_OPENED, warning(missing.arg("Доп. реквизит пользователя, значение", "—"))}
                << OPEN_CHECK;
            // The correction's basis.
            add("correction basis with quotes", "shift", correction, "leCorrectionReasonName", "Акт «5»")
                << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
                << QStringList{warning(missing.arg("Основание для коррекции", "«, »"))} << "";
            add("correction basis with a number sign", "shift", correction, "leCorrectionReasonName", "Акт №5")
                << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
                << QStringList{info("Создание чека коррекции выполнено")} << correctionSent("Акт №5", "15");
            add("correction document number with a dash", "shift", correction, "leCorrectionReasonDocNumber",
                "15—А")
                << "@tabCorrectionCheck pbCorrectionCheck" << QStringList()
                << QStringList{warning(missing.arg("Номер документа основания для коррекции", "—"))} << "";
        }
        // The shift comment, as the dialog gives it.
        QTest::newRow("shift comment with quotes and a dash")
            << "" << "" << "" << "" << 0 << "pbCycleOpen" << QStringList{"text:Смена «Утро» — кассир 2"}
            << QStringList{COMMENT, warning(missing.arg("Комментарий к открытию смены", "«, », —"))} << "";
        QTest::newRow("shift comment with a number sign")
            << "" << "" << "" << "" << 0 << "pbCycleOpen" << QStringList{"text:Смена №2"}
            << QStringList{COMMENT, SHIFT_OPENED} << "9a 00 " + hex(cp866("Смена №2"));
        // The number boxes at their highest.
        QTest::newRow("tax 6, section 16")
            << "shift" << sale + ";sbFiscalNumber=6;sbSection=16" << "" << "" << 0 << toPosition << QStringList()
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
            << start + "|" + [] { Position p; p.name = "Товар"; p.tax = 6; p.section = 16; return p.bytes(); }()
                   + "|" + FULL_SERVICE;
        QTest::newRow("tax 7, section 17: the boxes hold 6 and 16")
            << "shift" << sale + ";sbFiscalNumber=7;sbSection=17" << "" << "" << 0 << toPosition << QStringList()
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
            << start + "|" + [] { Position p; p.name = "Товар"; p.tax = 6; p.section = 16; return p.bytes(); }()
                   + "|" + FULL_SERVICE;
        QTest::newRow("the lowest quantity")
            << "shift" << sale + ";sbPositionProductCount=0" << "" << "" << 0 << toPosition << QStringList()
            << QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}
            << start + "|" + position("Товар", 1000, 1) + "|" + FULL_SERVICE;
    }
    void inputsAsEntered()
    {
        QFETCH(QString, device);
        QFETCH(QString, inputs);
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(int, how);
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, commands);

        setUpDevice(device);
        QVERIFY(link->connectLink());
        fillForm(inputs);
        if (QTest::currentTestFailed())
            return;
        if (!input.isEmpty()) {
            auto *edit = child<QLineEdit>(input);
            QVERIFY2(edit, qPrintable(input));
            UserEntry::enter(edit, value, UserEntry::How(how));
            // Nothing dropped, nothing cut.
            QCOMPARE(edit->text(), value);
        }
        ScriptedDialogs script;
        runExpecting(script, answers, steps, dialogs, commands);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!window->shown);
    }

    // ---- commissions -------------------------------------------------------------------

    // The commission position's requisite refused, or its acknowledgement
    // lost: the next close registers no second commission, it sends only the
    // requisite the register has not confirmed, and then closes the check.
    void commissionChargedOnce_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("report");
        for (const bool poll : {false, true}) {
            const QString suffix = poll ? ", on request" : "";
            QTest::newRow(qPrintable("requisite refused" + suffix))
                << poll << "error,tag:1212,code=13,at=2" << COMMISSION_REKV_REFUSED;
            QTest::newRow(qPrintable("acknowledgement lost" + suffix))
                << poll << "lost-result,tag:1212,at=2,times=4"
                << warning("При отправке реквизитов 1212 возникла ошибка");
        }
    }
    void commissionChargedOnce()
    {
        QFETCH(bool, poll);
        QFETCH(QString, fault);
        QFETCH(QString, report);

        ScriptedDialogs script;
        answerOnRequest(poll);
        const QStringList first = {CHECK_OPENED, REKVS_SENT, POSITION_DONE, report};
        closeWithCommissionFault(script, fault, first);
        if (QTest::currentTestFailed())
            return;
        // A lost acknowledgement: the requisite sent again three times.
        QStringList commission{fixedPosition("Комиссия", 100)};
        for (int sending = 0; sending < (fault.startsWith("lost") ? 4 : 1); ++sending)
            commission << e8Byte(1212, 11);
        QCOMPARE(pageCommands().mid(3), commission);
        // Charged once: only its requisite is left to confirm.
        QCOMPARE(page->pendingCommission().raw(), qint64(0));
        QVERIFY(page->commissionRekvPending());

        link->device()->clearFrameLog();
        runSteps("pbCloseCheck", script, first.size() + 1);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), first + QStringList{CHECK_CLOSED}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), (QStringList{e8Byte(1212, 11), closeCmd(1, 0)}));
        QCOMPARE(stateText(link->device()->state(), "check lastPositions lastTotal lastSubjects"),
                 QString("check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11"));
        QVERIFY(!page->commissionRekvPending());
        QVERIFY(!window->shown);
    }

    // The commission position registered, its requisite refused; then the
    // check moves on. Another line (a position or a cancellation) first
    // gives the commission line its 1212, which after that line it could
    // not; a later close charges what is then owed: a new position's
    // commission, or, for a cancelled position, it cancels the commission
    // line. The check gone, nothing is owed.
    void commissionRekvLeftBehind_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("stepDialog");
        QTest::addColumn<QStringList>("closeCommands"); // after the step's own
        QTest::addColumn<QString>("state");
        QTest::addColumn<qint64>("pending");
        const QString cancelCommission = [] {
            Position p;
            p.name = "Комиссия";
            p.price = 100;
            p.discountSumType = 0;
            p.cancel = true;
            return p.bytes();
        }();
        for (const bool poll : {false, true}) {
            const QString suffix = poll ? ", on request" : "";
            QTest::newRow(qPrintable("another position registered" + suffix))
                << poll << "pbRegPosition" << POSITION_DONE
                << QStringList{fixedPosition("Комиссия", 100), e8Byte(1212, 11), closeCmd(1, 0)}
                << "check=0 lastPositions=4 lastTotal=2200 lastSubjects=4,11,4,11" << qint64(100);
            QTest::newRow(qPrintable("a position cancelled" + suffix))
                << poll << "pbPosCancel" << info("Отмена позиции выполнена")
                << QStringList{cancelCommission, closeCmd(1, 0)}
                << "check=0 lastPositions=4 lastTotal=0 lastSubjects=4,11,-,-" << qint64(-100);
            QTest::newRow(qPrintable("the check cancelled" + suffix))
                << poll << "pbCancelCheck" << info("Чек успешно отменен(аннулирован)") << QStringList{closeCmd(1, 0)}
                << "check=0 lastPositions=0" << qint64(0);
        }
    }
    void commissionRekvLeftBehind()
    {
        QFETCH(bool, poll);
        QFETCH(QString, step);
        QFETCH(QString, stepDialog);
        QFETCH(QStringList, closeCommands);
        QFETCH(QString, state);
        QFETCH(qint64, pending);

        ScriptedDialogs script;
        answerOnRequest(poll);
        QStringList dialogs = {CHECK_OPENED, REKVS_SENT, POSITION_DONE, COMMISSION_REKV_REFUSED};
        closeWithCommissionFault(script, "error,tag:1212,code=13,at=2", dialogs);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->commissionRekvPending());

        dialogs << stepDialog;
        runSteps(step, script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(!page->commissionRekvPending());
        QCOMPARE(page->pendingCommission().raw(), pending);

        link->device()->clearFrameLog();
        const int before = dialogs.size();
        runSteps("pbCloseCheck", script, before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(dialogLines(script).size() > before, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), closeCommands);
        QCOMPARE(stateText(link->device()->state(), state), state);
        QVERIFY(!window->shown);
    }

    // ---- what goes out is what was pressed ---------------------------------------------

    // The cases of a press whose values were changed while it ran: each time
    // the input refuses the user's typing, and what the register gets is
    // what was pressed, checked at the press.
    void pressedValuesGoOut_data()
    {
        QTest::addColumn<QString>("setup");   // see runSteps, on a register with its shift open
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("when");    // see pressAndEdit
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("after");   // pressed once the operation is over, or nothing
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("dialog");  // the last one
        QTest::addColumn<QString>("state");

        const QString check = "=cbFiscalSystem=Общая;lePosProductName=Товар;sbPositionSumm=10 "
                              "pbCheckOpen pbSendMainRekv @tabRegPosition";
        QTest::newRow("cash in at 10.00, 99 typed during the mode change")
            << "=sbInOutSumm=10 @tabInOutMoney" << "pbIntroduction" << "mode" << "sbInOutSumm:99" << ""
            << "4d|" + sumCommand("4900", 1000) + "|4d" << info("Внесение выполнено") << "drawer=151000";
        QTest::newRow("a position at 10.00, 50 typed during the mode change")
            << check << "pbRegPosition" << "mode" << "sbPositionSumm:50" << ""
            << position("Товар", 1000) + "|" + FULL_SERVICE << POSITION_DONE << "total=1000";
        QTest::newRow("a correction check of 10.00, 50 typed during the mode change")
            << "=sbCorrectionCheckSumm=10 @tabCorrectionCheck" << "pbCorrectionCheck" << "mode"
            << "sbCorrectionCheckSumm:50" << ""
            << "92 00 07|" + fixedPosition("Чек коррекции", 1000) + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 0)
                   + "|" + closeCmd(1, 0)
            << info("Создание чека коррекции выполнено") << "lastTotal=1000";
        QTest::newRow("the payment method changed after the position reached the register")
            << check << "pbRegPosition" << position("Товар", 1000) << "cbSposobRascheta:" << ""
            << position("Товар", 1000) + "|" + FULL_SERVICE << POSITION_DONE << "positionTags=1212,1214";
        QTest::newRow("the commission changed from 1 to 5 during the requisites")
            << check + " =cbPosCommissionKind=руб;sbPosCommission=1" << "pbRegPosition" << e8Byte(1214, 4)
            << "sbPosCommission:5" << "pbCloseCheck"
            << position("Товар", 1000) + "|" + FULL_SERVICE + "|" + fixedPosition("Комиссия", 100) + "|"
                   + e8Byte(1212, 11) + "|" + closeCmd(1, 0)
            << CHECK_CLOSED << "lastTotal=1100";
    }
    void pressedValuesGoOut()
    {
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(QString, when);
        QFETCH(QString, edit);
        QFETCH(QString, after);
        QFETCH(QString, commands);
        QFETCH(QString, dialog);
        QFETCH(QString, state);

        setUpDevice("shift");
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 2);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        link->device()->clearFrameLog();
        script.clear();

        const QString input = edit.section(':', 0, 0);
        const QString pressed = inputValue(child<QWidget>(input));
        const QStringList taken = pressAndEdit(press, when, {edit}, script);
        QTRY_VERIFY_WITH_TIMEOUT(!script.records().isEmpty(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (!after.isEmpty()) {
            runSteps(after, script, 2);
            QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 2, WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        }
        QCOMPARE(pageCommands(), split(commands));
        QCOMPARE(dialogLines(script).last(), dialog);
        QCOMPARE(stateText(link->device()->state(), state), state);
        QCOMPARE(taken, QStringList());
        QCOMPARE(inputValue(child<QWidget>(input)), pressed);
        // The lock is gone with the operation.
        QVERIFY(child<QWidget>(input)->isEnabled());
    }

    // Sweep: every input, combo and tab that feeds an operation, changed by
    // the user during the operation's mode change and after its first
    // answer. No input takes the change while the operation runs, switching
    // tabs changes nothing, and what goes out is what was pressed.
    void inputsHeldWhileOperationRuns_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("setup");    // see runSteps
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("when");     // see pressAndEdit
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("commands");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<qint64>("pending");   // the commission owed afterwards

        struct Row
        {
            const char *name;
            QString device;
            QString setup;
            QString press;
            QString answered; // the command that comes after the first answer, or none
            QStringList edits;
            QString commands;
            QString dialog;
            qint64 pending;
        };
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар;sbPositionSumm=10;"
                             "cbPosCommissionKind=руб;sbPosCommission=1 pbCheckOpen pbSendMainRekv "
                             "@tabRegPosition pbRegPosition";
        const QString rekv1212 = e8Byte(1212, 11);
        const QString commission = fixedPosition("Комиссия", 100) + "|" + rekv1212;
        const QList<Row> rows = {
            {"cash in", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbIntroduction", "4d",
             {"sbInOutSumm:99", "@tabMainRekvs"}, "4d|" + sumCommand("4900", 1000) + "|4d", info("Внесение выполнено"), 0},
            {"cash out", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbEncashment", "4d",
             {"sbInOutSumm:99", "@tabPayment"}, "4d|" + sumCommand("4f00", 1000) + "|4d", info("Выплата выполнена"), 0},
            {"check opening", "shift", "=cbCheckType=#1", "pbCheckOpen", "", {"cbCheckType:", "@tabRegPosition"},
             "92 00 02", CHECK_OPENED, 0},
            {"check requisites", "shift",
             "=cbFiscalSystem=Общая;lePhoneOrEmail=+70001112233;leAddBsoRekv=Доп;leAddRekvName=Стол;"
             "leAddRekvValue=12 pbCheckOpen",
             "pbSendMainRekv", e8Text(1008, "+70001112233"),
             {"cbFiscalSystem:", "cbPhoneOrEmail:", "lePhoneOrEmail:9", "leAddBsoRekv:x", "leAddRekvName:x",
              "leAddRekvValue:x", "@tabPayment"},
             TAX_GENERAL + "|" + e8Text(1008, "+70001112233") + "|" + e8Text(1192, "Доп") + "|"
                 + e8(1084, tlv(1085, cp866("Стол")) + tlv(1086, "12")),
             REKVS_SENT, 0},
            {"position", "shift",
             "=cbFiscalSystem=Общая;lePosProductName=Товар;sbPositionSumm=10;lePositionEdinica=шт.;"
             "lePositionAdditionRekv=П;cbPosCommissionKind=руб;sbPosCommission=1 pbCheckOpen pbSendMainRekv "
             "@tabRegPosition",
             "pbRegPosition", e8Byte(1214, 4),
             {"lePosProductName:X", "sbPositionSumm:50", "sbPositionProductCount:3", "sbFiscalNumber:5",
              "sbSection:4", "cbDiscountType:", "sbDiscauntSumm:3", "cbDiscountSummType:", "leBarcode:9",
              "cbSposobRascheta:", "cbPredmetRascheta:", "lePositionEdinica:x", "lePositionAdditionRekv:x",
              "sbPosCommission:5", "cbPosCommissionKind:", "pbResetAgentKind:", "pbChangeAgentKind:",
              "pbProductList:", "@tab_4", "@tabMainRekvs"},
             position("Товар", 1000) + "|" + FULL_SERVICE + "|" + e8Text(1197, "шт.") + "|" + e8Text(1191, "П"),
             POSITION_DONE, 100},
            {"payment", "shift", sale + " =sbCheckPaySumm=6;cbCheckPayType=#1 @tabPayment", "pbRegCheckPayment",
             rekv1212, {"sbCheckPaySumm:9", "cbCheckPayType:", "@tabMainRekvs"},
             commission + "|" + payment(2, 600), info("Оплата зарегистрирована"), 0},
            {"close", "shift", sale + " =sbCloseCheckSumm=20", "pbCloseCheck", rekv1212,
             {"sbCloseCheckSumm:5", "cbCloseCheckPayType:", "@tabPayment"}, commission + "|" + closeCmd(1, 2000),
             CHECK_CLOSED, 0},
            {"correction check", "shift",
             "=sbCorrectionCheckSumm=10;cbCorrectionType=#1;leCorrectionReasonName=Акт;"
             "leCorrectionReasonDocNumber=15;dtCorrectionReason=2018-03-05 @tabCorrectionCheck",
             "pbCorrectionCheck", "e6",
             {"sbCorrectionCheckSumm:50", "cbCheckCorrectionPayType:", "cbCorrectionCheckFiscalSystem:",
              "sbCorrectionFiscalNumber:3", "sbCorrectionSection:3", "cbCorrectionCheckType:", "cbCorrectionType:",
              "leCorrectionReasonName:x", "dtCorrectionReason:", "leCorrectionReasonDocNumber:9", "@tabMainRekvs"},
             "92 00 07|" + fixedPosition("Чек коррекции", 1000) + "|" + e8Byte(1055, 1) + "|" + e8Byte(1173, 1)
                 + "|" + e8(1174, tlv(1177, cp866("Акт")) + tlv(1178, QByteArray::fromHex("80889c5a"))
                            + tlv(1179, "15"))
                 + "|" + closeCmd(1, 0),
             info("Создание чека коррекции выполнено"), 0},
        };
        for (const Row &row : rows) {
            QTest::newRow(qPrintable(QString::fromUtf8(row.name) + ", during the mode change"))
                << row.device << row.setup << row.press << "mode" << row.edits << row.commands << row.dialog
                << row.pending;
            if (!row.answered.isEmpty())
                QTest::newRow(qPrintable(QString::fromUtf8(row.name) + ", after the first answer"))
                    << row.device << row.setup << row.press << row.answered << row.edits << row.commands
                    << row.dialog << row.pending;
        }
    }
    void inputsHeldWhileOperationRuns()
    {
        QFETCH(QString, device);
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(QString, when);
        QFETCH(QStringList, edits);
        QFETCH(QString, commands);
        QFETCH(QString, dialog);
        QFETCH(qint64, pending);

        setUpDevice(device);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 3);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (QTest::currentTestFailed())
            return;
        link->device()->clearFrameLog();
        script.clear();

        const QStringList taken = pressAndEdit(press, when, edits, script);
        QTRY_VERIFY_WITH_TIMEOUT(!script.records().isEmpty() && idle(), WAIT_MS);
        QCOMPARE(pageCommands(), split(commands));
        QCOMPARE(dialogLines(script).last(), dialog);
        QCOMPARE(page->pendingCommission().raw(), pending);
        QCOMPARE(taken, QStringList());
        QVERIFY(!window->shown);
    }

    // ---- every step within its limit -----------------------------------------------------

    // The close, a cash in and the shift close whose result never comes
    // while the register keeps saying that it runs them, on a register that
    // pushes its results or answers on request: each ends once its work
    // limit (a printing step's, shortened here) has passed since it went
    // out, with the standard word and the outcome-unknown sentence; the task
    // leaves the queue, which answers the next task of any page.
    void resultLostEndsTheStep_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("code");
        for (const bool poll : {false, true}) {
            const QString suffix = poll ? ", on request" : "";
            QTest::newRow(qPrintable("close" + suffix))
                << poll << "shift check=1 total=1000" << "" << "pbCloseCheck" << 0x4A;
            QTest::newRow(qPrintable("cash in" + suffix)) << poll << "shift" << "@tabInOutMoney" << "pbIntroduction" << 0x49;
            QTest::newRow(qPrintable("shift close" + suffix)) << poll << "shift" << "" << "pbCloseCycle" << 0x5A;
        }
    }
    void resultLostEndsTheStep()
    {
        QFETCH(bool, poll);
        QFETCH(QString, device);
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(int, code);

        constexpr int limit = QUICK_WORK_LIMIT_MS;
        QCOMPARE(page->printingWorkLimit(), int(WaitCommandWidget::PrintingWorkLimitMs));
        page->setPrintingWorkLimit(limit);
        setUpDevice(device);
        answerOnRequest(poll);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 0);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        link->device()->clearFrameLog();
        addFaults("lost-result,cmd:" + QString::number(code, 16) + ",times=always");

        child<QPushButton>(press)->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(quint8(code)) > 0, WAIT_MS);
        QElapsedTimer sent;
        sent.start();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script),
                                  QStringList{warning(CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN)},
                                  WAIT_MS);
        QVERIFY2(sent.elapsed() >= limit - 200, qPrintable(QString::number(sent.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        QVERIFY(!window->shown);
        QCOMPARE(page->currentOperationValue(), 0);
        queueAnswersTheNextTask();
        // Nothing of it was sent again.
        QCOMPARE(link->receivedCommands(quint8(code)) > 0, true);
        QCOMPARE(tasksOf(quint8(code)), 1);
    }

    // Sweep: each step of the page on a register that keeps saying it runs
    // it and never finishes ends by its work limit: each step of the mode
    // change (its state read, leaving the register's mode, entering the
    // operation's) by the mode change's (1 s here), with the standard word
    // and, for leaving or entering a mode, the outcome-unknown sentence; a
    // command that prints by the printing step's (2 s here), one that prints
    // nothing by the other (1 s here), each with the standard word and, for
    // a command that may change the register, the outcome-unknown sentence;
    // a requisite set by its acknowledgement time and resends, with its own
    // word. Then the page is free and the queue answers the next task.
    void stepEndsByItsLimit_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("setup");    // see runSteps
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("fault");    // the target the register never answers
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("dialogs");

        const QString printing = warning(CUT + "ККТ не завершила команду за 2 с." + OUTCOME_UNKNOWN);
        const QString device = warning(CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN);
        const QString read = warning(CUT + "ККТ не завершила команду за 1 с.");
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар pbCheckOpen pbSendMainRekv @tabRegPosition";
        const QString commission = "=cbFiscalSystem=Общая;lePosProductName=Товар;cbPosCommissionKind=руб;"
                                   "sbPosCommission=1 pbCheckOpen pbSendMainRekv @tabRegPosition pbRegPosition";
        const QString commissionLine = hex(QByteArray::fromHex("e600") + cp866("Комиссия"));
        const QString correction = "=sbCorrectionCheckSumm=1 @tabCorrectionCheck";
        const QStringList none;
        const QString modeRead = warning(CUT + "ККТ не завершила команду за 1 с.");
        const QString modeStep = warning(CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN);
        QTest::newRow("the mode change: its state read")
            << "shift" << "@tabInOutMoney" << "pbIntroduction" << "cmd:3f" << none << QStringList{modeRead};
        QTest::newRow("the mode change: entering the operation's mode")
            << "shift" << "@tabInOutMoney" << "pbIntroduction" << "cmd:56" << none << QStringList{modeStep};
        QTest::newRow("the mode change: leaving the register's mode")
            << "shift check=1" << "" << "pbCloseCycle" << "cmd:48" << none << QStringList{modeStep};
        QTest::newRow("shift opening") << "" << "" << "pbCycleOpen" << "cmd:9a" << QStringList{"text:"}
                                       << QStringList{COMMENT, printing};
        QTest::newRow("shift closing") << "shift" << "" << "pbCloseCycle" << "cmd:5a" << none << QStringList{printing};
        QTest::newRow("check opening") << "shift" << "" << "pbCheckOpen" << "cmd:92" << none << QStringList{device};
        QTest::newRow("check cancel") << "shift check=1" << "" << "pbCancelCheck" << "cmd:59" << none
                                      << QStringList{device};
        QTest::newRow("position") << "shift" << sale << "pbRegPosition" << "cmd:e6" << none << QStringList{device};
        QTest::newRow("position cancel") << "shift check=1 total=1000" << "=lePosProductName=Товар" << "pbPosCancel"
                                         << "cmd:e7" << none << QStringList{device};
        QTest::newRow("commission position") << "shift" << commission << "pbCloseCheck" << commissionLine << none
                                             << QStringList{device};
        QTest::newRow("payment") << "shift check=1 total=1000" << "=sbCheckPaySumm=5 @tabPayment"
                                 << "pbRegCheckPayment" << "cmd:99" << none << QStringList{printing};
        QTest::newRow("close") << "shift check=1 total=1000" << "" << "pbCloseCheck" << "cmd:4a" << none
                               << QStringList{printing};
        QTest::newRow("cash in") << "shift" << "@tabInOutMoney" << "pbIntroduction" << "cmd:49" << none
                                 << QStringList{printing};
        QTest::newRow("cash out") << "shift" << "@tabInOutMoney" << "pbEncashment" << "cmd:4f" << none
                                  << QStringList{printing};
        QTest::newRow("the last check printed") << "shift" << "" << "pbPrintLastCheck" << "cmd:95" << none
                                                << QStringList{printing};
        QTest::newRow("cash in the drawer") << "shift" << "@tabInOutMoney" << "pbKKTMoneyRequest" << "cmd:4d"
                                            << none << QStringList{read};
        QTest::newRow("shift totals") << "shift" << "@tabInOutMoney" << "pbKKTMoneyRequest" << "cmd:58" << none
                                      << QStringList{read};
        QTest::newRow("correction check opening") << "shift" << correction << "pbCorrectionCheck" << "cmd:92"
                                                  << none << QStringList{device};
        QTest::newRow("correction position") << "shift" << correction << "pbCorrectionCheck" << "cmd:e6" << none
                                             << QStringList{device};
        QTest::newRow("correction check close") << "shift" << correction << "pbCorrectionCheck" << "cmd:4a" << none
                                                << QStringList{printing};
        QTest::newRow("check requisites")
            << "shift" << "=cbFiscalSystem=Общая pbCheckOpen" << "pbSendMainRekv" << "tag:1055" << none
            << QStringList{warning("При отправке реквизитов 1055 возникла ошибка")};
        QTest::newRow("position requisites")
            << "shift" << sale << "pbRegPosition" << "tag:1212" << QStringList{"no"}
            << QStringList{"question|Внимание|При отправке реквизитов 1212 позиции возникла ошибка. Повторить "
                           "отправку реквизитов?", info("Отмена позиции выполнена")};
        QTest::newRow("commission requisite")
            << "shift" << commission << "pbCloseCheck" << "tag:1212" << none
            << QStringList{warning("При отправке реквизитов 1212 возникла ошибка")};
        QTest::newRow("correction requisites")
            << "shift" << correction << "pbCorrectionCheck" << "tag:1173" << QStringList{"no"}
            << QStringList{"question|Внимание|При отправке реквизитов 1173 коррекции возникла ошибка. Повторить "
                           "отправку реквизитов?", CHECK_CANCELLED};
    }
    void stepEndsByItsLimit()
    {
        QFETCH(QString, device);
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(QString, fault);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);

        page->setPrintingWorkLimit(1200);
        page->setDeviceWorkLimit(300);
        page->setRekvWorkLimit(200);
        if (fault == "cmd:3f" || fault == "cmd:48" || fault == "cmd:56")
            page->setModeWorkLimit(QUICK_WORK_LIMIT_MS);
        setUpDevice(device);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 3);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        addFaults("lost-result," + fault + ",times=always");
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);

        child<QPushButton>(press)->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive() && !page->isRekvSetActive(), WAIT_MS);
        QCOMPARE(page->currentOperationValue(), 0);
        QTRY_VERIFY(!window->shown);
        link->device()->clearAimedFaults();
        queueAnswersTheNextTask();
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // Sweep: the page's operations on each kind of register, with short
    // limits (silence 500 ms, a result request every 100 ms). A register
    // that takes three silence limits over the command, saying that it runs
    // it, or six with a work limit above that, or that answers on request
    // only at the product's own 3 s: the operation succeeds, its command
    // goes out once and no clear of the buffer is sent under it, and the
    // overlay says what the register does meanwhile. One that says it runs
    // the command past its work limit: the work-limit word; one that goes
    // silent once the command went out: the silence word; both with the
    // outcome-unknown sentence, and the page free.
    void operationsOnEachRegister_data()
    {
        QTest::addColumn<QString>("device");   // see setUpDevice
        QTest::addColumn<QString>("setup");    // see runSteps
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("code");         // the operation's command
        QTest::addColumn<QString>("kind");     // slow, long, on request, stuck, silent
        QTest::addColumn<QString>("overlay");  // while the command runs
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("state");    // see stateText

        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар pbCheckOpen pbSendMainRekv @tabRegPosition";
        const QString stuck = CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN;
        const QString silent = CUT + "ККТ не ответила за 1 с." + OUTCOME_UNKNOWN;
        struct Operation
        {
            const char *name;
            QString device;
            QString setup;
            QString press;
            QStringList answers;
            int code;
            QString overlay;
            QStringList before; // the dialogs before the command goes out
            QString done;
            QString state;
            QStringList kinds;
        };
        const QList<Operation> operations = {
            {"cash in", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbIntroduction", {}, 0x49,
             "Внесение. ККТ печатает документ", {}, info("Внесение выполнено"), "drawer=151000",
             {"slow", "long", "stuck", "silent"}},
            {"cash out", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbEncashment", {}, 0x4F,
             "Выплата. ККТ печатает документ", {}, info("Выплата выполнена"), "drawer=149000",
             {"slow", "stuck"}},
            {"position", "shift", sale, "pbRegPosition", {}, 0xE6, "Регистрация позиции", {}, POSITION_DONE,
             "positions=1", {"slow", "stuck", "silent"}},
            {"check close", "shift check=1 total=1000", "", "pbCloseCheck", {}, 0x4A,
             "Закрытие чека. ККТ печатает чек", {}, CHECK_CLOSED, "check=0",
             {"slow", "long", "on request", "stuck", "silent"}},
            {"shift opening", "", "", "pbCycleOpen", {"text:"}, 0x9A, "Открытие смены. ККТ печатает отчет", {COMMENT},
             SHIFT_OPENED, "shift=1", {"slow", "silent"}},
            {"shift closing", "shift", "", "pbCloseCycle", {}, 0x5A, "Закрытие смены. ККТ печатает отчет", {},
             info("Смена успешно закрыта"), "shift=0", {"slow", "stuck"}},
        };
        for (const Operation &op : operations) {
            for (const QString &kind : op.kinds) {
                const bool fails = kind == "stuck" || kind == "silent";
                QStringList dialogs = op.before;
                dialogs << (fails ? warning(kind == "stuck" ? stuck : silent) : op.done);
                const QString state = fails ? QString() : op.state;
                QTest::newRow(qPrintable(QString::fromUtf8(op.name) + ", " + kind))
                    << op.device << op.setup << op.press << op.answers << op.code << kind << "show:" + op.overlay
                    << dialogs << state;
            }
        }
    }
    void operationsOnEachRegister()
    {
        QFETCH(QString, device);
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(QStringList, answers);
        QFETCH(int, code);
        QFETCH(QString, kind);
        QFETCH(QString, overlay);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, state);

        constexpr int silence = QUICK_SILENCE_LIMIT_MS;
        FrEmulator *emulator = link->device();
        FrCommandsController *controller = link->controller();
        const bool onRequest = kind == "on request";
        if (!onRequest) {
            controller->setSilenceLimit(silence);
            controller->setPollInterval(QUICK_SILENCE_POLL_MS);
        }
        // Above what the long register takes; the stuck one gets less.
        const int workLimit = kind == "stuck" ? 2 * silence : 12 * silence;
        page->setPrintingWorkLimit(workLimit);
        page->setDeviceWorkLimit(workLimit);
        setUpDevice(device);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        emulator->setPushResults(!onRequest);
        const EmuFaultTarget target = EmuFaultTarget::command(quint8(code));
        if (kind == "slow")
            emulator->addAimedFault(EmuAimedFault::slow(target, 3 * silence));
        else if (kind == "long")
            emulator->addAimedFault(EmuAimedFault::slow(target, 6 * silence));
        else if (kind == "stuck")
            emulator->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));
        else if (kind == "silent")
            emulator->addAimedFault(EmuAimedFault::slow(target, 60000));
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);
        emulator->clearFrameLog();
        window->calls.clear();
        window->statuses.clear();

        child<QPushButton>(press)->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(quint8(code)) > 0, WAIT_MS);
        const int clears = link->receivedClears();
        QVERIFY(window->shown);
        QCOMPARE(window->calls.last(), overlay);
        if (kind == "silent")
            emulator->setMuted(true);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        QVERIFY(!window->shown);
        QCOMPARE(page->currentOperationValue(), 0);
        emulator->setMuted(false);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(tasksOf(quint8(code)), 1);
        if (kind == "slow" || kind == "long" || onRequest) {
            // Nothing cleared the buffer under the command.
            QCOMPARE(link->receivedClears(), clears);
            QVERIFY(std::any_of(window->statuses.cbegin(), window->statuses.cend(),
                                [](const QString &line) { return line.startsWith("ККТ выполняет команду: "); }));
        } else {
            QVERIFY(page->outcomePending());
        }
        if (!state.isEmpty())
            QCOMPARE(stateText(emulator->state(), state), state);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // "Прервать" on the overlay while a step of the page runs gives the
    // operation up at once: the word says that the user stopped it (and,
    // for a command that may have changed the register, that its outcome is
    // not known), the queue holds nothing of it, the register's late answer
    // changes nothing on the page, and the next press runs.
    void abortGivesUp_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("held"); // the step the register is slow on, see EmuFaultTarget::parse
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("pending"); // the outcome waits to be settled
        const QString user = "Операция прервана пользователем.";
        QTest::newRow("cash in") << "shift" << "=sbInOutSumm=10 @tabInOutMoney" << "pbIntroduction" << "cmd:49"
                                 << user + OUTCOME_UNKNOWN << true;
        QTest::newRow("the mode change's state read") << "shift" << "" << "pbCloseCheck" << "cmd:3f" << user << false;
        QTest::newRow("the counters") << "shift" << "@tabInOutMoney" << "pbKKTMoneyRequest" << "cmd:58" << user
                                      << false;
        QTest::newRow("check requisites") << "shift" << "=cbFiscalSystem=Общая pbCheckOpen" << "pbSendMainRekv"
                                          << "tag:1055" << user << false;
    }
    void abortGivesUp()
    {
        // How long the register works on the step that "Прервать" gives up.
        constexpr int ABORTED_STEP_MS = 600;
        QFETCH(QString, device);
        QFETCH(QString, setup);
        QFETCH(QString, press);
        QFETCH(QString, held);
        QFETCH(QString, word);
        QFETCH(bool, pending);

        FrEmulator *emulator = link->device();
        FrCommandsController *controller = link->controller();
        controller->setPollInterval(100);
        setUpDevice(device);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(setup, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        EmuFaultTarget target;
        QVERIFY(EmuFaultTarget::parse(held, &target));
        emulator->addAimedFault(EmuAimedFault::slow(target, ABORTED_STEP_MS));
        emulator->clearFrameLog();

        child<QPushButton>(press)->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<EmuFrameRecord> frames = emulator->receivedFrames();
                return std::any_of(frames.cbegin(), frames.cend(), [&](const EmuFrameRecord &frame) {
                    return frame.isAddTask() && target.matches(frame.command);
                });
            }(),
            WAIT_MS);
        QVERIFY(window->shown);
        link->root()->abortWait();
        QCOMPARE(dialogLines(script), QStringList{warning(word)});
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isRekvSetActive());
        QVERIFY(!page->isModeChangeActive());
        QCOMPARE(page->currentOperationValue(), 0);
        QVERIFY(!window->shown);
        QCOMPARE(controller->queuedTaskCount(), 0);
        QCOMPARE(page->outcomePending(), pending);
        // What the register would have answered later changes nothing.
        QTest::qWait(ABORTED_STEP_MS + 300);
        QCOMPARE(script.records().size(), 1);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!window->shown);

        // The next press runs: the counters are read.
        emulator->clearAimedFaults();
        emulator->updateState([](EmuState &s) { s.cashInDrawer = 4321; });
        child<QTabWidget>("mainTabWidget")->setCurrentWidget(child<QWidget>("tabInOutMoney"));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        child<QPushButton>("pbKKTMoneyRequest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("43.21"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(script.records().size(), 1);
    }

    // ---- the commission of the open check -------------------------------------------

    // A check holding a 10.00 position with its commission of 1.00, not yet
    // registered, on a register that pushes its results or answers on
    // request. Each press changes what the check owes of commission only by
    // what the register confirmed of the check: a refused or declined press
    // leaves it, a position adds its own, a cancellation takes its
    // position's off, a close or cancel of the check clears it. The close
    // that follows registers exactly what is owed, each commission line with
    // its 1212 (a line too many is cancelled).
    void commissionFollowsTheCheck_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("faults");      // see addFaults, for the steps
        QTest::addColumn<QString>("steps");       // see runSteps
        QTest::addColumn<QStringList>("answers"); // see scriptAnswer
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<qint64>("pending");      // kopecks, after the steps
        QTest::addColumn<bool>("close");          // "Закрыть чек" then
        QTest::addColumn<QString>("state");       // the register at the end, see stateText

        const QString cancelQuestion =
            "question|Внмиание!|Операция невозможна при открытом чеке. Выполнить отмену текущего чека сейчас?";
        const QString cancelled = info("Отмена позиции выполнена");
        const QString shortSum = error("Вносимая клиентом сумма меньше суммы чека");
        const QString charged = "check=0 lastTotal=1100 lastPositions=2 lastSubjects=4,11";
        struct Row
        {
            const char *name;
            QString steps;
            QStringList answers;
            QStringList dialogs;
            qint64 pending;
            bool close;
            QString state;
            QString faults = QString();
        };
        const QList<Row> rows = {
            {"check opening refused, its cancel declined", "pbCheckOpen", {"no"}, {cancelQuestion}, 100, true,
             charged},
            {"check opening refused, the check cancelled", "pbCheckOpen", {"yes"}, {cancelQuestion, CHECK_CANCELLED},
             0, false, "check=0"},
            {"shift opening refused", "pbCycleOpen", {"text:"},
             {COMMENT, error("Смена открыта, операция невозможна")}, 100, true, charged},
            {"the position cancelled", "pbPosCancel", {}, {cancelled}, 0, true,
             "check=0 lastTotal=0 lastPositions=2 lastSubjects=4,-"},
            {"half the position cancelled", "=sbPositionProductCount=0.5 pbPosCancel", {}, {cancelled}, 50, true,
             "check=0 lastTotal=550 lastPositions=3 lastSubjects=4,-,11"},
            {"a cancel of another position", "=lePosProductName=Другой;sbPositionSumm=5 pbPosCancel", {},
             {cancelled}, 100, true, "check=0 lastTotal=600 lastPositions=3 lastSubjects=4,-,11"},
            {"another position", "=sbPositionSumm=20;sbPosCommission=2 pbRegPosition", {}, {POSITION_DONE}, 300,
             true, "check=0 lastTotal=3300 lastPositions=3 lastSubjects=4,4,11"},
            {"a payment", "=sbCheckPaySumm=5 @tabPayment pbRegCheckPayment", {}, {info("Оплата зарегистрирована")},
             0, true, charged + " lastPayments=2"},
            {"the check cancelled", "pbCancelCheck", {}, {CHECK_CANCELLED}, 0, false, "check=0"},
            {"the close", "pbCloseCheck", {}, {CHECK_CLOSED}, 0, false, charged},
            {"a close refused, then the position cancelled", "=sbCloseCheckSumm=5 pbCloseCheck pbPosCancel", {},
             {shortSum, cancelled}, -100, true, "check=0 lastTotal=0 lastPositions=4 lastSubjects=4,11,-,-"},
            {"a close refused, then the commission line cancelled by hand",
             "=sbCloseCheckSumm=5 pbCloseCheck =lePosProductName=Комиссия;sbPositionSumm=1 pbPosCancel", {},
             {shortSum, cancelled}, 100, true, "check=0 lastTotal=1100 lastPositions=4 lastSubjects=4,11,-,11"},
            // Refused: nothing offers to cancel the customer's check.
            {"the last check printed", "pbPrintLastCheck", {},
             {error("Чек открыт – печать последнего чека невозможна. Закройте открытый чек кнопкой «Закрыть чек»")}, 100,
             true, charged},
            {"cash in, the cancel declined", "=sbInOutSumm=5 @tabInOutMoney pbIntroduction", {"no"},
             {cancelQuestion}, 100, true, charged},
            {"the counters", "@tabInOutMoney pbKKTMoneyRequest", {}, {}, 100, true, charged},
            {"the shift close", "pbCloseCycle", {},
             {warning("При смене режима произошла ошибка. Чек открыт – операция невозможна"),
              "warning|Внмиание|Ошибка перевода ККТ в режимя снятия Z отчета"},
             100, true, charged},
            {"a correction check refused, the cancel declined",
             "=sbCorrectionCheckSumm=1 @tabCorrectionCheck pbCorrectionCheck", {"no"}, {cancelQuestion}, 100, true,
             charged},
            {"cash out, the cancel declined", "=sbInOutSumm=5 @tabInOutMoney pbEncashment", {"no"},
             {cancelQuestion}, 100, true, charged},
            {"a position refused", "=sbPositionSumm=20;sbPosCommission=2 pbRegPosition", {},
             {error("Неверная секция")}, 100, true, charged, "error,cmd:e6,code=7d"},
            {"a cancel of more than the check holds", "=sbPositionProductCount=2 pbPosCancel", {},
             {error("Накопление меньше суммы возврата или аннулирования")}, 100, true, charged},
            {"the check cancel refused", "pbCancelCheck", {},
             {error("Команда не реализуется в данном режиме ККТ")}, 100, true, charged, "error,cmd:59,code=66"},
            {"a payment refused", "=sbCheckPaySumm=5 @tabPayment pbRegCheckPayment", {},
             {error("Команда не реализуется в данном режиме ККТ")}, 0, true, charged, "error,cmd:99,code=66"},
        };
        for (const bool poll : {false, true}) {
            for (const Row &row : rows) {
                const QString name = QString::fromUtf8(row.name) + (poll ? ", on request" : "");
                QTest::newRow(qPrintable(name)) << poll << row.faults << row.steps << row.answers << row.dialogs
                                                << row.pending << row.close << row.state;
            }
        }
    }
    void commissionFollowsTheCheck()
    {
        QFETCH(bool, poll);
        QFETCH(QString, faults);
        QFETCH(QString, steps);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, dialogs);
        QFETCH(qint64, pending);
        QFETCH(bool, close);
        QFETCH(QString, state);

        ScriptedDialogs script;
        answerOnRequest(poll);
        readyWithCommission(script);
        addFaults(faults);
        if (QTest::currentTestFailed())
            return;
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);
        runSteps(steps, script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(page->pendingCommission().raw(), pending);
        QVERIFY(!page->commissionRekvPending());
        if (close) {
            fillForm("sbCloseCheckSumm=0");
            runSteps("pbCloseCheck", script, dialogs.size() + 1);
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs + QStringList{CHECK_CLOSED}, WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            QCOMPARE(page->pendingCommission().raw(), qint64(0));
        }
        QCOMPARE(stateText(link->device()->state(), state), state);
        QVERIFY(!window->shown);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // The commission position of a close cut short after it went out: the
    // register ran it and its result was lost, or it never ran. The page
    // says the outcome is not known; the next close only reads the register
    // and says what it did with the line, and the close after it charges the
    // commission once, its line with its 1212. A check whose sum the
    // register then reports neither way is not closed: the page says what to
    // do, and the check can be cancelled. The same for a second position
    // (20.00 with a commission of 2.00) cut short: the close sends the
    // position's own requisites first, while it is the check's last line,
    // and charges the commission of what the register holds.
    void unknownCommissionStepSettled_data()
    {
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QString>("step");  // "commission": the close's commission position; "position"
        QTest::addColumn<QString>("fault"); // the step's
        QTest::addColumn<QString>("end");   // see LinkFixture::cutStep
        QTest::addColumn<QString>("why");   // in the word of the cut
        QTest::addColumn<bool>("moved");    // the register's check changes meanwhile
        QTest::addColumn<QString>("settled");      // the word of the close that settles
        QTest::addColumn<QStringList>("commands"); // of the close after it
        QTest::addColumn<QString>("state");        // the register after it, see stateText

        const QStringList rekvAndClose{e8Byte(1212, 11), closeCmd(1, 0)};
        const QStringList chargeAndClose{fixedPosition("Комиссия", 100), e8Byte(1212, 11), closeCmd(1, 0)};
        const QString charged = "check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11";
        const QString lineRan = info("Регистрация позиции \"Комиссия\" выполнена ККТ: сумма чека 11.00");
        const QString lineNotRun = info("Регистрация позиции \"Комиссия\" не выполнена ККТ: сумма чека 10.00");
        const QString undetermined = warning(
            "Не удалось установить, зарегистрирована ли комиссия в открытом чеке. Проверьте чек на ККТ и "
            "отмените его кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
        // A position cut short that ran gets its own requisites before the
        // commission line.
        const QStringList bothCharged =
            split(FULL_SERVICE) + QStringList{fixedPosition("Комиссия", 300), e8Byte(1212, 11), closeCmd(1, 0)};
        for (const bool poll : {false, true}) {
            const QString suffix = poll ? ", on request" : "";
            QTest::newRow(qPrintable("ran, the link lost" + suffix))
                << poll << "commission" << "lost-after-run" << "link" << "потеряна связь с ККТ" << false << lineRan
                << rekvAndClose << charged;
            QTest::newRow(qPrintable("ran, forced stop" + suffix))
                << poll << "commission" << "lost-after-run" << "forced stop" << "очищен буфер заданий ККТ" << false
                << lineRan << rekvAndClose << charged;
            QTest::newRow(qPrintable("not run, the link lost" + suffix))
                << poll << "commission" << "lost-result" << "link" << "потеряна связь с ККТ" << false << lineNotRun
                << chargeAndClose << charged;
            QTest::newRow(qPrintable("never heard, forced stop" + suffix))
                << poll << "commission" << "ignore" << "forced stop" << "очищен буфер заданий ККТ" << false
                << lineNotRun << chargeAndClose << charged;
            QTest::newRow(qPrintable("ran, a clear of the buffer" + suffix))
                << poll << "commission" << "lost-after-run" << "clear" << "очищен буфер заданий ККТ" << false
                << lineRan << rekvAndClose << charged;
            QTest::newRow(qPrintable("never heard, a clear of the buffer" + suffix))
                << poll << "commission" << "ignore" << "clear" << "очищен буфер заданий ККТ" << false << lineNotRun
                << chargeAndClose << charged;
            QTest::newRow(qPrintable("ran, another page's press refused, a clear" + suffix))
                << poll << "commission" << "lost-after-run" << "other page" << "очищен буфер заданий ККТ" << false
                << lineRan << rekvAndClose << charged;
            QTest::newRow(qPrintable("not run, another page's press refused, a clear" + suffix))
                << poll << "commission" << "lost-result" << "other page" << "очищен буфер заданий ККТ" << false
                << lineNotRun << chargeAndClose << charged;
            QTest::newRow(qPrintable("ran, the check changed at the register" + suffix))
                << poll << "commission" << "lost-after-run" << "forced stop" << "очищен буфер заданий ККТ" << true
                << undetermined << QStringList() << QString();
            QTest::newRow(qPrintable("a position ran, the link lost" + suffix))
                << poll << "position" << "lost-after-run" << "link" << "потеряна связь с ККТ" << false
                << info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 30.00") << bothCharged
                << "check=0 lastPositions=3 lastTotal=3300 lastSubjects=4,4,11";
            QTest::newRow(qPrintable("a position never heard, forced stop" + suffix))
                << poll << "position" << "ignore" << "forced stop" << "очищен буфер заданий ККТ" << false
                << info("Регистрация позиции \"Товар\" не выполнена ККТ: сумма чека 10.00") << chargeAndClose
                << charged;
        }
    }
    void unknownCommissionStepSettled()
    {
        QFETCH(bool, poll);
        QFETCH(QString, step);
        QFETCH(QString, fault);
        QFETCH(QString, end);
        QFETCH(QString, why);
        QFETCH(bool, moved);
        QFETCH(QString, settled);
        QFETCH(QStringList, commands);
        QFETCH(QString, state);

        ScriptedDialogs script;
        answerOnRequest(poll);
        readyWithCommission(script);
        if (QTest::currentTestFailed())
            return;
        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        const bool position = step == "position";
        if (position)
            fillForm("sbPositionSumm=20;sbPosCommission=2");
        const QString line = hex(QByteArray::fromHex("e600") + cp866(position ? "Товар" : "Комиссия"));
        addFaults(fault + "," + line + ",times=always");
        // Another page's check opening is refused while the page holds the
        // register (its mode change would clear the buffer under the step);
        // then the step is cut by a clear.
        CashModeWidget other;
        other.setStateReadDelay(QUICK_STATE_READ_DELAY_MS);
        QStringList cutDialogs{warning(CUT + why + "." + OUTCOME_UNKNOWN)};
        if (end == "other page")
            cutDialogs.prepend(BUSY_HERE);
        child<QPushButton>(position ? "pbRegPosition" : "pbCloseCheck")->click();
        // The step's position has gone out to the register.
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0xE6) > 0, WAIT_MS);
        if (end == "other page") {
            const int clears = link->receivedClears();
            other.findChild<QPushButton *>("pbCheckOpen")->click();
            QCOMPARE(dialogLines(script), QStringList{BUSY_HERE});
            QTest::qWait(100);
            QCOMPARE(link->receivedClears(), clears);
            QVERIFY(page->isOperationActive());
            link->cutStep("clear");
        } else {
            link->cutStep(end);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), cutDialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!other.isOperationActive(), WAIT_MS);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(page->outcomePending());
        if (end == "link")
            QVERIFY(link->reopenLink(port));
        device->clearAimedFaults();
        if (moved)
            device->updateState([](EmuState &s) { s.checkTotal += 50; });
        device->clearFrameLog();
        script.clear();

        // The close that settles reads the register and says what it did.
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{settledBy("pbCloseCheck", settled)}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(pageCommands().isEmpty());
        QVERIFY(link->receivedCommands(0x3F) > 0);
        QVERIFY(!page->outcomePending());
        QVERIFY(!window->shown);
        device->clearFrameLog();
        script.clear();

        child<QPushButton>("pbCloseCheck")->click();
        if (moved) {
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{settled}, WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            QVERIFY(pageCommands().isEmpty());
            QVERIFY(page->commissionUndetermined());
            QCOMPARE(stateText(device->state(), "check"), QString("check=1"));
            // The way out the word names.
            runSteps("pbCancelCheck", script, 2);
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 2, WAIT_MS);
            QCOMPARE(dialogLines(script).last(), CHECK_CANCELLED);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            QVERIFY(!page->commissionUndetermined());
            QCOMPARE(page->pendingCommission().raw(), qint64(0));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{CHECK_CLOSED}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), commands);
        QCOMPARE(stateText(device->state(), state), state);
        QVERIFY(!window->shown);
    }

    // ---- a command cut short, settled before anything is repeated ------------------------

    // Sweep: every command of the page that may change the register, cut
    // short after it went out, once after the register ran it and once
    // before (its result lost, or never heard, and then the cut: a clear of
    // the buffer, the forced stop, the link lost, its work past the limit
    // or the register gone silent). The page says the outcome is not known.
    // The same button pressed again only
    // reads the register (its state, the drawer for cash in and out), says
    // in one word what the register did and sends nothing of its own, so
    // the register holds the operation once; the press after it goes out as
    // usual. What cannot be told of the open check (a payment, a correction
    // check left open) refuses the close with the way out. The check's
    // cancel, the requisite sets and the last check printed again are not
    // settled: the cancel is the way out of a check, and the others change
    // nothing a repeat could double; a position's requisites whose set was
    // cut go out before its check's next line.
    void cutCommandSettledFirst_data()
    {
        QTest::addColumn<QString>("setup");       // see setUpDevice
        QTest::addColumn<QString>("steps");       // see runSteps, before the press
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("answers"); // see scriptAnswer: the press's, then those of next
        QTest::addColumn<QString>("fault");       // on the pressed command, see addFaults
        QTest::addColumn<QString>("end");         // see LinkFixture::cutStep; "stuck": the printing work
                                                  // limit, "silent": the register mute once it has it
        QTest::addColumn<QStringList>("cut");     // the dialogs until the cut's word
        QTest::addColumn<QStringList>("said");    // by the same button pressed again
        QTest::addColumn<QString>("sent");        // by it, "|" between
        QTest::addColumn<QString>("settled");     // the register then, see stateText
        QTest::addColumn<QString>("next");        // see runSteps
        QTest::addColumn<QStringList>("nextSaid");
        QTest::addColumn<QString>("state");       // the register at the end

        const QString cleared = warning(CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN);
        const QString linkLost = warning(CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN);
        const QString stuck = warning(CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN);
        const QString silent = warning(CUT + "ККТ не ответила за 1 с." + OUTCOME_UNKNOWN);
        const QString setCleared = warning("Отправка реквизитов прервана: очищен буфер команд ККТ");
        const QString cancelQuestion =
            "question|Внмиание!|Операция невозможна при открытом чеке. Выполнить отмену текущего чека сейчас?";
        const QString paymentUnknown = warning(
            "Не удалось установить, зарегистрирована ли оплата в открытом чеке. Проверьте чек на ККТ и отмените его "
            "кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
        const QString correctionOpen = warning(
            "Чек коррекции открыт на ККТ и не закрыт. Отмените его кнопкой \"Отмена чека\" и создайте чек коррекции "
            "заново");
        const QString correctionDone = info("Создание чека коррекции выполнено");
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар pbCheckOpen pbSendMainRekv @tabRegPosition";
        const QString commissionSale = "=cbFiscalSystem=Общая;lePosProductName=Товар;sbPositionSumm=10;"
                                       "cbPosCommissionKind=руб;sbPosCommission=1 pbCheckOpen pbSendMainRekv "
                                       "@tabRegPosition pbRegPosition";
        const QString commissionLine = hex(QByteArray::fromHex("e600") + cp866("Комиссия"));
        const QString commissionCancel = hex(QByteArray::fromHex("e700") + cp866("Комиссия"));

        struct After
        {
            QStringList said;
            QString sent;
            QString settled;
            QString next;
            QStringList nextSaid;
            QString state;
            QStringList nextAnswers = {};
        };
        struct Row
        {
            const char *name;
            QString setup;
            QString steps;
            QString press;
            QString target;
            QString end;
            QStringList cut;
            After ran;
            After notRun;
            QStringList answers = {};
        };
        const QList<Row> rows = {
            {"shift opening", "", "", "pbCycleOpen", "cmd:9a", "clear", {COMMENT, cleared},
             {{settledBy("pbCycleOpen", info("Открытие смены выполнено ККТ: смена № 5 открыта"))}, "", "shift=1", "pbCycleOpen",
              {COMMENT, error("Смена открыта, операция невозможна")}, "shift=1", {"text:"}},
             {{settledBy("pbCycleOpen", info("Открытие смены не выполнено ККТ: смена № 4 закрыта"))}, "", "shift=0", "pbCycleOpen",
              {COMMENT, SHIFT_OPENED}, "shift=1", {"text:"}},
             {"text:"}},
            {"shift closing", "shift", "", "pbCloseCycle", "cmd:5a", "link", {linkLost},
             {{settledBy("pbCloseCycle", info("Закрытие смены № 4 выполнено ККТ: смена № 4 закрыта"))}, "", "shift=0", "pbCloseCycle",
              {error("Обнуленная касса (повторное гашение невозможно)")}, "shift=0"},
             {{settledBy("pbCloseCycle", info("Закрытие смены № 4 не выполнено ККТ: смена № 4 открыта"))}, "", "shift=1", "pbCloseCycle",
              {info("Смена успешно закрыта")}, "shift=0"}},
            {"check opening", "shift", "", "pbCheckOpen", "cmd:92", "forced stop", {cleared},
             {{settledBy("pbCheckOpen", info("Открытие чека выполнено ККТ: чек открыт"))}, "", "check=1", "pbCheckOpen", {cancelQuestion},
              "check=1", {"no"}},
             {{settledBy("pbCheckOpen", info("Открытие чека не выполнено ККТ: чек не открыт"))}, "", "check=0", "pbCheckOpen", {CHECK_OPENED},
              "check=1"}},
            // The cancel, the way out of a check, goes out again; the next
            // other press settles it when the register refused the second.
            {"check cancel", "shift check=1 total=1000", "", "pbCancelCheck", "cmd:59", "clear", {cleared},
             {{NO_CHECK}, "59", "check=0", "pbCheckOpen", {settledBy("pbCheckOpen", info("Отмена чека выполнена ККТ: чек не открыт"))},
              "check=0"},
             {{CHECK_CANCELLED}, "59", "check=0", "pbCheckOpen", {CHECK_OPENED}, "check=1"}},
            {"check close", "shift check=1 total=1000", "", "pbCloseCheck", "cmd:4a", "stuck", {stuck},
             {{settledBy("pbCloseCheck", info("Закрытие чека выполнено ККТ: закрыт чек № 1"))}, "", "check=0 sales=1000", "pbCloseCheck",
              {NO_CHECK}, "check=0 sales=1000"},
             {{settledBy("pbCloseCheck", info("Закрытие чека не выполнено ККТ: чек открыт, сумма чека 10.00"))}, "", "check=1 sales=0",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 sales=1000"}},
            // A position that ran gets its own requisites before the next line.
            {"position", "shift", sale, "pbRegPosition", "cmd:e6", "forced stop", {cleared},
             {{settledBy("pbRegPosition", info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 10.00"))}, "", "positions=1",
              "pbRegPosition pbCloseCheck", {POSITION_DONE, CHECK_CLOSED},
              "check=0 lastPositions=2 lastTotal=2000 lastSubjects=4,4"},
             {{settledBy("pbRegPosition", info("Регистрация позиции \"Товар\" не выполнена ККТ: сумма чека 0.00"))}, "", "positions=0",
              "pbRegPosition pbCloseCheck", {POSITION_DONE, CHECK_CLOSED},
              "check=0 lastPositions=1 lastTotal=1000 lastSubjects=4"}},
            {"position cancel", "shift check=1 total=1000", "=lePosProductName=Товар", "pbPosCancel", "cmd:e7",
             "clear", {cleared},
             {{settledBy("pbPosCancel", info("Отмена позиции \"Товар\" выполнена ККТ: сумма чека 0.00"))}, "", "total=0", "pbPosCancel",
              {error("Накопление меньше суммы возврата или аннулирования")}, "total=0"},
             {{settledBy("pbPosCancel", info("Отмена позиции \"Товар\" не выполнена ККТ: сумма чека 10.00"))}, "", "total=1000", "pbPosCancel",
              {info("Отмена позиции выполнена")}, "total=0"}},
            {"commission line", "shift", commissionSale, "pbCloseCheck", commissionLine, "clear", {cleared},
             {{settledBy("pbCloseCheck", info("Регистрация позиции \"Комиссия\" выполнена ККТ: сумма чека 11.00"))}, "", "total=1100",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11"},
             {{settledBy("pbCloseCheck", info("Регистрация позиции \"Комиссия\" не выполнена ККТ: сумма чека 10.00"))}, "", "total=1000",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11"}},
            // A close refused, then the position cancelled: the commission
            // line is one too many, and the next close cancels it.
            {"commission line cancelled", "shift",
             commissionSale + " =sbCloseCheckSumm=5 pbCloseCheck pbPosCancel =sbCloseCheckSumm=0", "pbCloseCheck",
             commissionCancel, "link", {linkLost},
             {{settledBy("pbCloseCheck", info("Отмена позиции \"Комиссия\" выполнена ККТ: сумма чека 0.00"))}, "", "total=0", "pbCloseCheck",
              {CHECK_CLOSED}, "check=0 lastTotal=0 lastPositions=4 lastSubjects=4,11,-,-"},
             {{settledBy("pbCloseCheck", info("Отмена позиции \"Комиссия\" не выполнена ККТ: сумма чека 1.00"))}, "", "total=100",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 lastTotal=0 lastPositions=4 lastSubjects=4,11,-,-"}},
            // The register reports none of a check's payments.
            {"payment", "shift check=1 total=1000", "=sbCheckPaySumm=5 @tabPayment", "pbRegCheckPayment", "cmd:99",
             "clear", {cleared},
             {{settledBy("pbRegCheckPayment", paymentUnknown)}, "", "check=1 paid=500", "pbCloseCheck pbCancelCheck", {paymentUnknown, CHECK_CANCELLED},
              "check=0"},
             {{settledBy("pbRegCheckPayment", paymentUnknown)}, "", "check=1 paid=0", "pbCloseCheck pbCancelCheck", {paymentUnknown, CHECK_CANCELLED},
              "check=0"}},
            {"cash in", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbIntroduction", "cmd:49", "silent", {silent},
             {{settledBy("pbIntroduction", info("Внесение выполнено ККТ: в кассе 1510.00"))}, "4d", "drawer=151000", "pbIntroduction",
              {info("Внесение выполнено")}, "drawer=152000"},
             {{settledBy("pbIntroduction", info("Внесение не выполнено ККТ: в кассе 1500.00"))}, "4d", "drawer=150000", "pbIntroduction",
              {info("Внесение выполнено")}, "drawer=151000"}},
            {"cash out", "shift", "=sbInOutSumm=10 @tabInOutMoney", "pbEncashment", "cmd:4f", "link", {linkLost},
             {{settledBy("pbEncashment", info("Выплата выполнена ККТ: в кассе 1490.00"))}, "4d", "drawer=149000", "pbEncashment",
              {info("Выплата выполнена")}, "drawer=148000"},
             {{settledBy("pbEncashment", info("Выплата не выполнена ККТ: в кассе 1500.00"))}, "4d", "drawer=150000", "pbEncashment",
              {info("Выплата выполнена")}, "drawer=149000"}},
            {"correction check: its opening", "shift", "=sbCorrectionCheckSumm=1 @tabCorrectionCheck",
             "pbCorrectionCheck", "92 00 07", "forced stop", {cleared},
             {{settledBy("pbCorrectionCheck", correctionOpen)}, "", "check=7", "pbCloseCheck pbCancelCheck pbCorrectionCheck",
              {correctionOpen, CHECK_CANCELLED, correctionDone}, "check=0 sales=100"},
             {{settledBy("pbCorrectionCheck", info("Создание чека коррекции не выполнено ККТ: чек не открыт"))}, "", "check=0", "pbCorrectionCheck",
              {correctionDone}, "check=0 sales=100"}},
            {"correction check: its close", "shift", "=sbCorrectionCheckSumm=1 @tabCorrectionCheck",
             "pbCorrectionCheck", "cmd:4a", "clear", {cleared},
             {{settledBy("pbCorrectionCheck", info("Создание чека коррекции выполнено ККТ: закрыт чек № 1"))}, "", "check=0 sales=100",
              "pbCorrectionCheck", {correctionDone}, "check=0 sales=200"},
             {{settledBy("pbCorrectionCheck", correctionOpen)}, "", "check=7", "pbCloseCheck pbCancelCheck pbCorrectionCheck",
              {correctionOpen, CHECK_CANCELLED, correctionDone}, "check=0 sales=100"}},
            // Not settled: a set replaces what it sent.
            {"position requisites", "shift", sale, "pbRegPosition", "tag:1212", "clear", {setCleared},
             {{POSITION_DONE}, FULL_SERVICE + "|" + position("Товар") + "|" + FULL_SERVICE, "positions=2",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 lastPositions=2 lastSubjects=4,4"},
             {{POSITION_DONE}, FULL_SERVICE + "|" + position("Товар") + "|" + FULL_SERVICE, "positions=2",
              "pbCloseCheck", {CHECK_CLOSED}, "check=0 lastPositions=2 lastSubjects=4,4"}},
            {"check requisites", "shift", "=cbFiscalSystem=Общая pbCheckOpen", "pbSendMainRekv", "tag:1055", "clear",
             {setCleared},
             {{REKVS_SENT}, TAX_GENERAL, "checkTags=1055", "", {}, "checkTags=1055"},
             {{REKVS_SENT}, TAX_GENERAL, "checkTags=1055", "", {}, "checkTags=1055"}},
            // Not settled: it prints the last check again, nothing else.
            {"the last check printed", "shift", "", "pbPrintLastCheck", "cmd:95", "clear", {cleared},
             {{LAST_CHECK_PRINTED}, "95", "check=0", "", {}, "check=0"},
             {{LAST_CHECK_PRINTED}, "95", "check=0", "", {}, "check=0"}},
        };
        for (const Row &row : rows) {
            for (const bool ran : {true, false}) {
                const After &after = ran ? row.ran : row.notRun;
                const QString name = QString::fromUtf8(row.name) + (ran ? ", cut after it ran" : ", cut before it ran");
                QTest::newRow(qPrintable(name))
                    << row.setup << row.steps << row.press << row.answers + after.nextAnswers
                    << QString(ran ? "lost-after-run," : "lost-result,") + row.target << row.end << row.cut
                    << after.said << after.sent << after.settled << after.next << after.nextSaid << after.state;
            }
        }
    }
    void cutCommandSettledFirst()
    {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, press);
        QFETCH(QStringList, answers);
        QFETCH(QString, fault);
        QFETCH(QString, end);
        QFETCH(QStringList, cut);
        QFETCH(QStringList, said);
        QFETCH(QString, sent);
        QFETCH(QString, settled);
        QFETCH(QString, next);
        QFETCH(QStringList, nextSaid);
        QFETCH(QString, state);

        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        // Above the silence limit, but where the limit itself ends the step.
        page->setPrintingWorkLimit(end == "stuck" ? QUICK_WORK_LIMIT_MS : 1200);
        if (end == "silent") {
            link->controller()->setSilenceLimit(500);
            link->controller()->setPollInterval(100);
        }
        // A set cut short before any resend.
        page->setRekvWorkLimit(30000);
        setUpDevice(setup);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        device->clearFrameLog();
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        const EmuFaultTarget target = aimed.target;
        device->addAimedFault(aimed);

        child<QPushButton>(press)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tasksMatching(target) > 0, WAIT_MS);
        if (end == "silent")
            device->setMuted(true);
        link->cutStep(end);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), cut, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        device->setMuted(false);
        if (end == "link")
            QVERIFY(link->reopenLink(port));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        device->clearAimedFaults();
        device->clearFrameLog();

        // Pressed again: the register is asked first.
        child<QPushButton>(press)->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(cut.size()), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), split(sent));
        QCOMPARE(stateText(device->state(), settled), settled);
        QVERIFY(!window->shown);

        // The press after it goes out as usual.
        const int before = cut.size() + said.size();
        runSteps(next, script, before + nextSaid.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(before), nextSaid, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(stateText(device->state(), state), state);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(!window->shown);
    }

    // The reads of a settle themselves: refused by the register, the page
    // says what it can tell, or that the register did not tell and what to
    // check, and the press after it goes out; cut short, the page says so (a
    // read: no outcome to doubt) and the next press settles again.
    void settleReadsRefusedOrCut_data()
    {
        QTest::addColumn<QString>("fault");    // on the settle's read
        QTest::addColumn<QStringList>("said"); // by the press that settles
        QTest::addColumn<bool>("pending");     // still to settle after it
        const QString unread = warning("ККТ не сообщила, выполнена ли прерванная операция. Проверьте состояние ККТ и "
                                       "последний документ, прежде чем повторять ее");
        QTest::newRow("the drawer refused") << "error,cmd:4d,code=66" << QStringList{settledBy("pbIntroduction", unread)} << false;
        // The drawer tells a cash in on its own.
        QTest::newRow("the state refused") << "error,cmd:3f,code=66"
                                           << QStringList{settledBy("pbIntroduction", info("Внесение выполнено ККТ: в кассе 1510.00"))}
                                           << false;
        QTest::newRow("the state read cut") << "lost-result,cmd:3f"
                                            << QStringList{warning(CUT + "очищен буфер заданий ККТ.")} << true;
    }
    void settleReadsRefusedOrCut()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, said);
        QFETCH(bool, pending);

        setUpDevice("shift");
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps("=sbInOutSumm=10 @tabInOutMoney", script, 0);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        addFaults("lost-after-run,cmd:49");
        child<QPushButton>("pbIntroduction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x49) > 0, WAIT_MS);
        link->cutStep("clear");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 1, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        link->device()->clearAimedFaults();
        addFaults(fault);
        script.clear();

        child<QPushButton>("pbIntroduction")->click();
        if (pending) {
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x3F) > 0, WAIT_MS);
            link->cutStep("clear");
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(page->outcomePending(), pending);
        QCOMPARE(tasksOf(0x49), 1);
        link->device()->clearAimedFaults();
        script.clear();
        child<QPushButton>("pbIntroduction")->click();
        const QString next = pending ? settledBy("pbIntroduction", info("Внесение выполнено ККТ: в кассе 1510.00"))
                                     : info("Внесение выполнено");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{next}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        const QString drawer = pending ? "drawer=151000" : "drawer=152000";
        QCOMPARE(stateText(link->device()->state(), drawer), drawer);
    }

    // A position whose own step was cut short after the register ran it (as
    // the issue found: prepaid in full, or a payment agent's line with its
    // supplier): the close settles it and says so, and the close after it
    // sends the requisites chosen at the press (not what the form shows by
    // then) while the position is still the check's last line, then closes.
    // A line the register got meanwhile, or requisites the user gives up
    // after their resends, refuse the close with a word that names the line
    // and the way out; the check can be cancelled.
    void settledPositionGetsItsRequisites_data()
    {
        QTest::addColumn<int>("agent");         // the agent kind stored, 0: none
        QTest::addColumn<QString>("meanwhile"); // "", "form" edited, "line" at the register, "decline"
        QTest::addColumn<QString>("tags");      // of the closed check's first line, empty: not closed

        const QString plain = "1212,1214";
        const QString agent = "1212,1214,1222,1223,1224,1226,3005";
        QTest::newRow("prepaid in full") << 0 << "" << plain;
        QTest::newRow("prepaid in full, the form changed since") << 0 << "form" << plain;
        QTest::newRow("a payment agent's line with its supplier") << 0x04 << "" << agent;
        QTest::newRow("another line at the register meanwhile") << 0 << "line" << "";
        QTest::newRow("its requisites given up after their resends") << 0x04 << "decline" << "";
    }
    void settledPositionGetsItsRequisites()
    {
        QFETCH(int, agent);
        QFETCH(QString, meanwhile);
        QFETCH(QString, tags);

        if (agent != 0) {
            storeAgentSetup(agent, fullAgent(), 1663, "7707083893",
                            {{"account", "A-1"}, {"fam", "Иванов"}, {"phone", "9990001122"}});
        } else {
            KorvoSettings().setPositionAgentKind(0);
        }
        makePage();
        ScriptedDialogs script;
        readyForPosition(script, "sbPositionSumm=20;cbSposobRascheta=Предоплата 100%");
        if (QTest::currentTestFailed())
            return;
        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        addFaults("lost-after-run,cmd:e6");
        script.clear();
        child<QPushButton>("pbRegPosition")->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0xE6) > 0, WAIT_MS);
        link->cutStep("link");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{warning(CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN)},
                                  WAIT_MS);
        QVERIFY(link->reopenLink(port));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        device->clearAimedFaults();
        QCOMPARE(stateText(device->state(), "positions positionTags"), QString("positions=1 positionTags="));
        if (meanwhile == "form")
            fillForm("cbSposobRascheta=Аванс;cbPredmetRascheta=Товар");
        script.clear();

        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            dialogLines(script), QStringList{settledBy("pbCloseCheck", info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 20.00"))},
            WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->positionRekvsOutstanding());
        const QString refused = warning("Реквизиты позиции \"Товар\" не переданы в ККТ. Отмените чек кнопкой "
                                        "\"Отмена чека\" и зарегистрируйте позиции заново");
        QStringList dialogs{settledBy("pbCloseCheck", info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 20.00"))};
        if (meanwhile == "line") {
            device->updateState([](EmuState &s) {
                EmuCheckPosition line;
                line.name = "Other";
                line.price = line.amount = 500;
                line.quantity = 1000;
                s.checkPositions.append(line);
                s.checkTotal += 500;
            });
            dialogs << refused;
        } else if (meanwhile == "decline") {
            addFaults("lost-result,tag:1214,times=always");
            script.answer(QMessageBox::No);
            // The first requisite holds the queue: none of them is taken.
            dialogs << "question|Внимание|При отправке реквизитов 1214, 1212, 1222, 1223, 1224, 1226, 3005 "
                       "позиции возникла ошибка. Повторить отправку реквизитов?"
                    << refused;
        } else {
            dialogs << CHECK_CLOSED;
        }
        device->clearFrameLog();
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (!tags.isEmpty()) {
            // The choices of the press: prepaid in full, a service.
            const QString done = "check=0 lastPositions=1 lastLineTags=" + tags + " lastMethod=1 lastSubjects=4";
            QCOMPARE(stateText(device->state(), done), done);
            QCOMPARE(pageCommands().last(), closeCmd(1, 0));
            QVERIFY(!window->shown);
            return;
        }
        QVERIFY(page->checkBlocked());
        QCOMPARE(tasksOf(0x4A), 0);
        // Refused again, then the way out the word names.
        device->clearAimedFaults();
        device->clearFrameLog();
        runSteps("pbCloseCheck pbCancelCheck", script, dialogs.size() + 2);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs + QStringList({refused, CHECK_CANCELLED}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), QStringList{"59"});
        QVERIFY(!page->checkBlocked());
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // ---- a verdict only from a figure the command moves ---------------------------------

    // A command cut short after the register ran it, the register changed
    // meanwhile on another page (the reports page opens or closes the
    // shift): the settle tells it by the figure the command must move, the
    // shift by its number with its flag, the last check by its number as the
    // register counts it (1 after 9999), never by a flag alone. A line whose
    // sum is 0.00 (or that the register may round to 0.00) moves no figure:
    // it is not told, and the open check is blocked until it is cancelled.
    void verdictOnlyFromAMovedFigure_data()
    {
        QTest::addColumn<QString>("setup");          // see setUpDevice
        QTest::addColumn<QString>("steps");          // see runSteps, before the press
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("answers");    // to the press's dialogs
        QTest::addColumn<QString>("target");         // of the press, run and its result lost
        QTest::addColumn<QStringList>("cut");        // the dialogs until the cut's word
        QTest::addColumn<QString>("meanwhile");      // see setUpDevice
        QTest::addColumn<QStringList>("said");       // by the same button pressed again
        QTest::addColumn<QString>("settled");        // the register then, see stateText
        QTest::addColumn<QString>("next");           // see runSteps
        QTest::addColumn<QStringList>("nextAnswers");
        QTest::addColumn<QStringList>("nextSaid");
        QTest::addColumn<QString>("state");          // the register at the end

        const QString cleared = warning(CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN);
        const auto unknownLine = [](const QString &name) {
            return warning("Не удалось установить, зарегистрирована ли позиция \"" + name
                           + "\" в открытом чеке. Проверьте чек на ККТ и отмените его кнопкой \"Отмена чека\", затем "
                             "зарегистрируйте позиции заново");
        };
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=%1;sbPositionSumm=%2;sbPositionProductCount=%3 "
                             "pbCheckOpen pbSendMainRekv @tabRegPosition";
        QTest::newRow("shift closing, a shift opened on another page since")
            << "shift" << "" << "pbCloseCycle" << QStringList() << "cmd:5a" << QStringList{cleared}
            << "shift shiftno=5"
            << QStringList{settledBy("pbCloseCycle", info("Закрытие смены № 4 выполнено ККТ: смена № 5 открыта"))}
            << "shift=1" << "pbCloseCycle" << QStringList() << QStringList{info("Смена успешно закрыта")} << "shift=0";
        QTest::newRow("shift opening, the shift closed on another page since")
            << "" << "" << "pbCycleOpen" << QStringList{"text:"} << "cmd:9a" << QStringList{COMMENT, cleared}
            << "closed"
            << QStringList{settledBy("pbCycleOpen", info("Открытие смены выполнено ККТ: смена № 5 закрыта"))}
            << "shift=0" << "pbCycleOpen" << QStringList{"text:"} << QStringList{COMMENT, SHIFT_OPENED}
            << "shift=1";
        QTest::newRow("shift opening after shift 9999")
            << "shiftno=9999" << "" << "pbCycleOpen" << QStringList{"text:"} << "cmd:9a"
            << QStringList{COMMENT, cleared} << ""
            << QStringList{settledBy("pbCycleOpen", info("Открытие смены выполнено ККТ: смена № 1 открыта"))}
            << "shift=1" << "pbCycleOpen" << QStringList{"text:"}
            << QStringList{COMMENT, error("Смена открыта, операция невозможна")} << "shift=1";
        QTest::newRow("check close after check 9999")
            << "shift check=1 total=1000 checkno=9999" << "" << "pbCloseCheck" << QStringList() << "cmd:4a"
            << QStringList{cleared} << ""
            << QStringList{settledBy("pbCloseCheck", info("Закрытие чека выполнено ККТ: закрыт чек № 1"))}
            << "check=0 sales=1000" << "pbCloseCheck" << QStringList() << QStringList{NO_CHECK}
            << "check=0 sales=1000";
        QTest::newRow("a line of 0.00")
            << "shift" << sale.arg("Подарок").arg(0).arg(1) << "pbRegPosition" << QStringList() << "cmd:e6"
            << QStringList{cleared} << "" << QStringList{settledBy("pbRegPosition", unknownLine("Подарок"))}
            << "check=1 positions=1" << "pbCloseCheck pbCancelCheck" << QStringList()
            << QStringList{unknownLine("Подарок"), CHECK_CANCELLED} << "check=0";
        QTest::newRow("a line the register may round to 0.00")
            << "shift" << sale.arg("Товар").arg(0.01).arg(0.001) << "pbRegPosition" << QStringList() << "cmd:e6"
            << QStringList{cleared} << "" << QStringList{settledBy("pbRegPosition", unknownLine("Товар"))}
            << "check=1 positions=1" << "pbCloseCheck pbCancelCheck" << QStringList()
            << QStringList{unknownLine("Товар"), CHECK_CANCELLED} << "check=0";
    }
    void verdictOnlyFromAMovedFigure()
    {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, press);
        QFETCH(QStringList, answers);
        QFETCH(QString, target);
        QFETCH(QStringList, cut);
        QFETCH(QString, meanwhile);
        QFETCH(QStringList, said);
        QFETCH(QString, settled);
        QFETCH(QString, next);
        QFETCH(QStringList, nextAnswers);
        QFETCH(QStringList, nextSaid);
        QFETCH(QString, state);

        FrEmulator *device = link->device();
        setUpDevice(setup);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);
        cutAfterTheRun(press, target, "clear", cut, script);
        if (QTest::currentTestFailed())
            return;
        setUpDevice(meanwhile);

        child<QPushButton>(press)->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(cut.size()), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), QStringList());
        QCOMPARE(stateText(device->state(), settled), settled);

        for (const QString &answer : qAsConst(nextAnswers))
            scriptAnswer(script, answer);
        const int before = cut.size() + said.size();
        runSteps(next, script, before + nextSaid.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(before), nextSaid, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(stateText(device->state(), state), state);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(!window->shown);
    }

    // A position whose requisites the register has not taken (their set cut
    // short, then given up before the next line): the close is refused
    // until that very line is cancelled. A cancel of the same name at
    // another quantity or price, or of another name, keeps the block.
    void cancelLiftsOnlyItsOwnLine_data()
    {
        QTest::addColumn<QString>("cancel"); // the form of the cancel, see fillForm
        QTest::addColumn<bool>("lifted");
        QTest::newRow("that very line") << "lePosProductName=Товар;sbPositionSumm=20;sbPositionProductCount=2" << true;
        QTest::newRow("another quantity") << "lePosProductName=Товар;sbPositionSumm=20;sbPositionProductCount=1"
                                          << false;
        QTest::newRow("another price") << "lePosProductName=Товар;sbPositionSumm=10;sbPositionProductCount=2" << false;
        QTest::newRow("another name") << "lePosProductName=Другой;sbPositionSumm=20;sbPositionProductCount=2" << false;
    }
    void cancelLiftsOnlyItsOwnLine()
    {
        QFETCH(QString, cancel);
        QFETCH(bool, lifted);

        ScriptedDialogs script;
        readyForPosition(script, "sbPositionSumm=20;sbPositionProductCount=2");
        if (QTest::currentTestFailed())
            return;
        script.clear();
        addFaults("lost-result,tag:1214");
        child<QPushButton>("pbRegPosition")->click();
        QTRY_VERIFY_WITH_TIMEOUT(tasksOf(0xE8) > 0, WAIT_MS);
        link->cutStep("clear");
        const QString setCleared = warning("Отправка реквизитов прервана: очищен буфер команд ККТ");
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{setCleared}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->positionRekvsOutstanding());

        // Before the cancel its requisites go out first; given up, the line
        // blocks the check. Their resends come quicker here.
        page->setRekvWorkLimit(TEST_REKV_WORK_LIMIT_MS / 2);
        link->device()->clearAimedFaults();
        addFaults("lost-result,tag:1214,times=always");
        script.answer(QMessageBox::No);
        fillForm(cancel);
        const QString blocked = warning("Реквизиты позиции \"Товар\" не переданы в ККТ. Отмените чек кнопкой \"Отмена "
                                        "чека\" и зарегистрируйте позиции заново");
        QStringList dialogs{setCleared,
                            "question|Внимание|При отправке реквизитов 1214, 1212 позиции возникла ошибка. Повторить "
                            "отправку реквизитов?",
                            blocked};
        runSteps("pbPosCancel", script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->checkBlocked());

        page->setRekvWorkLimit(TEST_REKV_WORK_LIMIT_MS);
        link->device()->clearAimedFaults();
        link->device()->clearFrameLog();
        dialogs << info("Отмена позиции выполнена");
        runSteps("pbPosCancel", script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(page->checkBlocked(), !lifted);
        dialogs << (lifted ? CHECK_CLOSED : blocked);
        runSteps("pbCloseCheck", script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(tasksOf(0x4A), lifted ? 1 : 0);
        QCOMPARE(script.pendingAnswers(), 0);
    }

    // ---- every missing result settled ----------------------------------------------------

    // A task the register took and then forgot (switched off and on, its
    // buffer cleared by another host): the result request gets "no such
    // task". Not a refusal: the step is pending, and the next press settles
    // it as for any result lost, so nothing is repeated blind.
    void forgottenTaskIsPending_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");    // by the same button pressed again
        QTest::addColumn<QString>("state");   // the register then
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар pbCheckOpen pbSendMainRekv @tabRegPosition";
        const QString money = "=sbInOutSumm=10 @tabInOutMoney";
        QTest::newRow("cash in, run and forgotten")
            << "shift" << money << "pbIntroduction" << "forget-after-run,cmd:49"
            << info("Внесение выполнено ККТ: в кассе 1510.00") << "drawer=151000";
        QTest::newRow("cash in, forgotten before its run")
            << "shift" << money << "pbIntroduction" << "forget,cmd:49"
            << info("Внесение не выполнено ККТ: в кассе 1500.00") << "drawer=150000";
        QTest::newRow("a position, run and forgotten")
            << "shift" << sale << "pbRegPosition" << "forget-after-run,cmd:e6"
            << info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 10.00") << "positions=1";
        QTest::newRow("shift closing, run and forgotten")
            << "shift" << "" << "pbCloseCycle" << "forget-after-run,cmd:5a"
            << info("Закрытие смены № 4 выполнено ККТ: смена № 4 закрыта") << "shift=0";
    }
    void forgottenTaskIsPending()
    {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, press);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QFETCH(QString, state);

        answerOnRequest(true);
        setUpDevice(setup);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        addFaults(fault);
        EmuAimedFault aimed;
        QVERIFY(EmuAimedFault::parse(fault, &aimed, nullptr));
        child<QPushButton>(press)->click();
        const QStringList cut{warning(CUT + "ККТ не сообщила результат команды." + OUTCOME_UNKNOWN)};
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), cut, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->outcomePending());
        link->device()->clearAimedFaults();
        const int sent = tasksMatching(aimed.target);
        QCOMPARE(sent, 1);

        child<QPushButton>(press)->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(1), QStringList{settledBy(press, said)}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(!page->outcomePending());
        QCOMPARE(tasksMatching(aimed.target), sent);
        QCOMPARE(stateText(link->device()->state(), state), state);
        QVERIFY(!window->shown);
    }

    // A printer code (no paper, no printer, its mechanism) for a command
    // that makes a document: the page reads the register at once and says
    // which case it is. The document made and only its print missing (a
    // check: "Печать последнего чека" prints it; a report or a slip is not
    // to be repeated), or not made and the check still open (load paper and
    // press the same button again). Nothing is left pending, and no word
    // offers a way that cancels the open check.
    void printerFaultFollowsTheRegister_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("code");          // of its command
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("fault");     // see addFaults; none: the register's own want of paper
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("next");      // see runSteps, after the paper is loaded again
        QTest::addColumn<QStringList>("nextSaid");
        QTest::addColumn<QString>("nextState");
        const QString notMade = ". Документ не сформирован: устраните неисправность принтера (заправьте бумагу) и "
                                "нажмите кнопку «%1» снова";
        const QString made = ". Документ сформирован, не напечатан только его оттиск: устраните неисправность "
                             "принтера. Повторять операцию не нужно";
        QTest::newRow("the paper ends after the cash-in slip is made")
            << "shift" << "=sbInOutSumm=10 @tabInOutMoney" << "pbIntroduction" << 0x49 << QStringList()
            << "error-after-run,cmd:49,code=67"
            << QStringList{error("Нет бумаги. Внесение выполнено ККТ: в кассе 1510.00" + made)} << "drawer=151000"
            << "" << QStringList() << "drawer=151000";
        QTest::newRow("the printer lost after the check is made")
            << "shift check=1 total=1000" << "" << "pbCloseCheck" << 0x4A << QStringList()
            << "error-after-run,cmd:4a,code=68"
            << QStringList{error("Нет связи с принтером чеков. Закрытие чека выполнено ККТ: закрыт чек № 1. Чек "
                                 "сформирован, не напечатана только его копия: устраните неисправность принтера и "
                                 "нажмите кнопку 'Печать последнего чека'")}
            << "check=0 sales=1000" << "pbPrintLastCheck" << QStringList{LAST_CHECK_PRINTED} << "check=0 sales=1000";
        QTest::newRow("the mechanism fails after the shift's report")
            << "" << "" << "pbCycleOpen" << 0x9A << QStringList{"text:"} << "error-after-run,cmd:9a,code=69"
            << QStringList{COMMENT, error("Механическая ошибка печатающего устройства. Открытие смены выполнено ККТ: "
                                          "смена № 5 открыта" + made)}
            << "shift=1" << "" << QStringList() << "shift=1";
        QTest::newRow("no paper at the close: the check stays open")
            << "shift check=1 total=1000 nopaper" << "" << "pbCloseCheck" << 0x4A << QStringList() << ""
            << QStringList{error("Нет бумаги. Закрытие чека не выполнено ККТ: чек открыт, сумма чека 10.00"
                                 + notMade.arg("Закрыть чек"))}
            << "check=1" << "pbCloseCheck" << QStringList{CHECK_CLOSED} << "check=0 sales=1000";
        QTest::newRow("no paper at the close, then the last check asked for")
            << "shift check=1 total=1000 nopaper" << "" << "pbCloseCheck" << 0x4A << QStringList() << ""
            << QStringList{error("Нет бумаги. Закрытие чека не выполнено ККТ: чек открыт, сумма чека 10.00"
                                 + notMade.arg("Закрыть чек"))}
            << "check=1" << "pbPrintLastCheck"
            << QStringList{error("Чек открыт – печать последнего чека невозможна. Закройте открытый чек кнопкой "
                                 "«Закрыть чек»")}
            << "check=1";
        QTest::newRow("no paper at the shift opening")
            << "nopaper" << "" << "pbCycleOpen" << 0x9A << QStringList{"text:"} << ""
            << QStringList{COMMENT, error("Нет бумаги. Открытие смены не выполнено ККТ: смена № 4 закрыта"
                                          + notMade.arg("Открыть смену"))}
            << "shift=0" << "pbCycleOpen" << QStringList{COMMENT, SHIFT_OPENED} << "shift=1";
    }
    void printerFaultFollowsTheRegister()
    {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, press);
        QFETCH(int, code);
        QFETCH(QStringList, answers);
        QFETCH(QString, fault);
        QFETCH(QStringList, said);
        QFETCH(QString, state);
        QFETCH(QString, next);
        QFETCH(QStringList, nextSaid);
        QFETCH(QString, nextState);

        FrEmulator *device = link->device();
        setUpDevice(setup);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        device->clearFrameLog();
        addFaults(fault);
        // Whatever is asked again is answered as at the press.
        for (const QString &answer : answers + answers)
            scriptAnswer(script, answer);
        child<QPushButton>(press)->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(!page->outcomePending());
        QCOMPARE(stateText(device->state(), state), state);
        QCOMPARE(tasksOf(quint8(code)), 1);

        device->clearAimedFaults();
        setUpDevice("paper");
        runSteps(next, script, said.size() + nextSaid.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(said.size()), nextSaid, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(stateText(device->state(), nextState), nextState);
        QVERIFY(!window->shown);
    }

    // A position's requisite the register refuses: the word names the line,
    // the register's word and the way on ("Отмена чека"); the requisite is
    // not sent again before the next press, and the check is not closed
    // with the line left without it.
    void refusedRequisiteNamesTheWayOn()
    {
        ScriptedDialogs script;
        readyForPosition(script, "lePositionEdinica=кг");
        if (QTest::currentTestFailed())
            return;
        script.clear();
        addFaults("error,tag:1197,code=13,times=always");
        const QString blocked = warning("Реквизиты позиции \"Товар\" не переданы в ККТ. Отмените чек кнопкой \"Отмена "
                                        "чека\" и зарегистрируйте позиции заново");
        QStringList dialogs{error("ККТ не приняла реквизит 1197 позиции \"Товар\": Неверный формат. Отмените чек "
                                  "кнопкой \"Отмена чека\" и зарегистрируйте позиции заново")};
        runSteps("pbRegPosition", script, dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(page->checkBlocked());
        QVERIFY(!page->positionRekvsOutstanding());

        dialogs << POSITION_DONE << blocked << CHECK_CANCELLED;
        runSteps("=lePosProductName=Другой;lePositionEdinica= pbRegPosition pbCloseCheck pbCancelCheck", script,
                 dialogs.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        const QStringList units = pageCommands().filter(e8Text(1197, "кг"));
        QCOMPARE(units.size(), 1);
        QCOMPARE(tasksOf(0x4A), 0);
        QCOMPARE(stateText(link->device()->state(), "check"), QString("check=0"));
        QVERIFY(!page->checkBlocked());
    }

    // ---- what is pending outlives the program --------------------------------------------

    // What is pending is kept in the settings folder and read when the page
    // is made again (the program started again): the first press on the
    // same register settles it, and a cash in is not repeated. Leaving the
    // program while the cash in runs asks first and keeps it pending. A
    // register of another factory number is not told by; a check blocked
    // stays blocked.
    void pendingOutlivesThePage_data()
    {
        QTest::addColumn<QString>("steps");     // see runSteps, before the press
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("target");    // run and its result lost
        QTest::addColumn<QString>("end");       // "clear", or "leave": the program left while it runs
        QTest::addColumn<QString>("before");    // pressed before the program ends again
        QTest::addColumn<QString>("other");     // see setUpDevice, at the next start
        QTest::addColumn<QString>("again");     // steps after the start, then pressed
        QTest::addColumn<QStringList>("said");  // by it
        QTest::addColumn<QString>("state");
        const QString money = "=sbInOutSumm=10 @tabInOutMoney";
        const QString gift = "=cbFiscalSystem=Общая;lePosProductName=Подарок;sbPositionSumm=0 pbCheckOpen "
                             "pbSendMainRekv @tabRegPosition";
        const QString unknownGift = warning("Не удалось установить, зарегистрирована ли позиция \"Подарок\" в открытом "
                                            "чеке. Проверьте чек на ККТ и отмените его кнопкой \"Отмена чека\", затем "
                                            "зарегистрируйте позиции заново");
        QTest::newRow("cash in cut short, the same register")
            << money << "pbIntroduction" << "cmd:49" << "clear" << "" << "" << money + " pbIntroduction"
            << QStringList{settledBy("pbIntroduction", info("Внесение выполнено ККТ: в кассе 1510.00"))}
            << "drawer=151000";
        QTest::newRow("the program left during a cash in")
            << money << "pbIntroduction" << "cmd:49" << "leave" << "" << "" << money + " pbIntroduction"
            << QStringList{settledBy("pbIntroduction", info("Внесение выполнено ККТ: в кассе 1510.00"))}
            << "drawer=151000";
        QTest::newRow("cash in cut short, another register at the next start")
            << money << "pbIntroduction" << "cmd:49" << "clear" << "" << "factory=87654321" << money + " pbIntroduction"
            << QStringList{settledBy("pbIntroduction",
                                     warning("Прерванная операция выполнялась на ККТ с заводским номером 12045678, а "
                                             "подключена ККТ с заводским номером 87654321: выполнена ли она, не "
                                             "установлено. Проверьте последний документ ККТ 12045678, прежде чем "
                                             "повторять ее"))}
            << "drawer=151000";
        QTest::newRow("a check blocked by a line not told")
            << gift << "pbRegPosition" << "cmd:e6" << "clear" << "pbRegPosition" << "" << "pbCloseCheck"
            << QStringList{unknownGift} << "check=1 positions=1";
    }
    void pendingOutlivesThePage()
    {
        QFETCH(QString, steps);
        QFETCH(QString, press);
        QFETCH(QString, target);
        QFETCH(QString, end);
        QFETCH(QString, before);
        QFETCH(QString, other);
        QFETCH(QString, again);
        QFETCH(QStringList, said);
        QFETCH(QString, state);

        FrEmulator *device = link->device();
        setUpDevice("shift");
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        if (end == "leave") {
            addFaults("lost-after-run," + target);
            child<QPushButton>(press)->click();
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x49) > 0, WAIT_MS);
            script.answer(QMessageBox::Yes);
            QVERIFY(link->root()->mayLeave(page.get()));
            QCOMPARE(dialogLines(script),
                     QStringList{"question|Подтверждение|Выполняется операция с ККТ на вкладке «Form». Выйти из "
                                 "программы, не дожидаясь ее окончания? Выполнила ли ККТ команду, будет проверено по "
                                 "состоянию ККТ при первом нажатии кнопки после следующего запуска программы."});
            QVERIFY(!page->isOperationActive());
        } else {
            cutAfterTheRun(press, target, end, {warning(CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN)}, script);
            if (QTest::currentTestFailed())
                return;
        }
        runSteps(before, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(!KorvoSettings().pendingOutcome("cash").isEmpty());

        startAgain(other);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        device->clearFrameLog();
        runSteps(again, script, said.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(tasksOf(0x49) + tasksOf(0xE6) + tasksOf(0x4A), 0);
        QCOMPARE(stateText(device->state(), state), state);
        QVERIFY(!window->shown);
    }

    // The commission the open check owes outlives the program: started
    // again on the same register with the same check open, "Закрыть чек"
    // charges it (a line and its 1212, or the 1212 still missing) as it
    // would have without the restart. Another register, another check or
    // none at the next start drops it; a record that cannot be read leaves
    // the check's commission not known, and the close is refused.
    void commissionOutlivesThePage_data()
    {
        QTest::addColumn<QString>("fault");    // see addFaults, at the close before the restart
        QTest::addColumn<QString>("stored");   // "garbage": the record spoilt while the program was off
        QTest::addColumn<QString>("other");    // see setUpDevice, at the next start
        QTest::addColumn<QStringList>("said"); // by "Закрыть чек" after the start
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("state");
        const QString charged = "check=0 lastTotal=1100 lastPositions=2 lastSubjects=4,11";
        const QString notCharged = "check=0 lastTotal=1000 lastPositions=1 lastSubjects=4";
        QTest::newRow("a position's commission owed")
            << "" << "" << "" << QStringList{CHECK_CLOSED}
            << QStringList{fixedPosition("Комиссия", 100), e8Byte(1212, 11), closeCmd(1, 0)} << charged;
        QTest::newRow("the commission line without its 1212")
            << "error,tag:1212,code=13,at=2" << "" << "" << QStringList{CHECK_CLOSED}
            << QStringList{e8Byte(1212, 11), closeCmd(1, 0)} << charged;
        QTest::newRow("another register at the next start")
            << "" << "" << "factory=87654321" << QStringList{CHECK_CLOSED} << QStringList{closeCmd(1, 0)}
            << notCharged;
        QTest::newRow("another check at the next start")
            << "" << "" << "checkno=7" << QStringList{CHECK_CLOSED} << QStringList{closeCmd(1, 0)} << notCharged;
        QTest::newRow("no check at the next start")
            << "" << "" << "nocheck" << QStringList{NO_CHECK} << QStringList{closeCmd(1, 0)} << "check=0";
        QTest::newRow("the record spoilt")
            << "" << "garbage" << "" << QStringList{warning("Не удалось установить, зарегистрирована ли комиссия в "
                                                            "открытом чеке. Проверьте чек на ККТ и отмените его "
                                                            "кнопкой \"Отмена чека\", затем зарегистрируйте позиции "
                                                            "заново")}
            << QStringList() << "check=1 positions=1";
    }
    void commissionOutlivesThePage()
    {
        QFETCH(QString, fault);
        QFETCH(QString, stored);
        QFETCH(QString, other);
        QFETCH(QStringList, said);
        QFETCH(QStringList, commands);
        QFETCH(QString, state);

        FrEmulator *device = link->device();
        ScriptedDialogs script;
        if (fault.isEmpty()) {
            readyWithCommission(script);
        } else {
            closeWithCommissionFault(script, fault, {CHECK_OPENED, REKVS_SENT, POSITION_DONE, COMMISSION_REKV_REFUSED});
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        }
        if (QTest::currentTestFailed())
            return;
        if (stored == "garbage") {
            QVariantMap record = KorvoSettings().pendingOutcome("cash");
            QVERIFY(record.contains("commission"));
            record.insert("commission", QVariantMap{{"positions", "?"}});
            KorvoSettings::storePendingOutcome("cash", record);
        }

        startAgain(other);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        device->clearFrameLog();
        runSteps("pbCloseCheck", script, said.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), commands);
        QCOMPARE(stateText(device->state(), state), state);
        if (state.startsWith("check=0"))
            QVERIFY(!KorvoSettings().pendingOutcome("cash").contains("commission"));
        QVERIFY(!window->shown);
    }

    // The check's requisites sent outlive the program too: started again
    // with the same check open, "Регистрация позиции" registers the check's
    // first position; with another check open it is refused, as for a check
    // whose requisites were not sent.
    void checkRequisitesOutliveThePage_data()
    {
        QTest::addColumn<QString>("other"); // see setUpDevice, at the next start
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("state");
        QTest::newRow("the same check") << "" << QStringList{POSITION_DONE} << "check=1 positions=1";
        QTest::newRow("another check")
            << "checkno=7"
            << QStringList{warning("Перед регистрацией первой позиции необходимо выполнить отправку реквизитов чека")}
            << "check=1 positions=0";
    }
    void checkRequisitesOutliveThePage()
    {
        QFETCH(QString, other);
        QFETCH(QStringList, said);
        QFETCH(QString, state);

        FrEmulator *device = link->device();
        ScriptedDialogs script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;

        startAgain(other);
        if (QTest::currentTestFailed())
            return;
        script.clear();
        fillForm("lePosProductName=Товар");
        runSteps("@tabRegPosition pbRegPosition", script, said.size());
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(stateText(device->state(), state), state);
        QVERIFY(!window->shown);
    }

    // ---- sweep: every way a result goes missing ---------------------------------------

    // Sweep (the note's table): every command of the page that may change
    // the register, run by it, then its result missing in each way: lost
    // (the register silent for the queue's limit), no such task (forgotten
    // after its run), a printer code after its run (the commands that make a
    // document), the link lost, a clear of the buffer, "Прервать", its work
    // limit, the program left while it runs, and the program started again
    // after the cut. But for the printer code, whose reads follow at once,
    // the press that settles only reads the register, says that it sent
    // nothing and what the register did, by the figure the command moves;
    // the register holds the command once.
    void everyMissingResultSettled_data()
    {
        QTest::addColumn<QString>("setup");     // see setUpDevice
        QTest::addColumn<QString>("steps");     // see runSteps, before the press
        QTest::addColumn<QString>("tabs");      // see runSteps, after a new start
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("target");    // the command, see EmuFaultTarget
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("settlePress");
        QTest::addColumn<QStringList>("said");  // the cut's words and the settle's
        QTest::addColumn<QString>("figure");    // the register at the end, see stateText

        enum Document { None, Report, Check };
        struct Row
        {
            const char *name;
            QString setup;
            QString steps;
            QString tabs;
            QString press;
            QString target;
            QString settlePress;
            QString word;     // the settle's, as a box
            QString figure;
            Document document = None;
        };
        const QString sale = "=cbFiscalSystem=Общая;lePosProductName=Товар pbCheckOpen pbSendMainRekv @tabRegPosition";
        const QString commissionSale = "=cbFiscalSystem=Общая;lePosProductName=Товар;sbPositionSumm=10;"
                                       "cbPosCommissionKind=руб;sbPosCommission=1 pbCheckOpen pbSendMainRekv "
                                       "@tabRegPosition pbRegPosition";
        const QString money = "=sbInOutSumm=10 @tabInOutMoney";
        const QString paymentUnknown = warning(
            "Не удалось установить, зарегистрирована ли оплата в открытом чеке. Проверьте чек на ККТ и отмените его "
            "кнопкой \"Отмена чека\", затем зарегистрируйте позиции заново");
        const QList<Row> rows = {
            {"shift opening", "", "", "", "pbCycleOpen", "cmd:9a", "pbCycleOpen",
             info("Открытие смены выполнено ККТ: смена № 5 открыта"), "shift=1", Report},
            {"shift closing", "shift", "", "", "pbCloseCycle", "cmd:5a", "pbCloseCycle",
             info("Закрытие смены № 4 выполнено ККТ: смена № 4 закрыта"), "shift=0", Report},
            {"check opening", "shift", "", "", "pbCheckOpen", "cmd:92", "pbCheckOpen",
             info("Открытие чека выполнено ККТ: чек открыт"), "check=1"},
            {"check cancel", "shift check=1 total=1000", "", "", "pbCancelCheck", "cmd:59", "pbCheckOpen",
             info("Отмена чека выполнена ККТ: чек не открыт"), "check=0"},
            {"check close", "shift check=1 total=1000", "", "", "pbCloseCheck", "cmd:4a", "pbCloseCheck",
             info("Закрытие чека выполнено ККТ: закрыт чек № 1"), "check=0 sales=1000", Check},
            {"position", "shift", sale, "@tabRegPosition", "pbRegPosition", "cmd:e6", "pbRegPosition",
             info("Регистрация позиции \"Товар\" выполнена ККТ: сумма чека 10.00"), "check=1 positions=1"},
            {"position cancel", "shift check=1 total=1000", "=lePosProductName=Товар", "", "pbPosCancel", "cmd:e7",
             "pbPosCancel", info("Отмена позиции \"Товар\" выполнена ККТ: сумма чека 0.00"), "check=1 total=0"},
            {"commission line", "shift", commissionSale, "", "pbCloseCheck",
             hex(QByteArray::fromHex("e600") + cp866("Комиссия")), "pbCloseCheck",
             info("Регистрация позиции \"Комиссия\" выполнена ККТ: сумма чека 11.00"), "check=1 total=1100"},
            {"payment", "shift check=1 total=1000", "=sbCheckPaySumm=5 @tabPayment", "@tabPayment",
             "pbRegCheckPayment", "cmd:99", "pbRegCheckPayment", paymentUnknown, "check=1 paid=500"},
            {"cash in", "shift", money, money, "pbIntroduction", "cmd:49", "pbIntroduction",
             info("Внесение выполнено ККТ: в кассе 1510.00"), "drawer=151000", Report},
            {"cash out", "shift", money, money, "pbEncashment", "cmd:4f", "pbEncashment",
             info("Выплата выполнена ККТ: в кассе 1490.00"), "drawer=149000", Report},
            {"correction check", "shift", "=sbCorrectionCheckSumm=1 @tabCorrectionCheck", "@tabCorrectionCheck",
             "pbCorrectionCheck", "cmd:4a", "pbCorrectionCheck",
             info("Создание чека коррекции выполнено ККТ: закрыт чек № 1"), "check=0 sales=100", Check},
        };
        const QString unknown = OUTCOME_UNKNOWN;
        const QMap<QString, QString> cutWords = {
            {"lost", warning(CUT + "ККТ не ответила за 1 с." + unknown)},
            {"no such task", warning(CUT + "ККТ не сообщила результат команды." + unknown)},
            {"link", warning(CUT + "потеряна связь с ККТ." + unknown)},
            {"clear", warning(CUT + "очищен буфер заданий ККТ." + unknown)},
            {"Прервать", warning("Операция прервана пользователем." + unknown)},
            {"limits", warning(CUT + "ККТ не завершила команду за 1 с." + unknown)},
            {"exit", "question|Подтверждение|Выполняется операция с ККТ на вкладке «Form». Выйти из программы, не "
                     "дожидаясь ее окончания? Выполнила ли ККТ команду, будет проверено по состоянию ККТ при первом "
                     "нажатии кнопки после следующего запуска программы."},
            {"restart", warning(CUT + "очищен буфер заданий ККТ." + unknown)},
        };
        const QString printed = ". Документ сформирован, не напечатан только его оттиск: устраните неисправность "
                                "принтера. Повторять операцию не нужно";
        const QString checkPrinted = ". Чек сформирован, не напечатана только его копия: устраните неисправность "
                                     "принтера и нажмите кнопку 'Печать последнего чека'";
        for (const Row &row : rows) {
            const QStringList answers = row.press == "pbCycleOpen" ? QStringList{"text:"} : QStringList();
            const QStringList asked = answers.isEmpty() ? QStringList() : QStringList{COMMENT};
            const QStringList ways{"lost", "no such task", "printer code", "link", "clear", "Прервать", "limits",
                                   "exit", "restart"};
            for (const QString &way : ways) {
                QStringList said = asked;
                if (way == "printer code") {
                    if (row.document == None)
                        continue;
                    said << error("Нет бумаги. " + row.word.section('|', 2)
                                  + (row.document == Check ? checkPrinted : printed));
                } else {
                    said << cutWords.value(way) << settledBy(row.settlePress, row.word);
                }
                QTest::addRow("%s, %s", row.name, qPrintable(way))
                    << row.setup << row.steps << row.tabs << row.press << answers << row.target << way
                    << row.settlePress << said << row.figure;
            }
        }
    }
    void everyMissingResultSettled()
    {
        QFETCH(QString, setup);
        QFETCH(QString, steps);
        QFETCH(QString, tabs);
        QFETCH(QString, press);
        QFETCH(QStringList, answers);
        QFETCH(QString, target);
        QFETCH(QString, way);
        QFETCH(QString, settlePress);
        QFETCH(QStringList, said);
        QFETCH(QString, figure);

        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        FrCommandsController *controller = link->controller();
        if (way == "lost")
            controller->setSilenceLimit(QUICK_SILENCE_LIMIT_MS);
        if (way == "lost" || way == "no such task")
            controller->setPollInterval(QUICK_SILENCE_POLL_MS);
        setUpDevice(setup);
        QVERIFY(link->connectLink());
        ScriptedDialogs script;
        runSteps(steps, script, 99);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        script.clear();
        device->clearFrameLog();
        for (const QString &answer : qAsConst(answers))
            scriptAnswer(script, answer);
        const QString fault = way == "no such task"   ? "forget-after-run," + target
                              : way == "printer code" ? "error-after-run," + target + ",code=67"
                                                      : "lost-after-run," + target;
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        device->addAimedFault(aimed);
        if (way == "exit")
            script.answer(QMessageBox::Yes);
        // The press's own step, not the steps before it, runs into the limit.
        if (way == "limits") {
            page->setPrintingWorkLimit(QUICK_WORK_LIMIT_MS);
            page->setDeviceWorkLimit(QUICK_WORK_LIMIT_MS);
        }

        child<QPushButton>(press)->click();
        QTRY_VERIFY_WITH_TIMEOUT(tasksMatching(aimed.target) > 0, WAIT_MS);
        if (way == "lost")
            device->setMuted(true);
        else if (way == "link")
            link->cutStep("link");
        else if (way == "clear" || way == "restart")
            link->cutStep("clear");
        else if (way == "Прервать")
            link->root()->abortWait();
        else if (way == "exit")
            QVERIFY(link->root()->mayLeave(page.get()));
        const int cutWords = way == "printer code" ? said.size() : said.size() - 1;
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said.mid(0, cutWords), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        device->setMuted(false);
        device->clearAimedFaults();
        if (way == "link")
            QVERIFY(link->reopenLink(port));
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        if (way == "exit" || way == "restart") {
            startAgain();
            if (QTest::currentTestFailed())
                return;
            runSteps(tabs, script, 99);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        }

        if (way != "printer code") {
            QVERIFY(page->outcomePending());
            child<QPushButton>(settlePress)->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), said, WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        }
        QVERIFY(!page->outcomePending());
        QCOMPARE(tasksMatching(aimed.target), 1);
        QCOMPARE(stateText(device->state(), figure), figure);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(!window->shown);
    }

    // ---- a set under way ---------------------------------------------------------------

    // While a requisite set runs, the page's other operations are refused:
    // nothing of them is sent, and the set completes and says so. The first
    // visit of the cash-in/out tab reads the counters only after the set
    // (the reading would take the set's wait overlay away).
    void operationRefusedWhileSetRuns_data()
    {
        QTest::addColumn<QString>("step"); // a button, or "@tab" to show that tab
        QTest::addColumn<QStringList>("said");
        const QStringList refused{warning("Идет отправка реквизитов. Дождитесь ее окончания")};
        for (const char *button : {"pbCloseCheck", "pbCheckOpen", "pbCancelCheck", "pbRegPosition", "pbPosCancel",
                                   "pbSendMainRekv", "pbCycleOpen", "pbCloseCycle", "pbPrintLastCheck",
                                   "pbKKTMoneyRequest"})
            QTest::newRow(button) << button << refused;
        QTest::newRow("first visit of the counters' tab") << "@tabInOutMoney" << QStringList();
    }
    void operationRefusedWhileSetRuns()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, said);

        page->setRekvWorkLimit(30000);
        ScriptedDialogs script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        // The register does not hear the first sending of 1212: the queue
        // sends it again after its resend interval.
        addFaults("ignore,tag:1212");
        link->controller()->setResendInterval(300);
        child<QPushButton>("pbRegPosition")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->isRekvSetActive(), WAIT_MS);

        auto *tabs = child<QTabWidget>("mainTabWidget");
        if (step.startsWith('@'))
            tabs->setCurrentWidget(child<QWidget>(step.mid(1)));
        else
            child<QPushButton>(step)->click();
        QCOMPARE(dialogLines(script).mid(2), said);
        QVERIFY(page->isRekvSetActive());
        QCOMPARE(page->currentOperationValue(), int(CashModeWidget::PositionRekvsSending));

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 3 + said.size(), WAIT_MS);
        QCOMPARE(dialogLines(script).last(), POSITION_DONE);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QCOMPARE(pageCommands(), (QStringList{position("Товар"), e8Byte(1214, 4), e8Byte(1212, 4)}));
        QCOMPARE(stateText(link->device()->state(), "check positions positionTags"),
                 QString("check=1 positions=1 positionTags=1212,1214"));
        QVERIFY(!window->shown);
        if (step.startsWith('@')) {
            link->device()->clearFrameLog();
            tabs->setCurrentIndex(0);
            tabs->setCurrentWidget(child<QWidget>(step.mid(1)));
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            QCOMPARE(pageCommands(), (QStringList{"4d", "58"}));
        }
    }

    // A set cut short from outside the page (a clear of the task buffer,
    // "Очистить буфер", the link lost) says so.
    void setAbandonedSaysSo_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("buffer cleared") << "clear" << "Отправка реквизитов прервана: очищен буфер команд ККТ";
        QTest::newRow("forced stop") << "force" << "Отправка реквизитов прервана: очищен буфер команд ККТ";
        QTest::newRow("link lost") << "link" << "Отправка реквизитов прервана: потеряна связь с ККТ";
    }
    void setAbandonedSaysSo()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);

        page->setRekvWorkLimit(30000);
        ScriptedDialogs script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        addFaults("lost-result,tag:1212");
        child<QPushButton>("pbRegPosition")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->isRekvSetActive(), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(link->device()->taskCount(), 1, WAIT_MS);
        FrCommandsController *controller = link->controller();
        if (how == "clear")
            controller->sendClearBufferCommand();
        else if (how == "force")
            controller->forceStopAll();
        else
            link->root()->stopController();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{CHECK_OPENED, REKVS_SENT, warning(message)}),
                                  WAIT_MS);
        QVERIFY(!page->isRekvSetActive());
        QCOMPARE(page->currentOperationValue(), 0);
        QVERIFY(!window->shown);
    }

    // ---- one operation at a time, and how its steps end --------------------------------

    // On a register that answers on request, "Закрыть чек" pressed again
    // while the first close runs, during the commission position (its
    // answer not yet fetched) or the close itself, is refused: the check is
    // closed once, with one commission line carrying its 1212, and the
    // success is said once. Each step has its wait text, the close's saying
    // that the register prints.
    void secondCloseRefused_data()
    {
        QTest::addColumn<QString>("inputs");
        QTest::addColumn<QString>("during"); // the command whose arrival brings the second press
        QTest::addColumn<QString>("overlay"); // shown when it arrives
        QTest::addColumn<QString>("state");
        QTest::newRow("during the commission position")
            << "sbPositionSumm=10;cbPosCommissionKind=руб;sbPosCommission=1" << fixedPosition("Комиссия", 100)
            << "show:Регистрация комиссии" << "check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11";
        QTest::newRow("during the close")
            << "sbPositionSumm=10" << closeCmd(1, 0) << "show:Закрытие чека. ККТ печатает чек"
            << "check=0 lastPositions=1 lastTotal=1000 lastSubjects=4";
    }
    void secondCloseRefused()
    {
        QFETCH(QString, inputs);
        QFETCH(QString, during);
        QFETCH(QString, overlay);
        QFETCH(QString, state);

        ScriptedDialogs script;
        readyForPosition(script, inputs);
        if (QTest::currentTestFailed())
            return;
        runSteps("pbRegPosition", script, 3);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

        FrEmulator *device = link->device();
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        device->clearFrameLog();
        window->calls.clear();
        // The second press comes as the register takes the command, long
        // before its result is asked for.
        QString shownThen;
        bool pressed = false;
        const FrameWatch watch(device, [&](const EmuFrameRecord &frame) {
            if (pressed || !frame.isAddTask() || hex(frame.command) != during)
                return;
            pressed = true;
            shownThen = window->shown ? window->calls.last() : QString();
            child<QPushButton>("pbCloseCheck")->click();
        });
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(3), (QStringList{BUSY, CHECK_CLOSED}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
        QVERIFY(pressed);
        QCOMPARE(shownThen, overlay);
        QCOMPARE(tasksOf(0x4A), 1);
        QCOMPARE(stateText(link->device()->state(), state), state);
        QVERIFY(!window->shown);
        QVERIFY(!page->isOperationActive());
    }

    // The link lost once the register has taken the commission position of a
    // close, before its result came: whether the commission was charged is
    // not known, and the page says so. The next "Закрыть чек" asks the
    // register and says that the line is there; the one after it does not
    // register it a second time: the check holds one commission line, with
    // its 1212.
    void commissionCutNotChargedAgain()
    {
        ScriptedDialogs script;
        readyForPosition(script, "sbPositionSumm=10;cbPosCommissionKind=руб;sbPosCommission=1");
        if (QTest::currentTestFailed())
            return;
        runSteps("pbRegPosition", script, 3);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{CHECK_OPENED, REKVS_SENT, POSITION_DONE}), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);

        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        // The register takes the commission position and the link goes before
        // its result is asked for.
        device->setPushResults(false);
        bool cut = false;
        const FrameWatch watch(device, [&](const EmuFrameRecord &frame) {
            if (cut || !frame.isAddTask() || hex(frame.command) != fixedPosition("Комиссия", 100))
                return;
            cut = true;
            device->closeLinks();
        });
        script.clear();
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_VERIFY_WITH_TIMEOUT(cut, WAIT_MS);
        QCOMPARE(device->state().checkPositions.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script),
                                  QStringList{warning(CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN)}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);

        QTRY_VERIFY(!link->controller()->isConnected());
        QVERIFY(device->listenTcp(port));
        QVERIFY(link->connectLink());
        device->setPushResults(true);
        link->controller()->setPollInterval(FrCommandsController::DefaultPollIntervalMs);
        script.clear();
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(
            dialogLines(script),
            QStringList{settledBy("pbCloseCheck", info("Регистрация позиции \"Комиссия\" выполнена ККТ: сумма чека 11.00"))},
            WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        child<QPushButton>("pbCloseCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(1), QStringList{CHECK_CLOSED}, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        const QString state = "check=0 lastPositions=2 lastTotal=1100 lastSubjects=4,11";
        QCOMPARE(stateText(device->state(), state), state);
    }

    // Every device button pressed while "Открыть чек" runs on a register
    // answering on request, its mode change or its command held, is refused:
    // nothing of it is sent, no question is asked, and the operation goes on
    // as it was. The first visit of the counters' tab meanwhile reads nothing.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("inModeChange");
        for (const bool inModeChange : {true, false}) {
            for (const auto &button : DEVICE_BUTTONS) {
                const QString row = QString("%1, %2").arg(button.first, inModeChange ? "mode change" : "command sent");
                QTest::newRow(qPrintable(row)) << QString(button.first) << QString(button.second) << inModeChange;
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, button);
        QFETCH(QString, tab);
        QFETCH(bool, inModeChange);

        setUpDevice("shift");
        QVERIFY(link->connectLink());
        FrEmulator *device = link->device();
        page->setModeRestartInterval(60000);
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        const quint8 held = inModeChange ? 0x3F : 0x92;
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(held)));
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbCheckOpen")->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(held) == 1, WAIT_MS);
        const QStringList commands = link->pageCommands();
        const int clears = link->receivedClears();
        const int state = page->currentOperationValue();
        const QStringList overlay = window->calls;
        QCOMPARE(overlay, inModeChange ? QStringList{"show:Перевод ККТ в кассовый режим(регистрации)"}
                                       : QStringList({"show:Перевод ККТ в кассовый режим(регистрации)",
                                                      "show:Открытие чека"}));

        if (!tab.isEmpty())
            child<QTabWidget>("mainTabWidget")->setCurrentWidget(child<QWidget>(tab));
        auto *pressed = child<QPushButton>(button);
        QVERIFY2(pressed->isEnabled(), qPrintable(button));
        pressed->click();
        QCOMPARE(dialogLines(script), QStringList{BUSY});
        // A press that went out would be in the queue at once, and with the
        // register within two result requests.
        QTest::qWait(100);
        QCOMPARE(link->pageCommands(), commands);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(page->currentOperationValue(), state);
        QVERIFY(page->isOperationActive());
        QCOMPARE(page->isModeChangeActive(), inModeChange);
        QCOMPARE(window->calls, overlay);
    }

    // A step of the page ends each way a step can end: its answer, the
    // register's refusal, the register going away, a clear of the buffer,
    // the forced stop, and for a requisite set no acknowledgement after its
    // resends; another page's press meanwhile is refused, and the step goes
    // on to its answer. Each time the
    // page says how it ended, and, for a command the register may have run,
    // that its outcome is not known; nothing is sent again by itself, the
    // page is free and its overlay gone, and the next press runs.
    void stepEnds_data()
    {
        QTest::addColumn<QString>("operation"); // close, counters, print, requisites
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");

        const QString linkLost = warning(CUT + "потеряна связь с ККТ." + OUTCOME_UNKNOWN);
        const QString cleared = warning(CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN);
        const QString readLinkLost = warning(CUT + "потеряна связь с ККТ.");
        const QString readCleared = warning(CUT + "очищен буфер заданий ККТ.");
        const QString setLinkLost = warning("Отправка реквизитов прервана: потеряна связь с ККТ");
        const QString setCleared = warning("Отправка реквизитов прервана: очищен буфер команд ККТ");
        const QStringList none;

        QTest::newRow("close: its answer") << "close" << "answer" << false << QStringList{CHECK_CLOSED};
        QTest::newRow("close: its answer, on request") << "close" << "answer" << true << QStringList{CHECK_CLOSED};
        QTest::newRow("close: refused") << "close" << "refusal" << false << QStringList{NO_CHECK};
        QTest::newRow("close: the register goes away") << "close" << "link" << false << QStringList{linkLost};
        QTest::newRow("close: the register goes away, on request") << "close" << "link" << true << QStringList{linkLost};
        QTest::newRow("close: a clear of the buffer, on request") << "close" << "clear" << true << QStringList{cleared};
        QTest::newRow("close: another page's press") << "close" << "other page" << false
                                                     << QStringList{BUSY_HERE, CHECK_CLOSED};
        QTest::newRow("close: forced stop") << "close" << "forced stop" << false << QStringList{cleared};
        QTest::newRow("close: forced stop, on request") << "close" << "forced stop" << true << QStringList{cleared};

        QTest::newRow("counters: their answers") << "counters" << "answer" << false << none;
        QTest::newRow("counters: their answers, on request") << "counters" << "answer" << true << none;
        QTest::newRow("counters: refused")
            << "counters" << "refusal" << false << QStringList{error("Команда не реализуется в данном режиме ККТ")};
        QTest::newRow("counters: no link") << "counters" << "no link" << false
                                           << QStringList{warning("Нет соединения с ККТ")};
        QTest::newRow("counters: the register goes away") << "counters" << "link" << false << QStringList{readLinkLost};
        QTest::newRow("counters: a clear of the buffer, on request")
            << "counters" << "clear" << true << QStringList{readCleared};
        QTest::newRow("counters: forced stop") << "counters" << "forced stop" << false << QStringList{readCleared};

        QTest::newRow("print: its answer, on request") << "print" << "answer" << true << QStringList{LAST_CHECK_PRINTED};
        QTest::newRow("print: refused")
            << "print" << "refusal" << false
            << QStringList{error("Нет бумаги. Устраните неисправность принтера (заправьте бумагу) и нажмите кнопку "
                                 "«Печать последнего чека» снова")};
        QTest::newRow("print: no link") << "print" << "no link" << false << QStringList{warning("Нет соединения с ККТ")};
        QTest::newRow("print: the register goes away, on request") << "print" << "link" << true << QStringList{linkLost};
        QTest::newRow("print: a clear of the buffer") << "print" << "clear" << false << QStringList{cleared};

        QTest::newRow("requisites: their answers") << "requisites" << "answer" << false << QStringList{REKVS_SENT};
        QTest::newRow("requisites: their answers, on request")
            << "requisites" << "answer" << true << QStringList{REKVS_SENT};
        QTest::newRow("requisites: refused")
            << "requisites" << "refusal" << false << QStringList{error("Не удалось отправить реквизиты. Неверный формат")};
        QTest::newRow("requisites: the register goes away") << "requisites" << "link" << false << QStringList{setLinkLost};
        QTest::newRow("requisites: a clear of the buffer, on request")
            << "requisites" << "clear" << true << QStringList{setCleared};
        QTest::newRow("requisites: another page's press")
            << "requisites" << "other page" << false << QStringList{BUSY_HERE, REKVS_SENT};
        QTest::newRow("requisites: forced stop") << "requisites" << "forced stop" << false << QStringList{setCleared};
        QTest::newRow("requisites: no acknowledgement")
            << "requisites" << "timeout" << false << QStringList{warning("При отправке реквизитов 1055 возникла ошибка")};
    }
    void stepEnds()
    {
        QFETCH(QString, operation);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);

        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        const bool refusal = end == "refusal";
        QString setup = "shift";
        if (operation == "close" && !refusal)
            setup += " check=1 total=1000";
        if (operation == "print" && refusal)
            setup += " nopaper";
        setUpDevice(setup);
        if (end != "no link")
            QVERIFY(link->connectLink());
        page->setRekvWorkLimit(end == "timeout" ? TEST_REKV_WORK_LIMIT_MS : 30000);
        ScriptedDialogs script;
        if (operation == "requisites") {
            // The check is opened, which the set's button waits for.
            fillForm("cbFiscalSystem=Общая");
            runSteps("pbCheckOpen", script, 1);
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{CHECK_OPENED}, WAIT_MS);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), WAIT_MS);
            script.clear();
        }
        answerOnRequest(poll);

        const QMap<QString, QPair<QString, QString>> operations = {
            {"close", {"pbCloseCheck", "cmd:4a"}},
            {"counters", {"pbKKTMoneyRequest", "cmd:4d"}},
            {"print", {"pbPrintLastCheck", "cmd:95"}},
            {"requisites", {"pbSendMainRekv", "tag:1055"}},
        };
        const QString button = operations.value(operation).first;
        const QString target = operations.value(operation).second;
        const bool held = end != "answer" && end != "refusal" && end != "no link";
        if (held)
            addFaults("lost-result," + target + ",times=always");
        if (refusal && operation == "counters")
            addFaults("error,cmd:4d,code=66");
        if (refusal && operation == "requisites")
            addFaults("error,tag:1055,code=13");
        device->clearFrameLog();
        window->calls.clear();
        CashModeWidget other;
        other.setStateReadDelay(QUICK_STATE_READ_DELAY_MS);

        child<QPushButton>(button)->click();
        // The held command is the operation's first.
        if (held)
            QTRY_VERIFY_WITH_TIMEOUT(!link->pageCommands().isEmpty(), WAIT_MS);
        if (end == "link")
            device->closeLinks();
        else if (end == "clear")
            link->controller()->sendClearBufferCommand();
        else if (end == "other page") {
            // Refused while the page holds the register; the step then
            // gets its answer.
            other.findChild<QPushButton *>("pbCancelCheck")->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).size(), 1, WAIT_MS);
            QVERIFY(page->isOperationActive());
            device->releaseLostResults();
        }
        else if (end == "forced stop")
            link->controller()->forceStopAll();

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
        QCOMPARE(page->currentOperationValue(), 0);
        QVERIFY(!page->isModeChangeActive());
        QTRY_VERIFY(!window->shown);
        // Nothing was sent again by itself.
        if (operation == "close")
            QVERIFY(link->pageCommands().count(closeCmd(1, 0)) <= 1);
        if (operation == "print")
            QVERIFY(link->pageCommands().count("95") <= 1);
        if (operation == "counters" && end == "answer") {
            QTRY_VERIFY_WITH_TIMEOUT(link->controller()->queuedTaskCount() == 0, WAIT_MS);
            QCOMPARE(child<QLineEdit>("leKKTCurrentMoney")->text(), QString("1500.00"));
            QCOMPARE(child<QLineEdit>("leKktCycleSumm1")->text(), QString("0.00"));
        }
        if (end == "no link")
            QVERIFY(link->device()->receivedFrames().isEmpty());

        // Free for the next press.
        if (end == "link") {
            QTRY_VERIFY(!link->controller()->isConnected());
            QVERIFY(device->listenTcp(port));
        }
        if (!link->controller()->isConnected())
            QVERIFY(link->connectLink());
        QTRY_VERIFY_WITH_TIMEOUT(!other.isOperationActive(), WAIT_MS);
        device->clearAimedFaults();
        const QString next = device->state().checkOpen ? CHECK_CANCELLED : NO_CHECK;
        ScriptedDialogs after;
        child<QPushButton>("pbCancelCheck")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(after), QStringList{next}, WAIT_MS);
        QCOMPARE(script.records().size(), dialogs.size());
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive(), WAIT_MS);
    }

    // The link lost while the user is asked whether to send a position's
    // requisites again: the set is cut short and says so, and the answer,
    // which was for that set, neither sends it again nor cancels the
    // position; the page is free.
    void questionAfterSetCut_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("send again") << "yes";
        QTest::newRow("cancel the position") << "no";
    }
    void questionAfterSetCut()
    {
        QFETCH(QString, answer);

        QuestionInterrupted script;
        readyForPosition(script);
        if (QTest::currentTestFailed())
            return;
        addFaults("lost-result,tag:1212,times=always");
        // The word of the cut comes first, while the question is open.
        script.accept();
        scriptAnswer(script, answer);
        script.beforeQuestion = [this] {
            link->root()->stopController();
            QTRY_VERIFY_WITH_TIMEOUT(!page->isRekvSetActive(), WAIT_MS);
        };
        child<QPushButton>("pbRegPosition")->click();
        const QString question = "question|Внимание|При отправке реквизитов 1212 позиции возникла ошибка. "
                                 "Повторить отправку реквизитов?";
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(2),
                                  (QStringList{warning("Отправка реквизитов прервана: потеряна связь с ККТ"), question}),
                                  WAIT_MS);
        QTest::qWait(300);
        QCOMPARE(script.records().size(), 4);
        QCOMPARE(script.pendingAnswers(), 0);
        QVERIFY(!page->isOperationActive());
        QVERIFY(!page->isRekvSetActive());
        QCOMPARE(page->currentOperationValue(), 0);
        QCOMPARE(link->controller()->queuedTaskCount(), 0);
        QVERIFY(!window->shown);
    }

    // ---- the link ------------------------------------------------------------------------

    // No link and the user declines to open one: nothing is sent, the
    // overlay goes, the request stays; opening a check still prepares it.
    void noLinkDeclined()
    {
        ScriptedDialogs script;
        script.answer(QMessageBox::No);
        child<QDoubleSpinBox>("sbCloseCheckSumm")->setValue(5);
        child<QComboBox>("cbCloseCheckPayType")->setCurrentIndex(2);
        child<QPushButton>("pbCheckOpen")->click();
        QCOMPARE(script.records().size(), 1);
        QCOMPARE(script.lastRecord().kind, DialogKind::Question);
        QCOMPARE(script.lastRecord().title, QString("Внмиание"));
        QCOMPARE(window->calls, (QStringList{"show:Перевод ККТ в кассовый режим(регистрации)", "hide"}));
        QCOMPARE(page->currentOperationValue(), int(CashModeWidget::CheckOpenRequest));
        QVERIFY(child<QPushButton>("pbSendMainRekv")->isEnabled());
        QCOMPARE(child<QDoubleSpinBox>("sbCloseCheckSumm")->value(), 0.0);
        QCOMPARE(child<QComboBox>("cbCloseCheckPayType")->currentIndex(), 0);
        QTest::qWait(100);
        QVERIFY(link->device()->receivedFrames().isEmpty());
    }
};

QTEST_MAIN(TestCashModeWidget)
#include "tst_cashmodewidget.moc"
