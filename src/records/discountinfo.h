#pragma once

#include <QString>

// One entry of the device's discounts and markups table: its row number, its
// name and its type (0 discount, 1 markup). A plain value.
class DiscountInfo
{
public:
    static constexpr quint8 Discount = 0;
    static constexpr quint8 Markup = 1;

    explicit DiscountInfo(int number = 0) : m_number(number) {}

    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    quint8 type() const { return m_type; }
    void setType(quint8 type) { m_type = type; }

private:
    int m_number = 0;
    QString m_name;
    quint8 m_type = Discount;
};
