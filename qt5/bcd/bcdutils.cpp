/*
 * Converts unsigned integers to packed BCD byte fields and back, and turns BCD bytes into binary
 * values in place.
 */
#include "bcd/bcdutils.h"

#include <algorithm>

namespace BcdUtils {

QByteArray toBcd(quint64 value, quint8 digits)
{
    QByteArray out;
    // Each pass packs the two lowest decimal digits into one byte: 1234 gives 0x34, then 0x12,
    // reversed to 12 34; zero yields no bytes here, so padding alone makes it width zero bytes.
    while (value != 0) {
        const quint8 low = value % 10;
        value /= 10;
        const quint8 high = value % 10;
        value /= 10;
        out.append(static_cast<char>(high * 16 + low));
    }
    std::reverse(out.begin(), out.end());
    const int width = std::max(1, digits / 2);
    if (out.size() < width)
        out.prepend(QByteArray(width - out.size(), '\0'));
    return out;
}

quint64 fromBcd(const QByteArray &bcd)
{
    quint64 result = 0;
    for (const char c : bcd) {
        const auto b = static_cast<quint8>(c);
        // Each byte adds two decimal digits, so the total is multiplied by 100 per byte.
        result = result * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return result;
}

void bcdBytesToBinary(uchar *bytes, quint8 count)
{
    if (!bytes)
        return;
    for (quint8 i = 0; i < count; ++i)
        bytes[i] = static_cast<uchar>((bytes[i] >> 4) * 10 + (bytes[i] & 0x0F));
}

} // namespace BcdUtils
