#pragma once

#include <QByteArray>

// One requisite record read back from the device: tag (2 bytes), length
// (2 bytes), value, both numbers least significant byte first.
struct TlvRecord
{
    // Tag of a record too short to carry one: matches no requisite.
    static constexpr quint16 NoTag = 0;

    TlvRecord() = default;
    // Parses exactly one record. The value stays empty unless the length field
    // equals the number of bytes after it; bytes of 4 or fewer parse nothing.
    explicit TlvRecord(const QByteArray &bytes);

    quint16 tag = NoTag;
    QByteArray value;
};

// One requisite ready for the set-requisite command 0xE8: its tag and the
// command's whole parameter.
class RekvItem
{
public:
    RekvItem() = default;
    RekvItem(quint16 tag, const QByteArray &data)
        : m_tag(tag)
        , m_data(data)
    {
    }

    // The item of tag with the given value bytes (a plain value, or the
    // nested member records of a structured requisite).
    static RekvItem fromValue(quint16 tag, const QByteArray &value);

    quint16 tag() const { return m_tag; }
    void setTag(quint16 tag) { m_tag = tag; }
    QByteArray data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

private:
    quint16 m_tag = 0;
    QByteArray m_data;
};
