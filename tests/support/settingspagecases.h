#pragma once

#include "support/linkfixture.h"
#include "support/pagetesting.h"
#include "support/settingsstepends.h"

#include "emulator/emufaults.h"
#include "emulator/fremulator.h"

#include "protocol/frcommandscontroller.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

// The cases every settings page of the service mode (the network, the modem
// and the OFD server pages) is put through, its names and words given by
// the page's test as a SettingsPage. The _data halves add the columns and
// the rows every page has; a page's test adds its own rows after them. The
// test halves fetch the row and run it: the link open, its own checks
// after.
namespace SettingsPageCases {

// A settings page as its cases see it.
struct SettingsPage
{
    // The first bytes of the cell command a read and a save hold
    // ("4602000158": the read of 2/1/88).
    QByteArray readStep;
    QByteArray saveStep;
    // "Обновить" and "Записать" pressed, not waited for.
    std::function<void()> pressRead;
    std::function<void()> pressSave;
    // "Обновить" pressed and waited for to its end.
    std::function<void()> read;
    // What the user types after a read for a save (the save step's cell
    // among what it changes), and the check that the register holds it,
    // made after a read once a save went through.
    std::function<void()> edit;
    std::function<void()> holdsTheEdit;

    // The page's words: its wait message of a read; its refusal of a save
    // before a complete read; a read that failed at the read step's cell,
    // up to the reason ("…:\n88: "); the save step's write refused with
    // "Неверный формат", whole; that write given up while out, up to the
    // sentence on the outcome; what a save cut short adds, the writes not
    // confirmed; and what a save that went through says.
    QString waitRead;
    QString notRead;
    QString readFailed;
    QString saveRefused;
    QString writeNotConfirmed;
    QString cutNotConfirmed;
    QStringList saved;

    // Its save on a register that gives results only when asked is asked at
    // the product's own poll (one page is enough: the others ask every
    // second).
    bool productPoll = false;
};

// The page's short times: its state read 20 ms after a mode change, a
// settle of 300 ms, a cell given up after 1 s (LostCellWorkMs where a case
// waits out the passes of a cell that never answers). With a link: a register that
// gives a result on request is asked soon, one that goes silent or keeps a
// cell running is given up soon, so that the rows that wait out a pass do
// not wait 10 s each.
constexpr int LostCellWorkMs = 300;

template <class Page>
void shortTimes(Page &page, LinkFixture *link = nullptr)
{
    page.setStateReadDelay(20);
    page.setSettleInterval(300);
    page.setCellWorkLimit(1000);
    if (link) {
        link->controller()->setPollInterval(200);
        link->controller()->setSilenceLimit(1000);
    }
}

// --- "Записать" before a complete read ---------------------------------------

// "Записать" before a read is refused with the page's word; nothing reaches
// the register and the overlay never shows.
inline void saveBeforeReadRefused(LinkFixture &link, RecordingWindow &window, const SettingsPage &page)
{
    ScriptedDialogs script;
    page.pressSave();
    QCOMPARE(dialogLines(script), QStringList{page.notRead});
    QVERIFY(window.calls.isEmpty());
    QTest::qWait(300);
    QVERIFY(link.device()->receivedFrames().isEmpty());
}

// The rows of saveAfterFailedReadRefused: the read step's cell (named
// cell: "the IP") refused by the register, or every result of its read lost.
inline void failedReadRows(const SettingsPage &page, const QString &cell)
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("dialog");
    QTest::addRow("%s's read refused", qPrintable(cell)) << true << page.readFailed + QStringLiteral("Неверный номер поля");
    QTest::addRow("%s's read given up", qPrintable(cell)) << false << page.readFailed + QStringLiteral("нет ответа ККТ");
}

// A read that did not bring the cell (target) says so (dialog) and is not
// complete, and "Записать" is refused then: nothing is written. A cell
// that never answers is given up after LostCellWorkMs a pass.
// afterRead: the test's checks of the form after the read, or what the
// user types then.
template <class Page>
void saveAfterFailedReadRefused(LinkFixture &link, RecordingWindow &window, Page &editor, const SettingsPage &page,
                                const EmuFaultTarget &target, bool refused, const QString &dialog,
                                const std::function<void()> &afterRead = {})
{
    link.device()->addAimedFault(refused ? EmuAimedFault::error(target, 0x93)
                                         : EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1,
                                                             EmuFaults::Always));
    if (!refused)
        editor.setCellWorkLimit(LostCellWorkMs);
    ScriptedDialogs script;
    page.read();
    QCOMPARE(dialogLines(script), QStringList{dialog});
    QVERIFY(!editor.isReadComplete());
    if (afterRead)
        afterRead();
    if (QTest::currentTestFailed())
        return;

    link.device()->clearFrameLog();
    script.clear();
    window.calls.clear();
    page.pressSave();
    QCOMPARE(dialogLines(script), QStringList{page.notRead});
    QTest::qWait(300);
    QCOMPARE(link.receivedCommands(0x50), 0);
}

// --- a press while an operation runs -----------------------------------------

// The rows of pressWhileBusy: each operation in its mode change or with a
// cell held, each press.
inline void busyRows(const QStringList &operations, const QStringList &presses)
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("inModeChange");
    QTest::addColumn<QString>("press");
    for (const QString &operation : operations) {
        for (const bool inModeChange : {true, false}) {
            for (const QString &press : presses) {
                const QString row = QStringLiteral("%1 %2, %3 pressed")
                                        .arg(operation, inModeChange ? QStringLiteral("in its mode change")
                                                                     : QStringLiteral("with a cell held"),
                                             press);
                QTest::newRow(qPrintable(row)) << operation << inModeChange << press;
            }
        }
    }
}

// The step the row's operation holds: its cell (step) or, in its mode
// change, the state read.
inline QByteArray busyStep(bool inModeChange, const QByteArray &step)
{
    return inModeChange ? QByteArray(1, 0x3F) : step;
}

// Presses the operation (start) and holds its step (held) until
// letItEnd: the step is not sent again before then.
template <class Page>
void holdStep(LinkFixture &link, RecordingWindow &window, Page &page, const QByteArray &held,
              const std::function<void()> &start)
{
    page.setModeRestartInterval(1500);
    link.controller()->setPollInterval(100);
    page.setCellWorkLimit(60000);
    link.device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held)));
    link.device()->clearFrameLog();
    window.calls.clear();
    start();
    QTRY_VERIFY_WITH_TIMEOUT(SettingsStepEnds::received(link, held) == 1, 10000);
}

// A press while the operation runs is refused with the standard word;
// nothing more reaches the register, and the operation's step (step(): the
// page's step or action number), its mode change and its overlay stay as
// they were.
template <class Page>
void pressRefused(LinkFixture &link, RecordingWindow &window, Page &page, const ScriptedDialogs &script,
                  bool inModeChange, const std::function<int()> &step, const std::function<void()> &press)
{
    const QStringList commands = link.pageCommands();
    const int clears = link.receivedClears();
    const int stepBefore = step();
    const QStringList overlay = window.calls;

    press();
    QCOMPARE(dialogLines(script), QStringList{SettingsStepEnds::busyLine()});
    QTest::qWait(100);
    QCOMPARE(link.pageCommands(), commands);
    QCOMPARE(link.receivedClears(), clears);
    QCOMPARE(step(), stepBefore);
    QVERIFY(page.isOperationActive());
    QCOMPARE(page.isModeChangeActive(), inModeChange);
    QCOMPARE(window.calls, overlay);
}

// The operation under way ends as it would have: a mode change's state
// read is never dropped by a restart, so the register lets it go; a cell
// the register keeps running is sent again once it has worked on it past
// the limit. Returns when the page is free and its overlay gone.
template <class Page>
void letItEnd(LinkFixture &link, RecordingWindow &window, Page &page, bool inModeChange)
{
    if (inModeChange)
        link.device()->releaseLostResults();
    else
        page.setCellWorkLimit(300);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isOperationActive(), 20000);
    QTRY_VERIFY(!window.shown);
}

// --- each way a step can end -------------------------------------------------

// The columns of stepEnds, and the rows every settings page has: a read
// and a save end by their answer (also on a register that answers only
// when asked), the register's refusal, the register going away (also when
// asked), a clear of the buffer (a read sends the cells again; a write that
// had gone out ends the save), the register's loss of the task it ran (the
// same), the forced stop, or the cells given up after
// the run's idle passes (also when asked); and the mode change cut by the
// register going away, a clear or the forced stop, or given up at its work
// limit (shortened to 1 s) on a register that keeps saying it runs its
// state read.
inline void stepEndRows(const SettingsPage &page)
{
    using namespace SettingsStepEnds;
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("held"); // "cell", "mode change" or "select mode"
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QStringList>("dialogs");
    const QString lost = QStringLiteral("потеряна связь с ККТ");
    const QString cleared = QStringLiteral("очищен буфер заданий ККТ");
    const QString stuck = QStringLiteral("ККТ не завершила команду за 1 с");
    const QStringList none;
    const QString readCancelled = QStringLiteral("warning|Внимание|Чтение таблицы отменено. Буффер остановлен");
    const QString read = QStringLiteral("read");
    const QString save = QStringLiteral("save");
    const QString cell = QStringLiteral("cell");
    const QString modeChange = QStringLiteral("mode change");
    QTest::newRow("read: its answer") << read << cell << "answer" << false << none;
    QTest::newRow("read: its answer, on request") << read << cell << "answer" << true << none;
    QTest::newRow("read: refused") << read << cell << "refusal" << false
                                   << QStringList{page.readFailed + "Неверный номер поля"};
    QTest::newRow("read: the register goes away") << read << cell << "link" << false
                                                  << QStringList{cutLine(lost, false)};
    QTest::newRow("read: the register goes away, on request") << read << cell << "link" << true
                                                              << QStringList{cutLine(lost, false)};
    QTest::newRow("read: a clear, the cells read again") << read << cell << "clear" << false << none;
    QTest::newRow("read: forced stop") << read << cell << "forced stop" << false << QStringList{readCancelled};
    QTest::newRow("read: the register forgot the task, the cell read again")
        << read << cell << "forgotten" << false << none;
    QTest::newRow("read: no answer") << read << cell << "timeout" << false
                                     << QStringList{page.readFailed + "нет ответа ККТ"};
    QTest::newRow("read: no answer, on request") << read << cell << "timeout" << true
                                                 << QStringList{page.readFailed + "нет ответа ККТ"};
    QTest::newRow("read: the register goes away in the mode change")
        << read << modeChange << "link" << false << QStringList{cutLine(lost, false)};
    QTest::newRow("read: a clear in the mode change")
        << read << modeChange << "clear" << false << QStringList{cutLine(cleared, false)};
    QTest::newRow("read: forced stop in the mode change")
        << read << modeChange << "forced stop" << false << QStringList{readCancelled};
    QTest::newRow("read: stuck running in the mode change")
        << read << modeChange << "timeout" << false << QStringList{cutLine(stuck, false)};
    QTest::newRow("read: stuck running in the mode change, on request")
        << read << modeChange << "timeout" << true << QStringList{cutLine(stuck, false)};
    QTest::newRow("save: its answer") << save << cell << "answer" << false << page.saved;
    QTest::newRow("save: its answer, on request") << save << cell << "answer" << true << page.saved;
    QTest::newRow("save: refused") << save << cell << "refusal" << false << QStringList{page.saveRefused};
    QTest::newRow("save: the register goes away") << save << cell << "link" << false
                                                  << QStringList{cutLine(lost, true) + page.cutNotConfirmed};
    QTest::newRow("save: the register goes away, on request")
        << save << cell << "link" << true << QStringList{cutLine(lost, true) + page.cutNotConfirmed};
    QTest::newRow("save: a clear") << save << cell << "clear" << false
                                   << QStringList{cutLine(cleared, true) + page.cutNotConfirmed};
    QTest::newRow("save: forced stop") << save << cell << "forced stop" << false
                                       << QStringList{cutLine(cleared, true) + page.cutNotConfirmed};
    // The register ran the write and forgot it: it may hold it.
    QTest::newRow("save: the register forgot the task")
        << save << cell << "forgotten" << false
        << QStringList{cutLine(QStringLiteral("ККТ не сообщила результат команды"), true) + page.cutNotConfirmed};
    // A write given up while out: the register may hold it.
    QTest::newRow("save: no answer") << save << cell << "timeout" << false
                                     << QStringList{page.writeNotConfirmed + QLatin1Char('\n') + outcomeUnknown()};
    QTest::newRow("save: no answer, on request")
        << save << cell << "timeout" << true
        << QStringList{page.writeNotConfirmed + QLatin1Char('\n') + outcomeUnknown()};
    QTest::newRow("save: stuck running in the mode change")
        << save << modeChange << "timeout" << false << QStringList{cutLine(stuck, false)};
    QTest::newRow("save: forced stop in the mode change")
        << save << modeChange << "forced stop" << false
        << QStringList{QStringLiteral("warning|Внимание|Запись таблицы отменена. Буффер остановлен")};
}

// Runs the row of stepEnds on the page (its operations' editor: the page
// itself or the editor it holds), with the link open: a save after a read
// and the page's edit; the step ended as the row says, what every settings
// page does then (SettingsStepEnds::endTheStep), and the page free for the
// next read. A row on request has its operation and the read after it on
// a register that gives results only when asked, asked every 50 ms; the
// read before a save gets them pushed.
template <class Page>
void stepEnd(LinkFixture &link, RecordingWindow &window, Page &editor, const SettingsPage &page)
{
    QFETCH(QString, operation);
    QFETCH(QString, held);
    QFETCH(QString, end);
    QFETCH(bool, poll);
    QFETCH(QStringList, dialogs);
    using namespace SettingsStepEnds;
    const quint16 port = link.device()->tcpPort();
    link.controller()->setPollInterval(50);
    editor.setModeRestartInterval(60000);
    // The mode change's limit, shortened where a row waits it out.
    if (held != QLatin1String("cell") && end == QLatin1String("timeout"))
        editor.setModeWorkLimit(1000);
    const bool saving = operation == QLatin1String("save");
    ScriptedDialogs script;
    if (saving) {
        page.read();
        page.edit();
    }
    link.device()->setPushResults(!poll);
    QByteArray step = saving ? page.saveStep : page.readStep;
    if (held == QLatin1String("mode change"))
        step = QByteArray(1, 0x3F);
    else if (held == QLatin1String("select mode"))
        step = QByteArray(1, 0x48);
    const StepEnd row{held, end, saving, step, dialogs};
    endTheStep(link, window, editor, script, row, saving ? page.pressSave : page.pressRead);
    if (QTest::currentTestFailed())
        return;

    // Free for the next read.
    readsAgain(link, editor, row, port, page.read);
}

// --- each kind of register ---------------------------------------------------

// The columns and rows of onEachRegister: a read and a save on each kind of
// register (SettingsStepEnds::registerKinds); one register answering on
// request is enough for a read, as it is slow.
inline void registerKindRows(const SettingsPage &page)
{
    using namespace SettingsStepEnds;
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("dialogs");
    const QString user = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
    for (const QString &kind : registerKinds()) {
        QStringList read;
        QStringList save = page.saved;
        if (kind == QLatin1String("stuck running") || kind == QLatin1String("silent")) {
            read = QStringList{page.readFailed + QStringLiteral("нет ответа ККТ")};
            save = QStringList{page.writeNotConfirmed};
        } else if (kind == QLatin1String("abort")) {
            read = QStringList{user};
            save = QStringList{user + QLatin1Char(' ') + outcomeUnknown() + page.cutNotConfirmed};
        }
        if (kind != QLatin1String("on request"))
            QTest::addRow("read, %s", qPrintable(kind)) << "read" << kind << read;
        QTest::addRow("save, %s", qPrintable(kind)) << "save" << kind << save;
    }
}

// Runs the row of onEachRegister (SettingsStepEnds::onRegister) on the
// page, with the link open, its read or save step the one the register is
// slow on, runs, or goes mute on; a save returns to the select mode with
// clearsAfterSave clears of its own. Then the page is free: the next read
// runs whole and says nothing, and a save that went through is held.
template <class Page>
void onEachRegister(LinkFixture &link, RecordingWindow &window, Page &editor, const SettingsPage &page,
                    int clearsAfterSave = 0)
{
    QFETCH(QString, operation);
    QFETCH(QString, kind);
    QFETCH(QStringList, dialogs);
    const bool saving = operation == QLatin1String("save");
    ScriptedDialogs script;
    if (saving) {
        page.read();
        page.edit();
    }
    SettingsStepEnds::onRegister(link, window, editor, script, kind, saving ? page.saveStep : page.readStep,
                                 saving ? page.pressSave : page.pressRead, dialogs, saving ? clearsAfterSave : 0,
                                 page.productPoll);
    if (QTest::currentTestFailed())
        return;
    ScriptedDialogs next;
    page.read();
    QCOMPARE(dialogLines(next), QStringList());
    QVERIFY(editor.isReadComplete());
    if (saving && dialogs == page.saved)
        page.holdsTheEdit();
}

// --- single faults -----------------------------------------------------------

// A write that had gone out and was dropped unanswered (the run's own clear
// before it sends the cell again) may have been made: when the register
// refuses the resend, the cell is named as not confirmed, with the outcome
// not known, never as not written.
template <class Page>
void droppedWriteRefusedOnResend(LinkFixture &link, Page &editor, const SettingsPage &page)
{
    ScriptedDialogs script;
    page.read();
    page.edit();
    const EmuFaultTarget write = EmuFaultTarget::prefix(page.saveStep);
    link.device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, write));
    link.device()->addAimedFault(EmuAimedFault::error(write, 0x66));
    link.device()->clearFrameLog();
    page.pressSave();
    QTRY_VERIFY_WITH_TIMEOUT(!editor.isOperationActive(), 20000);
    QCOMPARE(SettingsStepEnds::received(link, page.saveStep), 2);
    QCOMPARE(dialogLines(script),
             QStringList{page.writeNotConfirmed + QLatin1Char('\n') + SettingsStepEnds::outcomeUnknown()});
}

// A read cell (table, row, field) whose result never comes once is read
// again (after LostCellWorkMs), from the same cell, and the read completes without a word. shown:
// the test's checks of what the form shows after it.
template <class Page>
void lostResultReadAgain(LinkFixture &link, Page &editor, const SettingsPage &page, int table, int row, int field,
                         const std::function<void()> &shown)
{
    const EmuFaultTarget read = EmuFaultTarget::cellRead(quint8(table), quint16(row), quint8(field));
    link.device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, read));
    editor.setCellWorkLimit(LostCellWorkMs);
    ScriptedDialogs script;
    page.read();
    QCOMPARE(dialogLines(script), QStringList());
    QVERIFY(editor.isReadComplete());
    QCOMPARE(SettingsStepEnds::received(link, read.pattern), 2);
    shown();
}

// A read cell (target) that never answers: the read gives up after its
// passes without progress (LostCellWorkMs each) and names the cell (dialog); the page does not
// stay under the overlay, and the read is not complete.
template <class Page>
void cellNeverAnswered(LinkFixture &link, Page &editor, const SettingsPage &page, const EmuFaultTarget &target,
                       const QString &dialog)
{
    link.device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, EmuFaults::Always));
    editor.setCellWorkLimit(LostCellWorkMs);
    ScriptedDialogs script;
    page.read();
    QCOMPARE(dialogLines(script), QStringList{dialog});
    QVERIFY(!editor.isReadComplete());
}

// "Очистить буфер" while the cells are read, the register keeping the
// cell (step) running: the read is cancelled with its word, the overlay
// gone, and nothing is read again after the stop; what was on its way
// before has arrived with the stop's clear.
template <class Page>
void forceStopDuringRead(LinkFixture &link, RecordingWindow &window, Page &editor, const SettingsPage &page,
                         const QByteArray &step)
{
    link.device()->addAimedFault(
        EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(step), 1, EmuFaults::Always));
    ScriptedDialogs script;
    window.calls.clear();
    page.pressRead();
    QTRY_VERIFY(window.calls.contains(QStringLiteral("show:") + page.waitRead));
    QTRY_VERIFY(SettingsStepEnds::received(link, step) >= 1);
    const int clears = link.receivedClears();
    link.controller()->forceStopAll();
    QTRY_COMPARE(dialogLines(script),
                 QStringList{QStringLiteral("warning|Внимание|Чтение таблицы отменено. Буффер остановлен")});
    QVERIFY(!window.shown);
    QVERIFY(!editor.isReadComplete());
    QTRY_VERIFY(link.receivedClears() > clears);
    const int reads = link.receivedCommands(0x46);
    SettingsStepEnds::waitPastSettle(editor);
    QCOMPARE(link.receivedCommands(0x46), reads);
}

// The programming mode cannot be reached (a wrong password): the page says
// so (modeFailed: its own line after the register's), no cell is read, the
// overlay is gone and the read is not complete.
template <class Page>
void modeRefused(LinkFixture &link, RecordingWindow &window, Page &editor, const SettingsPage &page,
                 const QString &modeFailed)
{
    link.device()->setCommandError(0x56, 0x8C);
    ScriptedDialogs script;
    window.calls.clear();
    page.pressRead();
    QTRY_COMPARE(dialogLines(script),
                 (QStringList{QStringLiteral("warning|Внимание|При смене режима произошла ошибка. Неверный пароль"),
                              modeFailed}));
    QCOMPARE(link.receivedCommands(0x46), 0);
    QVERIFY(!window.shown);
    QVERIFY(!editor.isReadComplete());
}

} // namespace SettingsPageCases
