/*
 * Holds a group as four plain fields (its id and name, and its parent's id and name), compared and
 * swapped field by field.
 */
#pragma once

#include <QString>
#include <QtGlobal>

// The group of a supplier in the supplier catalogue ("Сотовая связь",
// "Займы", ...). A plain value; the group of a supplier without one is 0 with
// an empty name.
class ProviderGroup
{
public:
    // The catalogue's group of mobile operators.
    static constexpr qint64 MOBILE_COMMUNICATION = 12;

    ProviderGroup() = default;
    // The parent's id and name keep their defaults, 0 and empty.
    ProviderGroup(qint64 groupId, const QString &groupName)
        : m_groupId(groupId)
        , m_groupName(groupName)
    {
    }

    qint64 groupId() const { return m_groupId; }
    void setGroupId(qint64 groupId) { m_groupId = groupId; }
    QString groupName() const { return m_groupName; }
    void setGroupName(const QString &groupName) { m_groupName = groupName; }
    qint64 parentGroupId() const { return m_parentGroupId; }
    void setParentGroupId(qint64 parentGroupId) { m_parentGroupId = parentGroupId; }
    QString parentGroupName() const { return m_parentGroupName; }
    void setParentGroupName(const QString &parentGroupName) { m_parentGroupName = parentGroupName; }

    // Only the id decides: a group numbered 12 counts as mobile whatever its name.
    bool isMobileCommunication() const { return m_groupId == MOBILE_COMMUNICATION; }

    bool operator==(const ProviderGroup &other) const
    {
        // The parent fields count too: the same id and name under another parent is a different
        // group.
        return m_groupId == other.m_groupId && m_groupName == other.m_groupName
            && m_parentGroupId == other.m_parentGroupId
            && m_parentGroupName == other.m_parentGroupName;
    }
    bool operator!=(const ProviderGroup &other) const { return !(*this == other); }
    void swap(ProviderGroup &other) noexcept
    {
        qSwap(m_groupId, other.m_groupId);
        m_groupName.swap(other.m_groupName);
        qSwap(m_parentGroupId, other.m_parentGroupId);
        m_parentGroupName.swap(other.m_parentGroupName);
    }

private:
    qint64 m_groupId = 0;
    QString m_groupName;
    qint64 m_parentGroupId = 0;
    QString m_parentGroupName;
};

// Lets an unqualified swap after using std::swap find the member swap through argument-dependent
// lookup instead of the generic one.
inline void swap(ProviderGroup &a, ProviderGroup &b) noexcept
{
    a.swap(b);
}
