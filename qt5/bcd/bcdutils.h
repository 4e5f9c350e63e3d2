#pragma once

#include <QByteArray>

// Packed BCD as the cash register speaks it: two digits a byte, the more
// significant digit in the high nibble, the most significant byte first.
namespace BcdUtils {

// Packs value into at least max(1, digits / 2) bytes. A value with more digits
// than the width keeps all of them: the field grows, nothing is cut.
QByteArray toBcd(quint64 value, quint8 digits);

// Reads a packed BCD field. Nibbles above 9 are not rejected (0x1A counts as 20).
quint64 fromBcd(const QByteArray &bcd);

// Replaces each of count BCD bytes in place by its binary value.
void bcdBytesToBinary(uchar *bytes, quint8 count);

} // namespace BcdUtils
