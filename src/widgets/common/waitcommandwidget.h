#pragma once

#include "protocol/devicetext.h"
#include "protocol/frcommandscontroller.h"
#include "widgets/common/operationinputlock.h"
#include "protocol/taskwatch.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class KorvoRoot;
class ModeChange;

// The base of every page that talks to the cash register, over the command
// queue of the root (KorvoRoot::controller()). Its jobs:
// - the waits for results: a page registers each task it sends (addWaitTid,
//   addTimedWaitTid, with a mark of what it is for) and gets its result or
//   error once (frCommandAnswerHandler, frCommandErrorHandler); a wait leaves
//   with its task (FrCommandsController::taskLeft);
// - the end of a step that is not its result: frStepCut with a CutStep, its
//   cause (CutBy) and whether the register may have run it; by default, during
//   an operation, the operation ends with cutStepText();
// - the page's operation (beginOperation .. endOperation): one at a time, its
//   inputs locked (OperationInputLock), the register held against other pages
//   (FrCommandsController::registerHold, refusedWhileBusy, runWhenRegisterFree);
// - the overlay's status line and its "Прервать" (giveUpOperation);
// - requestMode, whose mode change (ModeChange, its own class) it owns and
//   reports through frModeChanged, or during an operation as a cut step.
// Pages never block. GUI thread only.
class WaitCommandWidget : public QWidget
{
    Q_OBJECT

public:
    // An unfinished mode change starts again after this time.
    static constexpr int DefaultModeRestartIntervalMs = 5000;
    // The state is read again this long after a leave-mode or enter-mode answer.
    static constexpr int DefaultStateReadDelayMs = 1000;
    // How long the register may work on a page's step while it keeps saying
    // that it runs it (addTimedWaitTid): a command that prints (a report,
    // the close of a check or a shift, a payment, a correction check, an FN
    // close) may print for a long time; one that prints nothing may not.
    // The mode change's limit for each of its steps is the latter. A
    // register that goes silent is given up after the queue's silence limit
    // (FrCommandsController::silenceLimit) whatever the work limit.
    static constexpr int PrintingWorkLimitMs = 20 * 60 * 1000;
    static constexpr int DeviceWorkLimitMs = 2 * 60 * 1000;
    // A leave or enter step that leaves the mode as it was this often ends
    // the mode change.
    static constexpr int MaxStepsWithoutEffect = 2;
    // The overlay's status line is refreshed this often.
    static constexpr int StatusIntervalMs = 1000;

    explicit WaitCommandWidget(QWidget *parent = nullptr);
    ~WaitCommandWidget() override;

    // Brings the device into mode (ModeChange says how); the outcome comes to
    // frModeChanged, whose mode is always this one. A change without a press
    // of this page waits while another page's operation holds the register.
    // When the link is down the user is asked to open it first; when the user
    // declines, or no link is configured (the user is told, and the main
    // window shows the link settings), or the link does not open
    // (FrCommandsController::linkFailed: the main window says why), the wait
    // overlay is hidden, frModeChanged is not called and the page stays idle
    // (during an operation frStepCut is told, cause NoLink, and the default
    // ends the operation without a further word).
    void requestMode(quint8 mode);

    // Waits for the result of transaction tid, a command cmd. A wait for the
    // same identifier is replaced (and logged). mark is the page's own note
    // of what the task is for (0: a step of its operation); it comes back
    // with the answer or error (answeredMark) and the cut (CutStep::mark).
    void addWaitTid(quint8 tid, quint8 cmd, quint32 mark = 0);
    void addWaitTid(CommandSendInfo info, quint32 mark = 0);
    // The same, watched: when the register says nothing about the task for
    // the queue's silence limit (cause Timeout), or works on it for longer
    // than ms (stepWorkLimit() when ms is not positive; cause WorkLimit),
    // the task is given up (FrCommandsController::dropTask) and frStepCut
    // tells the page.
    void addTimedWaitTid(quint8 tid, quint8 cmd, int ms = 0, quint32 mark = 0);
    void addTimedWaitTid(CommandSendInfo info, int ms = 0, quint32 mark = 0);
    // The waits of the page with this mark.
    int waitCount(quint32 mark) const;
    // The marks of the page's waits for command cmd, in the order of their
    // identifiers.
    QList<quint32> waitMarks(quint8 cmd) const;

    // The work limit of addTimedWaitTid; DeviceWorkLimitMs unless the page
    // sets one.
    int stepWorkLimit() const { return m_stepWorkLimit; }
    void setStepWorkLimit(int ms);

    // An operation of the page runs (beginOperation .. endOperation).
    bool isOperationActive() const { return !m_operation.isEmpty(); }
    // Its name, as the log shows it; empty when none runs.
    QString operationName() const { return m_operation; }

    FrCommandsController *commandsController() const;
    KorvoRoot *rootObject() const;

    // A mode change runs.
    bool isModeChangeActive() const;

    int modeRestartInterval() const;
    void setModeRestartInterval(int ms);
    int stateReadDelay() const;
    void setStateReadDelay(int ms);
    // How long the register may work on one step of the mode change;
    // DeviceWorkLimitMs unless a test shortens it.
    int modeWorkLimit() const;
    void setModeWorkLimit(int ms);

    // The title of the page as the user sees it: the text of the tab it is
    // shown under (the innermost), else its window title or object name.
    QString pageTitle() const;
    void setPageTitle(const QString &title) { m_pageTitle = title; }
    // Another page's operation holds the register.
    bool isRegisterHeldElsewhere() const;

    // The device failed the command although its answer came as a result:
    // "U", a code other than 0, then data.
    static bool isDeviceFailure(const QByteArray &answer);
    // A device-state answer: "D" and every byte up to the mode byte.
    static bool isStateAnswer(const QByteArray &answer);

    // How a step ended when it was not its result (frStepCut).
    enum class CutBy {
        // The link went down: the task left the queue with it.
        LinkLoss,
        // A clear of the task buffer dropped the task: another page's mode
        // change, a clear after an error.
        BufferClear,
        // Every page was stopped ("Очистить буфер"); the buffer is cleared.
        ForcedStop,
        // The register said nothing about the step for the queue's silence
        // limit (timeoutMs); the task was given up.
        Timeout,
        // The register worked on the step for longer than its work limit
        // (timeoutMs) while saying that it runs it; the task was given up.
        WorkLimit,
        // The user pressed "Прервать"; the task was given up.
        User,
        // The mode change's steps left the register in its mode
        // (MaxStepsWithoutEffect); cmdCode names the last of them, mode the
        // mode it could not reach.
        ModeNotReached,
        // The mode change found no link and none was opened: the user has
        // declined to open it, has been told that none is configured, or
        // has been told why it did not open.
        NoLink,
        // The register did not take the task (refusal: its reply, see
        // frTaskRefusalText); the command never ran.
        Refused,
        // What came back was not an answer of the command's kind: no result
        // of it. The command may have run.
        AnswerOfAnotherKind,
        // The register took the task and its result will never come
        // (FrCommandsController::resultLost: it no longer knows the task).
        ResultLost,
        // The user leaves the program while the operation runs
        // (KorvoRoot::leaving); the task was given up. No word is shown.
        Exit,
    };
    Q_ENUM(CutBy)

    struct CutStep
    {
        // The command awaited and its transaction; both 0 for a mode change
        // cut between its steps (waiting for the clear's reply or for the
        // state's re-read).
        quint8 cmdCode = 0;
        quint8 tid = 0;
        CutBy by = CutBy::BufferClear;
        // A step of the mode change (a state read, leaving or entering a
        // mode), not one of the page's own waits.
        bool modeChange = false;
        // The register may have run the command: one that may change the
        // register (FrCommandEffect) that had gone out to it.
        bool outcomeUnknown = false;
        // Timeout: the silence limit; WorkLimit: the work limit, in ms.
        int timeoutMs = 0;
        // ModeNotReached: the mode asked for.
        quint8 mode = 0;
        // Refused: the register's reply to the add-task frame.
        quint8 refusal = 0;
        // The mark the wait was registered with; 0 for the mode change.
        quint32 mark = 0;
    };

    // The standard word for a cut step: "Операция прервана: <why>.", with, when
    // its outcome is not known, what to check. Empty for NoLink (the user has
    // had a word already) and Exit (the program is ending).
    static QString cutStepText(const CutStep &step);
    // The refusal refusedWhileBusy() shows by default, under the title
    // "Внимание".
    static QString busyText();
    // The refusal while another page holds the register: "Выполняется
    // операция с ККТ на вкладке «title». Дождитесь ее окончания или
    // прервите ее".
    static QString busyElsewhereText(const QString &title);
    // The sentence of cutStepText for a command whose outcome is not known:
    // that it is not known, and what to check before repeating.
    static QString outcomeUnknownText();
    // The refusal refusedWithoutLink() shows, under the title "Внимание".
    static QString noLinkText();

protected slots:
    // The result for a transaction the page waited for, with its command code.
    virtual void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) = 0;
    // The error (or failure result) for such a transaction. The base does nothing.
    virtual void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba);
    // The outcome of requestMode: the mode reached, or a device error (code);
    // outside an operation also a limit, a lost link or a forced stop (code
    // 255), which during one end the change through frStepCut instead. The
    // base ends the procedure (idle, its timers stopped, its own waits
    // dropped) and logs it; overrides call it first.
    virtual void frModeChanged(quint8 mode, bool error, quint8 code);
    // The controller asks every page to stop. The base does nothing; it then
    // ends the mode change and the page's waits (frModeChanged, frStepCut).
    virtual void forceStopped();

protected:
    // A step the page waited for (or, during an operation, a step of its mode
    // change) ended without its result: see CutBy and CutStep. The wait is
    // already forgotten; the clear of the page's own requestMode cuts none of
    // its waits. The default, during an operation, gives up the page's other
    // waits and its mode change, ends the operation and shows cutStepText();
    // outside one it does nothing. A page that keeps a state of its own
    // overrides it, resets its state and calls the base (or shows a word of
    // its own).
    virtual void frStepCut(const CutStep &step);

    // The page's operation. beginOperation starts one named name (for the
    // log: OPERATION_BEGIN NAME=...); one that still runs is replaced, with
    // a warning in the log. endOperation ends it and hides the overlay the
    // page showed through showWait; nothing when none runs.
    void beginOperation(const QString &name);
    void endOperation();
    // For a device button's slot, first of all: while an operation of the
    // page runs it shows text (busyText() when empty) in a warning box and
    // returns true; while another page's operation holds the register, its
    // busyElsewhereText(); otherwise false.
    bool refusedWhileBusy(const QString &text = QString());
    // For a read that starts without a press (a refresh when the page is
    // shown, a read on connect): runs work now when the register is free,
    // otherwise once the operation that holds it has ended (while the page
    // still exists).
    void runWhenRegisterFree(const std::function<void()> &work);
    // For a device button whose command needs no mode change (a page that
    // asks for a mode is offered the link by requestMode): with no link it
    // says so, noLinkText() in a warning box, and returns true; nothing is
    // queued. Otherwise false.
    bool refusedWithoutLink();
    // Inputs whose values the page's operations send, and the choices that
    // pick their target: disabled while an operation runs (see the class
    // comment). The page sets the enabled state of one of them through
    // setInputEnabled, which takes effect when the lock is lifted.
    void addOperationInputs(const QList<QWidget *> &inputs);
    void setInputEnabled(QWidget *input, bool enabled);
    // The enabled state the page wants for input, the lock aside.
    bool inputWantsEnabled(const QWidget *input) const;

    // Gives up everything the page still waits for, without a word: its
    // waits and its mode change, whose tasks leave the queue (the one in
    // flight has the register's buffer cleared, FrCommandsController::dropTask).
    // A page that goes away before its operation ends calls it too.
    void cancelSteps();

    // Forgets every wait of the page.
    void clearWaitTids();
    // While frCommandAnswerHandler or frCommandErrorHandler runs: the mark of
    // the wait whose answer or error it is; 0 otherwise.
    quint32 answeredMark() const { return m_answeredMark; }
    // The wait overlay of the main window, through the root; nothing without
    // one. hideWait always hides it (but while a failed mode change's
    // frModeChanged runs, after the base hid the page's overlay before its
    // box).
    void showWait(const QString &text);
    void hideWait();

    // Device text to Unicode and back, in the register's code page. A text
    // goes out only after the press has checked it (DeviceInputCheck).
    const DeviceText *const decoder;
    const DeviceText *const encoder;
    // The page's waits: transaction identifier -> command code. Prefer
    // clearWaitTids() to emptying it directly.
    QMap<quint8, quint8> waitTids;

private slots:
    void frCommandTidAnswerHandler(uchar tid, QByteArray ba);
    void frCommandTidErrorHandler(uchar tid, QByteArray ba);
    void p_forceStopAllHandler();
    void p_sendBufferClearedHandler(QList<quint8> droppedTids, FrCommandsController::DropCause cause,
                                    bool firstWasSent);
    void p_taskRefusedHandler(quint8 tid, quint8 status);
    void p_answerOfAnotherKindHandler(quint8 tid, QByteArray answer);
    void p_taskLeftHandler(quint8 tid);
    void p_resultLostHandler(quint8 tid, FrCommandsController::ResultLoss why);
    void p_stepSilent(quint8 tid, int ms);
    void p_stepOverworked(quint8 tid, int ms);
    void p_abortRequested();
    void p_leavingHandler();
    void p_refreshStatus();

private:
    // The mode change's ends: frModeChanged, a cut step during an operation.
    void modeChangeFinished(quint8 mode, bool error, quint8 code);
    // Its box about a failure is due: the overlay the page showed goes first.
    void modeFailureBoxDue();
    // Gives the running operation up at once (the user's "Прервать", the
    // program's end): every step leaves the queue and frStepCut hears of the
    // one under way, cause by.
    void giveUpOperation(CutBy by);
    // A step of the page given up by a watch: ends it.
    void giveUpStep(quint8 tid, CutBy by, int ms);
    // A step that ended in the queue without its result (a refusal, an
    // answer of another kind): cut, the task gone already.
    void stepEndedWithoutResult(quint8 tid, CutStep step);
    // The first wait of the page, or step of its mode change, that is in
    // flight; 0 when none is.
    quint8 stepInFlight() const;
    // Hides or shows the overlay's status refresh.
    void updateStatusRefresh();
    void connectAnswerHandlers(bool on);
    // Forgets the page's wait for tid with its deadline; false when there is
    // none.
    bool takePageWait(quint8 tid, quint8 &cmd);
    // A cut step of the page's own wait for tid, forgotten.
    CutStep cutPageWait(quint8 tid, quint8 cmd, CutBy by, bool inFlight);
    // Logs the cut and calls frStepCut.
    void reportCut(const CutStep &step);
    void reportCuts(const QList<CutStep> &steps);

    // The mode change of requestMode (a child).
    ModeChange *const m_modeChange;

    // What the base keeps with each of the page's waits (waitTids): whether
    // its command may change the register, and the page's mark.
    struct WaitNote
    {
        bool changing = false;
        quint32 mark = 0;
    };
    QMap<quint8, WaitNote> m_waitNotes;
    // The mark of the wait whose answer or error is being handed on.
    quint32 m_answeredMark = 0;
    TaskWatch m_watch;
    int m_stepWorkLimit = DeviceWorkLimitMs;
    QString m_pageTitle;
    QTimer m_statusTimer;
    QString m_operation;
    OperationInputLock m_inputLock;
    // The overlay shown through showWait is up.
    bool m_waitShown = false;
    // The base hid it before the box of a failed mode change; hideWait has
    // nothing to do until the page's frModeChanged has returned.
    bool m_overlayHiddenForBox = false;
};
