/*
 * Converts fixed-width unsigned integers to and from byte arrays in either order, and reads
 * big-endian number cells of one to eight bytes; one template serves each direction for both
 * widths.
 */
#include "protocol/byteorder.h"

namespace {

template<typename T>
T bytesToUInt(const QByteArray &bytes, bool bigEndian)
{
    constexpr int width = int(sizeof(T));
    if (bytes.size() != width)
        return 0;
    T value = 0;
    for (int i = 0; i < width; ++i) {
        // Big-endian takes the bytes in array order, little-endian from the last one: for 12 34,
        // big gives 0x1234, little 0x3412.
        const int index = bigEndian ? i : width - 1 - i;
        value = T(value << 8) | T(quint8(bytes.at(index)));
    }
    return value;
}

template<typename T>
QByteArray uintToBytes(T value, int order)
{
    constexpr int width = int(sizeof(T));
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i) {
        // Byte i holds bits 8i and up; big-endian puts it at the far end, so 0x1234 writes 12 34,
        // otherwise 34 12.
        const int index = order == BigEndianOrder ? width - 1 - i : i;
        bytes[index] = char(quint8(value >> (8 * i)));
    }
    return bytes;
}

} // namespace

quint32 bytesToUInt32(const QByteArray &bytes, bool bigEndian)
{
    return bytesToUInt<quint32>(bytes, bigEndian);
}

quint16 bytesToUInt16(const QByteArray &bytes, bool bigEndian)
{
    return bytesToUInt<quint16>(bytes, bigEndian);
}

bool bytesToNumber(const QByteArray &bytes, quint64 *value)
{
    if (bytes.isEmpty() || bytes.size() > int(sizeof(quint64)))
        return false;
    quint64 number = 0;
    // The first byte ends up most significant: 01 00 gives 256.
    for (const char c : bytes)
        number = (number << 8) | quint8(c);
    *value = number;
    return true;
}

QByteArray uint32ToBytes(quint32 value, int order)
{
    return uintToBytes<quint32>(value, order);
}

QByteArray uint16ToBytes(quint16 value, int order)
{
    return uintToBytes<quint16>(value, order);
}
