#pragma once

#include "fixnumber/fixnumber.h"

#include <QString>
#include <QVariantMap>

// One product of the product directory: name, price in roubles (a money value
// of scale 100) and unit of measure. A plain value; its map form is one object
// of the directory's JSON array.
class ProductItem
{
public:
    static constexpr int PRICE_SCALE = 100;

    // Empty name and unit, price 0.00.
    ProductItem() = default;
    ProductItem(const QString &name, const FixNumber &price, const QString &unit);

    // Starts from the default product; "name" and "edinica" take the value's
    // text, "price" a money value parsed from its text ("." or "," as decimal
    // point; text that does not parse gives 0.00). Other keys are ignored.
    static ProductItem fromVariantMap(const QVariantMap &map);
    // {"name", "price", "edinica"}, all texts; the price in the default locale's
    // decimal point, without grouping.
    QVariantMap toVariantMap() const;

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    FixNumber price() const { return m_price; }
    void setPrice(const FixNumber &price) { m_price = price; }
    QString unit() const { return m_unit; }
    void setUnit(const QString &unit) { m_unit = unit; }

    bool operator==(const ProductItem &other) const;
    bool operator!=(const ProductItem &other) const { return !(*this == other); }

    static const QString KEY_NAME;
    static const QString KEY_PRICE;
    static const QString KEY_UNIT;

private:
    QString m_name;
    FixNumber m_price{PRICE_SCALE, qint64(0)};
    QString m_unit;
};
