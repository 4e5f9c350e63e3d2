#pragma once

#include <QByteArray>

// The checks a cash register applies to the registration data it is given:
// the check digits of the taxpayer number and the check value of the
// registration number (ordinal, INN and factory number under CRC-16/CCITT-FALSE).
namespace EmuRegistration {

bool checkInn(const QByteArray &inn);

// The 16-character registration number for an ordinal of up to 10 digits;
// empty when the INN or the ordinal is unusable.
QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn);

bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn);

} // namespace EmuRegistration
