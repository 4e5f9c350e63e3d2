/*
 * Maps flow control and parity between QSerialPort enumeration numbers and their stored text, and
 * masks stored stop bits.
 */
#include "rs232/rs232texts.h"

namespace Rs232Texts {

int flowControlFromText(const QString &text)
{
    const QString upper = text.toUpper();
    // Matching is done on upper-cased text, so "xon/xoff" and "Hardware" are recognised. An empty
    // or unknown text gives 0.
    if (upper == QLatin1String("HARDWARE") || upper == QLatin1String("DTR/STR"))
        return 1;
    if (upper == QLatin1String("XONXOFF") || upper == QLatin1String("XON/XOFF"))
        return 2;
    return 0;
}

QString flowControlToText(int flowControl)
{
    switch (flowControl) {
    case 1:
        return QStringLiteral("HARDWARE");
    case 2:
        return QStringLiteral("XON/XOFF");
    default:
        return QStringLiteral("OFF");
    }
}

int parityFromText(const QString &text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("ODD"))
        return 3;
    if (upper == QLatin1String("EVEN"))
        return 2;
    if (upper == QLatin1String("SPACE"))
        return 4;
    // Mark parity has no text here, so 5 is written as "NONE" and read back as 0.
    return 0;
}

QString parityToText(int parity)
{
    switch (parity) {
    case 3:
        return QStringLiteral("ODD");
    case 4:
        return QStringLiteral("SPACE");
    case 2:
        return QStringLiteral("EVEN");
    default:
        return QStringLiteral("NONE");
    }
}

int stopBitsFromNumber(uint number)
{
    // Only the low two bits are kept: 1, 2 and 3 pass, 4 gives 0 and 5 gives 1.
    return int(number & 3u);
}

} // namespace Rs232Texts
