#pragma once

#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "emulator/emufaults.h"
#include "emulator/fremulator.h"

#include "protocol/frcommandscontroller.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

// Helpers of the settings-page tests that press a button while an operation
// runs and end a step each way a step can end.
namespace SettingsStepEnds {

// The standard refusal of a press while an operation runs, as dialogLines
// gives it.
inline QString busyLine()
{
    return QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
}

// The sentence for a command whose outcome is not known.
inline QString outcomeUnknown()
{
    return QStringLiteral(
        "Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
        "прежде чем повторять операцию.");
}

// The standard word for a cut step: why is "потеряна связь с ККТ" or
// "очищен буфер заданий ККТ".
inline QString cutLine(const QString &why, bool unknownOutcome, const QString &title = QStringLiteral("Внимание"))
{
    QString line = QStringLiteral("warning|") + title + QStringLiteral("|Операция прервана: ") + why
                   + QLatin1Char('.');
    if (unknownOutcome)
        line += QLatin1Char(' ') + outcomeUnknown();
    return line;
}

// The add-task frames the device received since its frame log was cleared
// whose command begins with prefix (a cell read "46 tt 00 rr ff").
inline int received(const LinkFixture &link, const QByteArray &prefix)
{
    int count = 0;
    const QList<EmuFrameRecord> frames = link.device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        if (frame.isAddTask() && frame.command.startsWith(prefix))
            ++count;
    }
    return count;
}

// The fault a row's end puts on its step: the register's refusal (code),
// a result that never comes ("timeout": every time), the task run and then
// forgotten once ("forgotten": "no such task" to its result request), or one
// result that never comes, the step held until the test ends it ("link",
// "clear", "forced stop"). None for "answer".
inline bool holdFault(const QString &end, const EmuFaultTarget &target, quint8 refusalCode, EmuAimedFault *fault)
{
    if (end == QLatin1String("answer"))
        return false;
    if (end == QLatin1String("refusal"))
        *fault = EmuAimedFault::error(target, refusalCode);
    else if (end == QLatin1String("timeout"))
        *fault = EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, EmuFaults::Always);
    else if (end == QLatin1String("forgotten"))
        *fault = EmuAimedFault::of(EmuAimedFault::Kind::ForgottenAfterRun, target);
    else
        *fault = EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target);
    return true;
}

// Gives a page (one with settleInterval) the time in which it would send a
// cell again that a clear or a cut dropped: its settle interval, twice over,
// and a little more. The checks after it see what it sent meanwhile.
template <class Page>
void waitPastSettle(const Page &page)
{
    QTest::qWait(2 * page.settleInterval() + 200);
}

// The end is one the test brings about once the step is held.
inline bool endsByTest(const QString &end)
{
    return end == QLatin1String("link") || end == QLatin1String("clear") || end == QLatin1String("forced stop");
}

// A row of a settings page's stepEnds: the operation's step held (its
// command's first bytes), how it ends, and the words the page says.
struct StepEnd
{
    QString held; // "cell", "mode change", ...
    QString end;  // "answer", "refusal", "link", "clear", "other page", "forced stop", "timeout", "forgotten"
    bool saving = false;
    QByteArray step;
    QStringList dialogs;
};

// Runs the row's operation (press) on page and ends its step as the row
// says ("other page" by otherPage), then checks what every settings page
// does: the words said, the page free and its overlay gone, a read whole
// only when nothing was said, a cell read again after a clear or once the
// register forgot it, and a write cut short never sent again. Page: an editor with setCellWorkLimit,
// settleInterval, isReadComplete and the operation of the page base.
template <class Page>
void endTheStep(LinkFixture &link, RecordingWindow &window, Page &page, const ScriptedDialogs &script,
                const StepEnd &row, const std::function<void()> &press,
                const std::function<void()> &otherPage = {})
{
    EmuAimedFault fault;
    if (holdFault(row.end, EmuFaultTarget::prefix(row.step), row.saving ? 0x13 : 0x93, &fault))
        link.device()->addAimedFault(fault);
    // A held cell is not sent again before the test ends its step; one that
    // the register keeps running for good is given up soon.
    page.setCellWorkLimit(row.end == QLatin1String("timeout") ? 300 : 60000);
    link.device()->clearFrameLog();
    window.calls.clear();
    press();
    const bool byOtherPage = row.end == QLatin1String("other page");
    if (endsByTest(row.end) || byOtherPage) {
        QTRY_VERIFY_WITH_TIMEOUT(received(link, row.step) == 1, 10000);
        if (byOtherPage)
            otherPage();
        else
            link.cutStep(row.end);
    }

    QTRY_VERIFY_WITH_TIMEOUT(!page.isOperationActive(), 30000);
    QCOMPARE(dialogLines(script), row.dialogs);
    QVERIFY(!page.isModeChangeActive());
    QTRY_VERIFY(!window.shown);
    QCOMPARE(page.isReadComplete(), row.saving || row.dialogs.isEmpty());
    const bool forgotten = row.end == QLatin1String("forgotten");
    if ((row.end == QLatin1String("clear") || byOtherPage || forgotten) && !row.saving
        && row.held == QLatin1String("cell"))
        QCOMPARE(received(link, row.step), 2);
    if (row.saving && (endsByTest(row.end) || byOtherPage || forgotten)) {
        // The step cut short is not sent again.
        waitPastSettle(page);
        QCOMPARE(received(link, row.step), 1);
    }
}

// The kinds of register a settings page's cells run on (onRegister): one
// slow on the cell (three silence limits), one that gives the cell's result
// only when asked (at the product's own silence limit, asked at its own poll
// or every second), one that takes six silence
// limits saying it runs it, one stuck running it past the cell's work
// limit, one that goes mute while it runs it; and the user's "Прервать"
// while it runs.
inline QStringList registerKinds()
{
    return {QStringLiteral("slow"), QStringLiteral("on request"), QStringLiteral("long, says running"),
            QStringLiteral("stuck running"), QStringLiteral("silent"), QStringLiteral("abort")};
}

// Runs the operation (press) with its cell step (the first bytes of its
// command) on a register of kind, with the silence limit 500 ms: a
// register that works is waited for, and the page says dialogs (none for a
// read), sends no clear under the cell and sends it once; one that does not
// ends the run with the page's word, whose first line is dialogs' (the
// user's "Прервать": at once, the queue empty). A page whose operation
// changes the mode again after its cells has clearsAfter clears of its own
// then. The register that answers on request is asked at the product's own
// poll when productPoll, every second otherwise. Each time the page's
// overlay showed while the cell ran, and it is free and gone after. The
// faults are gone and the register answers again on return.
template <class Page>
void onRegister(LinkFixture &link, RecordingWindow &window, Page &page, const ScriptedDialogs &script,
                const QString &kind, const QByteArray &step, const std::function<void()> &press,
                const QStringList &dialogs, int clearsAfter = 0, bool productPoll = false)
{
    constexpr int silenceMs = 500;
    FrEmulator *device = link.device();
    FrCommandsController *controller = link.controller();
    controller->setPollInterval(100);
    controller->setSilenceLimit(silenceMs);
    const bool stuck = kind == QLatin1String("stuck running");
    page.setCellWorkLimit(stuck ? 300 : 10 * silenceMs);
    const EmuFaultTarget target = EmuFaultTarget::prefix(step);
    if (stuck)
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, EmuFaults::Always));
    else if (kind == QLatin1String("long, says running"))
        device->addAimedFault(EmuAimedFault::slow(target, 6 * silenceMs));
    else if (kind != QLatin1String("on request"))
        device->addAimedFault(EmuAimedFault::slow(target, 3 * silenceMs));
    if (kind == QLatin1String("on request")) {
        // The cell's result comes with the queue's result request only.
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::OnRequest, target));
        controller->setPollInterval(productPoll ? FrCommandsController::DefaultPollIntervalMs : 1000);
        controller->setSilenceLimit(FrCommandsController::DefaultSilenceLimitMs);
    }
    device->clearFrameLog();
    window.statuses.clear();
    press();
    QTRY_VERIFY_WITH_TIMEOUT(received(link, step) == 1, 15000);
    const int clears = link.receivedClears();
    QVERIFY(window.shown);
    if (kind == QLatin1String("silent")) {
        device->setMuted(true);
    } else if (kind == QLatin1String("abort")) {
        QTRY_VERIFY(!window.statuses.isEmpty()
                    && window.statuses.last().startsWith(QStringLiteral("ККТ выполняет команду: ")));
        link.root()->abortWait();
        QVERIFY(!page.isOperationActive());
        QCOMPARE(controller->queuedTaskCount(), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!page.isOperationActive(), 30000);
    QTRY_VERIFY(!window.shown);
    QVERIFY(!page.isModeChangeActive());
    const QStringList said = dialogLines(script);
    device->setMuted(false);
    device->setPushResults(true);
    device->clearAimedFaults();
    controller->setPollInterval(100);
    controller->setSilenceLimit(silenceMs);
    const bool works = kind == QLatin1String("slow") || kind == QLatin1String("on request")
                       || kind == QLatin1String("long, says running");
    if (works) {
        QCOMPARE(said, dialogs);
        QCOMPARE(link.receivedClears(), clears + clearsAfter);
        QCOMPARE(received(link, step), 1);
        return;
    }
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().startsWith(dialogs.first()), qPrintable(said.first()));
}

// After the row's end the page is free: the link back where the register
// went away, a read (read) runs whole and says nothing.
template <class Page>
void readsAgain(LinkFixture &link, Page &page, const StepEnd &row, quint16 port, const std::function<void()> &read)
{
    if (row.end == QLatin1String("link"))
        QVERIFY(link.reopenLink(port));
    link.device()->clearAimedFaults();
    page.setSettleInterval(300);
    page.setCellWorkLimit(1000);
    ScriptedDialogs next;
    read();
    QCOMPARE(dialogLines(next), QStringList());
    QVERIFY(page.isReadComplete());
}

// What the user would change of an input, by key or mouse: a text typed
// over ("10.0.0", an address that passes no check), another item, the
// next number, a click.
inline void userChange(QWidget *input)
{
    if (auto *edit = qobject_cast<QLineEdit *>(input)) {
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QStringLiteral("10.0.0"));
    } else if (auto *box = qobject_cast<QComboBox *>(input)) {
        QTest::keyClick(box, box->currentIndex() + 1 < box->count() ? Qt::Key_Down : Qt::Key_Up);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(input)) {
        QTest::keyClick(spin, Qt::Key_Up);
    } else if (auto *button = qobject_cast<QAbstractButton *>(input)) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
}

// What an input shows, as text.
inline QString inputValue(const QWidget *input)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(input))
        return edit->text();
    if (auto *box = qobject_cast<const QComboBox *>(input))
        return box->currentText();
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(input))
        return spin->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(input))
        return button->isChecked() ? QStringLiteral("checked") : QStringLiteral("clear");
    return QString();
}

// Presses an operation (press) with the register taking 300 ms a task, and
// changes input as the user would once during the operation's mode change
// and once after the first answer of its own steps (when the operation has
// one before it ends): the input is locked and shows what it showed right
// after the press. Returns when the operation is over.
template <class Page>
void changeWhileItRuns(LinkFixture &link, Page &page, QWidget *input, const std::function<void()> &press,
                       bool hasModeChange = true)
{
    QVERIFY(input && input->isEnabled());
    QSignalSpy answers(link.controller(), &FrCommandsController::assyncAnswer);
    link.device()->setResultDelay(300);
    press();
    // The press may set the input itself (a choice that starts a read).
    const QString pressed = inputValue(input);
    if (hasModeChange) {
        QTRY_VERIFY_WITH_TIMEOUT(page.isModeChangeActive() && received(link, QByteArray(1, 0x3F)) >= 1, 15000);
        userChange(input);
        QCOMPARE(inputValue(input), pressed);
        QTRY_VERIFY_WITH_TIMEOUT(!page.isModeChangeActive(), 15000);
    }
    const int before = answers.count();
    QTRY_VERIFY_WITH_TIMEOUT(answers.count() > before || !page.isOperationActive(), 15000);
    if (page.isOperationActive()) {
        userChange(input);
        QCOMPARE(inputValue(input), pressed);
    }
    link.device()->setResultDelay(0);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isOperationActive(), 20000);
}

} // namespace SettingsStepEnds
