#pragma once

#include <QByteArray>
#include <QtGlobal>

// Codes of the device commands the host sends.
namespace FrCommandCode {

constexpr quint8 GetState = 0x3F;
constexpr quint8 ReadTableCell = 0x46;
constexpr quint8 ModeExit = 0x48;
constexpr quint8 Introduction = 0x49;
constexpr quint8 CheckClose = 0x4A;
constexpr quint8 SetTime = 0x4B;
constexpr quint8 GetMoney = 0x4D;
constexpr quint8 Encashment = 0x4F;
constexpr quint8 SaveTableCell = 0x50;
constexpr quint8 SetMode = 0x56;
constexpr quint8 GetCycleMoney = 0x58;
constexpr quint8 CheckCancel = 0x59;
constexpr quint8 CloseCycle = 0x5A;
constexpr quint8 SetFactoryNumber = 0x61;
constexpr quint8 SetDate = 0x64;
constexpr quint8 ReportWithoutGash = 0x67;
constexpr quint8 CommonGash = 0x77;
constexpr quint8 RegisterRead = 0x91;
constexpr quint8 CheckOpen = 0x92;
constexpr quint8 PrintLastCheck = 0x95;
constexpr quint8 CheckPayment = 0x99;
constexpr quint8 OpenCycle = 0x9A;
constexpr quint8 GetVersion = 0x9D;
constexpr quint8 FnRead = 0xA4;
constexpr quint8 GetDeviceType = 0xA5;
constexpr quint8 Activation = 0xA6;
constexpr quint8 FnCloseArchive = 0xA7;
constexpr quint8 RegistrationReport = 0xA8;
constexpr quint8 FdByNumberReport = 0xAB;
constexpr quint8 FdByNumberTlvReport = 0xB6;
constexpr quint8 SetTimezoneOffset = 0xD1;
constexpr quint8 GetTimezoneOffset = 0xD2;
constexpr quint8 BuildRegReport = 0xDC;
constexpr quint8 RegPosition = 0xE6;
constexpr quint8 RegPositionCancel = 0xE7;
constexpr quint8 SetRekv = 0xE8;
constexpr quint8 ReadTag = 0xE9;

} // namespace FrCommandCode

// What the date and time-zone commands can carry.
namespace FrCommandRange {

// The date (0x64) carries the year as two packed-BCD digits after 2000.
constexpr int FirstYear = 2000;
constexpr int LastYear = 2099;
// The time zone (0xD1) carries whole hours east of UTC as one packed-BCD
// byte; the register takes 0 to 12.
constexpr int LowestZoneOffset = 0;
constexpr int HighestZoneOffset = 12;

// The register-position command (0xE6, 0xE7) carries the name in 64 bytes and
// the product code in 16; a section of 1 to 16 (0: none) and a tax number of
// 1 to 6 (0: the section's).
constexpr int PositionNameBytes = 64;
constexpr int PositionCodeBytes = 16;
constexpr int HighestSection = 16;
constexpr int HighestTaxNumber = 6;
// The correction document's date (requisite 1178) is an unsigned 32-bit count
// of seconds since 1970-01-01 UTC.
constexpr int FirstDocumentYear = 1970;

// The longest text one command carries, whatever its field: a frame's
// payload (16255 bytes) less the add-task header (5), the command code and the
// set-requisite command's prefix and record header (3 and 4).
constexpr int LongestText = 16255 - 5 - 1 - 3 - 4;

// A TCP port the register listens on or connects to: 0 is none.
constexpr int LowestTcpPort = 1;
constexpr int HighestTcpPort = 65535;

constexpr bool isDateYear(int year)
{
    return year >= FirstYear && year <= LastYear;
}

constexpr bool isZoneOffset(int offset)
{
    return offset >= LowestZoneOffset && offset <= HighestZoneOffset;
}

} // namespace FrCommandRange

// Device modes (the low nibble of the state's mode byte).
namespace FrMode {

constexpr quint8 Select = 0;
constexpr quint8 Registration = 1;
constexpr quint8 ReportsWithoutReset = 2;
constexpr quint8 ShiftClosing = 3;
constexpr quint8 Programming = 4;
constexpr quint8 FactoryNumber = 5;
constexpr quint8 FnAccess = 6;

} // namespace FrMode

// Sub-commands of the fiscal-storage read (command 0xA4).
namespace FnReadCode {

constexpr quint8 State = 0x30;
constexpr quint8 Number = 0x31;
constexpr quint8 Validity = 0x32;
constexpr quint8 Version = 0x33;
constexpr quint8 TicketByNumber = 0x41;
constexpr quint8 NoTicketCount = 0x42;
constexpr quint8 RegistrationByNumber = 0x43;
constexpr quint8 ParameterReport = 0x44;

} // namespace FnReadCode

// What a device command does to the register, for the pages that must tell
// whether a command cut short (its result lost with the link, a buffer clear
// or a time-out) may already have run: a read can be repeated, anything else
// may have moved money, issued or printed a document or changed a setting.
namespace FrCommandEffect {

// The command only reads: the state, counters, versions, table cells,
// registers, the time zone, requisites, and the fiscal storage's data (its
// sub-commands below 0x40; the others print a report). The sub-command is
// the first parameter byte, -1 when it is not known.
constexpr bool isRead(quint8 code, int subCode = -1)
{
    switch (code) {
    case FrCommandCode::GetState:
    case FrCommandCode::ReadTableCell:
    case FrCommandCode::GetMoney:
    case FrCommandCode::GetCycleMoney:
    case FrCommandCode::RegisterRead:
    case FrCommandCode::GetVersion:
    case FrCommandCode::GetDeviceType:
    case FrCommandCode::GetTimezoneOffset:
    case FrCommandCode::ReadTag:
        return true;
    case FrCommandCode::FnRead:
        return subCode >= 0 && subCode < FnReadCode::TicketByNumber;
    default:
        return false;
    }
}

// The command may change the register: checks, positions, payments, cash in
// and out, shifts, reports and documents, registration and its requisites,
// the factory number, table writes, date, time and zone, modes. Every command
// that is not known as a read counts as one.
constexpr bool mayChangeRegister(quint8 code, int subCode = -1)
{
    return !isRead(code, subCode);
}

// The same for a device command as it is sent: code, then parameters. An
// empty command is not known as a read.
inline bool mayChangeRegister(const QByteArray &command)
{
    if (command.isEmpty())
        return true;
    const int subCode = command.size() > 1 ? int(quint8(command.at(1))) : -1;
    return mayChangeRegister(quint8(command.at(0)), subCode);
}

} // namespace FrCommandEffect

// Registers of the register read (command 0x91).
namespace FrRegister {

// The device's network addresses.
constexpr quint8 Addresses = 0x31;

} // namespace FrRegister

// Device table cells that hold passwords.
namespace FrSecretCell {

// Cashiers: every row, field 1.
constexpr quint8 CashierTable = 3;
constexpr quint8 CashierPasswordField = 1;
// Modem settings: row 3, field 1.
constexpr quint8 ModemTable = 17;
constexpr quint8 ModemPasswordRow = 3;
constexpr quint8 ModemPasswordField = 1;

constexpr bool isSecret(quint8 table, quint8 row, quint8 field)
{
    return (table == CashierTable && field == CashierPasswordField)
        || (table == ModemTable && row == ModemPasswordRow && field == ModemPasswordField);
}

} // namespace FrSecretCell
