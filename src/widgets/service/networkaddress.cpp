/*
 * Converts register network cells between bytes and text and checks typed addresses. ipToBytes and
 * the text checks all go through parseIpv4, which folds dotted text into one 32-bit value with the
 * first octet in the top byte. isHostAddress and isNetworkMask then test that value's bits.
 */
#include "widgets/service/networkaddress.h"

#include "protocol/byteorder.h"

#include <QRegularExpression>
#include <QStringList>

namespace NetworkAddress {

namespace {

constexpr int IPV4_SIZE = 4;
constexpr int MAC_SIZE = 6;

} // namespace

QString bytesToIp(const QByteArray &bytes)
{
    if (bytes.size() < IPV4_SIZE || bytes.at(0) == 0)
        return QString();
    QStringList octets;
    for (int i = 0; i < IPV4_SIZE; ++i)
        octets << QString::number(quint8(bytes.at(i)));
    return octets.join(QLatin1Char('.'));
}

QByteArray ipToBytes(const QString &text)
{
    quint32 value = 0;
    if (!parseIpv4(text, &value))
        value = 0;
    return uint32ToBytes(value, 1);
}

QString macText(const QByteArray &bytes)
{
    if (bytes.size() != MAC_SIZE)
        return QString();
    QStringList parts;
    // Hexadecimal without padding: byte 0x0a gives a, not 0a.
    for (const char byte : bytes)
        parts << QString::number(quint8(byte), 16);
    return parts.join(QLatin1Char(':'));
}

bool parseIpv4(const QString &text, quint32 *value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    quint32 result = 0;
    for (int i = 1; i <= IPV4_SIZE; ++i) {
        // The pattern allows at most three digits, so toInt cannot overflow; 256 to 999 still
        // match the pattern and are refused here.
        const int octet = match.captured(i).toInt();
        if (octet > 255)
            return false;
        result = (result << 8) | quint32(octet);
    }
    if (value)
        *value = result;
    return true;
}

bool isHostAddress(const QString &text)
{
    quint32 value = 0;
    if (!parseIpv4(text, &value))
        return false;
    const quint32 first = value >> 24;
    return first >= 1 && first <= 223 && first != 127;
}

bool isNetworkMask(const QString &text)
{
    quint32 value = 0;
    if (!parseIpv4(text, &value) || value == 0)
        return false;
    // Ones from the top: the inverted mask plus one is a power of two.
    const quint32 inverted = ~value;
    return (inverted & (inverted + 1)) == 0;
}

} // namespace NetworkAddress
