/*
 * Converts a product between its value form and the text-keyed map that stands for one object of
 * the directory's JSON, and compares two products field by field.
 */
#include "records/productitem.h"

#include <QDebug>

const QString ProductItem::KEY_NAME = QStringLiteral("name");
const QString ProductItem::KEY_PRICE = QStringLiteral("price");
// The stored key of the unit is "edinica".
const QString ProductItem::KEY_UNIT = QStringLiteral("edinica");

ProductItem::ProductItem(const QString &name, const FixNumber &price, const QString &unit)
    : m_name(name)
    , m_price(price)
    , m_unit(unit)
{
}

ProductItem ProductItem::fromVariantMap(const QVariantMap &map)
{
    ProductItem item;
    if (map.contains(KEY_NAME))
        item.m_name = map.value(KEY_NAME).toString();
    if (map.contains(KEY_PRICE)) {
        const QString text = map.value(KEY_PRICE).toString();
        // When fromString fails, the price stays at the default 0.00. The name is read before the
        // price so that the warning can name the product.
        if (!item.m_price.fromString(text))
            qWarning() << "PRODUCT_PRICE_INVALID" << text << "of" << item.m_name << "taken as 0";
    }
    if (map.contains(KEY_UNIT))
        item.m_unit = map.value(KEY_UNIT).toString();
    return item;
}

QVariantMap ProductItem::toVariantMap() const
{
    return {
        {KEY_NAME, m_name},
        {KEY_PRICE, m_price.toString()},
        {KEY_UNIT, m_unit},
    };
}

bool ProductItem::operator==(const ProductItem &other) const
{
    // Scale and raw value are compared separately, so amounts at different scales are never equal.
    return m_name == other.m_name && m_price.scale() == other.m_price.scale()
        && m_price.raw() == other.m_price.raw() && m_unit == other.m_unit;
}
