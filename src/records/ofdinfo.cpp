/*
 * Defines the fiscal data operator record and the fixed list of five operators the program offers.
 * ofdList builds the entries from literals on each call, so a caller can edit the returned list
 * without affecting later calls. Equality compares all five fields.
 */
#include "records/ofdinfo.h"

OfdInfo::OfdInfo(quint8 id, const QString &name, qint64 inn, const QString &webSite, const QString &decree)
    : m_id(id)
    , m_name(name)
    , m_inn(inn)
    , m_webSite(webSite)
    , m_decree(decree)
{
}

bool OfdInfo::operator==(const OfdInfo &other) const
{
    // The id must match as well as the texts; two entries with the same name but different ids
    // compare unequal.
    return m_id == other.m_id && m_name == other.m_name && m_inn == other.m_inn
        && m_webSite == other.m_webSite && m_decree == other.m_decree;
}

QList<OfdInfo> ofdList()
{
    // Two decree texts are shared among the entries: the first four operators carry the first one
    // and the fifth carries the second.
    const QString decree2016August = QStringLiteral("Приказ ФНС России от 31.08.2016 № ЕД-7-20/468@");
    const QString decree2016October = QStringLiteral("Приказ ФНС России от 18.10.2016 № ЕД-7-20/565@");
    // Nothing reads the web sites; they stand in the list as host names.
    return {
        OfdInfo(1, QStringLiteral("Акционерное общество Энергетические системы и коммуникации"),
                7709364346, QStringLiteral("ofd-1.example.ru"), decree2016August),
        OfdInfo(2, QStringLiteral("Общество с ограниченной ответственностью Такском"),
                7704211201, QStringLiteral("ofd-2.example.ru"), decree2016August),
        OfdInfo(3, QStringLiteral("Общество с ограниченной ответственностью Эвотор ОФД"),
                9715260691, QStringLiteral("ofd-3.example.ru"), decree2016August),
        OfdInfo(4, QStringLiteral("Общество с ограниченной ответственностью Ярус"),
                7728699517, QStringLiteral("ofd-4.example.ru"), decree2016August),
        OfdInfo(5, QStringLiteral("Общество с ограниченной ответственностью ПЕТЕР-СЕРВИС Спецтехнологии"),
                7841465198, QStringLiteral("ofd-5.example.ru"), decree2016October),
    };
}
