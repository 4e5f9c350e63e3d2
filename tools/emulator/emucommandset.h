#pragma once

#include "emustate.h"

#include <QByteArray>

// Device error codes the emulated register answers with.
namespace EmuError {
constexpr quint8 WrongPrice = 0x08;
constexpr quint8 WrongQuantity = 0x0A;
constexpr quint8 WrongFormat = 0x13;
constexpr quint8 WrongLength = 0x14;
constexpr quint8 WrongMode = 0x66;
constexpr quint8 NoPaper = 0x67;
constexpr quint8 WrongCheckKind = 0x6A;
constexpr quint8 WrongRegister = 0x6C;
constexpr quint8 PaymentsAboveTotal = 0x71;
constexpr quint8 AccumulationTooSmall = 0x73;
constexpr quint8 UnsupportedCommand = 0x7A;
constexpr quint8 WrongSection = 0x7D;
constexpr quint8 WrongPaymentType = 0x7E;
constexpr quint8 SumBelowCheckTotal = 0x86;
constexpr quint8 ShiftExpired = 0x88;
constexpr quint8 WrongPassword = 0x8C;
constexpr quint8 ShiftAlreadyClosed = 0x8F;
constexpr quint8 WrongTable = 0x91;
constexpr quint8 WrongRow = 0x92;
constexpr quint8 WrongField = 0x93;
constexpr quint8 WrongDate = 0x94;
constexpr quint8 WrongTime = 0x95;
constexpr quint8 NoCashForPayout = 0x98;
constexpr quint8 CheckClosed = 0x9A;
constexpr quint8 CheckOpen = 0x9B;
constexpr quint8 ShiftOpen = 0x9C;
constexpr quint8 FactoryNumberSet = 0x9E;
constexpr quint8 WrongReportType = 0xA3;
constexpr quint8 WrongFactoryNumber = 0xA5;
constexpr quint8 WrongRegNumber = 0xA6;
constexpr quint8 WrongInn = 0xA7;
constexpr quint8 NotFiscalised = 0xA8;
constexpr quint8 NoFactoryNumber = 0xA9;
constexpr quint8 NoCheckInJournal = 0xAC;
constexpr quint8 WrongFnState = 0xD4;
constexpr quint8 NoFnData = 0xDA;
constexpr quint8 TaxNotPossible = 0xE0;
constexpr quint8 WrongFnParameters = 0xE7;
constexpr quint8 TlvTooLarge = 0xE8;
constexpr quint8 MissingRequisites = 0xF2;
} // namespace EmuError

// The outcome of one device command: its answer bytes, or a device error,
// whose answer is "U", the code and a zero byte.
struct EmuResult
{
    bool ok = true;
    quint8 errorCode = 0;
    QByteArray answer;

    static EmuResult success(const QByteArray &answer);
    static EmuResult failure(quint8 errorCode);
};

// Packed BCD whose every nibble is a digit 0 to 9, as the register takes it.
bool isPackedBcd(const QByteArray &value);

// The command set of the emulated register: one command (code and
// parameters, without the access password) applied to the state.
class EmuCommandSet
{
public:
    static EmuResult execute(EmuState &state, const QByteArray &command);

    // True when the command or its answer carries a password (mode entry,
    // cashier passwords, the modem password): such bytes stay out of the log.
    static bool carriesSecret(const QByteArray &command);
};
