/*
 * Collects device input checks in a chain and keeps only the first refusal in m_word. Each method
 * acts only while passed() is true. textRefusal checks the code page first, then the byte length.
 * The static builders format the three refusal words, so other code can reuse them.
 */
#include "widgets/common/deviceinputcheck.h"

#include "protocol/devicetext.h"
#include "protocol/frcommandcodes.h"
#include "protocol/patol31.h"

#include <QStringList>

namespace {

// Compilation stops if the longest text and the frame payload size stop differing by exactly 13
// header bytes.
static_assert(FrCommandRange::LongestText == PAtol31::MaxPayloadSize - 13, "a frame's payload less the headers");

const QString MISSING_CHARACTERS =
    QStringLiteral("%1: в кодовой странице ККТ (CP866) нет символов %2. Замените их.");
const QString TOO_LONG = QStringLiteral("%1: ККТ принимает не больше %2 байт, введено %3.");
const QString OUT_OF_RANGE = QStringLiteral("%1: допустимы значения от %2 до %3, введено %4.");

} // namespace

DeviceInputCheck &DeviceInputCheck::text(const QString &field, const QString &value, int maxBytes)
{
    // Once a check has refused, later checks are skipped, so word() names the first field that
    // failed.
    if (passed())
        m_word = textRefusal(field, value, maxBytes);
    return *this;
}

DeviceInputCheck &DeviceInputCheck::number(const QString &field, qint64 value, qint64 lowest, qint64 highest)
{
    // Both bounds are inclusive: lowest and highest themselves pass.
    if (passed() && (value < lowest || value > highest))
        m_word = outOfRangeText(field, value, lowest, highest);
    return *this;
}

DeviceInputCheck &DeviceInputCheck::refuse(const QString &word)
{
    if (passed())
        m_word = word;
    return *this;
}

QString DeviceInputCheck::textRefusal(const QString &field, const QString &value, int maxBytes)
{
    const DeviceText &codePage = DeviceText::codePage();
    const QStringList missing = codePage.missingCharacters(value);
    // Length is checked only when every character is in the code page.
    if (!missing.isEmpty())
        return missingCharactersText(field, missing);
    // AnyLength (0) means one command's limit, LongestText, so a maxBytes of 0 never means zero
    // bytes.
    const int limit = maxBytes == AnyLength ? FrCommandRange::LongestText : maxBytes;
    // The limit compares code-page bytes, not QString characters.
    const int bytes = codePage.byteCount(value);
    if (bytes > limit)
        return tooLongText(field, limit, bytes);
    return QString();
}

QString DeviceInputCheck::missingCharactersText(const QString &field, const QStringList &characters)
{
    QStringList shown;
    for (const QString &character : characters)
        shown << DeviceText::visibleCharacter(character);
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign in the field name is
    // never substituted again.
    return MISSING_CHARACTERS.arg(field, shown.join(QStringLiteral(", ")));
}

QString DeviceInputCheck::tooLongText(const QString &field, int maxBytes, int bytes)
{
    return TOO_LONG.arg(field).arg(maxBytes).arg(bytes);
}

QString DeviceInputCheck::outOfRangeText(const QString &field, qint64 value, qint64 lowest, qint64 highest)
{
    // The arguments go in the order lowest, highest, value to match %2, %3 and %4 of OUT_OF_RANGE.
    return OUT_OF_RANGE.arg(field).arg(lowest).arg(highest).arg(value);
}
