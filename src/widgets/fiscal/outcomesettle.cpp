#include "widgets/fiscal/outcomesettle.h"

#include "protocol/franswers.h"
#include "protocol/frmoneyanswers.h"
#include "protocol/fropencheck.h"

#include <QDebug>

#include <utility>

using Command = OutcomeSettle::Command;

bool OutcomeSettle::isCheckStep(Command command)
{
    switch (command) {
    case Command::CheckOpen:
    case Command::CheckCancel:
    case Command::CheckClose:
    case Command::Position:
    case Command::PositionCancel:
    case Command::CommissionLine:
    case Command::CommissionCancel:
    case Command::Payment:
    case Command::Correction:
        return true;
    default:
        return false;
    }
}

namespace {

// What a check step not told blocks.
OutcomeSettle::Block unknownBlock(Command command)
{
    switch (command) {
    case Command::Position: return OutcomeSettle::Block::PositionUnknown;
    case Command::PositionCancel: return OutcomeSettle::Block::PositionCancelUnknown;
    case Command::CommissionLine:
    case Command::CommissionCancel: return OutcomeSettle::Block::CommissionUnknown;
    case Command::Payment: return OutcomeSettle::Block::PaymentUnknown;
    default: return OutcomeSettle::Block::CheckUnknown;
    }
}

const char *verdictName(OutcomeSettle::Verdict verdict)
{
    switch (verdict) {
    case OutcomeSettle::Verdict::Ran: return "RAN";
    case OutcomeSettle::Verdict::NotRun: return "NOT_RUN";
    case OutcomeSettle::Verdict::Unknown: return "UNKNOWN";
    }
    return "?";
}

// The same check, as the register reported it before and after.
bool sameCheck(const OutcomeSettle::Picture &before, const OutcomeSettle::Picture &after)
{
    return before.stateKnown && before.checkOpen() && after.checkKind == before.checkKind && before.sumKnown
        && after.sumKnown && after.sum == before.sum;
}

// The number the register gives the next check it closes: a shift it opens
// for the check starts counting anew.
quint16 nextCheckNumber(const OutcomeSettle::Picture &before)
{
    return quint16((before.shiftOpen ? before.checkNumber : 0) + 1);
}

} // namespace

const char *OutcomeSettle::commandName(Command command)
{
    switch (command) {
    case Command::None: return "NONE";
    case Command::ShiftOpen: return "SHIFT_OPEN";
    case Command::ShiftClose: return "SHIFT_CLOSE";
    case Command::CheckOpen: return "CHECK_OPEN";
    case Command::CheckCancel: return "CHECK_CANCEL";
    case Command::CheckClose: return "CHECK_CLOSE";
    case Command::Position: return "POSITION";
    case Command::PositionCancel: return "POSITION_CANCEL";
    case Command::CommissionLine: return "COMMISSION_LINE";
    case Command::CommissionCancel: return "COMMISSION_CANCEL";
    case Command::Payment: return "PAYMENT";
    case Command::CashIn: return "CASH_IN";
    case Command::CashOut: return "CASH_OUT";
    case Command::Correction: return "CORRECTION";
    case Command::Activation: return "ACTIVATION";
    case Command::FactoryNumber: return "FACTORY_NUMBER";
    }
    return "?";
}

// ---- the register's reports --------------------------------------------------------

void OutcomeSettle::stateReported(const QByteArray &stateAnswer)
{
    const FrOpenCheck check(stateAnswer);
    if (!check.isValid()) {
        qWarning().noquote() << "SETTLE_STATE_NOT_READ" << stateAnswer.toHex(' ');
        m_picture.stateKnown = false;
        return;
    }
    const FrState state(stateAnswer);
    m_picture.stateKnown = true;
    m_picture.shiftOpen = state.isShiftOpen();
    m_picture.factoryNumber = state.factoryNumber();
    m_picture.checkKind = check.kind();
    m_picture.sumKnown = true;
    m_picture.sum = check.sum();
    m_picture.checkNumber = check.number();
    if (!check.isOpen())
        checkGone();
}

void OutcomeSettle::cashReported(const QByteArray &answer)
{
    const FrMoneyAnswer money(answer);
    m_picture.cashKnown = money.isValid();
    m_picture.cash = money.isValid() ? money.cash().raw() : 0;
}

void OutcomeSettle::registrationsReported(const QByteArray &answer)
{
    // "U", 00, the date (3 bytes), the registrations left and done.
    constexpr int ValiditySize = 7;
    const FnDateAnswer validity(answer);
    m_picture.registrationsKnown = validity.code() == 0 && answer.size() >= ValiditySize;
    m_picture.registrationsDone = validity.registrationsDone();
    m_picture.registrationsLeft = validity.registrationsLeft();
}

void OutcomeSettle::forgetPicture()
{
    m_picture = Picture();
}

void OutcomeSettle::confirmed(Command command, qint64 amount)
{
    Picture &p = m_picture;
    switch (command) {
    case Command::None:
    case Command::Correction:
    case Command::Payment:
        break;
    case Command::ShiftOpen:
        p.shiftOpen = true;
        p.checkNumber = 0;
        break;
    case Command::ShiftClose:
        p.shiftOpen = false;
        break;
    case Command::CheckOpen:
        checkGone();
        p.checkKind = quint8(amount);
        p.sumKnown = true;
        p.sum = 0;
        break;
    case Command::CheckCancel:
        checkGone();
        // Whatever of the check was pending is moot now.
        if (isCheckStep(m_pending.command)) {
            qDebug() << "SETTLE_DROPPED_CHECK_CANCELLED" << commandName(m_pending.command);
            m_pending = Pending();
        }
        p.checkKind = 0;
        p.sumKnown = true;
        p.sum = 0;
        break;
    case Command::CheckClose:
        checkGone();
        p.checkNumber = nextCheckNumber(p);
        p.shiftOpen = true;
        p.checkKind = 0;
        p.sumKnown = true;
        p.sum = 0;
        // The drawer keeps what was paid in cash.
        p.cashKnown = false;
        break;
    case Command::Position:
    case Command::PositionCancel:
        // The register works out the line (its discount).
        p.sumKnown = false;
        break;
    case Command::CommissionLine:
        p.sum += amount;
        break;
    case Command::CommissionCancel:
        p.sum -= amount;
        break;
    case Command::CashIn:
        p.cash += amount;
        break;
    case Command::CashOut:
        p.cash -= amount;
        break;
    case Command::Activation:
        ++p.registrationsDone;
        --p.registrationsLeft;
        break;
    case Command::FactoryNumber:
        p.factoryNumber = quint32(amount);
        break;
    }
}

QList<OutcomeSettle::Read> OutcomeSettle::baselineReads(Command command)
{
    switch (command) {
    case Command::CashIn:
    case Command::CashOut: return {Read::Cash};
    case Command::Activation: return {Read::Registrations};
    default: return {};
    }
}

// ---- a command cut short -------------------------------------------------------------

void OutcomeSettle::cut(Command command, qint64 amount, const QByteArray &name, const QList<RekvItem> &requisites)
{
    if (hasPending()) {
        // Only the check's cancel goes out past a pending step of the check:
        // that step can be told no more.
        qWarning() << "SETTLE_PENDING_REPLACED" << commandName(m_pending.command) << "BY" << commandName(command);
        if (isCheckStep(m_pending.command))
            block(unknownBlock(m_pending.command), m_pending.name);
    }
    m_pending.command = command;
    m_pending.before = m_picture;
    m_pending.amount = amount;
    m_pending.name = name;
    m_pending.requisites = requisites;
    qDebug().noquote() << "SETTLE_PENDING" << commandName(command) << describe();
}

QList<OutcomeSettle::Read> OutcomeSettle::settleReads() const
{
    QList<Read> reads{Read::State};
    switch (m_pending.command) {
    case Command::CashIn:
    case Command::CashOut: reads << Read::Cash; break;
    case Command::Activation: reads << Read::Registrations; break;
    default: break;
    }
    return reads;
}

void OutcomeSettle::beginSettle()
{
    m_picture = Picture();
}

OutcomeSettle::Outcome OutcomeSettle::settle()
{
    const Pending pending = std::exchange(m_pending, Pending());
    Outcome outcome;
    outcome.command = pending.command;
    outcome.before = pending.before;
    outcome.after = m_picture;
    outcome.name = pending.name;
    outcome.amount = pending.amount;
    const Picture &before = pending.before;
    const Picture &after = m_picture;

    Verdict verdict = Verdict::Unknown;
    switch (pending.command) {
    case Command::None:
        return outcome;
    case Command::ShiftOpen:
        if (after.stateKnown && !(before.stateKnown && before.shiftOpen))
            verdict = after.shiftOpen ? Verdict::Ran : Verdict::NotRun;
        break;
    case Command::ShiftClose:
        if (after.stateKnown && !(before.stateKnown && !before.shiftOpen))
            verdict = after.shiftOpen ? Verdict::NotRun : Verdict::Ran;
        break;
    case Command::CashIn:
    case Command::CashOut:
        if (after.cashKnown && before.cashKnown) {
            const qint64 moved = after.cash - before.cash;
            const qint64 expected = pending.command == Command::CashIn ? pending.amount : -pending.amount;
            if (moved == 0)
                verdict = Verdict::NotRun;
            else if (moved == expected)
                verdict = Verdict::Ran;
        }
        break;
    case Command::Activation:
        if (after.registrationsKnown && before.registrationsKnown) {
            const int moved = after.registrationsDone - before.registrationsDone;
            if (moved == 0)
                verdict = Verdict::NotRun;
            else if (moved == 1)
                verdict = Verdict::Ran;
        }
        break;
    case Command::FactoryNumber:
        if (after.stateKnown)
            verdict = after.factoryNumber != 0 ? Verdict::Ran : Verdict::NotRun;
        break;
    default:
        verdict = settleCheckStep(pending, after);
        break;
    }
    outcome.verdict = verdict;
    qDebug().noquote() << "SETTLED" << commandName(pending.command) << verdictName(verdict) << describe();
    return outcome;
}

OutcomeSettle::Verdict OutcomeSettle::settleCheckStep(const Pending &pending, const Picture &after)
{
    const Picture &before = pending.before;
    const Block unknown = unknownBlock(pending.command);
    if (!after.stateKnown) {
        block(unknown, pending.name);
        return Verdict::Unknown;
    }
    const bool wasOpen = before.stateKnown && before.checkOpen();
    switch (pending.command) {
    case Command::CheckOpen:
        if (!after.checkOpen())
            return Verdict::NotRun;
        if (before.stateKnown && !before.checkOpen() && after.checkKind == quint8(pending.amount) && after.sum == 0)
            return Verdict::Ran;
        break;
    case Command::CheckCancel:
        if (!after.checkOpen())
            return wasOpen ? Verdict::Ran : Verdict::Unknown;
        if (sameCheck(before, after))
            return Verdict::NotRun;
        break;
    case Command::CheckClose:
        if (!after.checkOpen())
            return wasOpen && after.checkNumber == nextCheckNumber(before) ? Verdict::Ran : Verdict::Unknown;
        if (sameCheck(before, after))
            return Verdict::NotRun;
        break;
    case Command::Correction:
        if (after.checkOpen()) {
            // Whatever ran of it, its check is open and not closed.
            block(Block::CorrectionOpen);
            return Verdict::Unknown;
        }
        if (!before.stateKnown)
            return Verdict::Unknown;
        if (after.checkNumber == nextCheckNumber(before))
            return Verdict::Ran;
        return after.checkNumber == before.checkNumber ? Verdict::NotRun : Verdict::Unknown;
    case Command::Payment:
        // The register reports none of the check's payments.
        break;
    case Command::Position:
    case Command::PositionCancel:
    case Command::CommissionLine:
    case Command::CommissionCancel: {
        if (!after.checkOpen())
            return Verdict::Unknown;
        if (!wasOpen || !before.sumKnown || after.checkKind != before.checkKind)
            break;
        const qint64 moved = after.sum - before.sum;
        if (moved == 0)
            return Verdict::NotRun;
        bool ran = false;
        if (pending.command == Command::Position)
            ran = moved > 0;
        else if (pending.command == Command::PositionCancel)
            ran = moved < 0;
        else if (pending.command == Command::CommissionLine)
            ran = moved == pending.amount;
        else
            ran = moved == -pending.amount;
        if (!ran)
            break;
        if (pending.command == Command::Position) {
            // It is the check's last line now: its requisites go out next.
            LineRequisites requisites;
            requisites.name = pending.name;
            requisites.items = pending.requisites;
            requisites.sumKnown = true;
            requisites.sum = after.sum;
            requisitesOutstanding(requisites);
        }
        return Verdict::Ran;
    }
    default:
        break;
    }
    if (after.checkOpen())
        block(unknown, pending.name);
    return Verdict::Unknown;
}

// ---- the open check ----------------------------------------------------------------

void OutcomeSettle::checkGone()
{
    if (m_block != Block::None || m_outstanding.has)
        qDebug().noquote() << "SETTLE_CHECK_GONE" << describe();
    m_block = Block::None;
    m_blockedLine.clear();
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
}

void OutcomeSettle::block(Block block, const QByteArray &line)
{
    // The first reason stands: it is what happened first to the check.
    if (m_block != Block::None)
        return;
    m_block = block;
    m_blockedLine = line;
    qWarning().noquote() << "SETTLE_CHECK_BLOCKED" << describe();
}

void OutcomeSettle::requisitesOutstanding(const LineRequisites &requisites)
{
    m_outstanding.has = true;
    m_outstanding.requisites = requisites;
}

bool OutcomeSettle::outstandingLineIsLast()
{
    if (!m_outstanding.has)
        return false;
    const LineRequisites &requisites = m_outstanding.requisites;
    if (!requisites.sumKnown || !m_picture.stateKnown
        || (m_picture.checkOpen() && m_picture.sumKnown && m_picture.sum == requisites.sum))
        return true;
    qWarning() << "SETTLE_LINE_NO_LONGER_LAST" << requisites.sum << m_picture.sum;
    const QByteArray name = requisites.name;
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
    block(Block::LineWithoutRequisites, name);
    return false;
}

void OutcomeSettle::requisitesTaken()
{
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
}

void OutcomeSettle::requisitesGivenUp()
{
    if (!m_outstanding.has)
        return;
    const QByteArray name = m_outstanding.requisites.name;
    requisitesTaken();
    block(Block::LineWithoutRequisites, name);
}

void OutcomeSettle::positionCancelled(const QByteArray &name)
{
    if (m_block == Block::LineWithoutRequisites && m_blockedLine == name) {
        qDebug() << "SETTLE_BLOCKED_LINE_CANCELLED";
        m_block = Block::None;
        m_blockedLine.clear();
    }
}

QString OutcomeSettle::describe() const
{
    return QStringLiteral("pending=%1 block=%2 outstanding=%3 state=%4 check=%5 sum=%6 number=%7 cash=%8")
        .arg(QLatin1String(commandName(m_pending.command)))
        .arg(int(m_block))
        .arg(m_outstanding.has)
        .arg(m_picture.stateKnown)
        .arg(m_picture.checkKind)
        .arg(m_picture.sumKnown ? QString::number(m_picture.sum) : QStringLiteral("?"))
        .arg(m_picture.checkNumber)
        .arg(m_picture.cashKnown ? QString::number(m_picture.cash) : QStringLiteral("?"));
}
