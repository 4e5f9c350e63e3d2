#pragma once

#include "protocol/frcommandscontroller.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTextDecoder>
#include <QTextEncoder>
#include <QTimer>
#include <QWidget>

#include <memory>

class KorvoRoot;

// The base of every page that talks to the cash register. It gives a page two
// services on top of the command queue of the root (KorvoRoot::controller()):
//
// 1. Waiting for results. A page sends a command, registers the transaction
//    identifier the controller returned with the command code it expects
//    (addWaitTid), and gets the result back once through
//    frCommandAnswerHandler, or frCommandErrorHandler when the device failed:
//    an error of the queue, or a result of the form "U", non-zero code, data.
//    Results for identifiers the page does not wait for are ignored. When the
//    device's task buffer is cleared, the waits for the tasks dropped with it
//    are dropped too.
// 2. The mode change. requestMode brings the device into a mode, offering to
//    open the link first when there is none, and reports the outcome through
//    frModeChanged. While it runs it clears the device's task buffer, reads the
//    state, leaves the current mode or enters the wanted one (with the
//    connection password of the link settings) and reads the state again
//    1000 ms after each step; an unfinished change starts again after 5000 ms.
//
// Pages never block: a page shows the wait overlay through the root, asks for
// a mode, sends its command in frModeChanged and hides the overlay in its
// handlers. The base hides the overlay only when requestMode ends early (no
// link and the user declined, or no link configured). GUI thread only.
class WaitCommandWidget : public QWidget
{
    Q_OBJECT

public:
    // An unfinished mode change starts again after this time.
    static constexpr int DefaultModeRestartIntervalMs = 5000;
    // The state is read again this long after a leave-mode or enter-mode answer.
    static constexpr int DefaultStateReadDelayMs = 1000;

    explicit WaitCommandWidget(QWidget *parent = nullptr);
    ~WaitCommandWidget() override;

    // Brings the device into mode; the outcome comes to frModeChanged, whose
    // mode is always this one. When the link is down the user is asked to
    // open it first; when the user declines, or no link is configured (the
    // user is told, and the main window shows the link settings), the wait
    // overlay is hidden, frModeChanged is not called and the page stays idle.
    void requestMode(quint8 mode);

    // Waits for the result of transaction tid, a command cmd. A wait for the
    // same identifier is replaced (and logged).
    void addWaitTid(quint8 tid, quint8 cmd);
    void addWaitTid(CommandSendInfo info);

    FrCommandsController *commandsController() const;
    KorvoRoot *rootObject() const;

    // A mode change runs.
    bool isModeChangeActive() const { return modeChangeActive == 1; }

    int modeRestartInterval() const { return m_modeRestartInterval; }
    void setModeRestartInterval(int ms);
    int stateReadDelay() const { return m_stateReadDelay; }
    void setStateReadDelay(int ms);

    // The device failed the command although its answer came as a result:
    // "U", a code other than 0, then data.
    static bool isDeviceFailure(const QByteArray &answer);
    // A device-state answer: "D" and every byte up to the mode byte.
    static bool isStateAnswer(const QByteArray &answer);

protected slots:
    // The result for a transaction the page waited for, with its command code.
    virtual void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) = 0;
    // The error (or failure result) for such a transaction. The base does nothing.
    virtual void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba);
    // The outcome of requestMode. The base ends the procedure (idle, its
    // timers stopped, its own waits dropped) and logs it; overrides call it
    // first.
    virtual void frModeChanged(quint8 mode, bool error, quint8 code);
    // The controller asks every page to stop. The base does nothing.
    virtual void forceStopped();

protected:
    // Forgets every wait of the page.
    void clearWaitTids();
    // The wait overlay of the main window, through the root; nothing without one.
    void showWait(const QString &text) const;
    void hideWait() const;

    // Device text to Unicode and back, CP866.
    std::unique_ptr<QTextDecoder> decoder;
    std::unique_ptr<QTextEncoder> encoder;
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
    void p_sendBufferClearedHandler(QList<quint8> droppedTids);

private:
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
    // No link, and none will be opened: the page stays idle.
    void endWithoutLink();
    // Ends the procedure and reports it.
    void finishModeChange(bool error, quint8 code);
    // Ends the procedure on a device error or failure answer.
    void modeChangeFailed(const QByteArray &ba);
    void handleStateAnswer(const QByteArray &ba);

    int modeChangeActive = 0;
    quint8 requestedMode = 0;
    QTimer modeTimer;
    QMap<quint8, quint8> modeWaitTids;
    // The state re-read after a leave-mode or enter-mode answer; stopped when
    // the procedure ends or starts again.
    QTimer stateReadTimer;
    int m_modeRestartInterval = DefaultModeRestartIntervalMs;
    int m_stateReadDelay = DefaultStateReadDelayMs;
};
