#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTextCodec;

// Text as the cash register takes it: in its code page, CP866, one byte a
// character. A character the code page lacks has no byte: the encoder puts
// "?" in its place, and the register would print or keep the "?". So a page
// checks every text it sends (missingCharacters) before anything goes out,
// and counts its length in the bytes the register gets (byteCount).
// Stateless; one shared instance (codePage()). Knows no widgets.
class DeviceText
{
public:
    // The register's code page.
    static const DeviceText &codePage();

    // The bytes of text in the code page. A character it lacks becomes "?"
    // (and is logged: the page should have refused the text).
    QByteArray fromUnicode(const QString &text) const;
    // Device bytes as text.
    QString toUnicode(const QByteArray &bytes) const;

    // The characters of text the code page lacks, each once, in the order
    // they first appear; a character outside the basic plane is one entry.
    // Empty when every character has its byte.
    QStringList missingCharacters(const QString &text) const;
    bool canEncode(const QString &text) const { return missingCharacters(text).isEmpty(); }
    // The bytes text takes in the register: one for each character the code
    // page has (and one for each "?" put in place of one it lacks).
    int byteCount(const QString &text) const;

    // A character as a word shows it: itself, or, for one that shows nothing
    // (a blank other than the space, a control or format character), its
    // code point "U+2009".
    static QString visibleCharacter(const QString &character);

private:
    DeviceText();

    QTextCodec *codec = nullptr;
};
