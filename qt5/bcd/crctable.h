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
        if constexpr (!isWide) {
            // slice[k][x]: the CRC register after x followed by k zero bytes.
            // As the CRC is linear, eight bytes then take eight independent
            // look-ups instead of a chain of eight.
            m_slices[0] = m_table;
            for (int k = 1; k < Slices; ++k)
                for (int i = 0; i < 256; ++i)
                    m_slices[k][i] = m_table[m_slices[k - 1][i]];
        }
    }

    T entry(int index) const { return m_table[index & 0xFF]; }

    // The CRC of size bytes, going on from the register value crc (the
    // initial value for a fresh computation).
    T compute(const char *data, int size, T crc) const
    {
        const auto *bytes = reinterpret_cast<const quint8 *>(data);
        if constexpr (!isWide) {
            for (; size >= Slices; size -= Slices, bytes += Slices) {
                crc = T(m_slices[7][crc ^ bytes[0]] ^ m_slices[6][bytes[1]] ^ m_slices[5][bytes[2]]
                        ^ m_slices[4][bytes[3]] ^ m_slices[3][bytes[4]] ^ m_slices[2][bytes[5]]
                        ^ m_slices[1][bytes[6]] ^ m_slices[0][bytes[7]]);
            }
        }
        for (int i = 0; i < size; ++i) {
            const quint8 b = bytes[i];
            if constexpr (isWide)
                crc = T(((crc << 8) ^ m_table[((crc >> 8) ^ b) & 0xFF]) & 0xFFFF);
            else
                crc = m_table[crc ^ b];
        }
        return crc;
    }

    T compute(const char *data, int size) const { return compute(data, size, initialValue); }

    T compute(const QByteArray &data) const { return compute(data.constData(), data.size()); }

private:
    static constexpr int Slices = 8;
    std::array<T, 256> m_table{};
    // Only the 8-bit CRC uses them.
    std::array<std::array<T, 256>, isWide ? 1 : Slices> m_slices{};
};

using Crc8Table = CrcTable<quint8>;
using Crc16Table = CrcTable<quint16>;
