#pragma once

#include <QByteArray>

// Fixed-width integers in the byte order a device field asks for.
//
// The readers take a flag: true reads the first byte as the most significant
// one. They give 0 unless the array has exactly the width of the number.
// The writers take an order value: BigEndianOrder (1) writes the most
// significant byte first, every other value the least significant byte first.

constexpr int LittleEndianOrder = 0;
constexpr int BigEndianOrder = 1;

quint32 bytesToUInt32(const QByteArray &bytes, bool bigEndian);
quint16 bytesToUInt16(const QByteArray &bytes, bool bigEndian);

// A number cell of any width from one to eight bytes, the first byte the
// most significant; false (and value untouched) for an empty or longer one.
bool bytesToNumber(const QByteArray &bytes, quint64 *value);

QByteArray uint32ToBytes(quint32 value, int order);
QByteArray uint16ToBytes(quint16 value, int order);
