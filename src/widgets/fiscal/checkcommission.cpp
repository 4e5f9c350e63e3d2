/*
 * Keeps the commission an open fiscal check owes, built only from events the register confirmed.
 * Registered and cancelled positions set what is due, and commission lines set what is on the
 * check. stateReported ties the held state to one check and drops it when no check is open or the
 * check changes. nextStep compares the two totals and the 1212 and undetermined flags to choose
 * the next line to send. Each change pushes record() to the observer, and restore rebuilds the
 * state from such a map.
 */
#include "widgets/fiscal/checkcommission.h"

#include "protocol/franswers.h"
#include "protocol/fropencheck.h"

#include <QDebug>
#include <QVariantList>

#include <cmath>

namespace {

// part / whole of amount, rounded half away from zero.
qint64 share(qint64 amount, qint64 part, qint64 whole)
{
    // A whole of zero or less returns the amount unchanged, so there is no division;
    // positionCancelled only calls this with a positive quantityLeft.
    if (whole <= 0)
        return amount;
    // Example: share(100, 1000, 3000) = llround(33.33) = 33, and share(5, 1, 2) = llround(2.5) =
    // 3.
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
    recordChanged();
}

void CheckCommission::positionRegistered(const Line &line)
{
    // The register would attach the pending 1212 to this position, so the check can no longer be
    // read; nextStep refuses until reset.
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
    recordChanged();
}

void CheckCommission::positionCancelled(const Line &line)
{
    // Searches newest first for a position with the same name and price that still has quantity.
    // Only that one position is reduced, and any quantity beyond its quantityLeft is ignored.
    for (int i = m_positions.size() - 1; i >= 0; --i) {
        Position &position = m_positions[i];
        if (position.quantityLeft <= 0 || position.line.name != line.name || position.line.price != line.price)
            continue;
        const qint64 quantity = qMin(line.quantity, position.quantityLeft);
        // Cancelling the whole remainder takes all remaining commission, so rounding leaves
        // nothing behind. Example: 3000 left with 100 commission; cancelling 1000 takes 33,
        // leaving 2000 and 67; cancelling 2000 then takes the full 67.
        const qint64 off = quantity == position.quantityLeft
                               ? position.commissionLeft
                               : share(position.commissionLeft, quantity, position.quantityLeft);
        position.quantityLeft -= quantity;
        position.commissionLeft -= off;
        qDebug() << "COMMISSION_OF_CANCELLED_POSITION" << off << "LEFT=" << position.commissionLeft;
        recordChanged();
        return;
    }
    // The commission line itself, cancelled by hand.
    if (!m_commissionName.isEmpty() && line.name == m_commissionName && m_commissionLines.contains(line.price)) {
        commissionCancelled(line.price);
        return;
    }
    // An unmatched cancellation changes nothing and does not notify the observer.
    qDebug() << "CANCELLED_LINE_NOT_REGISTERED_HERE" << line.price << line.quantity;
}

void CheckCommission::commissionRegistered(qint64 amount)
{
    m_commissionLines.append(amount);
    // Until commissionRekvConfirmed, nextStep returns SendRekv, and a position registered
    // meanwhile makes the check undetermined.
    m_rekvOutstanding = true;
    recordChanged();
}

void CheckCommission::commissionRekvConfirmed()
{
    m_rekvOutstanding = false;
    recordChanged();
}

void CheckCommission::commissionCancelled(qint64 amount)
{
    // Among lines of equal amount the last one is removed, since they cannot be told apart.
    const int index = m_commissionLines.lastIndexOf(amount);
    if (index < 0) {
        qWarning() << "CANCELLED_COMMISSION_LINE_UNKNOWN" << amount;
        m_undetermined = true;
        recordChanged();
        return;
    }
    m_commissionLines.removeAt(index);
    recordChanged();
}

void CheckCommission::stateReported(const QByteArray &stateAnswer)
{
    const FrOpenCheck check(stateAnswer);
    if (!check.isValid())
        return;
    // A state read with nothing changed stores nothing again.
    if (!check.isOpen()) {
        if (!isEmpty())
            reset();
        return;
    }
    const CheckId now = CheckId::of(stateAnswer);
    // The same check as the last state leaves the state as it is and makes no observer call.
    if (now == m_check)
        return;
    // When m_check is not known, as after an unreadable record, the held state, undetermined
    // included, is kept and bound to this check. Refuse then holds until a state reports no open
    // check.
    if (!isEmpty() && m_check.known) {
        qWarning().noquote() << "COMMISSION_OF_ANOTHER_CHECK_DROPPED" << describe() << "REGISTER" << m_check.factoryNumber
                             << "NOW" << now.factoryNumber << "CHECK" << m_check.shiftNumber << m_check.number
                             << m_check.kind << "NOW" << now.shiftNumber << now.number << now.kind;
        m_positions.clear();
        m_commissionLines.clear();
        m_rekvOutstanding = false;
        m_undetermined = false;
    }
    // Stored even when nothing is owed, so the next state can be compared against it.
    m_check = now;
    recordChanged();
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
    // Undetermined comes before everything else. The missing 1212 must go out before any other
    // line, which would otherwise receive it.
    if (m_undetermined)
        return Step::Refuse;
    if (m_rekvOutstanding)
        return Step::SendRekv;
    // Example: due 150 with lines [100, 80] gives pending -30, so CancelLine removes 80; pending
    // is then 50, so RegisterLine follows.
    if (pending() < 0 && !m_commissionLines.isEmpty())
        return Step::CancelLine;
    if (pending() > 0)
        return Step::RegisterLine;
    return Step::None;
}

qint64 CheckCommission::lineToCancel() const
{
    // 0 when there are no lines; nextStep never returns CancelLine in that case.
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

// ---- the record ------------------------------------------------------------------

namespace {

QString hexOf(const QByteArray &bytes)
{
    // Hex keeps any name bytes intact through a QVariant record.
    return QString::fromLatin1(bytes.toHex());
}

bool isList(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantList;
}

bool isMap(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantMap;
}

} // namespace

CheckCommission::CheckId CheckCommission::CheckId::of(const QByteArray &stateAnswer)
{
    const FrOpenCheck check(stateAnswer);
    CheckId id;
    if (!check.isValid() || !check.isOpen())
        return id;
    // Otherwise known stays false, and that id equals any other unknown id in operator==.
    id.known = true;
    id.factoryNumber = FrState(stateAnswer).factoryNumber();
    id.shiftNumber = check.shiftNumber();
    id.number = check.number();
    id.kind = check.kind();
    return id;
}

QVariantMap CheckCommission::CheckId::record() const
{
    // known is not written; fromRecord treats the presence of a map as known.
    return {{"factoryNumber", factoryNumber}, {"shiftNumber", shiftNumber}, {"number", number}, {"kind", kind}};
}

CheckCommission::CheckId CheckCommission::CheckId::fromRecord(const QVariant &value)
{
    CheckId id;
    if (!isMap(value))
        return id;
    const QVariantMap map = value.toMap();
    // Any map counts as known, and missing keys read as 0; the casts keep only the low bits of
    // each value.
    id.known = true;
    id.factoryNumber = map.value("factoryNumber").toUInt();
    id.shiftNumber = quint16(map.value("shiftNumber").toUInt());
    id.number = quint16(map.value("number").toUInt());
    id.kind = quint8(map.value("kind").toUInt());
    return id;
}

QVariantMap CheckCommission::lineRecord(const Line &line)
{
    return {{"name", hexOf(line.name)},
            {"price", line.price},
            {"quantity", line.quantity},
            {"commission", line.commission}};
}

CheckCommission::Line CheckCommission::lineOf(const QVariant &value)
{
    // A value that is not a map gives an empty map, so the line has an empty name and zero fields.
    const QVariantMap map = value.toMap();
    Line line;
    line.name = QByteArray::fromHex(map.value("name").toString().toLatin1());
    line.price = map.value("price").toLongLong();
    line.quantity = map.value("quantity").toLongLong();
    line.commission = map.value("commission").toLongLong();
    return line;
}

bool CheckCommission::isEmpty() const
{
    return m_positions.isEmpty() && m_commissionLines.isEmpty() && !m_rekvOutstanding && !m_undetermined;
}

QVariantMap CheckCommission::record() const
{
    // A known check with nothing owed is not stored either.
    if (isEmpty())
        return QVariantMap();
    QVariantList positions;
    for (const Position &position : m_positions) {
        positions << QVariantMap{{"line", lineRecord(position.line)},
                                 {"quantityLeft", position.quantityLeft},
                                 {"commissionLeft", position.commissionLeft}};
    }
    QVariantList lines;
    for (const qint64 amount : m_commissionLines)
        lines << amount;
    QVariantMap map{{"positions", positions},
                    {"lines", lines},
                    {"rekvOutstanding", m_rekvOutstanding},
                    {"undetermined", m_undetermined}};
    // A record without "check" is read as unreadable by restore.
    if (m_check.known)
        map.insert("check", m_check.record());
    return map;
}

void CheckCommission::restore(const QVariantMap &record)
{
    // Everything is cleared first, so an empty record restores nothing owed and a check that is
    // not known.
    m_positions.clear();
    m_commissionLines.clear();
    m_rekvOutstanding = false;
    m_undetermined = false;
    m_check = CheckId();
    if (!record.isEmpty()) {
        const QVariant positions = record.value("positions");
        const QVariant lines = record.value("lines");
        const QVariant check = record.value("check");
        // All three must have the expected types, so a record saved while the check was not known
        // never reads back.
        bool readable = isList(positions) && isList(lines) && isMap(check);
        if (readable) {
            for (const QVariant &entry : positions.toList()) {
                // A non-map entry only marks the record unreadable; the loop goes on, and the
                // lists are cleared below.
                readable = readable && isMap(entry);
                const QVariantMap map = entry.toMap();
                Position position;
                position.line = lineOf(map.value("line"));
                position.quantityLeft = map.value("quantityLeft").toLongLong();
                position.commissionLeft = map.value("commissionLeft").toLongLong();
                m_positions.append(position);
            }
            for (const QVariant &amount : lines.toList())
                m_commissionLines.append(amount.toLongLong());
            m_rekvOutstanding = record.value("rekvOutstanding").toBool();
            m_undetermined = record.value("undetermined").toBool();
            m_check = CheckId::fromRecord(check);
        }
        if (!readable) {
            // Whatever the check owes cannot be told: its close is refused
            // until the register reports it gone.
            qWarning() << "COMMISSION_RECORD_UNREADABLE - the open check's commission not known";
            m_positions.clear();
            m_commissionLines.clear();
            m_rekvOutstanding = false;
            m_undetermined = true;
            m_check = CheckId();
        }
    }
    // The observer gets the rebuilt record through restored, not changed.
    const QVariantMap restored = this->record();
    m_recordObserver.restored(restored);
    if (!restored.isEmpty())
        qDebug().noquote() << "COMMISSION_RECORD_RESTORED" << describe() << "REGISTER=" << m_check.factoryNumber
                           << "CHECK=" << m_check.number;
}

void CheckCommission::setRecordObserver(const std::function<void(const QVariantMap &)> &observer)
{
    m_recordObserver.setObserver(observer);
}

void CheckCommission::recordChanged()
{
    // The record is rebuilt in full on each change and is an empty map when nothing is held.
    m_recordObserver.changed(record());
}
