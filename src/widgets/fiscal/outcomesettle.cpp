/*
 * Settles a register command whose answer never arrived by comparing what the register reported
 * before it with what it reports after. cut stores the command with its amount, line, requisites
 * and the current picture. beginSettle clears the picture, and the reads listed by settleReads
 * refill it through stateReported, cashReported and registrationsReported. settle then judges the
 * command Ran, NotRun or Unknown, while confirmed keeps the picture in step with commands the
 * register did answer. A check step that can't be judged blocks the open check (the first reason
 * stands), and a position that ran leaves its requisites outstanding; pending, block, outstanding
 * and register make the record that restore reads back.
 */
#include "widgets/fiscal/outcomesettle.h"

#include "protocol/franswers.h"
#include "protocol/frmoneyanswers.h"
#include "protocol/fropencheck.h"

#include <QDebug>
#include <QVariantList>

#include <utility>

using Command = OutcomeSettle::Command;

// True for the commands that belong to the open check; cut blocks the check when such a step is
// replaced unjudged, and a confirmed cancel drops such a pending step.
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

// Each command commandName names except None; restore matches a stored name against these, so a
// record holding "NONE" or an unknown name restores no pending command.
const Command ALL_COMMANDS[] = {
    Command::ShiftOpen,      Command::ShiftClose,       Command::CheckOpen, Command::CheckCancel,
    Command::CheckClose,     Command::Position,         Command::PositionCancel, Command::CommissionLine,
    Command::CommissionCancel, Command::Payment,        Command::CashIn,    Command::CashOut,
    Command::Correction,     Command::Activation,       Command::FactoryNumber,
};

// What a check step not told blocks.
OutcomeSettle::Block unknownBlock(Command command)
{
    // CheckOpen, CheckCancel, CheckClose and Correction fall to the default and block the check as
    // a whole.
    switch (command) {
    case Command::Position: return OutcomeSettle::Block::PositionUnknown;
    case Command::PositionCancel: return OutcomeSettle::Block::PositionCancelUnknown;
    case Command::CommissionLine:
    case Command::CommissionCancel: return OutcomeSettle::Block::CommissionUnknown;
    case Command::Payment: return OutcomeSettle::Block::PaymentUnknown;
    default: return OutcomeSettle::Block::CheckUnknown;
    }
}

// Log name of a verdict; the "?" after the switch covers a value outside the enum.
const char *verdictName(OutcomeSettle::Verdict verdict)
{
    switch (verdict) {
    case OutcomeSettle::Verdict::Ran: return "RAN";
    case OutcomeSettle::Verdict::NotRun: return "NOT_RUN";
    case OutcomeSettle::Verdict::Unknown: return "UNKNOWN";
    }
    return "?";
}

// The same check, as the register reported it before and after: open, of
// the same kind and number, with the same sum.
bool sameCheck(const OutcomeSettle::Picture &before, const OutcomeSettle::Picture &after)
{
    // Both sums must be known and equal, so a position the register repriced or any sum change
    // counts as a different check here. A before picture with no open check never matches.
    return before.stateKnown && before.checkOpen() && after.checkKind == before.checkKind
        && after.checkNumber == before.checkNumber && after.shiftNumber == before.shiftNumber && before.sumKnown
        && after.sumKnown && after.sum == before.sum;
}

// The number the register gives the next check it closes: a shift it opens
// for the check starts counting anew.
quint16 nextCheckNumber(const OutcomeSettle::Picture &before)
{
    // Closing a check with no open shift opens one, so the check then gets number 1; otherwise it
    // is the successor FrOpenCheck::nextNumber gives to the last number.
    return before.shiftOpen ? FrOpenCheck::nextNumber(before.checkNumber) : 1;
}

// The open check of before is gone and no check was closed since: the
// same shift, the same last check number.
bool goneUnclosed(const OutcomeSettle::Picture &before, const OutcomeSettle::Picture &after)
{
    // Used for a cancel that ran and for a correction that never ran: nothing open, and neither
    // the shift nor the last check number moved.
    return !after.checkOpen() && after.checkNumber == before.checkNumber && after.shiftNumber == before.shiftNumber;
}

// The check of before was closed and none after it: its shift, the next
// check number.
bool closedNext(const OutcomeSettle::Picture &before, const OutcomeSettle::Picture &after)
{
    // When no shift was open before, closing the check also opened the next shift, so the shift
    // number must have moved to its successor and the check number to 1.
    const bool sameShift = before.shiftOpen ? after.shiftNumber == before.shiftNumber
                                            : after.shiftNumber == FrOpenCheck::nextNumber(before.shiftNumber);
    return !after.checkOpen() && sameShift && after.checkNumber == nextCheckNumber(before);
}

// What a line moves the check's sum by, in kopecks, at least and at most
// (the register rounds the price times the quantity).
struct LineSum
{
    // Floor of price times quantity over 1000.
    qint64 least = 0;
    // Ceiling of the same; equal to least when the product divides by 1000.
    qint64 most = 0;
};

// Example: price 1999, quantity 1500 gives a product of 2998500, so least is 2998 and most 2999;
// price 2000 gives 3000 for both.
LineSum lineSum(const OutcomeSettle::Line &line)
{
    const qint64 product = line.price * line.quantity;
    return {product / 1000, (product + 999) / 1000};
}

// ---- the record's values ---------------------------------------------------------------

QString hexOf(const QByteArray &bytes)
{
    // Requisite bytes are stored as hex text so the record stays a plain QVariant tree.
    return QString::fromLatin1(bytes.toHex());
}

// Reverses hexOf; text that isn't hex yields whatever QByteArray::fromHex makes of it.
QByteArray bytesOf(const QVariant &value)
{
    return QByteArray::fromHex(value.toString().toLatin1());
}

// One map of tag and hex data for each requisite, in order.
QVariantList itemsRecord(const QList<RekvItem> &items)
{
    QVariantList list;
    for (const RekvItem &item : items)
        list << QVariantMap{{"tag", item.tag()}, {"data", hexOf(item.data())}};
    return list;
}

// Missing tags read as 0 and missing data as empty bytes.
QList<RekvItem> itemsOf(const QVariant &value)
{
    QList<RekvItem> items;
    const QVariantList list = value.toList();
    for (const QVariant &entry : list) {
        const QVariantMap map = entry.toMap();
        items << RekvItem(quint16(map.value("tag").toUInt()), bytesOf(map.value("data")));
    }
    return items;
}

// Every field of the picture, so the before picture of a pending command survives a restart.
QVariantMap pictureRecord(const OutcomeSettle::Picture &p)
{
    return {{"stateKnown", p.stateKnown},
            {"shiftOpen", p.shiftOpen},
            {"shiftNumber", p.shiftNumber},
            {"factoryNumber", p.factoryNumber},
            {"checkKind", p.checkKind},
            {"sumKnown", p.sumKnown},
            {"sum", p.sum},
            {"checkNumber", p.checkNumber},
            {"cashKnown", p.cashKnown},
            {"cash", p.cash},
            {"registrationsKnown", p.registrationsKnown},
            {"registrationsDone", p.registrationsDone},
            {"registrationsLeft", p.registrationsLeft}};
}

// Keys absent from the map read as false or 0, so an old or partial record gives an unknown
// picture rather than failing.
OutcomeSettle::Picture pictureOf(const QVariant &value)
{
    const QVariantMap m = value.toMap();
    OutcomeSettle::Picture p;
    p.stateKnown = m.value("stateKnown").toBool();
    p.shiftOpen = m.value("shiftOpen").toBool();
    p.shiftNumber = quint16(m.value("shiftNumber").toUInt());
    p.factoryNumber = m.value("factoryNumber").toUInt();
    p.checkKind = quint8(m.value("checkKind").toUInt());
    p.sumKnown = m.value("sumKnown").toBool();
    p.sum = m.value("sum").toLongLong();
    p.checkNumber = quint16(m.value("checkNumber").toUInt());
    p.cashKnown = m.value("cashKnown").toBool();
    p.cash = m.value("cash").toLongLong();
    p.registrationsKnown = m.value("registrationsKnown").toBool();
    p.registrationsDone = m.value("registrationsDone").toInt();
    p.registrationsLeft = m.value("registrationsLeft").toInt();
    return p;
}

} // namespace

// These names are both log text and the stored form of the pending command in the record, so
// renaming one makes older records restore as no command.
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
    // An answer FrOpenCheck can't read only clears stateKnown; the other fields keep their old
    // values, and settle and settleCheckStep test stateKnown before using them.
    const FrOpenCheck check(stateAnswer);
    if (!check.isValid()) {
        qWarning().noquote() << "SETTLE_STATE_NOT_READ" << stateAnswer.toHex(' ');
        m_picture.stateKnown = false;
        return;
    }
    // The same answer bytes are read twice: FrState for the shift flag and factory number,
    // FrOpenCheck for the check and shift numbers.
    const FrState state(stateAnswer);
    m_picture.stateKnown = true;
    m_picture.shiftOpen = state.isShiftOpen();
    m_picture.shiftNumber = check.shiftNumber();
    m_picture.factoryNumber = state.factoryNumber();
    m_picture.checkKind = check.kind();
    m_picture.sumKnown = true;
    m_picture.sum = check.sum();
    m_picture.checkNumber = check.number();
    // A zero on either side means the register is not known, so that case never counts as another
    // register.
    const bool otherRegister =
        m_recordRegister != 0 && m_picture.factoryNumber != 0 && m_picture.factoryNumber != m_recordRegister;
    // Only warns when a block or outstanding requisites would be lost to another register's state.
    if (otherRegister && (m_block != Block::None || m_outstanding.has))
        qWarning() << "SETTLE_CHECK_OF_ANOTHER_REGISTER" << m_recordRegister << "NOW" << m_picture.factoryNumber;
    // A register showing no open check leaves nothing to block or to owe requisites to; a
    // different register's check is not the one they were about.
    if (!check.isOpen() || otherRegister)
        checkGone();
    // While a command is pending, the register it was cut on is kept, so settle can compare
    // against it.
    if (m_picture.factoryNumber != 0 && !hasPending())
        m_recordRegister = m_picture.factoryNumber;
    recordChanged();
}

void OutcomeSettle::cashReported(const QByteArray &answer)
{
    // An unreadable answer leaves the cash unknown and zero, so a cash settle gives Unknown.
    const FrMoneyAnswer money(answer);
    m_picture.cashKnown = money.isValid();
    m_picture.cash = money.isValid() ? money.cash().raw() : 0;
}

void OutcomeSettle::registrationsReported(const QByteArray &answer)
{
    // "U", 00, the date (3 bytes), the registrations left and done.
    constexpr int ValiditySize = 7;
    const FnDateAnswer validity(answer);
    // Counts are read whatever the code is, but only trusted when the code is 0 and the answer
    // holds all seven bytes.
    m_picture.registrationsKnown = validity.code() == 0 && answer.size() >= ValiditySize;
    m_picture.registrationsDone = validity.registrationsDone();
    m_picture.registrationsLeft = validity.registrationsLeft();
}

// Leaves every field unknown until the next reports.
void OutcomeSettle::forgetPicture()
{
    m_picture = Picture();
}

// Applies the effect of a command the register answered, so the picture stays current without a
// new read; amount carries the check kind for CheckOpen, the sum for commissions and cash, and the
// factory number for FactoryNumber.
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
        // A new shift starts with check number 0, so its first closed check gets the successor of
        // 0 from nextCheckNumber.
        p.shiftNumber = FrOpenCheck::nextNumber(p.shiftNumber);
        p.checkNumber = 0;
        break;
    case Command::ShiftClose:
        p.shiftOpen = false;
        break;
    case Command::CheckOpen:
        // Opening a check clears any block and outstanding requisites left from the previous one.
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
        // Must run before shiftOpen is set: with the shift closed before, the number becomes 1.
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
    // Every branch, including those that change nothing, hands the record to the observer.
    recordChanged();
}

// Reads to take before sending a command, so its before picture holds the figures settle compares:
// cash for cash in and out, registration counts for activation.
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

void OutcomeSettle::cut(Command command, qint64 amount, const Line &line, const QList<RekvItem> &requisites)
{
    // A new cut while one is pending means the old one was never settled; its verdict is lost.
    if (hasPending()) {
        // Only the check's cancel goes out past a pending step of the check:
        // that step can be told no more.
        qWarning() << "SETTLE_PENDING_REPLACED" << commandName(m_pending.command) << "BY" << commandName(command);
        // A check step replaced unjudged blocks the check with its kind and line.
        if (isCheckStep(m_pending.command))
            block(unknownBlock(m_pending.command), m_pending.line);
    }
    m_pending.command = command;
    // The before picture is a copy of the current one; settle compares it against what the reads
    // bring after beginSettle.
    m_pending.before = m_picture;
    m_pending.amount = amount;
    m_pending.line = line;
    m_pending.requisites = requisites;
    // Keeps the register the command was cut on, so stateReported won't overwrite it while
    // pending.
    if (m_picture.factoryNumber != 0)
        m_recordRegister = m_picture.factoryNumber;
    qDebug().noquote() << "SETTLE_PENDING" << commandName(command) << describe();
    recordChanged();
}

// The state is always read; cash and registrations only for the commands whose verdict rests on
// them, mirroring baselineReads.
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

// Clears the picture so that anything the reads fail to bring stays unknown instead of showing
// stale figures.
void OutcomeSettle::beginSettle()
{
    m_picture = Picture();
}

// Takes the pending command out first, so a command is settled once and hasPending is false during
// logging and the record.
OutcomeSettle::Outcome OutcomeSettle::settle()
{
    const Pending pending = std::exchange(m_pending, Pending());
    Outcome outcome;
    outcome.command = pending.command;
    outcome.before = pending.before;
    outcome.after = m_picture;
    outcome.line = pending.line;
    outcome.amount = pending.amount;
    const Picture &before = pending.before;
    const Picture &after = m_picture;
    // With nothing pending the outcome carries the pictures and no judgment.
    if (pending.command == Command::None)
        return outcome;

    // A different, nonzero factory number means the reads came from another register, and the
    // verdict stays Unknown.
    outcome.otherRegister = before.factoryNumber != 0 && after.stateKnown && after.factoryNumber != 0
                            && after.factoryNumber != before.factoryNumber;
    Verdict verdict = Verdict::Unknown;
    if (outcome.otherRegister) {
        qWarning() << "SETTLE_ANOTHER_REGISTER" << before.factoryNumber << "NOW" << after.factoryNumber;
    } else {
        switch (pending.command) {
        case Command::None:
            break;
        case Command::ShiftOpen:
            // The opening moves the shift number on.
            if (after.stateKnown && before.stateKnown) {
                // Same number and same flag means nothing moved; a closed shift that became the
                // next number means it opened. Any other change is Unknown.
                if (after.shiftNumber == before.shiftNumber && after.shiftOpen == before.shiftOpen)
                    verdict = Verdict::NotRun;
                else if (!before.shiftOpen && after.shiftNumber == FrOpenCheck::nextNumber(before.shiftNumber))
                    verdict = Verdict::Ran;
            }
            break;
        case Command::ShiftClose:
            // The closing moves the flag of its shift; a later shift means
            // that it was closed.
            if (after.stateKnown && before.stateKnown && before.shiftOpen) {
                // Only a shift open before can be judged; a later shift number means this one was
                // closed and another opened.
                if (after.shiftNumber == before.shiftNumber)
                    verdict = after.shiftOpen ? Verdict::NotRun : Verdict::Ran;
                else if (after.shiftNumber == FrOpenCheck::nextNumber(before.shiftNumber))
                    verdict = Verdict::Ran;
            }
            break;
        case Command::CashIn:
        case Command::CashOut:
            // Example: CashIn of 5000 with cash 10000 before: 15000 after is Ran, 10000 is NotRun,
            // 12000 is Unknown. A zero or negative amount can't be told apart from not running.
            if (after.cashKnown && before.cashKnown && pending.amount > 0) {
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
                // Exactly one more registration is Ran, none is NotRun, any other difference is
                // Unknown.
                const int moved = after.registrationsDone - before.registrationsDone;
                if (moved == 0)
                    verdict = Verdict::NotRun;
                else if (moved == 1)
                    verdict = Verdict::Ran;
            }
            break;
        case Command::FactoryNumber:
            if (after.stateKnown) {
                // A register with no factory number did not take it; one showing exactly the
                // number sent did.
                if (after.factoryNumber == 0)
                    verdict = Verdict::NotRun;
                else if (after.factoryNumber == quint32(pending.amount))
                    verdict = Verdict::Ran;
            }
            break;
        default:
            // The check steps, which may also block the check.
            verdict = settleCheckStep(pending, after);
            break;
        }
    }
    outcome.verdict = verdict;
    // With another register, the block and outstanding requisites belonged to a check not here, so
    // they are dropped and the new register is recorded.
    if (outcome.otherRegister) {
        // Nothing of another register's check stands here.
        m_recordRegister = after.factoryNumber;
        checkGone();
    } else if (after.factoryNumber != 0) {
        m_recordRegister = after.factoryNumber;
    }
    qDebug().noquote() << "SETTLED" << commandName(pending.command) << verdictName(verdict) << describe();
    recordChanged();
    return outcome;
}

// Judges a step of the open check from the before and after pictures; any step left Unknown while
// a check is still open blocks that check.
OutcomeSettle::Verdict OutcomeSettle::settleCheckStep(const Pending &pending, const Picture &after)
{
    const Picture &before = pending.before;
    const Block unknown = unknownBlock(pending.command);
    // Without a state read nothing can be told, and the check is blocked in case it stays open.
    if (!after.stateKnown) {
        block(unknown, pending.line);
        return Verdict::Unknown;
    }
    const bool wasOpen = before.stateKnown && before.checkOpen();
    switch (pending.command) {
    // NotRun when no check is open and the last number is unchanged; Ran when a check of the sent
    // kind is open with a zero sum.
    case Command::CheckOpen:
        if (before.stateKnown && !before.checkOpen() && !after.checkOpen()
            && after.checkNumber == before.checkNumber)
            return Verdict::NotRun;
        if (before.stateKnown && !before.checkOpen() && after.checkKind == quint8(pending.amount) && after.sum == 0)
            return Verdict::Ran;
        break;
    case Command::CheckCancel:
        // Ran when the open check is gone with the same last number; NotRun when the same check
        // stands with the same sum.
        if (wasOpen && goneUnclosed(before, after))
            return Verdict::Ran;
        if (sameCheck(before, after))
            return Verdict::NotRun;
        break;
    case Command::CheckClose:
        // Ran when the open check is gone and the next number was used; NotRun when it stands
        // unchanged.
        if (wasOpen && closedNext(before, after))
            return Verdict::Ran;
        if (sameCheck(before, after))
            return Verdict::NotRun;
        break;
    case Command::Correction:
        // An open check after a correction is blocked with CorrectionOpen, the only step whose
        // block is not its unknownBlock kind.
        if (after.checkOpen()) {
            // Whatever ran of it, its check is open and not closed.
            block(Block::CorrectionOpen);
            return Verdict::Unknown;
        }
        if (!before.stateKnown)
            return Verdict::Unknown;
        if (closedNext(before, after))
            return Verdict::Ran;
        return goneUnclosed(before, after) ? Verdict::NotRun : Verdict::Unknown;
    case Command::Payment:
        // The register reports none of the check's payments.
        break;
    case Command::Position:
    case Command::PositionCancel:
    case Command::CommissionLine:
    case Command::CommissionCancel: {
        // No open check after the step leaves nothing to block, so it is Unknown without a block.
        if (!after.checkOpen())
            return Verdict::Unknown;
        // A different check, or an unknown earlier sum, can't be compared: break blocks the check.
        if (!wasOpen || !before.sumKnown || after.checkKind != before.checkKind
            || after.checkNumber != before.checkNumber || after.shiftNumber != before.shiftNumber)
            break;
        // Commissions move the sum by exactly their amount; positions by the rounded product of
        // lineSum.
        LineSum sum{pending.amount, pending.amount};
        if (pending.command == Command::Position || pending.command == Command::PositionCancel)
            sum = lineSum(pending.line);
        // A line the register may count as 0.00 moves no figure.
        if (sum.least <= 0) {
            // A line whose lower bound is zero could have run without moving the sum, so moved 0
            // can't mean NotRun.
            qWarning() << "SETTLE_LINE_OF_NO_SUM" << commandName(pending.command) << pending.line.price
                       << pending.line.quantity;
            break;
        }
        const bool cancel = pending.command == Command::PositionCancel || pending.command == Command::CommissionCancel;
        // Cancels are measured as a drop. Example: sum 10000 before, position price 1999 quantity
        // 1500, 12999 after: moved 2999 equals most, so Ran.
        const qint64 moved = cancel ? before.sum - after.sum : after.sum - before.sum;
        if (moved == 0)
            return Verdict::NotRun;
        // Any other move leaves the step Unknown and blocks the check.
        if (moved != sum.least && moved != sum.most)
            break;
        if (pending.command == Command::Position) {
            // It is the check's last line now: its requisites go out next.
            LineRequisites requisites;
            // The outstanding sum is the check's sum with this line, which outstandingLineIsLast
            // compares later to see that nothing followed.
            requisites.line = pending.line;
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
    // Reached by every case that broke out of the switch; Payment always ends here.
    if (after.checkOpen())
        block(unknown, pending.line);
    return Verdict::Unknown;
}

// ---- the open check ----------------------------------------------------------------

void OutcomeSettle::checkGone()
{
    // Clears the block and outstanding requisites; used when the check they refer to is no longer
    // open. The log only notes a drop that loses something.
    if (m_block != Block::None || m_outstanding.has)
        qDebug().noquote() << "SETTLE_CHECK_GONE" << describe();
    m_block = Block::None;
    m_blockedLine = Line();
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
}

// Sets the block once; later calls keep the first kind and line.
void OutcomeSettle::block(Block block, const Line &line)
{
    // The first reason stands: it is what happened first to the check.
    if (m_block != Block::None)
        return;
    m_block = block;
    m_blockedLine = line;
    qWarning().noquote() << "SETTLE_CHECK_BLOCKED" << describe();
    recordChanged();
}

// Replaces any outstanding requisites with these.
void OutcomeSettle::requisitesOutstanding(const LineRequisites &requisites)
{
    m_outstanding.has = true;
    m_outstanding.requisites = requisites;
    recordChanged();
}

// True while the line with outstanding requisites can still take them: when its sum or the state
// is unknown, or the open check's sum equals the recorded one. Otherwise they are dropped and the
// check is blocked for that line.
bool OutcomeSettle::outstandingLineIsLast()
{
    if (!m_outstanding.has)
        return false;
    const LineRequisites &requisites = m_outstanding.requisites;
    // Example: recorded sum 12999; an open check now at 15000 means a further line went in, so
    // false and a LineWithoutRequisites block.
    if (!requisites.sumKnown || !m_picture.stateKnown
        || (m_picture.checkOpen() && m_picture.sumKnown && m_picture.sum == requisites.sum))
        return true;
    qWarning() << "SETTLE_LINE_NO_LONGER_LAST" << requisites.sum << m_picture.sum;
    const Line line = requisites.line;
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
    block(Block::LineWithoutRequisites, line);
    recordChanged();
    return false;
}

// Called once the requisites were sent; clears them without a block.
void OutcomeSettle::requisitesTaken()
{
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
    recordChanged();
}

// Gives up the outstanding requisites, blocking the check for their line; does nothing when none
// are outstanding.
void OutcomeSettle::requisitesGivenUp()
{
    if (!m_outstanding.has)
        return;
    const Line line = m_outstanding.requisites.line;
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
    block(Block::LineWithoutRequisites, line);
    recordChanged();
}

// A LineWithoutRequisites block is lifted only when a line equal in name, price and quantity is
// cancelled; any other block, or any other line, stays.
void OutcomeSettle::positionCancelled(const Line &line)
{
    if (m_block != Block::LineWithoutRequisites)
        return;
    if (m_blockedLine.name != line.name || m_blockedLine.price != line.price
        || m_blockedLine.quantity != line.quantity) {
        qDebug() << "SETTLE_OTHER_LINE_CANCELLED" << line.price << line.quantity << "BLOCKED" << m_blockedLine.price
                 << m_blockedLine.quantity;
        return;
    }
    qDebug() << "SETTLE_BLOCKED_LINE_CANCELLED";
    m_block = Block::None;
    m_blockedLine = Line();
    recordChanged();
}

// ---- the record ------------------------------------------------------------------

QVariantMap OutcomeSettle::record() const
{
    // Empty when nothing is pending, blocked or outstanding, and then even the register is left
    // out.
    QVariantMap map;
    // Only the pending command keeps its before picture; the current picture isn't stored.
    if (hasPending()) {
        map.insert("pending", QVariantMap{{"command", QString::fromLatin1(commandName(m_pending.command))},
                                          {"before", pictureRecord(m_pending.before)},
                                          {"amount", m_pending.amount},
                                          {"line", CheckCommission::lineRecord(m_pending.line)},
                                          {"requisites", itemsRecord(m_pending.requisites)}});
    }
    if (m_block != Block::None)
        map.insert("block", QVariantMap{{"kind", int(m_block)}, {"line", CheckCommission::lineRecord(m_blockedLine)}});
    if (m_outstanding.has) {
        const LineRequisites &r = m_outstanding.requisites;
        map.insert("outstanding", QVariantMap{{"line", CheckCommission::lineRecord(r.line)},
                                              {"items", itemsRecord(r.items)},
                                              {"sumKnown", r.sumKnown},
                                              {"sum", r.sum}});
    }
    // The register is stored only with something to settle or a block to keep.
    if (!map.isEmpty())
        map.insert("register", m_recordRegister);
    return map;
}

// Replaces the pending command, block and outstanding requisites with the record's; the current
// picture is not restored and keeps its values.
void OutcomeSettle::restore(const QVariantMap &record)
{
    m_pending = Pending();
    m_block = Block::None;
    m_blockedLine = Line();
    m_outstanding.has = false;
    m_outstanding.requisites = LineRequisites();
    // A record without a register reads as 0, which stateReported and settle treat as unknown.
    m_recordRegister = record.value("register").toUInt();
    if (record.contains("pending")) {
        const QVariantMap pending = record.value("pending").toMap();
        const QString name = pending.value("command").toString();
        Command command = Command::None;
        // Names are matched against ALL_COMMANDS; no match leaves the command None and the rest of
        // the pending entry unread.
        for (const Command c : ALL_COMMANDS) {
            if (name == QLatin1String(commandName(c)))
                command = c;
        }
        if (command == Command::None) {
            qWarning().noquote() << "SETTLE_RECORD_UNREADABLE COMMAND=" << name << "- taken as none";
        } else {
            m_pending.command = command;
            m_pending.before = pictureOf(pending.value("before"));
            m_pending.amount = pending.value("amount").toLongLong();
            m_pending.line = CheckCommission::lineOf(pending.value("line"));
            m_pending.requisites = itemsOf(pending.value("requisites"));
        }
    }
    if (record.contains("block")) {
        const QVariantMap block = record.value("block").toMap();
        const int kind = block.value("kind").toInt();
        // A block kind is kept only when its integer lies above None and no higher than
        // CorrectionOpen, so this relies on CorrectionOpen being the last kind.
        if (kind > int(Block::None) && kind <= int(Block::CorrectionOpen)) {
            m_block = Block(kind);
            m_blockedLine = CheckCommission::lineOf(block.value("line"));
        } else {
            qWarning() << "SETTLE_RECORD_UNREADABLE BLOCK=" << kind << "- taken as none";
        }
    }
    // Outstanding requisites are restored as stored, without checking that their check is still
    // open; the next state read clears them if it isn't.
    if (record.contains("outstanding")) {
        const QVariantMap outstanding = record.value("outstanding").toMap();
        m_outstanding.has = true;
        m_outstanding.requisites.line = CheckCommission::lineOf(outstanding.value("line"));
        m_outstanding.requisites.items = itemsOf(outstanding.value("items"));
        m_outstanding.requisites.sumKnown = outstanding.value("sumKnown").toBool();
        m_outstanding.requisites.sum = outstanding.value("sum").toLongLong();
    }
    // The observer gets the record rebuilt from what was accepted, so unreadable parts are dropped
    // from it too.
    const QVariantMap restored = this->record();
    m_recordObserver.restored(restored);
    if (!restored.isEmpty())
        qDebug().noquote() << "SETTLE_RECORD_RESTORED" << describe() << "REGISTER=" << m_recordRegister;
}

// The observer receives each record recordChanged builds.
void OutcomeSettle::setRecordObserver(const std::function<void(const QVariantMap &)> &observer)
{
    m_recordObserver.setObserver(observer);
}

// Rebuilds the whole record and hands it to the observer.
void OutcomeSettle::recordChanged()
{
    m_recordObserver.changed(record());
}

// Message telling the user a button press wasn't sent to the register because the interrupted
// operation is checked first; the button name goes into %1.
QString OutcomeSettle::pressNotSentText(const QString &button)
{
    return QStringLiteral("Нажатие кнопки «%1» не отправлено в ККТ: сначала проверено, выполнила ли ККТ "
                          "прерванную операцию. ")
        .arg(button);
}

// Message naming both factory numbers: the operation ran on register %1 while %2 is connected, so
// whether it ran is unknown, and the user should check %1's last document before repeating it.
QString OutcomeSettle::otherRegisterText(const Outcome &outcome)
{
    return QStringLiteral("Прерванная операция выполнялась на ККТ с заводским номером %1, а подключена ККТ с "
                          "заводским номером %2: выполнена ли она, не установлено. Проверьте последний документ "
                          "ККТ %1, прежде чем повторять ее")
        .arg(outcome.before.factoryNumber)
        .arg(outcome.after.factoryNumber);
}

// One log line of the pending command, block kind, outstanding flag and the picture; unknown sums
// and cash show as "?".
QString OutcomeSettle::describe() const
{
    return QStringLiteral("pending=%1 block=%2 outstanding=%3 state=%4 check=%5 sum=%6 number=%7 shift=%8 cash=%9")
        .arg(QLatin1String(commandName(m_pending.command)))
        .arg(int(m_block))
        .arg(m_outstanding.has)
        .arg(m_picture.stateKnown)
        .arg(m_picture.checkKind)
        .arg(m_picture.sumKnown ? QString::number(m_picture.sum) : QStringLiteral("?"))
        .arg(m_picture.checkNumber)
        .arg(m_picture.shiftNumber)
        .arg(m_picture.cashKnown ? QString::number(m_picture.cash) : QStringLiteral("?"));
}
