#pragma once

#include <QChar>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QDebug;

// A fixed-point decimal: a signed 64-bit raw integer and a power-of-ten scale,
// the value being raw / scale. Money uses scale 100, quantities scale 1000,
// whole numbers scale 1; scale 0 marks a number without scale.
//
// Conversion from a double looks only at the first dropped decimal digit: above
// 5 rounds up, exactly 5 rounds to the even neighbour, and negative values are
// truncated toward zero. The conversion works on the double's shortest decimal
// text, so a value with no more decimals than the scale (0.29, -1.15) converts
// exactly, whatever binary noise the double carries.
class FixNumber
{
public:
    FixNumber() = default;
    explicit FixNumber(int scale);
    FixNumber(int scale, qint64 raw);
    FixNumber(int scale, double value);
    FixNumber(int scale, const QString &text);
    FixNumber(const FixNumber &) = default;
    FixNumber(FixNumber &&) = default;
    FixNumber &operator=(const FixNumber &) = default;
    FixNumber &operator=(FixNumber &&) = default;
    virtual ~FixNumber() = default;

    int scale() const { return int(m_scale); }
    // A negative scale is taken as 0 (no scale).
    void setScale(const int &scale);
    qint64 raw() const { return m_raw; }
    void setRaw(const qint64 &raw) { m_raw = raw; }

    // raw / scale; the plain raw value when the number has no scale.
    virtual double toDouble() const;
    // The default locale's decimal point, no digit grouping.
    virtual QString toString() const;
    // A null group separator means no grouping.
    virtual QString toString(QChar decimalPoint, QChar groupSeparator) const;
    // Sets raw from value at the current scale. A value that is not finite or
    // does not fit at this scale is logged and leaves the number unchanged.
    virtual bool setDouble(double value);
    // Parses an optional minus, digits, at most one "." or "," and more digits,
    // the whole text and nothing else (no plus, blanks or exponent). Other text
    // leaves the number unchanged and returns false. The text's digits are taken
    // exactly, then rounded as setDouble rounds.
    virtual bool fromString(const QString &text);
    // How many decimal places the scale gives: 100 gives 2, 1000 gives 3, 1 and 0 give 0.
    virtual int decimals() const;
    // Sets the scale to 10 to the power n; n outside 0..9 is ignored.
    virtual void setDecimals(int n);

    // The keys "rm" (scale) and "value" (raw) as decimal strings; empty when the
    // number has no scale.
    QVariantMap toVariantMap() const;
    // Reads the keys of toVariantMap; a map without both keys as numbers leaves
    // the number unchanged and returns false.
    bool fromVariantMap(const QVariantMap &map);

    // Equal when scale and raw are equal, or when the two values are equal within
    // the toolkit's relative tolerance for doubles (so 1.50 equals 1.500).
    bool operator==(const FixNumber &other) const;
    bool operator!=(const FixNumber &other) const { return !(*this == other); }
    bool operator<(const FixNumber &other) const { return toDouble() < other.toDouble(); }
    bool operator>(const FixNumber &other) const { return toDouble() > other.toDouble(); }
    bool operator<=(const FixNumber &other) const { return *this == other || *this < other; }
    bool operator>=(const FixNumber &other) const { return *this == other || *this > other; }

    // A number without scale counts as absent. Different scales are aligned to
    // the larger one; there is no rounding and no overflow check.
    FixNumber &operator+=(const FixNumber &other);
    FixNumber &operator-=(const FixNumber &other);

private:
    // Sets raw from the decimal (negative ? -1 : 1) * digits * 10^exponent at the
    // current scale with the rounding rule of the class.
    bool setDecimal(bool negative, const QByteArray &digits, int exponent);
    void add(const FixNumber &other, bool subtract);

    quint32 m_scale = 100;
    qint64 m_raw = 0;
};

// Two numbers without scale give the sum or difference of their raw values;
// otherwise the same as += and -=.
FixNumber operator+(const FixNumber &a, const FixNumber &b);
FixNumber operator-(const FixNumber &a, const FixNumber &b);

QDebug operator<<(QDebug debug, const FixNumber &number);

Q_DECLARE_METATYPE(FixNumber)
