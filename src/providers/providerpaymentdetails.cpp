#include "providers/providerpaymentdetails.h"

#include <QStringList>
#include <QTextCodec>

namespace ProviderPaymentDetails {

QString checkText(const Provider &provider, const QMap<QString, QString> &details)
{
    QStringList lines;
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
    static QTextCodec *const cp866 = QTextCodec::codecForName("IBM 866");
    return RekvItem::fromValue(TAG, cp866->fromUnicode(checkText(provider, details)));
}

} // namespace ProviderPaymentDetails
