/*
 * Implements the Provider operations beyond field access: the barcode-range check, copying
 * parameter values from another supplier by name, and field-by-field equality and swap.
 */
#include "providers/provider.h"

#include <QHash>

#include <utility>

bool Provider::barcodeRangesFit() const
{
    if (m_barcode.isEmpty())
        return false;
    bool anyRange = false;
    for (const ProviderParameter &parameter : m_parameters) {
        // A parameter without a range (start below 0, or finish not above start) is skipped; it
        // neither fails the check nor counts as a range.
        if (parameter.barcodeStart() < 0 || parameter.barcodeFinish() <= parameter.barcodeStart())
            continue;
        // finish is an index inside the barcode: with 12 characters, finish 11 fits and finish 12
        // fails the whole check.
        if (parameter.barcodeFinish() >= m_barcode.size())
            return false;
        anyRange = true;
    }
    return anyRange;
}

bool Provider::fillValuesFrom(const Provider &other)
{
    // Only the first index for each name is kept, so later repeats in the other list are never
    // read.
    QHash<QString, int> byName;
    for (int i = 0; i < other.m_parameters.size(); ++i) {
        const QString name = other.m_parameters.at(i).name();
        if (!byName.contains(name))
            byName.insert(name, i);
    }
    bool complete = true;
    for (ProviderParameter &parameter : m_parameters) {
        const auto found = byName.constFind(parameter.name());
        if (found != byName.cend()) {
            const QString value = other.m_parameters.at(found.value()).value();
            // A value the expression refuses, or any value under an invalid expression, leaves
            // this parameter's own value as it was.
            if (ProviderParameter::matchesWhole(parameter.regexp(), value))
                parameter.setValue(value);
        }
        // Checked for every parameter, found or not, after the copy, so a required parameter
        // counts as filled by a value it already had.
        if (!parameter.isOptional() && parameter.value().isEmpty())
            complete = false;
    }
    return complete;
}

bool Provider::operator==(const Provider &other) const
{
    // The amount is compared by scale and raw value, so the same sum kept at different scales is
    // unequal.
    return m_id == other.m_id && m_aliasOfId == other.m_aliasOfId && m_group == other.m_group
        && m_name == other.m_name && m_legalName == other.m_legalName
        && m_checkName == other.m_checkName && m_description == other.m_description
        && m_aliases == other.m_aliases && m_address == other.m_address && m_inn == other.m_inn
        && m_phones == other.m_phones && m_site == other.m_site
        && m_noFiscalDoc == other.m_noFiscalDoc && m_blocked == other.m_blocked
        && m_parameters == other.m_parameters && m_barcodeTemplate == other.m_barcodeTemplate
        && m_barcode == other.m_barcode && m_amount.scale() == other.m_amount.scale()
        && m_amount.raw() == other.m_amount.raw() && m_objVersion == other.m_objVersion
        && m_sortOrder == other.m_sortOrder;
}

void Provider::swap(Provider &other) noexcept
{
    using std::swap;
    swap(m_id, other.m_id);
    swap(m_aliasOfId, other.m_aliasOfId);
    m_group.swap(other.m_group);
    m_name.swap(other.m_name);
    m_legalName.swap(other.m_legalName);
    m_checkName.swap(other.m_checkName);
    m_description.swap(other.m_description);
    m_aliases.swap(other.m_aliases);
    m_address.swap(other.m_address);
    m_inn.swap(other.m_inn);
    m_phones.swap(other.m_phones);
    m_site.swap(other.m_site);
    swap(m_noFiscalDoc, other.m_noFiscalDoc);
    swap(m_blocked, other.m_blocked);
    m_parameters.swap(other.m_parameters);
    m_barcodeTemplate.swap(other.m_barcodeTemplate);
    m_barcode.swap(other.m_barcode);
    swap(m_amount, other.m_amount);
    swap(m_objVersion, other.m_objVersion);
    swap(m_sortOrder, other.m_sortOrder);
}
