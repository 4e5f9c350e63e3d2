#pragma once

#include <QString>

// The check at a press of what the press sends to the register: a text must
// be in the register's code page (DeviceText) and no longer, in the bytes the
// register gets, than its field or command holds; a number must lie in the
// range its command and field mean. The first input that does not fit
// refuses the press with a word that names the field and says what does not
// fit; nothing goes out. Inputs themselves set no lower limit (no maximum
// length, no validator that drops keys or cuts a paste): the check sees
// every character typed or pasted.
//
//     DeviceInputCheck check;
//     check.text(NAME, name, 64).text(CODE, code, 16);
//     if (!check.passed())
//         return warn(check.word());
class DeviceInputCheck
{
public:
    // No limit of its field's own: the text may take what one command
    // carries (FrCommandRange::LongestText).
    static constexpr int AnyLength = 0;

    // The text goes out as it is: every character in the code page, and at
    // most maxBytes bytes.
    DeviceInputCheck &text(const QString &field, const QString &value, int maxBytes = AnyLength);
    // The number goes out as it is: lowest to highest.
    DeviceInputCheck &number(const QString &field, qint64 value, qint64 lowest, qint64 highest);
    // A refusal of the page's own (an INN, digits), when none came before.
    DeviceInputCheck &refuse(const QString &word);

    bool passed() const { return m_word.isEmpty(); }
    // The first refusal; empty when every input fits.
    QString word() const { return m_word; }

    // The refusal of one text, as text() makes it; empty when it fits.
    static QString textRefusal(const QString &field, const QString &value, int maxBytes = AnyLength);
    // The words: "<field>: в кодовой странице ККТ (CP866) нет символов «, ».
    // Замените их.", "<field>: ККТ принимает не больше N байт, введено M.",
    // "<field>: допустимы значения от L до H, введено V."
    static QString missingCharactersText(const QString &field, const QStringList &characters);
    static QString tooLongText(const QString &field, int maxBytes, int bytes);
    static QString outOfRangeText(const QString &field, qint64 value, qint64 lowest, qint64 highest);

private:
    QString m_word;
};
