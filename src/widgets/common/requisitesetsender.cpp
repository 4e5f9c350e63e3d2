/*
 * Sends a list of requisite items through the controller, one queued task per item, and matches
 * each task's transaction identifier to its item's tag until the register acknowledges it. The
 * controller's answer, error, buffer-clear, forced-stop, link and task-left signals and the
 * TaskWatch's silence and overwork signals all drive one state: Running while sending, Suspended
 * after MaxResends resends, Idle after end. A silent, overworked or unanswered task resends the
 * whole list; an error answer fails the set; a cleared buffer, forced stop or lost link abandons
 * it. The page learns of each step through the sender's signals.
 */
#include "widgets/common/requisitesetsender.h"

#include "widgets/common/waitcommandwidget.h"

#include "protocol/frcommandscontroller.h"

#include <QDebug>
#include <QScopedValueRollback>
#include <QStringList>

#include <utility>

RequisiteSetSender::RequisiteSetSender(FrCommandsController *controller, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    m_watch.setController(controller);
    // Both watch signals lead to taskEnded, which acts only while the set is Running and timed and
    // the task is still pending.
    connect(&m_watch, &TaskWatch::silent, this, [this](quint8 tid, int) { taskEnded(tid, "SILENT"); });
    connect(&m_watch, &TaskWatch::overworked, this, [this](quint8 tid, int) { taskEnded(tid, "OVERWORKED"); });
    // Without a controller no answers arrive; sendAll then fails the set with tag 0.
    if (!controller)
        return;
    connect(controller, &FrCommandsController::assyncAnswer, this, &RequisiteSetSender::answerHandler);
    connect(controller, &FrCommandsController::assyncError, this, &RequisiteSetSender::errorHandler);
    connect(controller, &FrCommandsController::sendBufferCleared, this,
            &RequisiteSetSender::bufferClearedHandler);
    connect(controller, &FrCommandsController::needForceStopAll, this,
            &RequisiteSetSender::forceStopHandler);
    connect(controller, &FrCommandsController::connectState, this,
            &RequisiteSetSender::connectStateHandler);
    connect(controller, &FrCommandsController::taskLeft, this, &RequisiteSetSender::taskLeftHandler);
}

RequisiteSetSender::~RequisiteSetSender() = default;

void RequisiteSetSender::setWorkLimit(int ms)
{
    m_workLimit = ms;
    // Only while timing is on does each pending task get the new limit; after keepWaiting the
    // tasks stay unwatched.
    if (!m_timed)
        return;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        m_watch.start(it.key(), ms);
}

QString RequisiteSetSender::tagsText(const QList<quint16> &tags)
{
    QStringList parts;
    for (const quint16 tag : tags)
        parts << QString::number(tag);
    return parts.join(QStringLiteral(", "));
}

QString RequisiteSetSender::abandonedText(AbandonReason reason)
{
    // Made here, not at start-up: pages' own text constants are built from it.
    if (reason == AbandonReason::LinkLost)
        return QStringLiteral("Отправка реквизитов прервана: потеряна связь с ККТ");
    return QStringLiteral("Отправка реквизитов прервана: очищен буфер команд ККТ");
}

QList<quint16> RequisiteSetSender::outstandingTags() const
{
    // Tags of tasks still pending, followed by tags whose task left while the set was suspended.
    return m_pending.values() + m_unsent;
}

// ---- the page's side ---------------------------------------------------------

bool RequisiteSetSender::start(const QList<RekvItem> &items)
{
    if (isActive())
        qDebug() << "REKV_SET_REPLACED" << "OUTSTANDING=" << tagsText(outstandingTags());
    // Ending first clears the old set's pending map and watches, so answers to its tasks find
    // nothing pending and are ignored.
    end();
    m_items = items;
    m_resendCount = 0;
    return sendAll(false);
}

bool RequisiteSetSender::retry()
{
    if (m_state != State::Suspended)
        return false;
    m_resendCount = 0;
    return sendAll(false);
}

bool RequisiteSetSender::keepWaiting()
{
    if (m_state != State::Suspended)
        return false;
    if (!m_unsent.isEmpty()) {
        // A requisite whose task has gone can be acknowledged no more.
        const quint16 tag = m_unsent.first();
        qWarning() << "REKV_SET_CANNOT_COMPLETE TAG=" << tag;
        end();
        emit failed(tag, QByteArray());
        return true;
    }
    // The set goes on untimed: with m_timed false taskEnded never resends, so it waits only for
    // late acknowledgements, and an empty pending map completes at once.
    m_state = State::Running;
    m_accepting = true;
    m_timed = false;
    m_watch.clear();
    if (m_pending.isEmpty()) {
        end();
        emit completed();
    }
    return true;
}

void RequisiteSetSender::abandon()
{
    if (isActive())
        qDebug() << "REKV_SET_ABANDONED_BY_PAGE" << "OUTSTANDING=" << tagsText(outstandingTags());
    end();
}

void RequisiteSetSender::giveUpTasks()
{
    // The list is taken out before dropping; m_givingUp, set for the loop, makes taskLeftHandler
    // ignore task-left reports that arrive during it.
    const QList<quint8> tids = std::exchange(m_queued, {});
    if (!m_controller || tids.isEmpty())
        return;
    qDebug() << "REKV_SET_TASKS_GIVEN_UP" << QList<int>(tids.cbegin(), tids.cend());
    const QScopedValueRollback<bool> givingUp(m_givingUp, true);
    for (const quint8 tid : tids)
        m_controller->dropTask(tid);
}

// ---- sending -------------------------------------------------------------------

bool RequisiteSetSender::sendAll(bool resend)
{
    // Each round starts from an empty map, so late answers to the previous round's identifiers are
    // ignored.
    m_pending.clear();
    m_unsent.clear();
    m_watch.clear();
    if (!m_controller) {
        qWarning() << "REKV_SET_WITHOUT_CONTROLLER";
        end();
        emit failed(0, QByteArray());
        return false;
    }
    m_state = State::Running;
    m_accepting = true;
    m_timed = true;
    emit sending(resend);
    // The page may have ended the set while it was told.
    if (m_state != State::Running)
        return false;
    if (m_items.isEmpty()) {
        end();
        emit completed();
        return true;
    }
    for (const RekvItem &item : qAsConst(m_items)) {
        const quint8 tid = m_controller->sendFrSetRekvCommand(item.data());
        // A zero identifier means the controller did not queue the item; the whole set fails with
        // that item's tag.
        if (tid == 0) {
            qWarning() << "REKV_NOT_QUEUED TAG=" << item.tag();
            end();
            emit failed(item.tag(), QByteArray());
            return false;
        }
        // m_pending maps identifier to tag for matching answers; m_queued keeps the identifiers
        // giveUpTasks may drop.
        m_pending.insert(tid, item.tag());
        m_queued.append(tid);
        m_watch.start(tid, m_workLimit);
    }
    return true;
}

void RequisiteSetSender::end()
{
    m_watch.clear();
    m_pending.clear();
    m_unsent.clear();
    m_queued.clear();
    m_state = State::Idle;
    m_accepting = false;
    m_timed = false;
}

// ---- the device's side ---------------------------------------------------------

void RequisiteSetSender::answerHandler(uchar tid, QByteArray ba)
{
    // An answered task is no longer one to give up, whichever set it belonged to.
    m_queued.removeAll(tid);
    if (!m_pending.contains(tid))
        return;
    // An answer carrying a device failure is handled as an error answer, failing the set with this
    // tag.
    if (WaitCommandWidget::isDeviceFailure(ba)) {
        errorHandler(tid, ba);
        return;
    }
    m_pending.remove(tid);
    m_watch.cancel(tid);
    // Completion waits for the last pending answer, and only while accepting; e.g. with three
    // items the third acknowledgement ends the set and emits completed.
    if (!m_accepting || !m_pending.isEmpty())
        return;
    qDebug() << "REKV_SET_COMPLETE" << "ITEMS=" << m_items.size() << "RESENDS=" << m_resendCount;
    end();
    emit completed();
}

void RequisiteSetSender::errorHandler(uchar tid, QByteArray ba)
{
    m_queued.removeAll(tid);
    const auto it = m_pending.constFind(tid);
    if (it == m_pending.constEnd())
        return;
    const quint16 tag = it.value();
    qWarning().noquote() << "REKV_SET_FAILED TAG=" << tag << "TID=" << int(tid)
                         << "ANSWER=" << ba.toHex(' ');
    end();
    emit failed(tag, ba);
}

void RequisiteSetSender::taskEnded(quint8 tid, const char *why)
{
    if (m_state != State::Running || !m_timed || !m_pending.contains(tid))
        return;
    qWarning().noquote() << QStringLiteral("REKV_SET_TASK_%1").arg(QLatin1String(why)) << "TAG=" << m_pending.value(tid) << "TID=" << int(tid);
    // All watches stop: one late task resends every item, not only the one that went quiet.
    m_watch.clear();
    // Once MaxResends resends are done, the set is suspended instead, untimed and not accepting,
    // until the page retries, keeps waiting or abandons it.
    if (m_resendCount >= MaxResends) {
        const QList<quint16> tags = outstandingTags();
        qWarning() << "REKV_SET_EXHAUSTED" << "OUTSTANDING=" << tagsText(tags);
        m_state = State::Suspended;
        m_accepting = false;
        m_timed = false;
        emit exhausted(tags);
        return;
    }
    ++m_resendCount;
    qDebug() << "REKV_SET_RESEND" << m_resendCount << "OUTSTANDING=" << tagsText(outstandingTags());
    emit resending(m_resendCount);
    // The page may have ended the set while it was told.
    if (m_state != State::Running)
        return;
    sendAll(true);
}

void RequisiteSetSender::taskLeftHandler(quint8 tid)
{
    m_queued.removeAll(tid);
    // An acknowledged, failed, cleared or abandoned requisite has been
    // forgotten before its task left; one given up by the set itself is
    // outstanding on purpose.
    if (m_givingUp || !m_pending.contains(tid))
        return;
    // Gone without its answer (the register did not take it, gave an answer
    // of another kind or forgot it): it is not acknowledged, and its identifier
    // may come back with another task.
    qWarning().noquote() << "REKV_TASK_LEFT_UNANSWERED TAG=" << m_pending.value(tid) << "TID=" << int(tid);
    // While the round is timed, this counts like a silent task and may resend the set.
    if (m_state == State::Running && m_timed) {
        taskEnded(tid, "LEFT_UNANSWERED");
        return;
    }
    const quint16 tag = m_pending.take(tid);
    if (m_state == State::Suspended) {
        // Outstanding still, under no task: a retry sends it again.
        m_unsent.append(tag);
        return;
    }
    // Waiting for late acknowledgements only: this one never comes.
    end();
    emit failed(tag, QByteArray());
}

void RequisiteSetSender::abandonFor(AbandonReason reason)
{
    // An idle sender emits nothing, so a link loss or cleared buffer between sets is not reported.
    if (!isActive())
        return;
    qDebug() << "REKV_SET_ABANDONED" << reason << "OUTSTANDING=" << tagsText(outstandingTags());
    end();
    emit abandoned(reason);
}

void RequisiteSetSender::bufferClearedHandler()
{
    abandonFor(AbandonReason::BufferCleared);
}

void RequisiteSetSender::forceStopHandler()
{
    abandonFor(AbandonReason::ForcedStop);
}

void RequisiteSetSender::connectStateHandler(bool connected)
{
    if (!connected)
        abandonFor(AbandonReason::LinkLost);
}
