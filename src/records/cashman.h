#pragma once

#include <QString>

// One cashier of the device's cashier table: the row number, the name, the
// password as decimal text and the taxpayer number. A plain value.
class Cashman
{
public:
    Cashman() = default;
    explicit Cashman(int number) : m_number(number) {}

    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString password() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    QString inn() const { return m_inn; }
    void setInn(const QString &inn) { m_inn = inn; }

private:
    int m_number = 0;
    QString m_name;
    QString m_password;
    QString m_inn;
};
