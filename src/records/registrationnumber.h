#pragma once

#include <QByteArray>

// The checks that guard a registration: the taxpayer number (INN), the
// registration number of the cash register and its factory number.
//
// The registration number has 16 characters: a 10-character ordinal followed
// by a 6-digit check value, the CRC-16/CCITT-FALSE of a 42-character text made
// of the ordinal (10 characters, "0" in front), the user's INN (12 digits; a
// 10-digit INN with "00" in front) and the factory number (decimal, 20
// characters, "0" in front), written in decimal with "0" in front to 6 digits.

// True for a 10- or 12-digit INN whose check digits are right. Characters
// other than the digits 0 to 9 fail it.
bool checkInn(const QByteArray &inn);

// True for a factory number of exactly 8 digits 0 to 9, not all of them 0.
// Nothing else is taken: the register keeps the number for good.
bool checkFactoryNumber(const QByteArray &number);

// The registration number for an ordinal of at most 10 characters; empty when
// the INN fails checkInn or the ordinal is too long.
QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn);

// True when regNumber (at most 16 characters; "0" in front are implied) has the
// check value of its ordinal, the INN and the factory number. The check part
// must be decimal digits (read up to a NUL byte) whose value equals the check
// value exactly.
bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn);
