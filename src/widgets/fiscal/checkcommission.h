#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The commission the open check owes, kept from what the register has
// confirmed of the check and nothing else:
// - every position the register registered, with the commission it brings;
//   a cancellation the register confirmed takes its position's commission
//   off (all of it when the whole quantity is cancelled);
// - the commission lines ("Комиссия") on the check, and whether the last one
//   still lacks its settlement subject 1212;
// - a line step cut short whose outcome is not known (the register may have
//   run it), until the register's report of the open check settles it: the
//   sum the state answer gives, against the sum before the step.
// A check closed or cancelled, a new check or shift, or a register that
// reports no open check, leaves nothing owed.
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

    // The line steps whose outcome may be unknown.
    enum class LineStep { Position, PositionCancel, CommissionLine, CommissionCancel };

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

    // A line step cut short after it went out to the register.
    void lineStepUnknown(LineStep step, const Line &line);
    // A check opening cut short after it went out: a check the register then
    // reports empty may be the new one.
    void checkOpenUnknown();
    // The register's report of the check: whether one is open and its sum,
    // or (valid false) no report. Settles a step whose outcome is not known.
    void checkReported(bool valid, bool open, qint64 sum);

    // Commission the positions bring, on the check, and still to register
    // (negative: too much on the check).
    qint64 due() const;
    qint64 onCheck() const;
    qint64 pending() const { return due() - onCheck(); }
    // The last commission line is on the check without its 1212.
    bool rekvOutstanding() const { return m_rekvOutstanding; }
    // A step's outcome is not known yet.
    bool hasUnknownStep() const { return m_unknown.active; }
    // The check cannot be told: a step's outcome stayed unknown, or a line
    // came after a commission line that lacked its 1212.
    bool isUndetermined() const { return m_undetermined; }

    Step nextStep() const;
    // The commission line CancelLine cancels (the last one on the check).
    qint64 lineToCancel() const;

    // For the log: "due=... onCheck=... rekv=... unknown=...".
    QString describe() const;

private:
    struct Position
    {
        Line line;
        // What the register has not cancelled of it.
        qint64 quantityLeft = 0;
        qint64 commissionLeft = 0;
    };

    struct Unknown
    {
        bool active = false;
        LineStep step = LineStep::Position;
        Line line;
        bool baselineKnown = false;
        qint64 baseline = 0;
    };

    // The check's sum moved by a line of unknown size (a position, whose
    // discount the register applies): it is known again at its next report.
    void sumMovedBy(qint64 delta, bool exact);
    void settle(qint64 sum);

    QByteArray m_commissionName;
    QList<Position> m_positions;
    QList<qint64> m_commissionLines;
    bool m_rekvOutstanding = false;
    bool m_undetermined = false;
    bool m_openUnknown = false;
    Unknown m_unknown;
    // The check's sum as the register last reported it, followed since by
    // the lines of known size.
    bool m_sumKnown = false;
    qint64 m_sum = 0;
};
