/*
 * Decodes one QVariant from bytes that QDataStream wrote at a given version. decode builds a
 * Reader over its own copy of the bytes and asks for one value at depth 0. Reader::value reads the
 * type number and maps numbers from streams older than Qt 5 onto the current ones. It hands lists,
 * maps and hashes to helpers that call value again with the depth raised by one. Every count
 * passes through count(), which bounds it by the unread bytes, and the first failure's reason is
 * kept for decode to return.
 */
#include "settings/streamedvalue.h"

#include <QByteArrayList>
#include <QDataStream>
#include <QIODevice>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

namespace {

// The numbers of the stream's types as they were before the toolkit's
// version 5, where they differ.
constexpr quint32 OLD_USER_TYPE = 127;
constexpr quint32 OLD_FIRST_MOVED_TYPE = 128;
constexpr quint32 OLD_MOVE = 97;
constexpr quint32 OLD_SIZE_POLICY = 75;
constexpr quint32 OLD_LAST_GUI_TYPE = 86;

// The least bytes an item takes: a text or byte array its length, a value
// its type, a map entry a key's length and a value's type.
constexpr qint64 LENGTH_BYTES = 4;
constexpr qint64 TYPE_BYTES = 4;

// Types whose reading takes no more than their bytes hold (texts and byte
// arrays are read in pieces as their bytes come).
bool isBoundedLeaf(int type)
{
    // Only these types reach QMetaType::load in value(); any number the switch there does not
    // handle and that is not listed here is refused.
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QBitArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QLocale:
    case QMetaType::QUuid:
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QLine:
    case QMetaType::QLineF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return true;
    default:
        return false;
    }
}

// The stream's position and the first failure reason carry across the nested calls, so one Reader
// reads exactly one top-level value.
class Reader
{
public:
    // m_bytes is declared before m_stream, so it is built first and the stream reads from this
    // copy, which lives as long as the Reader.
    Reader(const QByteArray &bytes, QDataStream::Version version)
        : m_bytes(bytes)
        , m_stream(&m_bytes, QIODevice::ReadOnly)
        , m_old(version < QDataStream::Qt_5_0)
    {
        m_stream.setVersion(version);
    }

    // depth counts the enclosing lists and maps. decode starts at 0 and each container passes
    // depth + 1, so with MAX_DEPTH 32 a value inside 33 containers is refused before its type is
    // read.
    bool value(QVariant *out, int depth)
    {
        if (depth > StreamedValue::MAX_DEPTH)
            return fail(QStringLiteral("nested deeper than %1 levels").arg(StreamedValue::MAX_DEPTH));
        quint32 type = 0;
        m_stream >> type;
        if (!ok())
            return fail(QStringLiteral("it ends before its type"));
        // Arithmetic of the mapping: an old 130 becomes 33, an old 80 becomes 79, and 75 and 127
        // become named types; numbers below 75 are kept as they are.
        if (m_old) {
            if (type == OLD_USER_TYPE)
                type = QMetaType::User;
            else if (type >= OLD_FIRST_MOVED_TYPE)
                type -= OLD_MOVE;
            else if (type == OLD_SIZE_POLICY)
                type = QMetaType::QSizePolicy;
            else if (type > OLD_SIZE_POLICY && type <= OLD_LAST_GUI_TYPE)
                type -= 1;
        }
        // From Qt 4.2 on, a null flag byte follows the type; it is read only to keep the stream
        // aligned, and its value is not used.
        if (m_stream.version() >= QDataStream::Qt_4_2) {
            qint8 isNull = 0;
            m_stream >> isNull;
        }
        // A user type carries its type name; the name is read only to put it in the reason, cut to
        // 64 characters.
        if (type == QMetaType::User) {
            QByteArray name;
            m_stream >> name;
            return fail(QStringLiteral("a value of the type %1 is not read").arg(QString::fromLatin1(name.left(64))));
        }

        switch (type) {
        case QMetaType::UnknownType: {
            // Before the toolkit's version 5 an empty value was written with
            // an empty text after it.
            if (m_old) {
                QString nothing;
                m_stream >> nothing;
            }
            *out = QVariant();
            // Gives true while the stream is Ok; otherwise fail() records the reason and gives
            // false.
            return ok() || fail(QStringLiteral("it ends early"));
        }
        case QMetaType::QVariantList: {
            QVariantList items;
            if (!list(&items, depth))
                return false;
            *out = items;
            return true;
        }
        case QMetaType::QVariantMap: {
            QVariantMap map;
            // For duplicate keys, insert keeps the later value, both here and in the hash below.
            if (!entries([&map](const QString &key, const QVariant &item) { map.insert(key, item); }, depth))
                return false;
            *out = map;
            return true;
        }
        case QMetaType::QVariantHash: {
            QVariantHash hash;
            if (!entries([&hash](const QString &key, const QVariant &item) { hash.insert(key, item); }, depth))
                return false;
            *out = hash;
            return true;
        }
        case QMetaType::QStringList: {
            QStringList texts;
            // Texts and byte arrays are read straight into the list rather than as QVariants, so
            // each item is bounded by a length, not a type.
            if (!plainList(&texts))
                return false;
            *out = texts;
            return true;
        }
        case QMetaType::QByteArrayList: {
            QByteArrayList arrays;
            if (!plainList(&arrays))
                return false;
            *out = QVariant::fromValue(arrays);
            return true;
        }
        default:
            break;
        }
        // Reached by every type number the switch did not take, including old numbers left
        // unmapped.
        if (!isBoundedLeaf(int(type)))
            return fail(QStringLiteral("a value of the type %1 is not read").arg(type));
        // A default-constructed value of that type, which QMetaType::load fills in place; a load
        // that fails or leaves the stream not Ok rejects the whole value.
        QVariant leaf(int(type), nullptr);
        if (!QMetaType::load(m_stream, int(type), leaf.data()) || !ok())
            return fail(QStringLiteral("it ends early"));
        *out = leaf;
        return true;
    }

    QString why() const { return m_why; }

private:
    bool ok() const { return m_stream.status() == QDataStream::Ok; }
    // Keeps only the first reason, so the failure found deepest is the one reported; it always
    // gives false, so callers can return it directly.
    bool fail(const QString &why)
    {
        if (m_why.isEmpty())
            m_why = why;
        return false;
    }
    // The unread bytes of the in-memory buffer, which is the bound every count is checked against.
    qint64 bytesLeft() const { return m_stream.device()->bytesAvailable(); }

    // A count of items of at least itemBytes each, held to what is left.
    bool count(qint64 itemBytes, quint32 *n)
    {
        m_stream >> *n;
        if (!ok())
            return fail(QStringLiteral("it ends before a count"));
        // Example: with 20 bytes left, a list (4 bytes an item) may claim up to 5 items and a map
        // (8 bytes an entry) up to 2; a claim of 6 or 3 fails here, before any reservation.
        if (qint64(*n) > bytesLeft() / itemBytes)
            return fail(QStringLiteral("it claims %1 items, more than its %2 bytes left can hold")
                            .arg(*n)
                            .arg(bytesLeft()));
        return true;
    }

    bool list(QVariantList *items, int depth)
    {
        quint32 n = 0;
        if (!count(TYPE_BYTES, &n))
            return false;
        // n is already bounded by count(), so this reserves at most one slot per four unread
        // bytes.
        items->reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            QVariant item;
            if (!value(&item, depth + 1))
                return false;
            items->append(item);
        }
        return true;
    }

    template <class Insert>
    bool entries(Insert insert, int depth)
    {
        quint32 n = 0;
        if (!count(LENGTH_BYTES + TYPE_BYTES, &n))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            // A key cut short leaves the stream not Ok, which the check below catches before
            // value() is tried.
            m_stream >> key;
            QVariant item;
            if (!ok())
                return fail(QStringLiteral("it ends early"));
            if (!value(&item, depth + 1))
                return false;
            insert(key, item);
        }
        return true;
    }

    template <class List>
    bool plainList(List *items)
    {
        quint32 n = 0;
        if (!count(LENGTH_BYTES, &n))
            return false;
        items->reserve(int(n));
        for (quint32 i = 0; i < n; ++i) {
            typename List::value_type item;
            m_stream >> item;
            if (!ok())
                return fail(QStringLiteral("it ends early"));
            items->append(item);
        }
        return true;
    }

    QByteArray m_bytes;
    QDataStream m_stream;
    bool m_old;
    QString m_why;
};

} // namespace

namespace StreamedValue {

// *value is written only on success and *why only on failure; why is dereferenced without a check,
// so it must not be null.
bool decode(const QByteArray &bytes, QDataStream::Version version, QVariant *value, QString *why)
{
    Reader reader(bytes, version);
    QVariant result;
    if (!reader.value(&result, 0)) {
        *why = reader.why();
        return false;
    }
    *value = result;
    return true;
}

} // namespace StreamedValue
