#pragma once

#include <QString>
#include <QVariantMap>

// One section (department) of the device's section table: its name, its row
// number and the fiscal number (1 to 6) it is counted under. A plain value;
// its map form has the keys "name", "number" and "fiscalNumber".
class SectionInfo
{
public:
    SectionInfo() = default;
    explicit SectionInfo(int number) : m_number(number) {}

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int number() const { return m_number; }
    void setNumber(int number) { m_number = number; }
    int fiscalNumber() const { return m_fiscalNumber; }
    void setFiscalNumber(int fiscalNumber) { m_fiscalNumber = fiscalNumber; }

    // A missing key leaves the default.
    static SectionInfo fromVariantMap(const QVariantMap &map)
    {
        SectionInfo s;
        s.m_name = map.value(QStringLiteral("name"), s.m_name).toString();
        s.m_number = map.value(QStringLiteral("number"), s.m_number).toInt();
        s.m_fiscalNumber = map.value(QStringLiteral("fiscalNumber"), s.m_fiscalNumber).toInt();
        return s;
    }
    QVariantMap toVariantMap() const
    {
        return {{QStringLiteral("name"), m_name},
                {QStringLiteral("number"), m_number},
                {QStringLiteral("fiscalNumber"), m_fiscalNumber}};
    }

private:
    QString m_name;
    int m_number = 0;
    int m_fiscalNumber = 0;
};
