#pragma once

#include <QList>
#include <QString>

// One reason for a change of the registration data: a bit of the 32-bit mask
// of requisite 1205 and its text.
class RegReasonDetail
{
public:
    RegReasonDetail() = default;
    RegReasonDetail(quint32 mask, quint8 bit, const QString &text);

    // Always 1 shifted left by bit.
    quint32 mask() const { return m_mask; }
    quint8 bit() const { return m_bit; }
    QString text() const { return m_text; }

    bool operator==(const RegReasonDetail &other) const;
    bool operator!=(const RegReasonDetail &other) const { return !(*this == other); }

private:
    quint32 m_mask = 0;
    quint8 m_bit = 0;
    QString m_text;
};

// The sixteen reasons (bits 0 to 8, 15 to 20 and 31) in bit order; a new list
// on every call.
QList<RegReasonDetail> regReasonDetails();
