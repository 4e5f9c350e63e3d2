/*
 * Reads the open check out of a device-state answer at fixed offsets, once its length and first
 * letter check out.
 */
#include "protocol/fropencheck.h"

#include "protocol/franswers.h"

#include "bcd/bcdutils.h"

namespace {

constexpr int NumberIndex = 18;
constexpr int ShiftNumberIndex = 20;
constexpr int NumberBytes = 2;
constexpr int KindIndex = 22;
constexpr int SumIndex = 23;
constexpr int SumBytes = 5;

} // namespace

FrOpenCheck::FrOpenCheck(const QByteArray &stateAnswer)
{
    // The sum ends at 23 + 5 = 28, which is MinimumAnswerSize, so a shorter answer would cut it.
    if (stateAnswer.size() < MinimumAnswerSize || stateAnswer.at(0) != FrAnswer::LetterD)
        return;
    m_valid = true;
    m_number = quint16(BcdUtils::fromBcd(stateAnswer.mid(NumberIndex, NumberBytes)));
    m_shiftNumber = quint16(BcdUtils::fromBcd(stateAnswer.mid(ShiftNumberIndex, NumberBytes)));
    m_kind = quint8(stateAnswer.at(KindIndex));
    // With kind 0 no check is open, and the sum bytes are not read.
    m_sum = m_kind == 0 ? 0 : qint64(BcdUtils::fromBcd(stateAnswer.mid(SumIndex, SumBytes)));
}
