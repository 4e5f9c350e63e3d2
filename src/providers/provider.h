#pragma once

#include "fixnumber/fixnumber.h"
#include "providers/providergroup.h"
#include "providers/providerparameter.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// One supplier of the supplier catalogue: a company on whose behalf the cash
// register takes a payment, with its group and the input fields (parameters)
// the cashier fills in for such a payment. A plain value copied whole; it owns
// its parameters by value.
//
// The catalogue loader fills id, group, name and parameters; the other fields
// keep their defaults unless set by hand.
class Provider
{
public:
    Provider() = default;

    // -1 when not set.
    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    // The supplier this entry stands for when it is an alias of another one;
    // -1 when not set.
    qint64 aliasOfId() const { return m_aliasOfId; }
    void setAliasOfId(qint64 aliasOfId) { m_aliasOfId = aliasOfId; }
    // aliasOfId when it is set (greater than 0), else id.
    qint64 effectiveId() const { return m_aliasOfId > 0 ? m_aliasOfId : m_id; }

    ProviderGroup group() const { return m_group; }
    void setGroup(const ProviderGroup &group) { m_group = group; }
    qint64 groupId() const { return m_group.groupId(); }
    QString groupName() const { return m_group.groupName(); }
    // The supplier belongs to the catalogue's group of mobile operators.
    bool isMobileOperator() const { return m_group.isMobileCommunication(); }

    // Trade name, shown to the cashier.
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString legalName() const { return m_legalName; }
    void setLegalName(const QString &legalName) { m_legalName = legalName; }
    QString checkName() const { return m_checkName; }
    void setCheckName(const QString &checkName) { m_checkName = checkName; }
    QString description() const { return m_description; }
    void setDescription(const QString &description) { m_description = description; }
    QString aliases() const { return m_aliases; }
    void setAliases(const QString &aliases) { m_aliases = aliases; }
    QString address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }
    QString inn() const { return m_inn; }
    void setInn(const QString &inn) { m_inn = inn; }
    QString phones() const { return m_phones; }
    void setPhones(const QString &phones) { m_phones = phones; }
    QString site() const { return m_site; }
    void setSite(const QString &site) { m_site = site; }

    bool noFiscalDoc() const { return m_noFiscalDoc; }
    void setNoFiscalDoc(bool noFiscalDoc) { m_noFiscalDoc = noFiscalDoc; }
    bool blocked() const { return m_blocked; }
    void setBlocked(bool blocked) { m_blocked = blocked; }

    // The input fields in catalogue order: the list itself.
    const QList<ProviderParameter> &parameters() const { return m_parameters; }
    QList<ProviderParameter> &parameters() { return m_parameters; }
    void setParameters(const QList<ProviderParameter> &parameters) { m_parameters = parameters; }

    // A sample of the supplier's barcode and the barcode it was read from.
    QString barcodeTemplate() const { return m_barcodeTemplate; }
    void setBarcodeTemplate(const QString &barcodeTemplate) { m_barcodeTemplate = barcodeTemplate; }
    QString barcode() const { return m_barcode; }
    void setBarcode(const QString &barcode) { m_barcode = barcode; }
    // Whether the parameters' barcode ranges fit the barcode: false when the
    // barcode is empty; otherwise every parameter with a range (start 0 or
    // more, finish above start) must end inside the barcode, and at least one
    // parameter must have a range.
    bool barcodeRangesFit() const;

    FixNumber amount() const { return m_amount; }
    void setAmount(const FixNumber &amount) { m_amount = amount; }
    qint64 objVersion() const { return m_objVersion; }
    void setObjVersion(qint64 objVersion) { m_objVersion = objVersion; }
    qint32 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint32 sortOrder) { m_sortOrder = sortOrder; }

    // Takes the parameter values of another supplier, matched by parameter
    // name (for a repeated name in the other list the first one counts): a
    // value is taken when this parameter's regular expression matches it whole.
    // True unless a parameter that is not optional is left with an empty value.
    bool fillValuesFrom(const Provider &other);

    bool operator==(const Provider &other) const;
    bool operator!=(const Provider &other) const { return !(*this == other); }
    void swap(Provider &other) noexcept;

private:
    qint64 m_id = -1;
    qint64 m_aliasOfId = -1;
    ProviderGroup m_group;
    QString m_name;
    QString m_legalName;
    QString m_checkName;
    QString m_description;
    QString m_aliases;
    QString m_address;
    QString m_inn;
    QString m_phones;
    QString m_site;
    bool m_noFiscalDoc = false;
    bool m_blocked = false;
    QList<ProviderParameter> m_parameters;
    QString m_barcodeTemplate;
    QString m_barcode;
    FixNumber m_amount{100, qint64(0)};
    qint64 m_objVersion = 0;
    qint32 m_sortOrder = 0;
};

inline void swap(Provider &a, Provider &b) noexcept
{
    a.swap(b);
}
