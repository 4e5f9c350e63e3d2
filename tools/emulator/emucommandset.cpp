/*
 * Executes one command of the emulated cash register against EmuState and builds its answer.
 * EmuCommandSet::execute refuses an empty command and hands the rest to an Executor. The Executor
 * takes the first byte as the command code and the remaining bytes as parameters, then dispatches
 * on the code. The handlers defined here check length, mode and state flags in turn and return the
 * first error they meet, changing the state only after those checks pass. A sale flows through
 * shared EmuState fields: a shift opens, a check opens, positions and payments are added, and
 * closing books the totals into the drawer and shift counters.
 */
#include "emucommandset.h"

#include "emulog.h"
#include "emuregistration.h"
#include "emutables.h"

#include "bcd/bcdutils.h"

#include <QSet>

using namespace EmuError;

// Fills only the answer; the other fields keep their defaults.
EmuResult EmuResult::success(const QByteArray &answer)
{
    EmuResult r;
    r.answer = answer;
    return r;
}

// The failure answer is 'U', the error code and a zero byte; the code and a cleared ok flag are
// also kept for the caller.
EmuResult EmuResult::failure(quint8 errorCode)
{
    EmuResult r;
    r.ok = false;
    r.errorCode = errorCode;
    r.answer = QByteArray("U") + char(errorCode) + '\0';
    return r;
}

namespace {

// Register modes as stored in EmuState::mode; enterMode accepts 1 to 6, and only from ModeSelect.
constexpr quint8 ModeSelect = 0;
constexpr quint8 ModeRegistration = 1;
constexpr quint8 ModeReports = 2;
constexpr quint8 ModeShiftClosing = 3;
constexpr quint8 ModeProgramming = 4;
constexpr quint8 ModeFactoryNumber = 5;
constexpr quint8 ModeFnAccess = 6;

// The plain success answer, 'U' followed by two zero bytes, which ok() uses when a command returns
// no data.
const QByteArray Done = QByteArray("U") + '\0' + '\0';

EmuResult ok(const QByteArray &answer = Done)
{
    return EmuResult::success(answer);
}

EmuResult fail(quint8 code)
{
    return EmuResult::failure(code);
}

// 'U' and one zero byte, the prefix of answers that carry data after it.
QByteArray uOk()
{
    return QByteArray("U") + '\0';
}

// A BCD field of fixed width: the value is reduced so the field never grows.
QByteArray bcdFixed(quint64 value, int digits)
{
    // For example, bcdFixed(123456, 4) gives a limit of 10000 and encodes 3456, so the field stays
    // four digits wide. digits must stay below 20 for limit to fit in 64 bits.
    quint64 limit = 1;
    for (int i = 0; i < digits; ++i)
        limit *= 10;
    return BcdUtils::toBcd(value % limit, quint8(digits));
}

QByteArray le16(quint16 v)
{
    // Little-endian: 0x1234 becomes the bytes 0x34, 0x12.
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// Reads size bytes at offset, least significant first: the bytes 0x34 0x12 give 0x1234. Callers
// check the length beforehand, and size must not exceed four.
quint32 readLe(const QByteArray &b, int offset, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(b.at(offset + i));
    return v;
}

quint8 byteAt(const QByteArray &b, int i)
{
    return static_cast<quint8>(b.at(i));
}

// A fixed-size text field without its trailing zero bytes.
QByteArray trimmedText(QByteArray field)
{
    while (field.endsWith('\0'))
        field.chop(1);
    return field;
}

// Cuts or pads with zero bytes to exactly size bytes: "AB" at size 4 becomes "AB" 00 00.
QByteArray fixedText(const QByteArray &text, int size)
{
    QByteArray out = text.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

// Date and time of a fiscal-storage answer: one plain byte each.
QByteArray plainDateTime(const QDateTime &dt)
{
    QByteArray b;
    // An invalid date-time, such as one never set, answers as five zero bytes.
    if (!dt.isValid())
        return QByteArray(5, '\0');
    // Year modulo 100, then month, day, hour and minute, each as a plain binary byte rather than
    // BCD.
    b.append(char(dt.date().year() % 100)).append(char(dt.date().month()))
        .append(char(dt.date().day())).append(char(dt.time().hour()))
        .append(char(dt.time().minute()));
    return b;
}

// Runs a single command. It holds the state by reference, the command code and the parameters
// after it, and EmuCommandSet::execute builds a fresh one for each command.
class Executor
{
public:
    Executor(EmuState &state, const QByteArray &command)
        : s(state), code(command.isEmpty() ? 0 : byteAt(command, 0)), p(command.mid(1))
    {
    }

    EmuResult run()
    {
        // Dispatches on the command code. State and balance queries answer inline and clamp
        // negative sums to zero, since these BCD fields carry no sign.
        switch (code) {
        case 0x3F: return ok(stateAnswer());
        case 0x4D: return ok(QByteArray("M") + bcdFixed(quint64(qMax<qint64>(0, s.cashInDrawer)), 14));
        case 0x58: return ok(uOk() + bcdFixed(quint64(qMax<qint64>(0, s.shiftSales)), 14)
                                 + bcdFixed(quint64(qMax<qint64>(0, s.shiftPurchases)), 14));
        case 0x9D: return softwareVersion();
        case 0xA5: return ok(deviceType());
        case 0x95: return printLastCheck();
        case 0x56: return enterMode();
        case 0x48: return leaveMode();
        case 0x46: return readCell();
        case 0x50: return writeCell();
        case 0x64: return setDate();
        case 0x4B: return setTime();
        case 0xD1: return setTimeZone();
        case 0xD2: return timeZone();
        case 0xE8: return setRequisite();
        case 0xE9: return EmuRegistration::readTag(s, p);
        case 0xA6: return activate();
        case 0x92: return openCheck();
        case 0x4A: return closeCheck();
        case 0x59: return cancelCheck();
        case 0xE6: return registerPosition(false);
        case 0xE7: return registerPosition(true);
        case 0x99: return payment();
        case 0x49: return cashIn();
        case 0x4F: return cashOut();
        case 0x9A: return openShift();
        case 0x5A: return closeShift();
        case 0x77: return commonReset();
        case 0x67: return reportWithoutReset();
        case 0xA7: return closeFnArchive();
        case 0xA8: return registrationReport();
        // 0xAB and 0xB6 share one handler.
        case 0xAB:
        case 0xB6: return documentByNumber();
        case 0xDC: return buildRegistrationReport();
        case 0xA4: return fnRead();
        case 0x91: return readRegister();
        case 0x61: return setFactoryNumber();
        // Unknown codes are logged and refused without touching the state.
        default:
            qCDebug(lcEmulator) << "UNSUPPORTED_COMMAND" << Qt::hex << code;
            return fail(UnsupportedCommand);
        }
    }

private:
    bool inMode(quint8 mode) const { return s.mode == mode; }

    QDateTime now() const { return s.deviceDateTime(); }

    // Each fiscal document raises the document counter and stamps it with the device time;
    // fnStatus and the document lookups read both.
    void newFiscalDocument()
    {
        ++s.lastFdNumber;
        s.lastFdDateTime = now();
    }

    // Sales, purchases and the check number restart at zero, and the shift number advances through
    // EmuState::nextNumber. Opening a shift counts as a fiscal document.
    void openShiftNow()
    {
        s.shiftOpen = true;
        s.shiftOpenedAt = now();
        s.shiftNumber = EmuState::nextNumber(s.shiftNumber);
        s.shiftSales = 0;
        s.shiftPurchases = 0;
        s.checkNumber = 0;
        newFiscalDocument();
    }

    // A check or a cash operation needs a shift that is open and not too old;
    // a closed one is opened first when the register is set up so.
    EmuResult shiftForDocument()
    {
        // An expired shift is refused before auto-opening is considered.
        if (s.shiftExpired())
            return fail(ShiftExpired);
        if (!s.shiftOpen) {
            if (!s.autoOpenShift)
                return fail(WrongFnState);
            openShiftNow();
        }
        return ok();
    }

    EmuResult paper() const
    {
        return s.hasPaper ? ok() : fail(NoPaper);
    }

    void clearCheck()
    {
        // Resets every per-check field, including fnCurrentDocument, so a caller that needs
        // another value must set it after this call, as openCheck does.
        s.checkOpen = false;
        s.checkKind = 0;
        s.checkTotal = 0;
        s.checkPaid = 0;
        s.checkCashPaid = 0;
        s.checkRequisites.clear();
        s.checkPositions.clear();
        s.checkPayments.clear();
        s.fnCurrentDocument = 0;
    }

    // A sum at the end of the parameters, packed BCD in kopecks.
    static qint64 sumFrom(const QByteArray &bytes)
    {
        return qint64(BcdUtils::fromBcd(bytes));
    }

    // Answers 'D', then cashier, hall number, date and time as two-digit BCD, a flag byte, factory
    // number, model, version and mode byte. The open check's kind and total and two fixed trailer
    // bytes follow the check and shift numbers.
    QByteArray stateAnswer() const
    {
        const QDateTime dt = now();
        QByteArray a("D");
        a += bcdFixed(s.cashier, 2);
        a += bcdFixed(s.numberInHall, 2);
        a += bcdFixed(quint64(dt.date().year() % 100), 2);
        a += bcdFixed(quint64(dt.date().month()), 2);
        a += bcdFixed(quint64(dt.date().day()), 2);
        a += bcdFixed(quint64(dt.time().hour()), 2);
        a += bcdFixed(quint64(dt.time().minute()), 2);
        a += bcdFixed(quint64(dt.time().second()), 2);
        // Bit 0 is fiscalised, 1 shift open, 3 paper, 5 cover open, 6 fnActivated and 7 battery;
        // bits 2 and 4 stay clear.
        quint8 flags = 0;
        flags |= s.fiscalised ? 0x01 : 0;
        flags |= s.shiftOpen ? 0x02 : 0;
        flags |= s.hasPaper ? 0x08 : 0;
        flags |= s.coverOpen ? 0x20 : 0;
        flags |= s.fnActivated ? 0x40 : 0;
        flags |= s.batteryInstalled ? 0x80 : 0;
        a += char(flags);
        a += bcdFixed(s.factoryNumber, 8);
        a += char(s.model);
        a += bcdFixed(s.softwareMajor, 2);
        a += bcdFixed(s.softwareMinor, 2);
        a += char(s.modeByte());
        a += bcdFixed(s.checkNumber, 4);
        a += bcdFixed(s.shiftNumber, 4);
        // A closed check reports kind 0 whatever checkKind holds.
        a += char(s.checkOpen ? s.checkKind : 0);
        a += bcdFixed(quint64(qMax<qint64>(0, s.checkTotal)), 10);
        a += char(2);  // decimal places of money
        a += char(1);  // the link the host is on
        return a;
    }

    // A zero byte, protocol, device type and model come first. Then come two mode bytes padded
    // with zeros, four version fields in BCD, and the device name encoded by EmuText.
    QByteArray deviceType() const
    {
        QByteArray a;
        a += char(0);
        a += char(s.protocol);
        a += char(s.deviceType);
        a += char(s.model);
        a += fixedText(s.deviceModeBytes, 2);
        a += bcdFixed(s.softwareMajor, 2);
        a += bcdFixed(s.softwareMinor, 2);
        a += bcdFixed(s.softwareSubMinor, 2);
        a += bcdFixed(s.softwareBuild, 4);
        a += EmuText::encode(s.deviceName);
        return a;
    }

    EmuResult softwareVersion() const
    {
        QByteArray a = uOk();
        a += bcdFixed(s.softwareMajor, 2);
        a += bcdFixed(s.softwareMinor, 2);
        a += bcdFixed(s.softwareSubMinor, 2);
        a += bcdFixed(s.softwareBuild, 4);
        return ok(a);
    }

    // Prints nothing. It only refuses when a check is open, when no fiscal document exists yet, or
    // when paper is out.
    EmuResult printLastCheck() const
    {
        if (s.checkOpen)
            return fail(CheckOpen);
        if (s.lastFdNumber == 0)
            return fail(NoCheckInJournal);
        return paper();
    }

    // The parameters are the mode byte and the password in BCD. Modes can only be entered from
    // ModeSelect, so moving between working modes needs leaveMode first. The factory-number mode
    // is closed once a number is set.
    EmuResult enterMode()
    {
        if (p.isEmpty())
            return fail(WrongLength);
        const quint8 mode = byteAt(p, 0);
        if (!inMode(ModeSelect) || mode < ModeRegistration || mode > ModeFnAccess)
            return fail(WrongMode);
        if (BcdUtils::fromBcd(p.mid(1)) != s.connectionPassword)
            return fail(WrongPassword);
        if (mode == ModeFactoryNumber && s.factoryNumber != 0)
            return fail(FactoryNumberSet);
        s.mode = mode;
        s.subMode = 0;
        return ok();
    }

    EmuResult leaveMode()
    {
        // Leaving registration mode with a check open is refused. Leaving storage-access mode
        // notifies EmuRegistration first.
        if (inMode(ModeRegistration) && s.checkOpen)
            return fail(CheckOpen);
        if (inMode(ModeFnAccess))
            EmuRegistration::fnAccessLeft(s);
        s.mode = ModeSelect;
        s.subMode = 0;
        return ok();
    }

    // 46 / 50: table, row (two bytes, high first), field[, value].
    EmuResult cellAddress(EmuCell &cell) const
    {
        // Reads the first four parameter bytes into cell and validates table, row and field in
        // that order, so the error names the first part that does not exist. The row bytes 0x01
        // 0x02 give row 258.
        if (p.size() < 4)
            return fail(WrongLength);
        if (!inMode(ModeProgramming))
            return fail(WrongMode);
        cell.table = byteAt(p, 0);
        cell.row = quint16(byteAt(p, 1) << 8 | byteAt(p, 2));
        cell.field = byteAt(p, 3);
        if (!EmuTables::tableExists(cell.table))
            return fail(WrongTable);
        if (!EmuTables::rowExists(cell.table, cell.row))
            return fail(WrongRow);
        if (!EmuTables::fieldExists(cell.table, cell.field))
            return fail(WrongField);
        return ok();
    }

    EmuResult readCell()
    {
        EmuCell cell;
        const EmuResult address = cellAddress(cell);
        if (!address.ok)
            return address;
        return ok(uOk() + s.tables.value(cell));
    }

    EmuResult writeCell()
    {
        EmuCell cell;
        const EmuResult address = cellAddress(cell);
        if (!address.ok)
            return address;
        // Everything after the four address bytes is the value. EmuTables::checkValue gets the
        // field width from fieldWidths, or 0 when none is recorded, and any nonzero result is
        // returned as the error code.
        const QByteArray value = p.mid(4);
        const quint8 refusal =
            EmuTables::checkValue(cell, value, s.fieldWidths.value(qMakePair(cell.table, cell.field), 0));
        if (refusal != 0)
            return fail(refusal);
        s.tables[cell] = EmuTables::storedValue(cell, value);
        return ok();
    }

    EmuResult setDate()
    {
        if (p.size() < 3)
            return fail(WrongLength);
        if (!inMode(ModeProgramming))
            return fail(WrongMode);
        // The date can only change while no shift is open.
        if (s.shiftOpen)
            return fail(ShiftOpen);
        // The bytes are day, month and a two-digit year after 2000, each in BCD.
        const QDate date(2000 + int(BcdUtils::fromBcd(p.mid(2, 1))), int(BcdUtils::fromBcd(p.mid(1, 1))),
                         int(BcdUtils::fromBcd(p.mid(0, 1))));
        if (!date.isValid())
            return fail(WrongDate);
        // Only the date changes; the current device time of day is kept.
        s.setDeviceDateTime(QDateTime(date, now().time()));
        return ok();
    }

    EmuResult setTime()
    {
        if (p.size() < 3)
            return fail(WrongLength);
        if (!inMode(ModeProgramming))
            return fail(WrongMode);
        if (s.shiftOpen)
            return fail(ShiftOpen);
        // The bytes are hour, minute and second in BCD; the device date is kept.
        const QTime time(int(BcdUtils::fromBcd(p.mid(0, 1))), int(BcdUtils::fromBcd(p.mid(1, 1))),
                         int(BcdUtils::fromBcd(p.mid(2, 1))));
        if (!time.isValid())
            return fail(WrongTime);
        s.setDeviceDateTime(QDateTime(now().date(), time));
        return ok();
    }

    // "U", 00, 00, the offset in hours: plain, or packed BCD when the state says so.
    EmuResult timeZone() const
    {
        // The offset is cast to one byte. When timeZoneAnswerBcd is set it is packed as two BCD
        // digits, so 12 hours answers as packed 12 rather than 0x0C.
        const quint8 hours = quint8(s.timeZoneOffset);
        const QByteArray offset = s.timeZoneAnswerBcd ? BcdUtils::toBcd(hours, 2) : QByteArray(1, char(hours));
        return ok(uOk() + '\0' + offset);
    }

    EmuResult setTimeZone()
    {
        if (p.size() < 2)
            return fail(WrongLength);
        if (!inMode(ModeProgramming))
            return fail(WrongMode);
        // The first parameter byte is ignored; the second must be packed BCD no greater than 12.
        const QByteArray bcd = p.mid(1, 1);
        if (!isPackedBcd(bcd) || BcdUtils::fromBcd(bcd) > 12)
            return fail(WrongFormat);
        s.timeZoneOffset = int(BcdUtils::fromBcd(bcd));
        return ok();
    }

    // 00 01 00, then tag (2, LE), length (2, LE), value.
    EmuResult setRequisite()
    {
        if (p.size() < 7)
            return fail(WrongLength);
        // The three leading bytes are skipped, and the record must hold exactly its declared
        // length after its four header bytes. Tag 1055 with length 1 needs a five-byte record,
        // eight parameter bytes in all.
        const QByteArray record = p.mid(3);
        const quint16 tag = quint16(readLe(record, 0, 2));
        const int length = int(readLe(record, 2, 2));
        if (length + 4 != record.size())
            return fail(WrongLength);
        const QByteArray value = record.mid(4);
        // In storage-access mode the requisite goes to EmuRegistration. In registration mode it
        // needs an open check and is kept with that check.
        if (inMode(ModeFnAccess))
            return EmuRegistration::setRequisite(s, tag, value);
        if (inMode(ModeRegistration)) {
            if (!s.checkOpen)
                return fail(CheckClosed);
            // Position tags attach to the last registered position; before any position exists
            // they fall back to the check's own requisites.
            if (EmuCheckTags::isPositionTag(tag) && !s.checkPositions.isEmpty())
                s.checkPositions.last().requisites[tag] = value;
            else
                s.checkRequisites[tag] = value;
            return ok();
        }
        return fail(WrongMode);
    }

    EmuResult activate()
    {
        if (p.isEmpty())
            return fail(WrongLength);
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        // Activation needs a factory number and no open shift.
        if (s.factoryNumber == 0)
            return fail(NoFactoryNumber);
        if (s.shiftOpen)
            return fail(ShiftOpen);
        // 01: a preview print of the registration report only.
        return EmuRegistration::activate(s, byteAt(p, 0) != 0);
    }

    // Shared by the check, cash and shift commands: registration mode and a fiscalised register.
    EmuResult registrationPreconditions() const
    {
        if (!inMode(ModeRegistration))
            return fail(WrongMode);
        if (!s.fiscalised)
            return fail(NotFiscalised);
        return ok();
    }

    EmuResult openCheck()
    {
        if (p.size() < 2)
            return fail(WrongLength);
        const EmuResult pre = registrationPreconditions();
        if (!pre.ok)
            return pre;
        if (s.checkOpen)
            return fail(CheckOpen);
        // The accepted check kinds. isIncoming treats 1, 5 and 7 as bringing cash in, and
        // closeCheck treats the rest as paying out.
        static const QSet<quint8> kinds = {1, 2, 4, 5, 7, 9};
        const quint8 kind = byteAt(p, 1);
        if (!kinds.contains(kind))
            return fail(WrongCheckKind);
        // The shift is checked or auto-opened only after the kind has been validated, so a refused
        // check does not open a shift.
        const EmuResult shift = shiftForDocument();
        if (!shift.ok)
            return shift;
        clearCheck();
        s.checkOpen = true;
        s.checkKind = kind;
        // Set after clearCheck, which zeroes it; fnStatus reports it as the current document.
        s.fnCurrentDocument = 0x04;
        return ok();
    }

    EmuResult checkUnderWay() const
    {
        const EmuResult pre = registrationPreconditions();
        if (!pre.ok)
            return pre;
        if (!s.checkOpen)
            return fail(CheckClosed);
        return ok();
    }

    // 00, name (64), price (6 BCD), quantity (5 BCD, thousandths), discount
    // sum type, discount type, discount (6 BCD), tax, section, barcode (16), 00.
    EmuResult registerPosition(bool cancel)
    {
        const EmuResult pre = checkUnderWay();
        if (!pre.ok)
            return pre;
        // Offsets: name 1 to 64, price 65 to 70, quantity 71 to 75, discount sum type 76, discount
        // type 77, discount 78 to 83, tax 84, section 85, code 86 to 101, then the trailing byte,
        // 103 in all.
        constexpr int LayoutSize = 103;
        if (p.size() < LayoutSize)
            return fail(WrongLength);
        if (s.shiftExpired())
            return fail(ShiftExpired);
        EmuCheckPosition position;
        position.name = trimmedText(p.mid(1, 64));
        position.price = sumFrom(p.mid(65, 6));
        position.quantity = sumFrom(p.mid(71, 5));
        position.discountSumType = byteAt(p, 76);
        position.discountType = byteAt(p, 77);
        position.discount = sumFrom(p.mid(78, 6));
        position.tax = byteAt(p, 84);
        position.section = byteAt(p, 85);
        position.code = trimmedText(p.mid(86, 16));
        position.cancel = cancel;
        // A zero quantity and sections above 16 are refused before the total changes.
        if (position.quantity == 0)
            return fail(WrongQuantity);
        if (position.section > 16)
            return fail(WrongSection);
        // Quantity is in thousandths and the division truncates. Price 15000 kopecks times
        // quantity 2500 gives 37500 kopecks, while price 99 times quantity 1 gives 0.
        position.amount = position.price * position.quantity / 1000;
        if (cancel) {
            // A cancellation larger than the running total is refused, which keeps checkTotal from
            // going negative.
            if (position.amount > s.checkTotal)
                return fail(AccumulationTooSmall);
            s.checkTotal -= position.amount;
        } else {
            s.checkTotal += position.amount;
        }
        // Cancellations are stored as positions too, marked by cancel.
        s.checkPositions.append(position);
        return ok();
    }

    // 00, payment type (BCD), sum (BCD).
    EmuResult payment()
    {
        const EmuResult pre = checkUnderWay();
        if (!pre.ok)
            return pre;
        if (p.size() < 3)
            return fail(WrongLength);
        // The type byte is BCD 1 to 10, where 1 is the cash type that also counts into
        // checkCashPaid; the sum is every byte after it.
        const quint64 type = BcdUtils::fromBcd(p.mid(1, 1));
        const qint64 sum = sumFrom(p.mid(2));
        if (type < 1 || type > 10)
            return fail(WrongPaymentType);
        if (sum <= 0)
            return fail(WrongPrice);
        // Only cash can exceed the total: the change is given in cash.
        const qint64 nonCash = s.checkPaid - s.checkCashPaid + (type == 1 ? 0 : sum);
        // For a total of 10000 with 6000 already paid by another type, a further 5000 of that type
        // makes 11000 and is refused. The same 5000 in cash leaves the non-cash part at 6000 and
        // is accepted.
        if (nonCash > s.checkTotal)
            return fail(PaymentsAboveTotal);
        s.checkPaid += sum;
        if (type == 1)
            s.checkCashPaid += sum;
        s.checkPayments.append({quint8(type), sum});
        return ok();
    }

    static bool isIncoming(quint8 kind) { return kind == 1 || kind == 5 || kind == 7; }

    // The check's tax system (1055), when it was sent, must be one bit of
    // those of the registration (1062).
    bool taxSystemRegistered() const
    {
        // A check sent without 1055 passes.
        if (!s.checkRequisites.contains(1055))
            return true;
        const QByteArray value = s.checkRequisites.value(1055);
        const quint8 tax = value.isEmpty() ? 0 : byteAt(value, 0);
        const QByteArray registered = s.requisites.value(1062);
        const quint8 allowed = registered.isEmpty() ? 0 : byteAt(registered, 0);
        // tax & (tax - 1) clears the lowest set bit, so zero means exactly one bit. 0x04 against a
        // registered 0x05 passes, 0x06 fails the one-bit test, and 0x02 against 0x05 shares no
        // bit.
        const bool oneBit = tax != 0 && (tax & (tax - 1)) == 0;
        return oneBit && (tax & allowed) != 0;
    }

    // Checks every condition before touching the state. It then books the check into the drawer
    // and shift counters, numbers it, saves it as lastCheck and clears the working check.
    EmuResult closeCheck()
    {
        const EmuResult pre = checkUnderWay();
        if (!pre.ok)
            return pre;
        if (p.size() < 3)
            return fail(WrongLength);
        const quint64 type = BcdUtils::fromBcd(p.mid(1, 1));
        if (type < 1 || type > 10)
            return fail(WrongPaymentType);
        // A zero sum pays whatever is left with the given payment type.
        const qint64 sum = sumFrom(p.mid(2));
        // With a total of 10000 and 6000 paid by card, closing in cash with sum 0 pays the
        // remaining 4000, with no change and 4000 cash. Closing with 5000 cash gives paid 11000,
        // change 1000 and 4000 cash.
        const qint64 remaining = qMax<qint64>(0, s.checkTotal - s.checkPaid);
        const qint64 paid = s.checkPaid + (sum == 0 ? remaining : sum);
        const qint64 cashPaid = s.checkCashPaid + (type == 1 ? (sum == 0 ? remaining : sum) : 0);
        if (paid < s.checkTotal)
            return fail(SumBelowCheckTotal);
        const qint64 change = paid - s.checkTotal;
        // Change is given only from cash, so change beyond the cash paid is refused.
        if (change > cashPaid)
            return fail(PaymentsAboveTotal);
        const qint64 cash = cashPaid - change;
        const bool incoming = isIncoming(s.checkKind);
        // A pay-out check needs that cash in the drawer; incoming checks do not.
        if (!incoming && cash > s.cashInDrawer)
            return fail(NoCashForPayout);
        if (!taxSystemRegistered())
            return fail(TaxNotPossible);
        const EmuResult printer = paper();
        if (!printer.ok)
            return printer;

        // Incoming kinds add the net cash to the drawer; the others take it out.
        s.cashInDrawer += incoming ? cash : -cash;
        // Kinds 1 and 7 add to sales and 2 subtracts from them; 4 and 9 add to purchases and 5
        // subtracts from them.
        switch (s.checkKind) {
        case 1: case 7: s.shiftSales += s.checkTotal; break;
        case 2: s.shiftSales -= s.checkTotal; break;
        case 4: case 9: s.shiftPurchases += s.checkTotal; break;
        case 5: s.shiftPurchases -= s.checkTotal; break;
        default: break;
        }
        s.checkNumber = EmuState::nextNumber(s.checkNumber);
        newFiscalDocument();
        EmuClosedCheck closed;
        closed.kind = s.checkKind;
        closed.total = s.checkTotal;
        closed.positions = s.checkPositions;
        closed.payments = s.checkPayments;
        // The closing payment is recorded only when it moved money, so a zero-sum close of a fully
        // paid check adds no entry.
        if (sum != 0 || remaining != 0)
            closed.payments.append({quint8(type), sum == 0 ? remaining : sum});
        closed.requisites = s.checkRequisites;
        closed.fdNumber = s.lastFdNumber;
        closed.checkNumber = s.checkNumber;
        qCDebug(lcEmulator).noquote() << "CHECK_CLOSED KIND=" << closed.kind << "TOTAL=" << closed.total
                                      << "POSITIONS=" << closed.positions.size() << "FD=" << closed.fdNumber;
        // Replaces the previous lastCheck before the working check is cleared.
        s.lastCheck = closed;
        clearCheck();
        return ok();
    }

    EmuResult cancelCheck()
    {
        const EmuResult pre = checkUnderWay();
        if (!pre.ok)
            return pre;
        clearCheck();
        return ok();
    }

    // Holds the checks shared by cash in and cash out and hands back the sum through the
    // reference. The shift is left to the caller, so a refused operation does not open one.
    EmuResult cashOperationPreconditions(qint64 &sum)
    {
        const EmuResult pre = registrationPreconditions();
        if (!pre.ok)
            return pre;
        if (p.size() < 2)
            return fail(WrongLength);
        if (s.checkOpen)
            return fail(CheckOpen);
        sum = sumFrom(p.mid(1));
        if (sum <= 0)
            return fail(WrongPrice);
        return paper();
    }

    EmuResult cashIn()
    {
        qint64 sum = 0;
        const EmuResult pre = cashOperationPreconditions(sum);
        if (!pre.ok)
            return pre;
        const EmuResult shift = shiftForDocument();
        if (!shift.ok)
            return shift;
        s.cashInDrawer += sum;
        newFiscalDocument();
        return ok();
    }

    EmuResult cashOut()
    {
        qint64 sum = 0;
        const EmuResult pre = cashOperationPreconditions(sum);
        if (!pre.ok)
            return pre;
        // The drawer is checked before shiftForDocument, so a payout refused for lack of cash
        // never auto-opens a shift.
        if (sum > s.cashInDrawer)
            return fail(NoCashForPayout);
        const EmuResult shift = shiftForDocument();
        if (!shift.ok)
            return shift;
        s.cashInDrawer -= sum;
        newFiscalDocument();
        return ok();
    }

    EmuResult openShift()
    {
        const EmuResult pre = registrationPreconditions();
        if (!pre.ok)
            return pre;
        if (s.shiftOpen)
            return fail(ShiftOpen);
        const EmuResult printer = paper();
        if (!printer.ok)
            return printer;
        openShiftNow();
        return ok();
    }

    // Shift closing has its own mode. It changes only the open flag and open time and adds a
    // fiscal document; sales, purchases and the drawer stay until commonReset.
    EmuResult closeShift()
    {
        if (!inMode(ModeShiftClosing))
            return fail(WrongMode);
        if (!s.fiscalised)
            return fail(NotFiscalised);
        if (s.checkOpen)
            return fail(CheckOpen);
        if (!s.shiftOpen)
            return fail(ShiftAlreadyClosed);
        const EmuResult printer = paper();
        if (!printer.ok)
            return printer;
        s.shiftOpen = false;
        s.shiftOpenedAt = QDateTime();
        newFiscalDocument();
        return ok();
    }

    // Zeroes the drawer and the shift counters, and only in shift-closing mode once the shift is
    // closed.
    EmuResult commonReset()
    {
        if (!inMode(ModeShiftClosing))
            return fail(WrongMode);
        if (s.shiftOpen)
            return fail(ShiftOpen);
        s.cashInDrawer = 0;
        s.shiftSales = 0;
        s.shiftPurchases = 0;
        return ok();
    }

    EmuResult reportWithoutReset()
    {
        if (p.isEmpty())
            return fail(WrongLength);
        if (!inMode(ModeReports))
            return fail(WrongMode);
        // Only the first parameter byte is read, as a BCD report type from 1 to 9; only type 9
        // creates a fiscal document.
        const quint64 type = BcdUtils::fromBcd(p.left(1));
        if (type < 1 || type > 9)
            return fail(WrongReportType);
        if (type == 9) {
            // The report on the current state of settlements is a fiscal document.
            if (!s.fiscalised)
                return fail(NotFiscalised);
            newFiscalDocument();
        }
        return ok();
    }

    EmuResult closeFnArchive()
    {
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        if (!s.fiscalised)
            return fail(NotFiscalised);
        if (s.shiftOpen)
            return fail(ShiftOpen);
        // Closing the archive is a fiscal document of its own. Afterwards the register is no
        // longer fiscalised and fnPhase is set to 7.
        newFiscalDocument();
        s.fiscalised = false;
        s.fnPhase = 7;
        return ok();
    }

    EmuResult registrationReport() const
    {
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        if (!s.fiscalised)
            return fail(NotFiscalised);
        return ok();
    }

    EmuResult documentByNumber() const
    {
        if (p.isEmpty())
            return fail(WrongLength);
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        // The whole parameter is one BCD number and must name an existing fiscal document, from 1
        // to lastFdNumber.
        const quint64 number = BcdUtils::fromBcd(p);
        if (number == 0 || number > s.lastFdNumber)
            return fail(NoFnData);
        return ok();
    }

    // Document number, 4 bytes, most significant first; 0 is the last registration.
    EmuResult buildRegistrationReport() const
    {
        if (p.size() < 4)
            return fail(WrongLength);
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        // Big-endian: the bytes 00 00 01 02 give 258. With no registration done every request
        // fails; otherwise only 0 or the last registration's document number is accepted.
        const quint32 number = quint32(byteAt(p, 0)) << 24 | quint32(byteAt(p, 1)) << 16
                               | quint32(byteAt(p, 2)) << 8 | byteAt(p, 3);
        if (s.registrationsDone == 0 || (number != 0 && number != s.lastRegistrationFdNumber))
            return fail(NoFnData);
        return ok();
    }

    EmuResult fnRead() const
    {
        if (p.isEmpty())
            return fail(WrongLength);
        const quint8 sub = byteAt(p, 0);
        const QByteArray args = p.mid(1);
        // The first parameter byte selects the sub-command. 0x30 to 0x33 answer status, fnNumber,
        // validity with registration counts, and version without a mode check. 0x41, 0x42 and 0x44
        // require storage-access mode.
        switch (sub) {
        case 0x30: return ok(fnStatus());
        case 0x31: return ok(uOk() + s.fnNumber);
        case 0x32: {
            QByteArray a = uOk();
            const QDate d = s.fnValidUntil;
            // Plain binary bytes, not BCD, as in plainDateTime.
            a += char(d.year() % 100);
            a += char(d.month());
            a += char(d.day());
            a += char(s.registrationsLeft);
            a += char(s.registrationsDone);
            return ok(a);
        }
        case 0x33: return ok(uOk() + fixedText(s.fnVersion, 16) + char(s.fnSoftwareType));
        case 0x41: return ticketByNumber(args);
        case 0x42:
            if (!inMode(ModeFnAccess))
                return fail(WrongMode);
            // Answers a zero two-byte value after the prefix.
            return ok(uOk() + le16(0));
        case 0x43: return registrationInfo(args);
        case 0x44: return parameterReport(args);
        default: return fail(WrongFnParameters);
        }
    }

    // Phase, current document, document data, shift flag and warnings take one byte each. They are
    // followed by the last document's date-time, the 16-byte fnNumber and the last document number
    // in little-endian.
    QByteArray fnStatus() const
    {
        QByteArray a = uOk();
        a += char(s.fnPhase);
        a += char(s.fnCurrentDocument);
        a += char(s.fnDocumentData);
        a += char(s.shiftOpen ? 1 : 0);
        a += char(s.fnWarnings);
        a += plainDateTime(s.lastFdDateTime);
        a += fixedText(s.fnNumber, 16);
        a += le32(s.lastFdNumber);
        return a;
    }

    EmuResult ticketByNumber(const QByteArray &args) const
    {
        if (args.size() < 4)
            return fail(WrongLength);
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        const quint32 number = readLe(args, 0, 4);
        // Same bounds as documentByNumber, but the number is four little-endian bytes.
        if (number == 0 || number > s.lastFdNumber)
            return fail(NoFnData);
        return ok();
    }

    // Registration data: "U", 00, date-time (5), INN (12), registration
    // number (20), tax systems, work mode, document number (4, LE),
    // fiscal sign (4, LE). Without a number (or with 0): the last registration.
    EmuResult registrationInfo(const QByteArray &args) const
    {
        // Any number from 0 to registrationsDone is accepted, and the answer describes the last
        // registration whichever one was asked for.
        const quint32 number = args.size() >= 4 ? readLe(args, 0, 4) : 0;
        if (s.registrationsDone == 0 || number > s.registrationsDone)
            return fail(NoFnData);
        QByteArray a = uOk();
        a += plainDateTime(s.lastRegistrationDateTime);
        a += fixedText(s.requisites.value(1018), 12);
        a += fixedText(s.requisites.value(1037), 20);
        a += char(s.requisites.value(1062).isEmpty() ? 0 : byteAt(s.requisites.value(1062), 0));
        a += char(0);
        a += le32(s.lastRegistrationFdNumber);
        a += le32(0x5A3C1E0F ^ s.lastRegistrationFdNumber);
        return ok(a);
    }

    // [report number,] tag (2, LE).
    EmuResult parameterReport(const QByteArray &args) const
    {
        if (args.size() < 2)
            return fail(WrongLength);
        if (!inMode(ModeFnAccess))
            return fail(WrongMode);
        // With three or more bytes, the first is a report number and the tag follows at offset 1;
        // with two bytes, the tag starts at 0. The bytes 01 37 04 read tag 0x0437 from report 1.
        const quint16 tag = quint16(readLe(args, args.size() >= 3 ? 1 : 0, 2));
        if (args.size() >= 3 && byteAt(args, 0) > s.registrationsDone)
            return fail(NoFnData);
        if (!s.requisites.contains(tag))
            return fail(NoFnData);
        return ok();
    }

    EmuResult readRegister() const
    {
        if (p.isEmpty())
            return fail(WrongLength);
        // Only register 0x31 is known; it answers networkAddresses followed by a zero byte.
        if (byteAt(p, 0) == 0x31)
            return ok(uOk() + s.networkAddresses + '\0');
        return fail(WrongRegister);
    }

    // The number, 4 bytes of packed BCD.
    EmuResult setFactoryNumber()
    {
        constexpr int NumberSize = 4;
        if (p.size() != NumberSize)
            return fail(WrongLength);
        if (!inMode(ModeFactoryNumber))
            return fail(WrongMode);
        if (s.factoryNumber != 0)
            return fail(FactoryNumberSet);
        // fromBcd runs before the packing check, but its result is used only once isPackedBcd has
        // accepted the bytes.
        const quint64 number = BcdUtils::fromBcd(p);
        if (!isPackedBcd(p) || number == 0)
            return fail(WrongFactoryNumber);
        s.factoryNumber = quint32(number);
        return ok();
    }

    EmuState &s;
    const quint8 code;
    const QByteArray p;
};

} // namespace

// Refuses an empty command with WrongLength; otherwise a new Executor runs the command against the
// caller's state.
EmuResult EmuCommandSet::execute(EmuState &state, const QByteArray &command)
{
    if (command.isEmpty())
        return fail(WrongLength);
    return Executor(state, command).run();
}

// True when every nibble is 0 to 9, so 0x45 passes and 0x4A fails; an empty value passes.
bool isPackedBcd(const QByteArray &value)
{
    for (const char c : value) {
        const quint8 b = quint8(c);
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            return false;
    }
    return true;
}

// Mode entry always counts, since it carries the password. A table read or write counts when
// EmuTables::isSecret marks its cell. One shorter than five bytes has no complete address and does
// not count.
bool EmuCommandSet::carriesSecret(const QByteArray &command)
{
    if (command.isEmpty())
        return false;
    const quint8 code = byteAt(command, 0);
    if (code == 0x56)
        return true;
    if ((code == 0x46 || code == 0x50) && command.size() >= 5) {
        // Same address layout as cellAddress, shifted by one for the code byte.
        const EmuCell cell{byteAt(command, 1), quint16(byteAt(command, 2) << 8 | byteAt(command, 3)),
                           byteAt(command, 4)};
        return EmuTables::isSecret(cell);
    }
    return false;
}
