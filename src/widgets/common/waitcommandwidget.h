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

// The base of every page that talks to the cash register. It gives a page
// these services on top of the command queue of the root
// (KorvoRoot::controller()):
//
// 1. Waiting for results. A page sends a command, registers the transaction
//    identifier the controller returned with the command code it expects
//    (addWaitTid, or addTimedWaitTid with a work limit), and gets the
//    result back once through frCommandAnswerHandler, or
//    frCommandErrorHandler when the device failed: an error of the queue, or
//    a result of the form "U", non-zero code, data. Results for identifiers
//    the page does not wait for are ignored.
// 2. The mode change. requestMode brings the device into a mode, offering to
//    open the link first when there is none, and reports the outcome through
//    frModeChanged. While it runs it clears the device's task buffer, reads the
//    state, leaves the current mode or enters the wanted one (with the
//    connection password of the link settings) and reads the state again
//    1000 ms after each step. An unfinished change with nothing under way
//    (its clear not answered, its step dropped with a lost link) starts again
//    every 5000 ms; a step under way (a state read, leaving or entering a
//    mode) is never dropped by a restart, however long the register takes.
//    The change ends when the register goes silent: a step it said nothing
//    about for the queue's silence limit (FrCommandsController::silenceOf),
//    or, with no step under way, nothing heard of the change for as long
//    (its restarts are no word: they never start the limit again); also when
//    a step runs past modeWorkLimit(), and when a leave or enter step was
//    answered but the mode read after it is the one before, for the
//    MaxStepsWithoutEffect-th time (CutBy::ModeNotReached). A restart that
//    finds no link ends it too: the user is asked for the link only at the
//    start. Its step under way is given up (FrCommandsController::dropTask,
//    so the queue moves on); during an operation as a cut step (modeChange
//    set), outside one through frModeChanged with an error (code 255), as a
//    forced stop.
// 3. The page's operation: one at a time, from the press to its last answer.
//    A device button's slot first calls refusedWhileBusy() (which tells the
//    user and returns true while an operation runs), then beginOperation(),
//    shows its wait text with showWait() and asks for a mode or sends its
//    command; the mode change it asks for is part of the operation. The page
//    calls endOperation() when its last answer or error has come (before the
//    box that reports it); that hides the overlay the page showed.
//    An operation works on what it was pressed for: the page registers the
//    inputs its operations send the values of and the choices that pick
//    their target (addOperationInputs), and the base keeps them locked from
//    beginOperation to endOperation. A page whose values are taken at the
//    press keeps them in the operation instead and registers nothing for
//    them. Values the register sends back during an operation (a read)
//    may fill the locked inputs; they never replace what a press sends.
//    The base is the one home of what a page waits for: a page keeps no
//    identifier of its own. What a task is for (an automatic read, the tag
//    a read asks for) goes with its wait as a mark (addWaitTid's mark),
//    which the base gives back with the wait's answer or error
//    (answeredMark) and its cut (CutStep::mark). A wait leaves with its
//    task, whatever ends it (FrCommandsController::taskLeft), so a later
//    task of the same identifier never meets it.
// 4. The end of a step that is not its result. When a wait of the page (or a
//    step of its mode change during an operation) is dropped by a clear of
//    the task buffer (a clear after an error), by the forced stop of every
//    page ("Очистить буфер"), by the loss of the link, by the register's
//    silence about it for the queue's silence limit (CutBy::Timeout), by its
//    work past its limit (CutBy::WorkLimit), by the user's "Прервать" on
//    the overlay (CutBy::User), by the register's refusal to take it
//    (CutBy::Refused), by an answer that is not of its command's kind
//    (CutBy::AnswerOfAnotherKind), by the register's loss of the task it
//    took (CutBy::ResultLost: "no such task" to a result request) or by the
//    user leaving the program meanwhile (CutBy::Exit), the base forgets the
//    wait and calls
//    frStepCut once for it with a CutStep: the command, the identifier, the
//    cause, and whether the register may have run it (outcomeUnknown). On
//    silence, work past the limit and the user's stop the controller gives
//    the task up first, so the queue moves on.
// 5. One operation on the register. The register is one, and the pages share
//    it: from beginOperation to endOperation the page holds it
//    (FrCommandsController::registerHold). Another page's press is refused
//    by refusedWhileBusy with busyElsewhereText(), naming the page that holds
//    it; an automatic read (a refresh when a tab is shown, a read on
//    connect) goes through runWhenRegisterFree and waits for the end.
// 6. What the register does. While an operation waits for a step, the
//    overlay is up (the page's text, or a default one) with a status line,
//    refreshed every second: "ККТ выполняет команду: N с" while the register
//    answers, "ККТ не отвечает: N с" once it has said nothing for longer
//    than a result request; its "Прервать" gives the operation up at once.
//    The clear of the page's own requestMode cuts none of its own waits.
//    The default frStepCut, during an operation, gives up the page's other
//    waits (their tasks leave the queue) and its mode change, ends the
//    operation (the overlay goes) and shows the standard word, cutStepText():
//    the operation was cut short and why, and for a command that may have
//    run, that its outcome is not known and what to check. Outside an
//    operation it does nothing. A page that keeps a state of its own
//    overrides frStepCut, resets its state and calls the base (or shows a
//    word of its own).
//
// Outside an operation the mode change keeps its old ways: a clear during
// it makes it read the state anew, a lost link lets it start again after its
// restart time, and a forced stop or its limit without progress ends it
// through frModeChanged with an error (code 255). During an operation these
// end it through frStepCut, and frModeChanged only reports its own outcome:
// the mode reached, or a device error.
//
// Pages never block: a page shows the wait overlay, asks for a mode, sends
// its command in frModeChanged and hides the overlay in its handlers. The
// base hides the overlay itself when requestMode ends early (no link and the
// user declined, or no link configured) and when an operation ends. GUI
// thread only.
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

    // Brings the device into mode; the outcome comes to frModeChanged, whose
    // mode is always this one. When the link is down the user is asked to
    // open it first; when the user declines, or no link is configured (the
    // user is told, and the main window shows the link settings), or the
    // link does not open (FrCommandsController::linkFailed: the main window
    // says why), the wait overlay is hidden, frModeChanged is not called and
    // the page stays idle (during an operation frStepCut is told, cause
    // NoLink, and the default ends the operation without a further word).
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
    bool isModeChangeActive() const { return modeChangeActive == 1; }

    int modeRestartInterval() const { return m_modeRestartInterval; }
    void setModeRestartInterval(int ms);
    int stateReadDelay() const { return m_stateReadDelay; }
    void setStateReadDelay(int ms);
    // How long the register may work on one step of the mode change (see
    // the class comment); DeviceWorkLimitMs unless a test shortens it.
    int modeWorkLimit() const { return m_modeWorkLimit; }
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
    // The outcome of requestMode. The base ends the procedure (idle, its
    // timers stopped, its own waits dropped) and logs it; overrides call it
    // first.
    virtual void frModeChanged(quint8 mode, bool error, quint8 code);
    // The controller asks every page to stop. The base does nothing; it then
    // ends the mode change and the page's waits (frModeChanged, frStepCut).
    virtual void forceStopped();

protected:
    // A step the page waited for ended without its result: see CutStep and
    // the class comment. The wait is already forgotten. The default ends the
    // operation with the standard word (nothing outside an operation);
    // overrides that keep the default call it.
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
    void p_FrCommandTidAnswerHandler(uchar tid, QByteArray ba);
    void p_FrCommandTidErrorHandler(uchar tid, QByteArray ba);
    void p_sendFrStateRequest();
    void p_FrClearBufferHandler();
    void p_waitStateTimout();
    void p_forceStopAllHandler();
    void p_sendBufferClearedHandler(QList<quint8> droppedTids, FrCommandsController::DropCause cause,
                                    bool firstWasSent);
    void p_linkStateHandler(bool connected);
    void p_taskRefusedHandler(quint8 tid, quint8 status);
    void p_answerOfAnotherKindHandler(quint8 tid, QByteArray answer);
    void p_taskLeftHandler(quint8 tid);
    void p_linkFailedHandler();
    void p_resultLostHandler(quint8 tid, FrCommandsController::ResultLoss why);
    void p_stepSilent(quint8 tid, int ms);
    void p_stepOverworked(quint8 tid, int ms);
    void p_modeStepSilent(quint8 tid, int ms);
    void p_modeStepOverworked(quint8 tid, int ms);
    void p_modeQuietCheck();
    void p_abortRequested();
    void p_leavingHandler();
    void p_refreshStatus();

private:
    // requestMode's procedure: a fresh start, or the restart of a change
    // that has nothing under way.
    void startModeChange(quint8 mode, bool restart);
    // The register said something about the change (a step answered, its
    // clear): its silence starts again.
    void modeChangeHeard();
    // Arms the check of the change's silence between its steps.
    void armModeQuietCheck();
    // Ends the running change on its limit: a cut step during an operation,
    // frModeChanged with an error outside one.
    void endModeChangeOnLimit(CutStep step);
    // Gives the running operation up at once (the user's "Прервать", the
    // program's end): every step leaves the queue and frStepCut hears of the
    // one under way, cause by.
    void giveUpOperation(CutBy by);
    // A step of the page, or of its mode change, given up by a watch: ends it.
    void giveUpStep(quint8 tid, CutBy by, int ms);
    void giveUpModeStep(quint8 tid, CutBy by, int ms);
    // A step that ended in the queue without its result (a refusal, an
    // answer of another kind): cut, the task gone already.
    void stepEndedWithoutResult(quint8 tid, CutStep step);
    // The first wait of the page, or step of its mode change, that is in
    // flight; 0 when none is.
    quint8 stepInFlight() const;
    // Hides or shows the overlay's status refresh.
    void updateStatusRefresh();
    // A step of the change is awaited or its state re-read is due.
    bool isModeStepUnderWay() const;
    void p_addWaitTid(quint8 tid, quint8 cmd);
    using AnswerSlot = void (WaitCommandWidget::*)(uchar, QByteArray);
    void connectHandlerPair(AnswerSlot answerSlot, AnswerSlot errorSlot, bool on);
    static void insertWait(QMap<quint8, quint8> &waits, quint8 tid, quint8 cmd);
    // Removes the wait for tid and gives its command; the slot pair goes when
    // the last wait of that map is taken.
    bool takeWait(QMap<quint8, quint8> &waits, quint8 tid, quint8 &cmd,
                  void (WaitCommandWidget::*disconnectPair)());
    void connectAnswerHandlers();
    void disconnectAnswerHandlers();
    void p_connectAnswerHandlers();
    void p_disconnectAnswerHandlers();
    void clearModeWaits();
    void stopModeTimers();
    // Forgets the page's wait for tid with its deadline; false when there is
    // none.
    bool takePageWait(quint8 tid, quint8 &cmd);
    // A cut step of the page's own wait for tid, forgotten.
    CutStep cutPageWait(quint8 tid, quint8 cmd, CutBy by, bool inFlight);
    // Ends the running mode change without frModeChanged; the step it awaited
    // (if any) as a cut step.
    CutStep cutModeChange(CutBy by);
    // Logs the cut and calls frStepCut.
    void reportCut(const CutStep &step);
    void reportCuts(const QList<CutStep> &steps);
    // Ends the mode change without a word: idle, its timers stopped, its
    // waits gone.
    void stopModeChange();
    // requestMode ended early: an operation hears of it (NoLink).
    void noLinkOpened();
    // Ends the procedure and reports it.
    void finishModeChange(bool error, quint8 code);
    // Ends the procedure on a device error or failure answer.
    void modeChangeFailed(const QByteArray &ba);
    void handleStateAnswer(const QByteArray &ba);

    int modeChangeActive = 0;
    quint8 requestedMode = 0;
    QTimer modeTimer;
    // The change's steps, watched for the register's silence and work.
    TaskWatch m_modeWatch;
    // Between its steps: when the change was last heard of (queue clock),
    // and the check of its silence.
    qint64 m_modeHeardAt = 0;
    QTimer modeQuietTimer;
    // The mode byte before its last leave or enter step, and how often such
    // a step left the mode as it was.
    int m_modeBeforeStep = -1;
    int m_stepFromMode = -1;
    int m_stepsWithoutEffect = 0;
    QMap<quint8, quint8> modeWaitTids;
    // The state re-read after a leave-mode or enter-mode answer; stopped when
    // the procedure ends or starts again.
    QTimer stateReadTimer;
    int m_modeRestartInterval = DefaultModeRestartIntervalMs;
    int m_stateReadDelay = DefaultStateReadDelayMs;
    int m_modeWorkLimit = DeviceWorkLimitMs;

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
    // requestMode clears the buffer: the waits it drops are the page's own
    // doing, not a cut.
    bool m_ownClear = false;
};
