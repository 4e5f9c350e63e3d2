#pragma once

#include "protocol/taskwatch.h"
#include "protocol/tlvrecord.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class FrCommandsController;

// Sends one set of requisites to the cash register, one set-requisite command
// (0xE8) per requisite, and follows their acknowledgements. The pages that
// send requisites (the registration and cash pages) share it; the texts and
// questions stay with the page, which reacts to the signals.
//
// The rules of a set:
// - start() queues every requisite at once and watches each of its tasks
//   (TaskWatch, the queue's clock). The last acknowledgement completes the
//   set at once (completed()). Any answer that is not an error counts as an
//   acknowledgement.
// - A register that keeps saying that it runs a requisite, or answers only
//   when asked, is waited for. When it has said nothing about an outstanding
//   requisite for the queue's silence limit (FrCommandsController::
//   silenceLimit), or has worked on one for longer than workLimit(), the whole
//   set is sent again under new identifiers (resending(), then
//   sending(true)), at most MaxResends times; acknowledgements of an earlier
//   sending count for nothing. The page gives the earlier tasks up on
//   resending() (giveUpTasks): only then is a requisite in flight dropped.
//   After the last resend the set is suspended and exhausted() names the
//   outstanding tags: the page asks or warns and then calls retry(),
//   keepWaiting() or abandon().
// - An error answer for one of its requisites (the two-byte "U", code form,
//   the three-byte "U", code, 00 form, or an error of the link) ends the set
//   as failed (failed()).
// - A clear of the device's task buffer, a forced stop of every page or the
//   loss of the link abandons a running set (abandoned()).
// Whenever a set ends, fails or is abandoned its identifiers are forgotten and
// its watch stops: answers to them are never taken for acknowledgements
// again, so a later command that reuses an identifier cannot complete a set.
// So is each identifier whose task leaves the queue however
// (FrCommandsController::taskLeft): a requisite whose task left without its
// answer (refused by the register, answered by another kind, forgotten by
// the register after it took it) counts as one the register went silent
// about.
//
// The sender receives the controller's answers itself; the page neither
// registers nor forwards the requisites' identifiers. GUI thread only.
class RequisiteSetSender : public QObject
{
    Q_OBJECT

public:
    // How long the register may work on one requisite while it says that it
    // runs it: a requisite prints nothing.
    static constexpr int DefaultWorkLimitMs = 120000;
    static constexpr int MaxResends = 3;

    enum class State {
        Idle,      // no set, or the last one has ended
        Running,   // requisites outstanding, their tasks watched
        Suspended, // resent MaxResends times: waits for the page's decision
    };
    Q_ENUM(State)

    enum class AbandonReason {
        BufferCleared,
        ForcedStop,
        LinkLost,
    };
    Q_ENUM(AbandonReason)

    // The controller may be null (no device): start() then fails at once.
    explicit RequisiteSetSender(FrCommandsController *controller, QObject *parent = nullptr);
    ~RequisiteSetSender() override;

    // Sends a new set; a set still under way is replaced without a signal.
    // An empty set completes at once. Returns false, with failed() emitted,
    // when the controller queued nothing.
    bool start(const QList<RekvItem> &items);
    // A suspended set starts again from the first sending, with MaxResends
    // resends of its own. False when no set is suspended.
    bool retry();
    // A suspended set waits on without its watch and without further
    // resends: the remaining acknowledgements still complete it (at once when
    // none is left). False when no set is suspended.
    bool keepWaiting();
    // Ends the set under way, without a signal.
    void abandon();
    // Gives up the tasks of the set under way that the queue still holds,
    // of every sending (FrCommandsController::dropTask): a requisite whose
    // result never comes then holds back neither the set's next sending nor
    // the other pages' tasks. Their answers no longer come; the set itself
    // goes on (its outstanding tags stay).
    void giveUpTasks();

    State state() const { return m_state; }
    // A set is under way (running or suspended).
    bool isActive() const { return m_state != State::Idle; }
    // The set waits on after keepWaiting(): the page has told the user, and
    // only a late acknowledgement can still complete it.
    bool awaitsLateAcknowledgements() const { return m_state == State::Running && !m_timed; }
    // Resends done in the current attempt, 0 to MaxResends.
    int resendCount() const { return m_resendCount; }
    // The tags not yet acknowledged, in the order of their identifiers.
    QList<quint16> outstandingTags() const;
    // The tag of an outstanding identifier, 0 when it is not one.
    quint16 tagOf(quint8 tid) const { return m_pending.value(tid, 0); }
    bool isPending(quint8 tid) const { return m_pending.contains(tid); }
    QList<RekvItem> items() const { return m_items; }

    int workLimit() const { return m_workLimit; }
    void setWorkLimit(int ms);

    // The outstanding tags joined as the messages name them: "1009, 1018".
    static QString tagsText(const QList<quint16> &tags);
    // What a page tells the user of a set abandoned for reason: "Отправка
    // реквизитов прервана: ..." with the loss of the link, or the clear of the
    // register's buffer (a clear or the forced stop).
    static QString abandonedText(AbandonReason reason);

signals:
    // The set goes out: resend false for a new set or a retry, true for an
    // automatic resend.
    void sending(bool resend);
    // The register went silent about an outstanding requisite, or worked on
    // one past the work limit; the set is about to go out again for the
    // attempt-th time (1 to MaxResends).
    void resending(int attempt);
    // Every requisite of the set has been acknowledged.
    void completed();
    // The device refused requisite tag (0 when nothing could be queued) with
    // this error answer; the set has ended.
    void failed(quint16 tag, QByteArray answer);
    // Still incomplete after MaxResends resends; the set is suspended.
    void exhausted(QList<quint16> outstandingTags);
    // The set ended without completing for a reason outside the page.
    void abandoned(RequisiteSetSender::AbandonReason reason);

private slots:
    void answerHandler(uchar tid, QByteArray ba);
    void errorHandler(uchar tid, QByteArray ba);
    // The register went silent about tid (silent) or worked on it too long.
    void taskEnded(quint8 tid, const char *why);
    void bufferClearedHandler();
    void forceStopHandler();
    void connectStateHandler(bool connected);
    // A task of the set left the queue: its identifier is forgotten, and a
    // requisite that had no answer is sent again (or the set fails).
    void taskLeftHandler(quint8 tid);

private:
    // Queues every item under new identifiers; false when one could not be
    // queued (the set has then failed).
    bool sendAll(bool resend);
    // Forgets the identifiers, stops the watch, goes idle.
    void end();
    void abandonFor(AbandonReason reason);

    QPointer<FrCommandsController> m_controller;
    QList<RekvItem> m_items;
    // Identifier -> tag of the requisites not yet acknowledged.
    QMap<quint8, quint16> m_pending;
    // Tags not acknowledged whose tasks left the queue while the set was
    // suspended: outstanding, under no identifier.
    QList<quint16> m_unsent;
    // Every task the set queued, of every sending, whose answer has not come.
    QList<quint8> m_queued;
    State m_state = State::Idle;
    // Acknowledgements complete the set; false while it is suspended.
    bool m_accepting = false;
    // The outstanding requisites are watched; false after keepWaiting().
    bool m_timed = false;
    int m_resendCount = 0;
    // The set gives its own tasks up (giveUpTasks): they leave on purpose.
    bool m_givingUp = false;
    TaskWatch m_watch;
    int m_workLimit = DefaultWorkLimitMs;
};
