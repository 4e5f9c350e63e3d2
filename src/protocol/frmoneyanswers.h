#pragma once

#include "fixnumber/fixnumber.h"

#include <QByteArray>

// The money counters of the cash register. Both answers carry sums as seven
// bytes of packed BCD in kopecks.

// Cash in the drawer, the answer to 0x4D: "M", then the sum. Valid only for an
// answer of exactly that layout (eight bytes).
class FrMoneyAnswer
{
public:
    static constexpr int Size = 8;

    FrMoneyAnswer() = default;
    explicit FrMoneyAnswer(const QByteArray &answer);

    bool isValid() const { return m_valid; }
    // Money at scale 100; 0.00 unless valid.
    FixNumber cash() const { return m_cash; }

private:
    bool m_valid = false;
    FixNumber m_cash = FixNumber(100);
};

// The shift totals, the answer to 0x58: "U", 00, the sales total, the
// purchases total. Valid only for an answer of exactly that layout (16 bytes).
class FrShiftTotalsAnswer
{
public:
    static constexpr int Size = 16;

    FrShiftTotalsAnswer() = default;
    explicit FrShiftTotalsAnswer(const QByteArray &answer);

    bool isValid() const { return m_valid; }
    FixNumber sales() const { return m_sales; }
    FixNumber purchases() const { return m_purchases; }

private:
    bool m_valid = false;
    FixNumber m_sales = FixNumber(100);
    FixNumber m_purchases = FixNumber(100);
};
