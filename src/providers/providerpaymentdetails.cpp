/*
 * Builds the text of requisite 3005 by pairing each entered detail with the caption of the
 * supplier parameter that has the same name, then encodes that text for the register.
 */
#include "providers/providerpaymentdetails.h"

#include "protocol/devicetext.h"

#include <QStringList>

namespace ProviderPaymentDetails {

QString checkText(const Provider &provider, const QMap<QString, QString> &details)
{
    QStringList lines;
    // Details are the outer loop, so lines follow the QMap's ascending key order; a parameter name
    // listed twice gives two lines for one key.
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        for (const ProviderParameter &parameter : provider.parameters()) {
            if (parameter.name() == it.key())
                lines.append(parameter.checkLabel() + QLatin1Char('\t') + it.value());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

RekvItem rekv(const Provider &provider, const QMap<QString, QString> &details)
{
    return RekvItem::fromValue(TAG, DeviceText::codePage().fromUnicode(checkText(provider, details)));
}

} // namespace ProviderPaymentDetails
