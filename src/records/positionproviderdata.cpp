/*
 * Converts a position's supplier data to and from the map kept in the settings, and formats its
 * INN for the device. payDetails travels as a nested QVariantMap, rebuilt in both directions
 * because the record holds a QMap of QString rather than of QVariant.
 */
#include "records/positionproviderdata.h"

#include "records/inntext.h"

const QString PositionProviderData::KEY_NAME = QStringLiteral("name");
const QString PositionProviderData::KEY_PHONE = QStringLiteral("phone");
const QString PositionProviderData::KEY_INN = QStringLiteral("inn");
const QString PositionProviderData::KEY_PROVIDER_ID = QStringLiteral("providerId");
const QString PositionProviderData::KEY_PAY_DETAILS = QStringLiteral("payDetails");

PositionProviderData PositionProviderData::fromVariantMap(const QVariantMap &map)
{
    PositionProviderData data;
    if (map.contains(KEY_NAME))
        data.m_name = map.value(KEY_NAME).toString();
    if (map.contains(KEY_PHONE))
        data.m_phone = map.value(KEY_PHONE).toString();
    if (map.contains(KEY_INN))
        data.m_inn = map.value(KEY_INN).toString();
    if (map.contains(KEY_PROVIDER_ID))
        data.m_providerId = map.value(KEY_PROVIDER_ID).toLongLong();
    if (map.contains(KEY_PAY_DETAILS)) {
        const QVariantMap details = map.value(KEY_PAY_DETAILS).toMap();
        // Every detail value is turned into text, so a number stored in the settings comes back as
        // its text form.
        for (auto it = details.cbegin(); it != details.cend(); ++it)
            data.m_payDetails.insert(it.key(), it.value().toString());
    }
    return data;
}

QVariantMap PositionProviderData::toVariantMap() const
{
    QVariantMap details;
    for (auto it = m_payDetails.cbegin(); it != m_payDetails.cend(); ++it)
        details.insert(it.key(), it.value());
    return {
        {KEY_NAME, m_name},
        {KEY_PHONE, m_phone},
        {KEY_INN, m_inn},
        {KEY_PROVIDER_ID, m_providerId},
        {KEY_PAY_DETAILS, details},
    };
}

QString PositionProviderData::inn() const
{
    // Formats only for reading: a stored "1234567890 " returns "1234567890  ", while innAsEntered
    // still gives the single trailing space.
    return InnText::toTwelve(m_inn.trimmed());
}

bool PositionProviderData::operator==(const PositionProviderData &other) const
{
    return m_name == other.m_name && m_phone == other.m_phone && m_inn == other.m_inn
        && m_providerId == other.m_providerId && m_payDetails == other.m_payDetails;
}
