#pragma once

#include "emucommandset.h"
#include "emustate.h"

#include <QByteArray>

// The registration of the emulated register, as its fiscal storage keeps it:
// the requisites sent for a registration under way (E8 in mode 6), their
// checks on activation (A6), and the requisites of the last registration read
// back one by one (E9).
namespace EmuRegistration {

// The check digits of a 10- or 12-digit taxpayer number (INN); anything but
// digits fails.
bool checkInn(const QByteArray &inn);

// The 16-character registration number for an ordinal of up to 10 digits;
// empty when the INN or the ordinal is unusable.
QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn);

// The check value of the registration number (ordinal, INN and factory number
// under CRC-16/CCITT-FALSE) must be exactly its last six digits.
bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn);

// Requisite tag of a registration with value, sent in mode 6: kept for the
// activation. A value longer than the format allows is refused (E8), a flag
// or number of the wrong size too (E7).
EmuResult setRequisite(EmuState &state, quint16 tag, const QByteArray &value);

// The activation A6 (preview true: the report is printed, nothing changes).
// The requisites kept since mode 6 was entered are checked as a fiscal storage
// checks them: the required ones present (F2), the user's INN and the OFD's
// (A7), the registration number against the factory number and the INN (A6),
// a reason (1101) for a re-registration (F2 without one, E7 for 0). A real
// activation makes them the registration (requisites sent empty are not kept),
// counts it and issues its fiscal document.
EmuResult activate(EmuState &state, bool preview);

// E9 tag (2 bytes, LE), 00: "U", 00, 01, then the requisite record of the last
// registration; DA for a tag the registration does not hold.
EmuResult readTag(const EmuState &state, const QByteArray &params);

// Leaving fiscal-storage access drops a registration that was not activated.
void fnAccessLeft(EmuState &state);

} // namespace EmuRegistration
