#pragma once

#include "protocol/taskwatch.h"
#include "widgets/common/waitcommandwidget.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QTimer>

class FrCommandsController;
class KorvoRoot;

// Brings the register into one mode for a page: it clears the task buffer,
// reads the state, leaves the current mode or enters the wanted one (with the
// connection password of the link settings) and reads the state again
// stateReadDelay() after each such step, until the state shows the mode.
// With no link it first offers to open one. An unfinished change with
// nothing under way starts again every restartInterval(); a step under way is
// never dropped by a restart. It ends on the register's silence (a step, or
// with nothing under way the change itself, unheard of for the queue's
// silence limit), on a step that works past workLimit(), on the
// MaxStepsWithoutEffect-th leave or enter that left the mode as it was, and
// on a restart that finds no link. Its end comes as finished (outside an
// operation a limit is an error, code 255) or, during the page's operation,
// as a cut step. The page base owns it and hands it the tasks a clear of the
// buffer dropped (takeDroppedStep) and the forced stop, which it orders with
// its own waits. GUI thread only.
class ModeChange : public QObject
{
    Q_OBJECT

public:
    using CutBy = WaitCommandWidget::CutBy;
    using CutStep = WaitCommandWidget::CutStep;

    // page: its parent, and the parent of its boxes.
    explicit ModeChange(QWidget *page);
    ~ModeChange() override;

    // Starts the change into mode (see the class comment); a running one
    // starts anew.
    void start(quint8 mode);
    bool isActive() const { return m_active; }
    // The mode asked for last.
    quint8 mode() const { return m_mode; }

    // The page's operation runs: the change's ends are cut steps then.
    void setInOperation(bool on) { m_inOperation = on; }

    int restartInterval() const { return m_restartInterval; }
    void setRestartInterval(int ms) { m_restartInterval = ms; }
    int stateReadDelay() const { return m_stateReadDelay; }
    void setStateReadDelay(int ms) { m_stateReadDelay = ms; }
    int workLimit() const { return m_workLimit; }
    void setWorkLimit(int ms) { m_workLimit = ms; }

    // Ends the change without a word: idle, its timers stopped, its waits gone.
    void stop();
    // Ends the change without finished; the step it awaited (if any) as a cut
    // step.
    CutStep cut(CutBy by);
    // Gives the change up without a word; its step under way leaves the
    // queue too (FrCommandsController::dropTask).
    void cancel();
    // Ends the change with finished(mode, true, 255).
    void fail();

    // Its own clear of the buffer is under way: the tasks it drops are the
    // page's own doing.
    bool isClearing() const { return m_clearing; }
    // A task of the change that a clear of the buffer dropped: forgotten,
    // its command in cmd; false when tid is none of its steps.
    bool takeDroppedStep(quint8 tid, quint8 &cmd);
    // The change awaits tid; its command.
    bool awaits(quint8 tid) const { return m_waits.contains(tid); }
    quint8 stepCommand(quint8 tid) const { return m_waits.value(tid); }
    // Its first step in flight; 0 when none is.
    quint8 stepInFlight() const;

    // A mode step that may have changed the register's mode.
    static bool mayChangeMode(quint8 cmd);

signals:
    // The change ended: the mode reached (error false), a device error
    // (code), or outside an operation a limit or a lost link (code 255).
    void finished(quint8 mode, bool error, quint8 code);
    // During an operation: the change ended on a step cut (see CutStep).
    void stepCut(const WaitCommandWidget::CutStep &step);
    // A step went out.
    void stepSent();
    // No link, and none will be opened (the user declined, or none is
    // configured): nothing runs.
    void linkDeclined();
    // A box about the register's failure is about to show.
    void failureBoxDue();

private:
    FrCommandsController *controller() const;
    void startChange(quint8 mode, bool restart);
    // The register said something about the change: its silence starts again.
    void heard();
    void armQuietCheck();
    void quietCheck();
    void restartDue();
    void sendStateRequest();
    void addWait(quint8 tid, quint8 cmd);
    void clearWaits();
    void stopTimers();
    void connectAnswers(bool on);
    // Forgets the step tid with its watch; false when it is none of the
    // change's.
    bool takeWait(quint8 tid, quint8 &cmd);
    void answered(uchar tid, QByteArray ba);
    void failedByError(uchar tid, QByteArray ba);
    void handleStateAnswer(const QByteArray &ba);
    void bufferCleared();
    void linkState(bool connected);
    void linkFailed();
    void taskLeft(quint8 tid);
    void stepEndedWithoutResult(quint8 tid, CutStep step);
    void giveUpStep(quint8 tid, CutBy by, int ms);
    // Ends the change on its limit: a cut step during an operation, finished
    // with an error outside one.
    void endOnLimit(CutStep step);
    void noLinkOpened();
    void finish(bool error, quint8 code);
    void failed(const QByteArray &ba);

    QWidget *const m_page;
    bool m_active = false;
    bool m_inOperation = false;
    quint8 m_mode = 0;
    // The change's steps: transaction identifier -> command code.
    QMap<quint8, quint8> m_waits;
    // The steps, watched for the register's silence and work.
    TaskWatch m_watch;
    QTimer m_restartTimer;
    // The state re-read after a leave-mode or enter-mode answer.
    QTimer m_stateReadTimer;
    // Between its steps: when the change was last heard of (queue clock),
    // and the check of its silence.
    qint64 m_heardAt = 0;
    QTimer m_quietTimer;
    // The mode byte before its last leave or enter step, and how often such
    // a step left the mode as it was.
    int m_modeBeforeStep = -1;
    int m_stepFromMode = -1;
    int m_stepsWithoutEffect = 0;
    int m_restartInterval = WaitCommandWidget::DefaultModeRestartIntervalMs;
    int m_stateReadDelay = WaitCommandWidget::DefaultStateReadDelayMs;
    int m_workLimit = WaitCommandWidget::DeviceWorkLimitMs;
    bool m_clearing = false;
};
