/*
 * A fixed-point number: an integer raw count of units, where scale units make one whole (scale 100
 * means raw 1234 is 12.34), and scale 0 means raw stands alone. Doubles and text become decimal
 * digits with an exponent, and setDecimal() multiplies these by the scale exactly, as digit
 * strings, before anything is narrowed to 64 bits. That way a value that does not fit is refused
 * with a warning instead of wrapping. Addition and subtraction bring both numbers to the larger
 * scale and wrap on overflow. toString() formats the raw value with a chosen decimal point and
 * group separator. The variant map stores scale and raw as decimal text.
 */
#include "fixnumber/fixnumber.h"

#include <QDebug>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// The largest raw value; a negative value may have a magnitude one greater.
constexpr quint64 RAW_MAX = quint64(std::numeric_limits<qint64>::max());

// digits (ASCII, most significant first) times factor, as decimal digits.
QByteArray multiplyDigits(const QByteArray &digits, quint32 factor)
{
    // A zero factor yields no digits at all, which later means a value of 0.
    if (factor == 0)
        return QByteArray();
    QByteArray reversed;
    reversed.reserve(digits.size() + 10);
    quint64 carry = 0;
    // Schoolbook multiplication from the last digit back. Example: "125" times 100 gives 500
    // (digit 0, carry 50), then 250 (digit 0, carry 25), then 125 (digit 5, carry 12). The carry
    // adds 2 and then 1, so the reversed "00521" becomes "12500".
    for (int i = digits.size() - 1; i >= 0; --i) {
        const quint64 product = quint64(digits.at(i) - '0') * factor + carry;
        reversed.append(char('0' + product % 10));
        carry = product / 10;
    }
    for (; carry != 0; carry /= 10)
        reversed.append(char('0' + carry % 10));
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

QByteArray withoutLeadingZeros(const QByteArray &digits)
{
    int first = 0;
    while (first < digits.size() && digits.at(first) == '0')
        ++first;
    // An all-zero input becomes empty, never "0".
    return digits.mid(first);
}

// Wrapping arithmetic: the number has no overflow check, but must not run into
// undefined behaviour either.
qint64 wrapMul(qint64 a, quint64 b)
{
    return qint64(quint64(a) * b);
}

qint64 wrapAdd(qint64 a, qint64 b, bool subtract)
{
    return qint64(subtract ? quint64(a) - quint64(b) : quint64(a) + quint64(b));
}

} // namespace

FixNumber::FixNumber(int scale)
{
    setScale(scale);
}

FixNumber::FixNumber(int scale, qint64 raw)
    : m_raw(raw)
{
    setScale(scale);
}

FixNumber::FixNumber(int scale, double value)
{
    setScale(scale);
    FixNumber::setDouble(value);
}

FixNumber::FixNumber(int scale, const QString &text)
{
    setScale(scale);
    FixNumber::fromString(text);
}

void FixNumber::setScale(const int &scale)
{
    // A zero or negative scale becomes 0, the scale-less state.
    m_scale = scale > 0 ? quint32(scale) : 0;
}

double FixNumber::toDouble() const
{
    if (m_scale == 0)
        return double(m_raw);
    return double(m_raw) / double(m_scale);
}

QString FixNumber::toString() const
{
    return toString(QLocale().decimalPoint(), QChar());
}

QString FixNumber::toString(QChar decimalPoint, QChar groupSeparator) const
{
    // Scale 0 or 1 has no fractional part, so the raw value is printed as it is.
    if (m_scale <= 1)
        return QString::number(m_raw);

    const bool negative = m_raw < 0;
    // The magnitude is computed in unsigned arithmetic so that the most negative raw value does
    // not overflow when negated.
    const quint64 magnitude = negative ? 0 - quint64(m_raw) : quint64(m_raw);
    quint64 integerPart = magnitude / m_scale;
    const quint64 fraction = magnitude % m_scale;

    QStringList groups;
    // Example, scale 100, raw -123456: magnitude 123456, integer part 1234, fraction 56. The group
    // "234" is split off and "1" is left, so a space separator gives "-1 234.56".
    while (integerPart > 999) {
        groups.prepend(QStringLiteral("%1").arg(integerPart % 1000, 3, 10, QLatin1Char('0')));
        integerPart /= 1000;
    }
    groups.prepend(QString::number(integerPart));
    const QString joined =
        groupSeparator.isNull() ? groups.join(QString()) : groups.join(groupSeparator);

    return QStringLiteral("%1%2%3%4")
        .arg(negative ? QStringLiteral("-") : QString(), joined, QString(decimalPoint),
             QStringLiteral("%1").arg(fraction, decimals(), 10, QLatin1Char('0')));
}

bool FixNumber::setDouble(double value)
{
    if (!qIsFinite(value)) {
        qWarning() << "FixNumber: cannot take the value" << value << "at scale" << m_scale;
        return false;
    }
    // The shortest text that reads back as the same double, "d.ddde±x": the
    // decimal the caller meant, not the binary fraction it was stored as.
    const QByteArray text =
        QByteArray::number(qAbs(value), 'e', QLocale::FloatingPointShortest);
    const int e = text.indexOf('e');
    // Example: 2.5 gives "2.5e+00"; the digits become "25" and the exponent 0 - (2 - 1) = -1, so
    // the value is 25e-1.
    QByteArray digits = text.left(e);
    const int point = digits.indexOf('.');
    if (point >= 0)
        digits.remove(point, 1);
    const int exponent = text.mid(e + 1).toInt() - (digits.size() - 1);
    return setDecimal(value < 0, digits, exponent);
}

bool FixNumber::fromString(const QString &text)
{
    // Anchored: the whole text must match. There is an optional minus, digits, at most one
    // separator and optional digits; a leading "+", spaces or a missing integer part fail.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\-?[0-9]+)([\\.,\\,]?)([0-9]*)")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;

    QString integerPart = match.captured(1);
    const bool negative = integerPart.startsWith(QLatin1Char('-'));
    if (negative)
        integerPart.remove(0, 1);
    const QString fraction = match.captured(3);
    // Example: "-12,5" gives negative, digits "125" and exponent -1.
    return setDecimal(negative, (integerPart + fraction).toLatin1(), -fraction.size());
}

bool FixNumber::setDecimal(bool negative, const QByteArray &digits, int exponent)
{
    // v = scale * digits * 10^exponent, exactly, as decimal digits.
    QByteArray scaled = withoutLeadingZeros(multiplyDigits(withoutLeadingZeros(digits), m_scale));
    QByteArray integerDigits;
    int firstDropped = 0;
    if (exponent >= 0) {
        if (!scaled.isEmpty())
            integerDigits = scaled + QByteArray(exponent, '0');
    } else {
        // Digits beyond kept are dropped; only the first dropped digit is kept for rounding. When
        // kept is below 0, the value is less than one unit and becomes 0.
        const int kept = scaled.size() + exponent;
        if (kept >= 0) {
            integerDigits = scaled.left(kept);
            firstDropped = scaled.at(kept) - '0';
        }
    }
    integerDigits = withoutLeadingZeros(integerDigits);

    // A negative value may reach one step further than a positive one.
    const quint64 limit = negative ? RAW_MAX + 1 : RAW_MAX;
    // More than 19 digits cannot be at most RAW_MAX + 1. Up to 19, toULongLong and the limit check
    // decide.
    bool ok = integerDigits.size() <= 19;
    quint64 magnitude = 0;
    if (ok && !integerDigits.isEmpty())
        magnitude = integerDigits.toULongLong(&ok);
    ok = ok && magnitude <= limit;
    // Positive values round on the first dropped digit; negative ones are truncated.
    if (ok && !negative && (firstDropped > 5 || (firstDropped == 5 && (magnitude & 1)))) {
        ++magnitude;
        ok = magnitude <= limit;
    }
    if (!ok) {
        qWarning().noquote() << QStringLiteral("FixNumber: %1%2e%3 does not fit at scale %4")
                                    .arg(negative ? QStringLiteral("-") : QString(),
                                         QString::fromLatin1(digits))
                                    .arg(exponent)
                                    .arg(m_scale);
        return false;
    }
    // Negation in unsigned arithmetic lets a magnitude of RAW_MAX + 1 become the most negative raw
    // value.
    m_raw = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

int FixNumber::decimals() const
{
    int n = 0;
    // Counts how many times the scale divides by 10 before it reaches 1: 1000 gives 3, and 1 or 0
    // give 0.
    for (quint32 s = m_scale; s > 1; s /= 10)
        ++n;
    return n;
}

void FixNumber::setDecimals(int n)
{
    // Only 0 to 9 decimals are taken, since 10^9 still fits in a quint32. Other counts leave the
    // scale unchanged.
    if (n < 0 || n > 9)
        return;
    quint32 scale = 1;
    while (n-- > 0)
        scale *= 10;
    m_scale = scale;
}

QVariantMap FixNumber::toVariantMap() const
{
    // A scale-less number is stored as an empty map.
    if (m_scale == 0)
        return QVariantMap();
    return QVariantMap{{QStringLiteral("rm"), QString::number(m_scale)},
                       {QStringLiteral("value"), QString::number(m_raw)}};
}

bool FixNumber::fromVariantMap(const QVariantMap &map)
{
    bool scaleOk = false;
    bool rawOk = false;
    // Both values are read as decimal text, and the number is changed only when both parse.
    const uint scale = map.value(QStringLiteral("rm")).toString().toUInt(&scaleOk);
    const qint64 raw = map.value(QStringLiteral("value")).toString().toLongLong(&rawOk);
    if (!scaleOk || !rawOk)
        return false;
    m_scale = scale;
    m_raw = raw;
    return true;
}

bool FixNumber::operator==(const FixNumber &other) const
{
    if (m_scale == other.m_scale && m_raw == other.m_raw)
        return true;
    return qFuzzyCompare(toDouble(), other.toDouble());
}

void FixNumber::add(const FixNumber &other, bool subtract)
{
    // A scale-less operand is ignored, and a scale-less target takes the other's scale and raw
    // value, negated when subtracting.
    if (other.m_scale == 0)
        return;
    if (m_scale == 0) {
        m_scale = other.m_scale;
        m_raw = subtract ? wrapAdd(0, other.m_raw, true) : other.m_raw;
        return;
    }
    if (m_scale == other.m_scale) {
        m_raw = wrapAdd(m_raw, other.m_raw, subtract);
        return;
    }
    // Both raw values are multiplied by their scale's quotient into the larger one. Example: 1.5
    // at scale 10 (raw 15) plus 0.25 at scale 100 (raw 25) gives 150 + 25 = 175 at scale 100.
    const quint32 scale = qMax(m_scale, other.m_scale);
    const qint64 mine = wrapMul(m_raw, scale / m_scale);
    const qint64 theirs = wrapMul(other.m_raw, scale / other.m_scale);
    m_scale = scale;
    m_raw = wrapAdd(mine, theirs, subtract);
}

FixNumber &FixNumber::operator+=(const FixNumber &other)
{
    add(other, false);
    return *this;
}

FixNumber &FixNumber::operator-=(const FixNumber &other)
{
    add(other, true);
    return *this;
}

FixNumber operator+(const FixNumber &a, const FixNumber &b)
{
    // Both scale 0: add() would ignore the right-hand number, so the raw values are combined here
    // directly.
    if (a.scale() == 0 && b.scale() == 0)
        return FixNumber(0, wrapAdd(a.raw(), b.raw(), false));
    FixNumber result(a);
    result += b;
    return result;
}

FixNumber operator-(const FixNumber &a, const FixNumber &b)
{
    if (a.scale() == 0 && b.scale() == 0)
        return FixNumber(0, wrapAdd(a.raw(), b.raw(), true));
    FixNumber result(a);
    result -= b;
    return result;
}

QDebug operator<<(QDebug debug, const FixNumber &number)
{
    QDebugStateSaver saver(debug);
    // A fixed '.' and no group separator keep debug output independent of the locale.
    debug.nospace() << "FixNumber(" << number.toString(QLatin1Char('.'), QChar()) << " @"
                    << number.scale() << ')';
    return debug;
}
