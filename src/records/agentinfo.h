#pragma once

#include <QString>
#include <QVariantMap>

// The agent data of a check position: the transfer operator, the payment agent
// and the payment-receiving operator. A plain value; its map form is what the
// application settings keep as JSON. The record does no validation.
class AgentInfo
{
public:
    // Agent kinds (the bits of requisite 1222) whose positions carry the
    // transfer operator's data (bank payment agent and subagent), the
    // receiving operator's phone (payment agent and subagent), and the kinds
    // of bits 2 to 6 whose summary shows the receiving operator.
    static constexpr quint8 TRANSFER_OPERATOR_KINDS = 0x03;
    static constexpr quint8 RECEIVER_PHONE_KINDS = 0x0C;
    static constexpr quint8 RECEIVING_OPERATOR_KINDS = 0x7C;

    AgentInfo() = default;

    // Starts from the default record; each known key present in the map sets its
    // field to the value's text (a number gives its decimal text, a value without
    // a text form an empty text). Other keys are ignored.
    static AgentInfo fromVariantMap(const QVariantMap &map);
    // All seven keys, each with the stored text, empty texts included.
    QVariantMap toVariantMap() const;

    QString payOperatorName() const { return m_payOperatorName; }
    void setPayOperatorName(const QString &value) { m_payOperatorName = value; }
    QString payOperatorPhone() const { return m_payOperatorPhone; }
    void setPayOperatorPhone(const QString &value) { m_payOperatorPhone = value; }
    QString payOperatorAddress() const { return m_payOperatorAddress; }
    void setPayOperatorAddress(const QString &value) { m_payOperatorAddress = value; }
    // The stored INN, without the spaces around it, padded with spaces and
    // cut to exactly 12 characters; the stored text itself stays as it was set.
    QString payOperatorInn() const;
    // The stored INN as it was set, for the operator to see and edit.
    QString payOperatorInnAsEntered() const { return m_payOperatorInn; }
    void setPayOperatorInn(const QString &value) { m_payOperatorInn = value; }
    QString payAgentOperation() const { return m_payAgentOperation; }
    void setPayAgentOperation(const QString &value) { m_payAgentOperation = value; }
    QString payAgentPhone() const { return m_payAgentPhone; }
    void setPayAgentPhone(const QString &value) { m_payAgentPhone = value; }
    QString payReceiverPhone() const { return m_payReceiverPhone; }
    void setPayReceiverPhone(const QString &value) { m_payReceiverPhone = value; }

    // Field by field, the texts as stored.
    bool operator==(const AgentInfo &other) const;
    bool operator!=(const AgentInfo &other) const { return !(*this == other); }

    static const QString KEY_PAY_OPERATOR_NAME;
    static const QString KEY_PAY_OPERATOR_PHONE;
    static const QString KEY_PAY_OPERATOR_ADDRESS;
    static const QString KEY_PAY_OPERATOR_INN;
    static const QString KEY_PAY_AGENT_OPERATION;
    static const QString KEY_PAY_AGENT_PHONE;
    static const QString KEY_PAY_RECEIVER_PHONE;

private:
    QString m_payOperatorName;
    QString m_payOperatorPhone;
    QString m_payOperatorAddress;
    QString m_payOperatorInn;
    QString m_payAgentOperation;
    QString m_payAgentPhone;
    QString m_payReceiverPhone;
};
