#include "widgets/fiscal/checkcommission.h"

#include <QDebug>

#include <cmath>

namespace {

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
        return;
    }
    // The commission line itself, cancelled by hand.
    if (!m_commissionName.isEmpty() && line.name == m_commissionName && m_commissionLines.contains(line.price)) {
        commissionCancelled(line.price);
        return;
    }
    qDebug() << "CANCELLED_LINE_NOT_REGISTERED_HERE" << line.price << line.quantity;
}

void CheckCommission::commissionRegistered(qint64 amount)
{
    m_commissionLines.append(amount);
    m_rekvOutstanding = true;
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
}

void CheckCommission::checkReported(bool open)
{
    if (!open)
        reset();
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
    if (m_undetermined)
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
    return QStringLiteral("due=%1 onCheck=%2 rekv=%3 undetermined=%4")
        .arg(due())
        .arg(onCheck())
        .arg(m_rekvOutstanding)
        .arg(m_undetermined);
}
