/*
 * Keeps one holder as a guarded pointer with its title, and a first-in first-out list of deferred
 * works. release and ownerGone both clear the holder, emit released, then drain the list through
 * runWaiting, which stops once a work takes the register again.
 */
#include "protocol/registerhold.h"

#include <QDebug>

RegisterHold::RegisterHold(QObject *parent)
    : QObject(parent)
{
}

RegisterHold::~RegisterHold() = default;

bool RegisterHold::take(QObject *owner, const QString &title)
{
    if (!owner)
        return false;
    if (isHeldElsewhere(owner)) {
        qDebug().noquote() << "REGISTER_HELD_ELSEWHERE BY=" << m_title << "ASKED_FOR=" << title;
        return false;
    }
    if (!isHeld()) {
        m_owner = owner;
        // Connected only on the change from free to held, so a renewal by the same owner adds no
        // second connection.
        m_ownerGone = connect(owner, &QObject::destroyed, this, &RegisterHold::ownerGone);
        qDebug().noquote() << "REGISTER_TAKEN BY=" << title;
    }
    m_title = title;
    return true;
}

void RegisterHold::release(QObject *owner)
{
    if (!isHeldBy(owner))
        return;
    qDebug().noquote() << "REGISTER_RELEASED BY=" << m_title;
    // Without this, the old owner's later destruction would run ownerGone and clear whoever holds
    // the register then.
    disconnect(m_ownerGone);
    m_owner.clear();
    m_title.clear();
    emit released();
    runWaiting();
}

void RegisterHold::ownerGone()
{
    qDebug().noquote() << "REGISTER_OWNER_GONE BY=" << m_title;
    m_owner.clear();
    m_title.clear();
    emit released();
    runWaiting();
}

void RegisterHold::whenFree(QObject *context, std::function<void()> work)
{
    if (!isHeld()) {
        work();
        return;
    }
    qDebug().noquote() << "WAITS_FOR_REGISTER HELD_BY=" << m_title;
    m_waiting.append({QPointer<QObject>(context), std::move(work)});
}

void RegisterHold::runWaiting()
{
    while (!m_waiting.isEmpty() && !isHeld()) {
        const Waiting next = m_waiting.takeFirst();
        if (next.context)
            next.work();
    }
}
