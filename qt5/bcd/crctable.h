#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <type_traits>

// Table-driven CRC, most significant bit first, no reflection, no final XOR.
// CrcTable<quint8> is CRC-8 (poly 0x31, init 0xFF) for device frames;
// CrcTable<quint16> is CRC-16/CCITT-FALSE (poly 0x1021, init 0xFFFF).
template <typename T>
class CrcTable
{
    static_assert(std::is_same<T, quint8>::value || std::is_same<T, quint16>::value,
                  "CrcTable supports 8- and 16-bit entries only");

public:
    static constexpr bool isWide = std::is_same<T, quint16>::value;
    static constexpr qint32 topBit = isWide ? 0x8000 : 0x80;
    static constexpr T polynomial = isWide ? T(0x1021) : T(0x31);
    static constexpr T initialValue = isWide ? T(0xFFFF) : T(0xFF);

    CrcTable()
    {
        for (int i = 0; i < 256; ++i) {
            quint32 r = isWide ? quint32(i) << 8 : quint32(i);
            for (int bit = 0; bit < 8; ++bit) {
                r = (r & quint32(topBit)) ? (r << 1) ^ polynomial : (r << 1);
                r &= isWide ? 0xFFFFu : 0xFFu;
            }
            m_table[i] = T(r);
        }
    }

    T entry(int index) const { return m_table[index & 0xFF]; }

    T compute(const char *data, int size) const
    {
        T crc = initialValue;
        for (int i = 0; i < size; ++i) {
            const auto b = static_cast<quint8>(data[i]);
            if constexpr (isWide)
                crc = T(((crc << 8) ^ m_table[((crc >> 8) ^ b) & 0xFF]) & 0xFFFF);
            else
                crc = m_table[crc ^ b];
        }
        return crc;
    }

    T compute(const QByteArray &data) const { return compute(data.constData(), data.size()); }

private:
    std::array<T, 256> m_table{};
};

using Crc8Table = CrcTable<quint8>;
using Crc16Table = CrcTable<quint16>;
