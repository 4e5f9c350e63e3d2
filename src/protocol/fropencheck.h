#pragma once

#include <QByteArray>
#include <QtGlobal>

// The check under way as the device state reports it: the answer "D" ... to
// command 0x3F goes on after the mode byte with the check number and the
// shift number (two bytes of packed BCD each), the check's kind (0 while no
// check is open) and the check's sum (five bytes of packed BCD, kopecks).
// A state answer too short for them, or no state answer, is not valid: the
// register did not say.
class FrOpenCheck
{
public:
    // The bytes of the state answer up to the end of the check's sum.
    static constexpr int MinimumAnswerSize = 28;
    // The check and shift numbers are four decimal digits: after 9999 the
    // register counts from 1 again.
    static constexpr quint16 MaxNumber = 9999;
    static quint16 nextNumber(quint16 number) { return number >= MaxNumber ? 1 : quint16(number + 1); }

    FrOpenCheck() = default;
    explicit FrOpenCheck(const QByteArray &stateAnswer);

    bool isValid() const { return m_valid; }
    // A check is open; its kind as the check-open command gave it.
    bool isOpen() const { return m_kind != 0; }
    quint8 kind() const { return m_kind; }
    // The sum of the open check in kopecks; 0 without one.
    qint64 sum() const { return m_sum; }
    // The check number and the shift number as the register counts them
    // (a close advances the check number).
    quint16 number() const { return m_number; }
    quint16 shiftNumber() const { return m_shiftNumber; }

private:
    bool m_valid = false;
    quint8 m_kind = 0;
    quint16 m_number = 0;
    quint16 m_shiftNumber = 0;
    qint64 m_sum = 0;
};
