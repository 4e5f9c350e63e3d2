#pragma once

#include <QString>
#include <QtGlobal>

// A numbered range of a supplier: the numbers first to last (a block of
// account or voucher numbers, say), with the texts of its first and last
// entry. A plain value.
class IdRangeItem
{
public:
    IdRangeItem() = default;

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    qint32 first() const { return m_first; }
    void setFirst(qint32 first) { m_first = first; }
    qint32 last() const { return m_last; }
    void setLast(qint32 last) { m_last = last; }
    QString firstText() const { return m_firstText; }
    void setFirstText(const QString &firstText) { m_firstText = firstText; }
    QString lastText() const { return m_lastText; }
    void setLastText(const QString &lastText) { m_lastText = lastText; }

    // last - first + 1.
    qint64 count() const { return qint64(m_last) - qint64(m_first) + 1; }
    // An identifier above 0, first 0 or more, last not below first, and the
    // last text not sorting before the first.
    bool isValid() const
    {
        return m_id > 0 && m_first >= 0 && m_last >= m_first && !(m_lastText < m_firstText);
    }

    bool operator==(const IdRangeItem &other) const
    {
        return m_id == other.m_id && m_first == other.m_first && m_last == other.m_last
            && m_firstText == other.m_firstText && m_lastText == other.m_lastText;
    }
    bool operator!=(const IdRangeItem &other) const { return !(*this == other); }

private:
    qint64 m_id = -1;
    qint32 m_first = -1;
    qint32 m_last = -1;
    QString m_firstText;
    QString m_lastText;
};
