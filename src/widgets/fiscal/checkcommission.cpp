#include "widgets/fiscal/checkcommission.h"

#include <QDebug>

#include <cmath>

namespace {

const char *stepName(CheckCommission::LineStep step)
{
    switch (step) {
    case CheckCommission::LineStep::Position: return "POSITION";
    case CheckCommission::LineStep::PositionCancel: return "POSITION_CANCEL";
    case CheckCommission::LineStep::CommissionLine: return "COMMISSION_LINE";
    case CheckCommission::LineStep::CommissionCancel: return "COMMISSION_CANCEL";
    }
    return "?";
}

// part / whole of amount, rounded half away from zero.
qint64 share(qint64 amount, qint64 part, qint64 whole)
{
    if (whole <= 0)
        return amount;
    return qint64(std::llround(double(amount) * double(part) / double(whole)));
}

} // namespace

CheckCommission::CheckCommission(const QByteArray &commissionName)
    : m_commissionName(commissionName)
{
}

void CheckCommission::reset()
{
    m_positions.clear();
    m_commissionLines.clear();
    m_rekvOutstanding = false;
    m_undetermined = false;
    m_openUnknown = false;
    m_unknown = Unknown();
    m_sumKnown = false;
    m_sum = 0;
}

void CheckCommission::sumMovedBy(qint64 delta, bool exact)
{
    if (exact)
        m_sum += delta;
    else
        m_sumKnown = false;
}

void CheckCommission::positionRegistered(const Line &line)
{
    if (m_rekvOutstanding) {
        // The commission line's 1212 would now go to this line.
        qWarning() << "COMMISSION_LINE_LEFT_WITHOUT_1212";
        m_rekvOutstanding = false;
        m_undetermined = true;
    }
    Position position;
    position.line = line;
    position.quantityLeft = line.quantity;
    position.commissionLeft = line.commission;
    m_positions.append(position);
    sumMovedBy(0, false);
}

void CheckCommission::positionCancelled(const Line &line)
{
    for (int i = m_positions.size() - 1; i >= 0; --i) {
        Position &position = m_positions[i];
        if (position.quantityLeft <= 0 || position.line.name != line.name || position.line.price != line.price)
            continue;
        const qint64 quantity = qMin(line.quantity, position.quantityLeft);
        const qint64 off = quantity == position.quantityLeft
                               ? position.commissionLeft
                               : share(position.commissionLeft, quantity, position.quantityLeft);
        position.quantityLeft -= quantity;
        position.commissionLeft -= off;
        qDebug() << "COMMISSION_OF_CANCELLED_POSITION" << off << "LEFT=" << position.commissionLeft;
        sumMovedBy(0, false);
        return;
    }
    // The commission line itself, cancelled by hand.
    if (!m_commissionName.isEmpty() && line.name == m_commissionName && m_commissionLines.contains(line.price)) {
        commissionCancelled(line.price);
        return;
    }
    qDebug() << "CANCELLED_LINE_NOT_REGISTERED_HERE" << line.price << line.quantity;
    sumMovedBy(0, false);
}

void CheckCommission::commissionRegistered(qint64 amount)
{
    m_commissionLines.append(amount);
    m_rekvOutstanding = true;
    sumMovedBy(amount, true);
}

void CheckCommission::commissionRekvConfirmed()
{
    m_rekvOutstanding = false;
}

void CheckCommission::commissionCancelled(qint64 amount)
{
    const int index = m_commissionLines.lastIndexOf(amount);
    if (index < 0) {
        qWarning() << "CANCELLED_COMMISSION_LINE_UNKNOWN" << amount;
        m_undetermined = true;
        return;
    }
    m_commissionLines.removeAt(index);
    sumMovedBy(-amount, true);
}

void CheckCommission::lineStepUnknown(LineStep step, const Line &line)
{
    if (m_unknown.active) {
        qWarning() << "SECOND_UNKNOWN_LINE_STEP" << stepName(step);
        m_undetermined = true;
    }
    m_unknown.active = true;
    m_unknown.step = step;
    m_unknown.line = line;
    m_unknown.baselineKnown = m_sumKnown;
    m_unknown.baseline = m_sum;
    qDebug() << "LINE_STEP_UNKNOWN" << stepName(step) << "BASELINE_KNOWN=" << m_sumKnown << "BASELINE=" << m_sum;
}

void CheckCommission::checkOpenUnknown()
{
    m_openUnknown = true;
}

void CheckCommission::checkReported(bool valid, bool open, qint64 sum)
{
    if (!valid) {
        if (m_unknown.active) {
            qWarning() << "LINE_STEP_NOT_SETTLED_NO_REPORT" << stepName(m_unknown.step);
            m_unknown = Unknown();
            m_undetermined = true;
        }
        m_sumKnown = false;
        return;
    }
    if (!open) {
        reset();
        m_sumKnown = true;
        return;
    }
    if (m_openUnknown) {
        m_openUnknown = false;
        // Empty: the check the opening made, or an empty one before it.
        if (sum == 0)
            reset();
    }
    if (m_unknown.active) {
        if (m_unknown.baselineKnown) {
            settle(sum);
        } else {
            qWarning() << "LINE_STEP_NOT_SETTLED_NO_BASELINE" << stepName(m_unknown.step);
            m_undetermined = true;
        }
        m_unknown = Unknown();
    }
    m_sum = sum;
    m_sumKnown = true;
}

void CheckCommission::settle(qint64 sum)
{
    const Unknown unknown = m_unknown;
    m_unknown = Unknown();
    const qint64 moved = sum - unknown.baseline;
    bool ran = false;
    bool told = moved == 0;
    switch (unknown.step) {
    case LineStep::Position:
        ran = moved > 0;
        told = told || ran;
        if (ran)
            positionRegistered(unknown.line);
        break;
    case LineStep::PositionCancel:
        ran = moved < 0;
        told = told || ran;
        if (ran)
            positionCancelled(unknown.line);
        break;
    case LineStep::CommissionLine:
        ran = moved == unknown.line.price;
        told = told || ran;
        if (ran)
            commissionRegistered(unknown.line.price);
        break;
    case LineStep::CommissionCancel:
        ran = moved == -unknown.line.price;
        told = told || ran;
        if (ran)
            commissionCancelled(unknown.line.price);
        break;
    }
    qDebug() << "LINE_STEP_SETTLED" << stepName(unknown.step) << "MOVED=" << moved << "TOLD=" << told
             << "RAN=" << ran;
    if (!told)
        m_undetermined = true;
}

qint64 CheckCommission::due() const
{
    qint64 total = 0;
    for (const Position &position : m_positions)
        total += position.commissionLeft;
    return total;
}

qint64 CheckCommission::onCheck() const
{
    qint64 total = 0;
    for (const qint64 amount : m_commissionLines)
        total += amount;
    return total;
}

CheckCommission::Step CheckCommission::nextStep() const
{
    if (m_undetermined || m_unknown.active)
        return Step::Refuse;
    if (m_rekvOutstanding)
        return Step::SendRekv;
    if (pending() < 0 && !m_commissionLines.isEmpty())
        return Step::CancelLine;
    if (pending() > 0)
        return Step::RegisterLine;
    return Step::None;
}

qint64 CheckCommission::lineToCancel() const
{
    return m_commissionLines.isEmpty() ? 0 : m_commissionLines.last();
}

QString CheckCommission::describe() const
{
    return QStringLiteral("due=%1 onCheck=%2 rekv=%3 unknown=%4 undetermined=%5")
        .arg(due())
        .arg(onCheck())
        .arg(m_rekvOutstanding)
        .arg(m_unknown.active)
        .arg(m_undetermined);
}
