#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

// The settings of one file in the toolkit's INI form (as QSettings writes and
// reads it in IniFormat), turned from and into bytes in memory. The store does
// its own file work with these bytes, so that what is read is only the file
// it checked and a save never leaves half a file behind; files written here
// read alike through QSettings, and the other way round.
//
// Keys are "group/key" paths, as QSettings names them (case-sensitive, a
// doubled, leading or trailing "/" dropped). A value keeps the type the form
// gives it: text for plain values (numbers and truth values included), a
// text list for a comma-separated one, and the types the form names
// (@ByteArray, @Variant, @Rect and so on). A value read from bytes is turned
// into its type only when it is asked for, and written back as it was read
// until it is set; one that cannot be turned into a value (a streamed one
// whose bytes claim more than they hold) reads as absent, and is logged
// (SETTINGS_VALUE_NOT_READ) the first time it is asked for. Comments and the
// layout of a file read are not kept; the entries keep the order in which
// they were read or first set.
//
// With utf8 the text is UTF-8 (QSettings::setIniCodec("UTF-8")); without it,
// what is not ASCII is written as \x escapes. A file that begins with the
// UTF-8 byte-order mark is read as UTF-8 either way.
class IniDocument
{
public:
    // The entries of the bytes; what cannot be read of them (a line without
    // "=") is passed over, as QSettings does.
    static IniDocument parse(const QByteArray &bytes, bool utf8);
    QByteArray toBytes(bool utf8) const;

    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(const QString &key) const;
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    void setValue(const QString &key, const QVariant &value);
    QStringList keys() const;

    // A key as QSettings normalises it: no doubled, leading or trailing "/".
    static QString normalizedKey(const QString &key);
    // The key of group/key, either part possibly empty.
    static QString joinedKey(const QString &group, const QString &key);

private:
    struct Entry
    {
        QString key;
        // A value set, or what a stored one reads as once it was asked for.
        mutable QVariant value;
        // Read from bytes: the texts as the file held them, one or a list.
        bool stored = false;
        QStringList texts;
        bool isList = false;
        mutable bool decoded = false;
        mutable bool readable = true;
    };
    void setStored(const QString &key, const QStringList &texts, bool isList);
    // The entry of key, made at the end when missing; null for an empty key.
    Entry *entryOf(const QString &key);

    QVector<Entry> m_entries;
    QHash<QString, int> m_index;
};
