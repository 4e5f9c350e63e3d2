/*
 * Encodes and decodes register text through one CP866 codec held by a single instance, with
 * Latin-1 in its place when the platform has no CP866. Encoding logs, but still sends, characters
 * without a byte; missingCharacters finds them by encoding each distinct character on its own and
 * reading it back.
 */
#include "protocol/devicetext.h"

#include <QDebug>
#include <QTextCodec>
#include <QVector>

namespace {

const char *const DEVICE_CODEC = "CP866";

// One character as the codec sees it: a code point of one or two UTF-16 units.
QString characterAt(const QString &text, int index)
{
    // A lone surrogate, with no low surrogate after it, is taken as one unit.
    if (text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return text.mid(index, 2);
    return text.mid(index, 1);
}

} // namespace

const DeviceText &DeviceText::codePage()
{
    // A function-local static, built on the first call.
    static const DeviceText instance;
    return instance;
}

DeviceText::DeviceText()
    : codec(QTextCodec::codecForName(DEVICE_CODEC))
{
    if (!codec) {
        qWarning() << "CODEC_MISSING" << DEVICE_CODEC << "- device texts pass as Latin-1";
        // With this codec every character outside Latin-1 counts as missing.
        codec = QTextCodec::codecForName("ISO-8859-1");
    }
}

QByteArray DeviceText::fromUnicode(const QString &text) const
{
    const QStringList missing = missingCharacters(text);
    if (!missing.isEmpty())
        qWarning().noquote() << "TEXT_OUTSIDE_CODE_PAGE CHARACTERS=" << missing.size() << "SENT_AS=?";
    return codec->fromUnicode(text);
}

QString DeviceText::toUnicode(const QByteArray &bytes) const
{
    return codec->toUnicode(bytes);
}

QStringList DeviceText::missingCharacters(const QString &text) const
{
    QStringList missing;
    for (int i = 0; i < text.size();) {
        const QString character = characterAt(text, i);
        i += character.size();
        // The duplicate check comes before encoding, so each character is reported once, at its
        // first place.
        if (missing.contains(character))
            continue;
        // A character the codec replaces, or maps to one that reads back as
        // another (a "best fit"), has no byte of its own.
        QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
        const QByteArray bytes = codec->fromUnicode(character.constData(), character.size(), &state);
        if (state.invalidChars > 0 || bytes.size() != 1 || codec->toUnicode(bytes) != character)
            missing << character;
    }
    return missing;
}

int DeviceText::byteCount(const QString &text) const
{
    // Each character the codec replaces still takes one byte, so this is the length the register
    // gets.
    return codec->fromUnicode(text).size();
}

QString DeviceText::visibleCharacter(const QString &character)
{
    const QVector<uint> points = character.toUcs4();
    // A string of several code points, or none, is returned as it stands.
    if (points.size() != 1)
        return character;
    const uint point = points.first();
    if (QChar::isPrint(point) && !QChar::isSpace(point))
        return character;
    // A tab (code point 9) gives "9", padded to "U+0009".
    return QStringLiteral("U+") + QString::number(point, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}
