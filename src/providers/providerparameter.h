#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

// One input field of a supplier of the supplier catalogue: the value the cashier
// types for a payment to that supplier (a phone number, a contract number), with
// its prompt, the caption it carries on the check, and the mask and regular
// expression the supplier gives for it. A plain value copied whole; a parameter
// owns its child parameters by value.
//
// The catalogue loader fills only name, label, checkLabel, mask and regexp; the
// other fields keep their defaults unless set by hand.
class ProviderParameter
{
public:
    // Bits of flags().
    enum Flag : qint32 {
        UseInOnlineCheckFlag = 0x01,
        PrintInCheckFlag = 0x02,
        BarcodeReadOnlyFlag = 0x04,
        // The parameter may stay empty.
        OptionalFlag = 0x08,
    };

    ProviderParameter() = default;

    qint64 id() const { return m_id; }
    void setId(qint64 id) { m_id = id; }
    qint64 providerId() const { return m_providerId; }
    void setProviderId(qint64 providerId) { m_providerId = providerId; }
    qint64 parentId() const { return m_parentId; }
    void setParentId(qint64 parentId) { m_parentId = parentId; }

    // Key of the payment details.
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // Prompt shown above the input field.
    QString label() const { return m_label; }
    void setLabel(const QString &label) { m_label = label; }
    qint32 pos() const { return m_pos; }
    void setPos(qint32 pos) { m_pos = pos; }
    // Caption of the value on the check.
    QString checkLabel() const { return m_checkLabel; }
    void setCheckLabel(const QString &checkLabel) { m_checkLabel = checkLabel; }
    // Regular expression for the whole value.
    QString regexp() const { return m_regexp; }
    void setRegexp(const QString &regexp) { m_regexp = regexp; }
    // Input mask in the toolkit's mask notation.
    QString mask() const { return m_mask; }
    void setMask(const QString &mask) { m_mask = mask; }

    QString value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }
    // The value becomes the variant's text. A null variant leaves the value
    // invalid and gives false; otherwise the value is valid (and true returned)
    // when the pattern, case-sensitive, matches the whole value.
    bool setValue(const QVariant &value, const QString &pattern);

    QString keyboardType() const { return m_keyboardType; }
    void setKeyboardType(const QString &keyboardType) { m_keyboardType = keyboardType; }
    QString keyboardLanguage() const { return m_keyboardLanguage; }
    void setKeyboardLanguage(const QString &keyboardLanguage) { m_keyboardLanguage = keyboardLanguage; }
    QString hint() const { return m_hint; }
    void setHint(const QString &hint) { m_hint = hint; }
    qint64 kind() const { return m_kind; }
    void setKind(qint64 kind) { m_kind = kind; }
    QString data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }

    // Where the value stands in a scanned barcode: characters barcodeStart to
    // barcodeFinish; -1 when not set.
    qint32 barcodeStart() const { return m_barcodeStart; }
    void setBarcodeStart(qint32 barcodeStart) { m_barcodeStart = barcodeStart; }
    qint32 barcodeFinish() const { return m_barcodeFinish; }
    void setBarcodeFinish(qint32 barcodeFinish) { m_barcodeFinish = barcodeFinish; }
    // The variant's integer, or -1 when it is invalid, null or no integer;
    // true when an integer was taken.
    bool setBarcodeStartFrom(const QVariant &value);
    bool setBarcodeFinishFrom(const QVariant &value);

    const QList<ProviderParameter> &items() const { return m_items; }
    QList<ProviderParameter> &items() { return m_items; }
    void setItems(const QList<ProviderParameter> &items) { m_items = items; }
    QVariantMap values() const { return m_values; }
    void setValues(const QVariantMap &values) { m_values = values; }

    // Whether the value passed the last validating setValue.
    bool isValid() const { return m_valid; }
    void setValid(bool valid) { m_valid = valid; }

    qint32 flags() const { return m_flags; }
    void setFlags(qint32 flags) { m_flags = flags; }
    bool useInOnlineCheck() const { return m_flags & UseInOnlineCheckFlag; }
    bool printInCheck() const { return m_flags & PrintInCheckFlag; }
    bool barcodeReadOnly() const { return m_flags & BarcodeReadOnlyFlag; }
    bool isOptional() const { return m_flags & OptionalFlag; }
    // A parameter without children: isOptional. With children: its own flag,
    // or else every child optional.
    bool isOptionalTree() const;

    // The map form: "name", "label", "pos", "checkLabel", "regexp", "mask",
    // "data", "kind", "value", "flags", "barcodeStart" and "barcodeFinish"
    // (only when both are 0 or more), "items" (the children, compact) and
    // "values". The compact form leaves out an empty "label", "checkLabel",
    // "regexp", "mask", "data", "items" and "values".
    QVariantMap toVariantMap(bool compact = false) const;

    bool operator==(const ProviderParameter &other) const;
    bool operator!=(const ProviderParameter &other) const { return !(*this == other); }
    void swap(ProviderParameter &other) noexcept;

    // Whether the pattern, case-sensitive, matches the whole text; an invalid
    // pattern matches nothing.
    static bool matchesWhole(const QString &pattern, const QString &text);

private:
    qint64 m_id = -1;
    qint64 m_providerId = -1;
    qint64 m_parentId = -1;
    QString m_name;
    QString m_label;
    qint32 m_pos = -1;
    QString m_checkLabel;
    QString m_regexp;
    QString m_mask;
    QString m_value;
    QString m_keyboardType;
    QString m_keyboardLanguage;
    QString m_hint;
    qint64 m_kind = -1;
    QString m_data;
    qint32 m_barcodeStart = -1;
    qint32 m_barcodeFinish = -1;
    QList<ProviderParameter> m_items;
    QVariantMap m_values;
    bool m_valid = false;
    qint32 m_flags = 0;
};

inline void swap(ProviderParameter &a, ProviderParameter &b) noexcept
{
    a.swap(b);
}
