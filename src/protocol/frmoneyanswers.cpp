/*
 * Decodes the register's cash and shift-totals answers: each constructor checks the exact size and
 * leading bytes, then turns seven-byte packed BCD sums into money at scale 100.
 */
#include "protocol/frmoneyanswers.h"

#include "protocol/franswers.h"

#include "bcd/bcdutils.h"

namespace {

constexpr int SumBytes = 7;
constexpr char LetterM = 'M';

FixNumber kopecks(const QByteArray &bcd)
{
    return FixNumber(100, qint64(BcdUtils::fromBcd(bcd)));
}

} // namespace

FrMoneyAnswer::FrMoneyAnswer(const QByteArray &answer)
{
    // Any other layout leaves the answer invalid, with its sum at 0.00.
    if (answer.size() != Size || answer.at(0) != LetterM)
        return;
    m_valid = true;
    m_cash = kopecks(answer.mid(1, SumBytes));
}

FrShiftTotalsAnswer::FrShiftTotalsAnswer(const QByteArray &answer)
{
    if (answer.size() != Size || answer.at(0) != FrAnswer::LetterU || answer.at(1) != '\0')
        return;
    m_valid = true;
    m_sales = kopecks(answer.mid(2, SumBytes));
    m_purchases = kopecks(answer.mid(2 + SumBytes, SumBytes));
}
