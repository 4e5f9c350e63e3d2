#pragma once

#include "widgets/fiscal/recordobserver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// The commission the open check owes, kept from what the register has
// confirmed of the check and nothing else:
// - every position the register registered, with the commission it brings;
//   a cancellation the register confirmed takes its position's commission
//   off (all of it when the whole quantity is cancelled);
// - the commission lines ("Комиссия") on the check, and whether the last one
//   still lacks its settlement subject 1212.
// A line step cut short whose outcome is not known counts once the register
// has told what it did (OutcomeSettle): as registered, or not at all.
// A check closed or cancelled, a new check or shift, or a register that
// reports no open check, leaves nothing owed.
//
// What is owed belongs to one check: the one of the register's last state
// (its factory number, shift, check number and kind). It is a plain value
// (record(), restore()) that the page keeps in the settings, so that it
// outlives the program; the observer hears of every change to it. A state
// of another register or check than the record's drops it; a record that
// does not read, or whose check was not known, leaves the check not known
// (the close is refused) until the register reports none open.
//
// Before a close or a payment nextStep() says what has to go out first: the
// commission line's 1212, a commission line too many to cancel, the
// commission due, or nothing; or that the check cannot be told and the close
// must be refused.
//
// Money in kopecks, quantities in thousandths. A plain model: no widgets, no
// device; GUI thread only.
class CheckCommission
{
public:
    // A line as the register-position command gave it, with the commission
    // it brings (0 for a cancellation, whose commission is its position's).
    struct Line
    {
        QByteArray name;
        qint64 price = 0;
        qint64 quantity = 0;
        qint64 commission = 0;
    };

    enum class Step {
        // Nothing owed: the close or the payment goes out.
        None,
        // The last commission line's 1212.
        SendRekv,
        // More commission on the check than owed: cancel a commission line
        // of lineToCancel().
        CancelLine,
        // Commission owed: register a line of pending().
        RegisterLine,
        // Not known what the check holds: the close must not go out.
        Refuse,
    };

    // A check as the register's state gives it: its register (factory
    // number), shift, number and kind; not known without an open check.
    struct CheckId
    {
        bool known = false;
        quint32 factoryNumber = 0;
        quint16 shiftNumber = 0;
        quint16 number = 0;
        quint8 kind = 0;

        // The open check of a state answer (0x3F).
        static CheckId of(const QByteArray &stateAnswer);
        // As a record holds it, and back (not known: no map).
        QVariantMap record() const;
        static CheckId fromRecord(const QVariant &value);
        bool operator==(const CheckId &other) const
        {
            return known == other.known && factoryNumber == other.factoryNumber
                   && shiftNumber == other.shiftNumber && number == other.number && kind == other.kind;
        }
    };

    // commissionName: the name bytes of the commission line, so that its
    // cancellation by hand is known for what it is.
    explicit CheckCommission(const QByteArray &commissionName = QByteArray());

    // No check, or a new one: nothing owed, nothing unknown.
    void reset();

    // What the register confirmed.
    void positionRegistered(const Line &line);
    void positionCancelled(const Line &line);
    void commissionRegistered(qint64 amount);
    void commissionRekvConfirmed();
    void commissionCancelled(qint64 amount);

    // A state answer (0x3F): no open check leaves nothing owed, nor does
    // one of another register or check than the one owing it.
    void stateReported(const QByteArray &stateAnswer);

    // Commission the positions bring, on the check, and still to register
    // (negative: too much on the check).
    qint64 due() const;
    qint64 onCheck() const;
    qint64 pending() const { return due() - onCheck(); }
    // The last commission line is on the check without its 1212.
    bool rekvOutstanding() const { return m_rekvOutstanding; }
    // The check cannot be told: a line came after a commission line that
    // lacked its 1212, or a commission line it does not know was cancelled.
    bool isUndetermined() const { return m_undetermined; }

    Step nextStep() const;
    // The commission line CancelLine cancels (the last one on the check).
    qint64 lineToCancel() const;

    // For the log: "due=... onCheck=... rekv=... undetermined=...".
    QString describe() const;

    // What the check owes with the check it belongs to; an empty map when
    // nothing stands.
    QVariantMap record() const;
    // Takes a record back; the check it names is checked against the next
    // state. One that does not read leaves the check not known, and logged.
    void restore(const QVariantMap &record);
    // Called with the record after every change to it.
    void setRecordObserver(const std::function<void(const QVariantMap &)> &observer);

    // The open check of the register's last state that reported one.
    const CheckId &check() const { return m_check; }

    // A line as a record holds it, and back.
    static QVariantMap lineRecord(const Line &line);
    static Line lineOf(const QVariant &value);

private:
    bool isEmpty() const;
    // Tells the observer when the record changed.
    void recordChanged();

    struct Position
    {
        Line line;
        // What the register has not cancelled of it.
        qint64 quantityLeft = 0;
        qint64 commissionLeft = 0;
    };

    QByteArray m_commissionName;
    QList<Position> m_positions;
    QList<qint64> m_commissionLines;
    bool m_rekvOutstanding = false;
    bool m_undetermined = false;
    CheckId m_check;
    RecordObserver m_recordObserver;
};
