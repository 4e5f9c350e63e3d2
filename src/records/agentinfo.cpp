/*
 * Implements the agent record's conversions: fromVariantMap fills each known field through one
 * helper, toVariantMap writes all seven back, and the INN getter formats the stored text for the
 * device through InnText. Equality compares the raw stored texts, so two records whose INNs differ
 * only in surrounding spaces compare unequal, while payOperatorInn returns the same text for both.
 */
#include "records/agentinfo.h"

#include "records/inntext.h"

const QString AgentInfo::KEY_PAY_OPERATOR_NAME = QStringLiteral("payOperatorName");
const QString AgentInfo::KEY_PAY_OPERATOR_PHONE = QStringLiteral("payOperatorPhone");
const QString AgentInfo::KEY_PAY_OPERATOR_ADDRESS = QStringLiteral("payOperatorAddress");
const QString AgentInfo::KEY_PAY_OPERATOR_INN = QStringLiteral("payOperatorInn");
const QString AgentInfo::KEY_PAY_AGENT_OPERATION = QStringLiteral("payAgentOperation");
const QString AgentInfo::KEY_PAY_AGENT_PHONE = QStringLiteral("payAgentPhone");
const QString AgentInfo::KEY_PAY_RECEIVER_PHONE = QStringLiteral("payReceiverPhone");

namespace {

// Writing through the reference lets one helper fill any of the seven members; an absent key
// leaves the member as it was, here the default empty text.
void readText(const QVariantMap &map, const QString &key, QString &field)
{
    const auto it = map.constFind(key);
    if (it != map.constEnd())
        field = it.value().toString();
}

} // namespace

AgentInfo AgentInfo::fromVariantMap(const QVariantMap &map)
{
    AgentInfo info;
    readText(map, KEY_PAY_OPERATOR_NAME, info.m_payOperatorName);
    readText(map, KEY_PAY_OPERATOR_PHONE, info.m_payOperatorPhone);
    readText(map, KEY_PAY_OPERATOR_ADDRESS, info.m_payOperatorAddress);
    readText(map, KEY_PAY_OPERATOR_INN, info.m_payOperatorInn);
    readText(map, KEY_PAY_AGENT_OPERATION, info.m_payAgentOperation);
    readText(map, KEY_PAY_AGENT_PHONE, info.m_payAgentPhone);
    readText(map, KEY_PAY_RECEIVER_PHONE, info.m_payReceiverPhone);
    return info;
}

QVariantMap AgentInfo::toVariantMap() const
{
    return {
        {KEY_PAY_OPERATOR_NAME, m_payOperatorName},
        {KEY_PAY_OPERATOR_PHONE, m_payOperatorPhone},
        {KEY_PAY_OPERATOR_ADDRESS, m_payOperatorAddress},
        {KEY_PAY_OPERATOR_INN, m_payOperatorInn},
        {KEY_PAY_AGENT_OPERATION, m_payAgentOperation},
        {KEY_PAY_AGENT_PHONE, m_payAgentPhone},
        {KEY_PAY_RECEIVER_PHONE, m_payReceiverPhone},
    };
}

QString AgentInfo::payOperatorInn() const
{
    // Example: " 1234567890 " trims to ten digits and then gets two spaces, giving "1234567890  ";
    // the stored text keeps its original spaces.
    return InnText::toTwelve(m_payOperatorInn.trimmed());
}

bool AgentInfo::operator==(const AgentInfo &other) const
{
    return m_payOperatorName == other.m_payOperatorName
        && m_payOperatorPhone == other.m_payOperatorPhone
        && m_payOperatorAddress == other.m_payOperatorAddress
        && m_payOperatorInn == other.m_payOperatorInn
        && m_payAgentOperation == other.m_payAgentOperation
        && m_payAgentPhone == other.m_payAgentPhone
        && m_payReceiverPhone == other.m_payReceiverPhone;
}
