#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

// The supplier data of a check position: the supplier chosen from the built-in
// catalogue, its phone and INN as last entered, and the payment details typed
// into the supplier's parameter editors (catalogue parameter name -> text). A
// plain value; its map form is what the application settings keep as JSON.
class PositionProviderData
{
public:
    // An identifier of 0 or less means that no supplier is chosen.
    static constexpr qint64 NO_PROVIDER = 0;

    PositionProviderData() = default;

    // Starts from the default record; "name", "phone" and "inn" take the value's
    // text, "providerId" its 64-bit integer (a number rounded, a decimal text its
    // value, anything else 0), "payDetails" the texts of a nested map (a value
    // that is no map gives no details). Other keys are ignored.
    static PositionProviderData fromVariantMap(const QVariantMap &map);
    // All five keys: the stored texts, the identifier as a 64-bit integer and
    // the details as a nested map of texts.
    QVariantMap toVariantMap() const;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString phone() const { return m_phone; }
    void setPhone(const QString &phone) { m_phone = phone; }
    // The stored INN, without the spaces around it, padded with spaces and
    // cut to exactly 12 characters; the stored text itself stays as it was set.
    QString inn() const;
    // The stored INN as it was set, for the operator to see and edit.
    QString innAsEntered() const { return m_inn; }
    void setInn(const QString &inn) { m_inn = inn; }
    qint64 providerId() const { return m_providerId; }
    void setProviderId(const qint64 &providerId) { m_providerId = providerId; }
    QMap<QString, QString> payDetails() const { return m_payDetails; }
    void setPayDetails(const QMap<QString, QString> &payDetails) { m_payDetails = payDetails; }

    // Field by field, the texts as stored.
    bool operator==(const PositionProviderData &other) const;
    bool operator!=(const PositionProviderData &other) const { return !(*this == other); }

    static const QString KEY_NAME;
    static const QString KEY_PHONE;
    static const QString KEY_INN;
    static const QString KEY_PROVIDER_ID;
    static const QString KEY_PAY_DETAILS;

private:
    QString m_name;
    QString m_phone;
    QString m_inn;
    qint64 m_providerId = NO_PROVIDER;
    QMap<QString, QString> m_payDetails;
};
