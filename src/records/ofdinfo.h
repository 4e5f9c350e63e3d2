#pragma once

#include <QList>
#include <QString>

// One fiscal data operator (OFD) of the built-in list: its number in the list,
// legal name, INN, web site and the tax-service order that authorised it.
class OfdInfo
{
public:
    OfdInfo() = default;
    OfdInfo(quint8 id, const QString &name, qint64 inn, const QString &webSite, const QString &decree);

    quint8 id() const { return m_id; }
    void setId(quint8 id) { m_id = id; }
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    qint64 inn() const { return m_inn; }
    void setInn(qint64 inn) { m_inn = inn; }
    QString webSite() const { return m_webSite; }
    void setWebSite(const QString &webSite) { m_webSite = webSite; }
    QString decree() const { return m_decree; }
    void setDecree(const QString &decree) { m_decree = decree; }

    bool operator==(const OfdInfo &other) const;
    bool operator!=(const OfdInfo &other) const { return !(*this == other); }

private:
    quint8 m_id = 0;
    QString m_name;
    qint64 m_inn = 0;
    QString m_webSite;
    QString m_decree;
};

// The five operators, numbered 1 to 5; a new list on every call.
QList<OfdInfo> ofdList();
