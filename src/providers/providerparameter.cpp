/*
 * Implements the less plain parts of ProviderParameter: setting a value together with its
 * validity, reading barcode positions from variants, the optional check over items, export to a
 * variant map, equality and swap, and the whole-text pattern test that Provider::fillValuesFrom
 * also calls.
 */
#include "providers/providerparameter.h"

#include <QDebug>
#include <QRegularExpression>

#include <utility>

namespace {

// An integer from a variant of a whole-number type, or a text or double that
// holds a whole number.
bool integerOf(const QVariant &value, qint32 &result)
{
    // result is written only on success; every failure leaves it as the caller set it.
    if (!value.isValid() || value.isNull())
        return false;
    bool ok = false;
    const qint32 number = value.toInt(&ok);
    if (!ok)
        return false;
    // A double that is not whole converts to an int but differs from it: 12.5 is refused, while
    // 12.0 gives 12.
    if (value.type() == QVariant::Double && value.toDouble() != double(number))
        return false;
    result = number;
    return true;
}

} // namespace

bool ProviderParameter::setValue(const QVariant &value, const QString &pattern)
{
    // The text is stored before any check, so a refused value is kept as entered and only m_valid
    // records the failure.
    m_value = value.toString();
    if (value.isNull()) {
        m_valid = false;
        return false;
    }
    // An anchored match: the pattern \d{10} takes 1234567890 but not 12345678901.
    m_valid = matchesWhole(pattern, m_value);
    return m_valid;
}

bool ProviderParameter::setBarcodeStartFrom(const QVariant &value)
{
    // Reset first because integerOf writes only on success, so a failed parse leaves -1, which
    // means no range.
    m_barcodeStart = -1;
    return integerOf(value, m_barcodeStart);
}

bool ProviderParameter::setBarcodeFinishFrom(const QVariant &value)
{
    m_barcodeFinish = -1;
    return integerOf(value, m_barcodeFinish);
}

bool ProviderParameter::isOptionalTree() const
{
    // An optional parameter is an optional tree at once, and a required one without items is not.
    // A required one with items is an optional tree when every item is optional, judged by the
    // item's own flag and not by its items.
    if (isOptional() || m_items.isEmpty())
        return isOptional();
    for (const ProviderParameter &item : m_items) {
        if (!item.isOptional())
            return false;
    }
    return true;
}

QVariantMap ProviderParameter::toVariantMap(bool compact) const
{
    QVariantMap map;
    // compact drops empty texts only; name, pos, kind, value and flags are always written.
    const auto putText = [&](const QString &key, const QString &text) {
        if (!compact || !text.isEmpty())
            map.insert(key, text);
    };
    map.insert(QStringLiteral("name"), m_name);
    putText(QStringLiteral("label"), m_label);
    map.insert(QStringLiteral("pos"), m_pos);
    putText(QStringLiteral("checkLabel"), m_checkLabel);
    putText(QStringLiteral("regexp"), m_regexp);
    putText(QStringLiteral("mask"), m_mask);
    putText(QStringLiteral("data"), m_data);
    map.insert(QStringLiteral("kind"), m_kind);
    map.insert(QStringLiteral("value"), m_value);
    map.insert(QStringLiteral("flags"), m_flags);
    // The positions are written only as a pair, when both are 0 or more.
    if (m_barcodeStart >= 0 && m_barcodeFinish >= 0) {
        map.insert(QStringLiteral("barcodeStart"), m_barcodeStart);
        map.insert(QStringLiteral("barcodeFinish"), m_barcodeFinish);
    }
    if (!compact || !m_items.isEmpty()) {
        QVariantList items;
        for (const ProviderParameter &item : m_items)
            items.append(item.toVariantMap(true));
        map.insert(QStringLiteral("items"), items);
    }
    if (!compact || !m_values.isEmpty())
        map.insert(QStringLiteral("values"), m_values);
    return map;
}

bool ProviderParameter::operator==(const ProviderParameter &other) const
{
    // m_valid is compared too, so equal fields with different validity results are unequal.
    return m_id == other.m_id && m_providerId == other.m_providerId
        && m_parentId == other.m_parentId && m_name == other.m_name && m_label == other.m_label
        && m_pos == other.m_pos && m_checkLabel == other.m_checkLabel
        && m_regexp == other.m_regexp && m_mask == other.m_mask && m_value == other.m_value
        && m_keyboardType == other.m_keyboardType
        && m_keyboardLanguage == other.m_keyboardLanguage && m_hint == other.m_hint
        && m_kind == other.m_kind && m_data == other.m_data
        && m_barcodeStart == other.m_barcodeStart && m_barcodeFinish == other.m_barcodeFinish
        && m_items == other.m_items && m_values == other.m_values && m_valid == other.m_valid
        && m_flags == other.m_flags;
}

void ProviderParameter::swap(ProviderParameter &other) noexcept
{
    using std::swap;
    swap(m_id, other.m_id);
    swap(m_providerId, other.m_providerId);
    swap(m_parentId, other.m_parentId);
    m_name.swap(other.m_name);
    m_label.swap(other.m_label);
    swap(m_pos, other.m_pos);
    m_checkLabel.swap(other.m_checkLabel);
    m_regexp.swap(other.m_regexp);
    m_mask.swap(other.m_mask);
    m_value.swap(other.m_value);
    m_keyboardType.swap(other.m_keyboardType);
    m_keyboardLanguage.swap(other.m_keyboardLanguage);
    m_hint.swap(other.m_hint);
    swap(m_kind, other.m_kind);
    m_data.swap(other.m_data);
    swap(m_barcodeStart, other.m_barcodeStart);
    swap(m_barcodeFinish, other.m_barcodeFinish);
    m_items.swap(other.m_items);
    m_values.swap(other.m_values);
    swap(m_valid, other.m_valid);
    swap(m_flags, other.m_flags);
}

bool ProviderParameter::matchesWhole(const QString &pattern, const QString &text)
{
    // The pattern is compiled on each call; an empty pattern matches only empty text.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    if (!expression.isValid()) {
        qWarning() << "PROVIDER_PARAMETER_PATTERN_INVALID" << pattern << expression.errorString();
        return false;
    }
    return expression.match(text).hasMatch();
}
