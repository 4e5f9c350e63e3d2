/*
 * Reads and writes the toolkit's INI text form of a key-value document. parse() walks the bytes
 * with readLine(), turns section headers and key names into slash-joined keys through
 * unescapedKey(), and keeps each value as its unescaped texts (setStored()); a text becomes a
 * QVariant only when value() first asks for it. toBytes() groups the entries by section in the
 * order of their first key, writing kept texts back as read and values set through setValue()
 * through textOf() and the escaping helpers. m_index maps each normalized key to its place in
 * m_entries, which keeps the order keys first appeared; entryOf() is where entries are made.
 */
#include "settings/inidocument.h"

#include "settings/streamedvalue.h"

#include <QDataStream>
#include <QDebug>
#include <QDateTime>
#include <QIODevice>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstring>

namespace {

// Upper-case on purpose: the hexadecimal reader in unescapedValue() finds a digit's value by its
// place here, after folding a lower-case letter to upper case.
const char HEX_DIGITS[] = "0123456789ABCDEF";

// The characters that end a run of plain text in a line, and the blanks.
enum CharTrait { Space = 0x1, Special = 0x2 };

// Space marks what readLine() skips before a line; Special marks where its fast scan stops to
// look. A line break is both; a tab or a blank is never Special, so it never stops the scan.
int traitsOf(char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

// Takes a uint so that both QChar code points and unsigned bytes can be tested.
bool isHexDigit(uint c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ---- writing ----------------------------------------------------------------

void appendEscapedKey(const QString &key, QByteArray &out)
{
    // Each '/' is written as a backslash (unescapedKey() turns it back), letters, digits, '_', '-'
    // and '.' pass, other Latin-1 characters become %XX and higher ones %UXXXX; a blank, say,
    // becomes %20.
    for (const QChar qc : key) {
        uint c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                   || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += HEX_DIGITS[c / 16];
            out += HEX_DIGITS[c % 16];
        } else {
            out += "%U";
            char digits[4];
            // Fills the four digits from the right, lowest digit first, so U+0416 is written
            // "%U0416".
            for (int i = 3; i >= 0; --i) {
                digits[i] = HEX_DIGITS[c % 16];
                c >>= 4;
            }
            out.append(digits, 4);
        }
    }
}

// Lower-case digits with no padding: 0x1F gives "\x1f", which is why appendEscapedString() must
// guard the character after it.
QByteArray hexEscape(uint c)
{
    return "\\x" + QByteArray::number(c, 16);
}

void appendEscapedString(const QString &text, QByteArray &out, bool utf8)
{
    // The bytes of a byte array or a streamed value stay as they are.
    const bool useUtf8 = utf8 && !text.startsWith(QLatin1String("@ByteArray("))
        && !text.startsWith(QLatin1String("@Variant("));
    // Where this value's text begins in out, so quotes can be put around it alone afterwards.
    const int start = out.size();
    bool needsQuotes = false;
    // After a numeric escape a hexadecimal digit would be read as part of it.
    bool escapeNextIfDigit = false;
    for (int i = 0; i < text.size(); ++i) {
        const uint c = text.at(i).unicode();
        // Quoting is needed because readLine() ends the line at an unquoted ';' and
        // unescapedValue() splits the value at an unquoted ','.
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The reader takes every following hex digit into the escape, so character 0x01 then 'A'
        // is written "\x1" then "\x41", not "\x1A". The flag is not cleared here, so a run of such
        // digits is escaped one by one.
        if (escapeNextIfDigit && isHexDigit(c)) {
            out += hexEscape(c);
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        // Read back as an octal escape, so a following digit 0-7 is also escaped.
        case '\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\v':
            out += "\\v";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            // Control characters not handled above, and with UTF-8 off everything from 0x7F up,
            // become \x escapes: without UTF-8 'é' is written "\xe9".
            if (c <= 0x1F || (c >= 0x7F && !useUtf8)) {
                out += hexEscape(c);
                escapeNextIfDigit = true;
            } else if (c >= 0x80) {
                // A surrogate pair is one character.
                int length = 1;
                if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                    length = 2;
                out += text.mid(i, length).toUtf8();
                i += length - 1;
            } else {
                out += char(c);
            }
        }
    }
    // A leading or trailing blank also forces quotes, because unescapedValue() skips leading
    // blanks and chops trailing ones outside quotes; an empty text gets no quotes.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The QDataStream bytes of the variant at the given stream version; textOf() puts them in as
// Latin-1 characters, one per byte.
QByteArray streamed(const QVariant &value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return bytes;
}

QString textOf(const QVariant &value)
{
    // The numeric and boolean types come back from variantOf() as texts, since only '@' forms are
    // converted. A text that starts with '@' gets a second one so it is not taken for a type form
    // ("@home" is written "@@home"); one holding a NUL character is wrapped in @String(...).
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QMetaType::QDateTime: {
        // The stream versions here match the ones variantOf() decodes @DateTime and @Variant with.
        const QByteArray bytes = streamed(value, QDataStream::Qt_5_6);
        return QLatin1String("@DateTime(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    default: {
        const QByteArray bytes = streamed(value, QDataStream::Qt_4_0);
        return QLatin1String("@Variant(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    }
}

// A QStringList is always written as a list; a QVariantList only when it does not have exactly one
// item, so a one-item list goes through textOf() and is streamed. An empty list is written
// "@Invalid()", which variantOf() reads as an invalid QVariant.
void appendValue(const QVariant &value, QByteArray &out, bool utf8)
{
    // A one-element variant list is a value of its own type, streamed.
    const bool isList = value.userType() == QMetaType::QStringList
        || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    if (!isList) {
        appendEscapedString(textOf(value), out, utf8);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(textOf(items.at(i)), out, utf8);
    }
}

// A value as the file held it, written back as it was.
void appendStored(const QStringList &texts, bool isList, QByteArray &out, bool utf8)
{
    // Items are joined with ", "; the blank after the comma is skipped again on reading.
    for (int i = 0; i < texts.size(); ++i) {
        if (i != 0)
            out += ", ";
        appendEscapedString(texts.at(i), out, utf8);
    }
    // Mirrors appendValue(): a list with no items is written as "@Invalid()".
    if (isList && texts.isEmpty())
        out += "@Invalid()";
}

// ---- reading ----------------------------------------------------------------

// The next line of data from *pos: its start and length and the place of its
// first "=" outside quotes (-1: none). Comment lines (";" first) are passed
// over; a backslash at a line's end joins the next line. False at the end.
bool readLine(const QByteArray &data, int *pos, int *lineStart, int *lineLength, int *equalsPos)
{
    const int size = data.size();
    // Inside quotes neither a line break nor a ';' ends the line, so a quoted value may span
    // lines.
    bool inQuotes = false;
    *equalsPos = -1;
    int start = *pos;
    // Line breaks count as Space, so empty lines are skipped here too.
    while (start < size && (traitsOf(data.at(start)) & Space))
        ++start;
    int i = start;
    while (i < size) {
        char c = data.at(i);
        // Runs over plain characters; at the end of the data the line ends there.
        while (!(traitsOf(c) & Special)) {
            if (++i == size)
                goto done;
            c = data.at(i);
        }
        ++i;
        // Only the first '=' outside quotes separates key from value; later ones belong to the
        // value.
        if (c == '=') {
            if (!inQuotes && *equalsPos == -1)
                *equalsPos = i - 1;
        } else if (c == '\n' || c == '\r') {
            // A line break as the line's first character only moves the start past it.
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (c == '\\') {
            // The character after a backslash never acts, so an escaped quote, ';' or line break
            // stays in the line; a CR LF or LF CR pair after it is taken whole, joining the next
            // line.
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            // A ';' at the line's start begins a comment: the rest of that line and the blanks
            // after it are skipped. Elsewhere outside quotes the line ends before the ';', so the
            // next call starts at it and drops the rest as a comment.
            if (i == start + 1) {
                while (i < size && (c = data.at(i)) != '\n' && c != '\r')
                    ++i;
                while (i < size && (traitsOf(data.at(i)) & Space))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }
done:
    *pos = i;
    *lineStart = start;
    *lineLength = i - start;
    // False only when nothing is left to read.
    return *lineLength > 0;
}

// Undoes appendEscapedKey(): "a%20b\c" gives "a b/c". Any other byte is taken as a Latin-1
// character.
QString unescapedKey(const QByteArray &data, int from, int to)
{
    QString result;
    result.reserve(to - from);
    int i = from;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        // A '%' at the end, or without the right number of valid digits after it, stays a literal
        // '%'.
        if (c != '%' || i == to - 1) {
            result += QLatin1Char(c);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (data.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const int code = first + digits <= to ? data.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}

// Removes blanks and tabs from the end, but never below limit, so blanks that came from escapes or
// quotes stay: "ab\t " with limit 2 becomes "ab".
void chopTrailingBlanks(QString &text, int limit)
{
    int n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        text.truncate(n--);
}

// Without UTF-8 each byte is one Latin-1 character, which is how the bytes of @ByteArray come back
// whole.
void appendPlain(const QByteArray &data, int from, int to, bool utf8, QString &out)
{
    if (utf8) {
        out += QString::fromUtf8(data.constData() + from, to - from);
        return;
    }
    for (int k = from; k < to; ++k)
        out += QLatin1Char(data.at(k));
}

// The value text of data[from, to): one text, or a list when it holds an
// unquoted comma (then *isList is set and the items are in *list).
QString unescapedValue(const QByteArray &data, int from, int to, bool utf8, QStringList *list, bool *isList)
{
    // Each pair is an escape letter and the character it gives.
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    *isList = false;
    list->clear();
    QString text;
    bool inQuotes = false;
    bool currentIsQuoted = false;
    int i = from;

    const auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    // The text before this position is never chopped as trailing blanks.
    int chopLimit = 0;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to)
                break;
            const char e = data.at(i++);
            bool known = false;
            for (const auto &escape : escapes) {
                if (e == escape[0]) {
                    text += QLatin1Char(escape[1]);
                    known = true;
                    break;
                }
            }
            // What an escape gave is never chopped as a trailing blank.
            if (known) {
                chopLimit = text.size();
                continue;
            }
            // "\x" with a hex digit, or a digit 0-7, starts a numeric escape that takes every
            // following digit of its base, with no length limit, and keeps the low 16 bits: "\x41"
            // and "\101" both give 'A'.
            if ((e == 'x' && i < to && isHexDigit(uchar(data.at(i)))) || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                uint code = hex ? 0 : uint(e - '0');
                while (i < to) {
                    const char d = data.at(i);
                    if (hex && isHexDigit(uchar(d)))
                        code = (code << 4) + uint(std::strchr(HEX_DIGITS, d >= 'a' ? d - ('a' - 'A') : d) - HEX_DIGITS);
                    else if (!hex && d >= '0' && d <= '7')
                        code = (code << 3) + uint(d - '0');
                    else
                        break;
                    ++i;
                }
                text += QChar(ushort(code));
                chopLimit = text.size();
                continue;
            }
            // An escaped line break joins lines: the break is dropped, and its other half of a CR
            // LF or LF CR pair with it.
            if (e == '\n' || e == '\r') {
                if (i < to) {
                    const char next = data.at(i);
                    if ((next == '\n' || next == '\r') && next != e)
                        ++i;
                }
            }
            // Anything else after a backslash is dropped.
            chopLimit = text.size();
        } else if (c == '"') {
            // A quoted item is never chopped; after the closing quote the blanks are skipped and
            // what came before is kept.
            ++i;
            currentIsQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!currentIsQuoted)
                chopTrailingBlanks(text, chopLimit);
            *isList = true;
            list->append(text);
            text.clear();
            chopLimit = 0;
            currentIsQuoted = false;
            ++i;
            skipBlanks();
        } else {
            // A plain run stops at a backslash, quote or comma; a comma inside quotes then comes
            // here on the next pass and is taken as text.
            int j = i + 1;
            while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
                ++j;
            appendPlain(data, i, j, utf8, text);
            i = j;
        }
    }
    if (!currentIsQuoted)
        chopTrailingBlanks(text, chopLimit);
    if (*isList)
        list->append(text);
    // With a list the caller uses *list; the text returned is its last item.
    return text;
}

// The text between the '(' at index open and the closing ')', split at single blanks: "@Rect(1 2 3
// 4)" with open 5 gives "1", "2", "3", "4".
QStringList splitArguments(const QString &text, int open)
{
    return text.mid(open + 1, text.size() - open - 2).split(QLatin1Char(' '));
}

// The value a text of the file stands for; false, with *why set, when it
// stands for one that cannot be read (a streamed value whose bytes claim
// more than they hold, say).
bool variantOf(const QString &text, QVariant *out, QString *why)
{
    *out = text;
    // Any text not starting with '@' is returned as it is.
    if (!text.startsWith(QLatin1Char('@')))
        return true;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray("))) {
            *out = text.mid(11, text.size() - 12).toLatin1();
            return true;
        }
        if (text.startsWith(QLatin1String("@String("))) {
            *out = text.mid(8, text.size() - 9);
            return true;
        }
        // The streamed bytes run to the end of the text, the closing
        // parenthesis included, as the toolkit reads them.
        if (text.startsWith(QLatin1String("@Variant(")))
            return StreamedValue::decode(text.mid(9).toLatin1(), QDataStream::Qt_4_0, out, why);
        if (text.startsWith(QLatin1String("@DateTime(")))
            return StreamedValue::decode(text.mid(10).toLatin1(), QDataStream::Qt_5_6, out, why);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = splitArguments(text, 5);
            // With the wrong number of arguments the value stays the text itself; an argument that
            // is not a number reads as 0.
            if (args.size() == 4)
                *out = QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
            return true;
        }
        if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList args = splitArguments(text, 5);
            if (args.size() == 2)
                *out = QSize(args[0].toInt(), args[1].toInt());
            return true;
        }
        if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList args = splitArguments(text, 6);
            if (args.size() == 2)
                *out = QPoint(args[0].toInt(), args[1].toInt());
            return true;
        }
        if (text == QLatin1String("@Invalid()")) {
            *out = QVariant();
            return true;
        }
    }
    // "@@" stands for a text starting with '@'; any other unknown '@' form stays the text as read.
    if (text.startsWith(QLatin1String("@@")))
        *out = text.mid(1);
    return true;
}

// Items with "@@" lose one '@' and the result stays a QStringList: "a", "@@b" gives "a", "@b". The
// first item with a single '@' makes every original item go through variantOf(), so "1", "@Size(2
// 3)" gives the text "1" and a QSize; one unreadable item fails the whole list.
bool variantOfList(const QStringList &items, QVariant *out, QString *why)
{
    QStringList texts = items;
    for (int i = 0; i < texts.size(); ++i) {
        if (!texts.at(i).startsWith(QLatin1Char('@')))
            continue;
        if (texts.at(i).size() >= 2 && texts.at(i).at(1) == QLatin1Char('@')) {
            texts[i].remove(0, 1);
            continue;
        }
        // An item of another type: every item is a value of its own.
        QVariantList values;
        values.reserve(items.size());
        for (const QString &item : items) {
            QVariant value;
            if (!variantOf(item, &value, why))
                return false;
            values.append(value);
        }
        *out = values;
        return true;
    }
    *out = texts;
    return true;
}

// The text before the first slash; a key without one belongs to the top level, written as
// [General].
QString sectionOf(const QString &key)
{
    const int slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : key.left(slash);
}

} // namespace

// Drops leading and repeated slashes and a trailing one: "//a//b/" becomes "a/b".
QString IniDocument::normalizedKey(const QString &key)
{
    QString result;
    result.reserve(key.size());
    for (const QChar c : key) {
        if (c == QLatin1Char('/') && (result.isEmpty() || result.endsWith(QLatin1Char('/'))))
            continue;
        result += c;
    }
    if (result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

// Either part may be empty: ("/net/", "host") gives "net/host", ("", "host") gives "host".
QString IniDocument::joinedKey(const QString &group, const QString &key)
{
    const QString prefix = normalizedKey(group);
    const QString name = normalizedKey(key);
    if (prefix.isEmpty())
        return name;
    return name.isEmpty() ? prefix : prefix + QLatin1Char('/') + name;
}

IniDocument IniDocument::parse(const QByteArray &bytes, bool utf8)
{
    IniDocument document;
    int pos = 0;
    // A UTF-8 byte order mark turns UTF-8 on whatever the caller asked, and is skipped.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        utf8 = true;
        pos = 3;
    }
    QString section; // with its trailing "/", empty at the top
    int lineStart = 0;
    int lineLength = 0;
    int equalsPos = -1;
    QStringList list;
    while (readLine(bytes, &pos, &lineStart, &lineLength, &equalsPos)) {
        // The name runs to a ']' within the line, or else to the line's end. "general" in any case
        // is the top level; "%general" names a section called "general"; any other name is
        // unescaped like a key.
        if (bytes.at(lineStart) == '[') {
            const int close = bytes.indexOf(']', lineStart);
            QByteArray name = close < 0 || close >= lineStart + lineLength
                ? bytes.mid(lineStart + 1, lineLength - 1)
                : bytes.mid(lineStart + 1, close - lineStart - 1);
            name = name.trimmed();
            if (qstricmp(name.constData(), "general") == 0) {
                section.clear();
            } else {
                section = qstricmp(name.constData(), "%general") == 0 ? QString::fromLatin1(name.mid(1))
                                                                       : unescapedKey(name, 0, name.size());
                section += QLatin1Char('/');
            }
            continue;
        }
        // Lines without '=' outside quotes are passed over.
        if (equalsPos < 0)
            continue;
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && (bytes.at(keyEnd - 1) == ' ' || bytes.at(keyEnd - 1) == '\t'))
            --keyEnd;
        // The section prefix joined with the key; a key that normalizes to nothing is dropped.
        const QString key = normalizedKey(section + unescapedKey(bytes, lineStart, keyEnd));
        if (key.isEmpty())
            continue;
        bool isList = false;
        const QString text = unescapedValue(bytes, equalsPos + 1, lineStart + lineLength, utf8, &list, &isList);
        // A key seen again replaces its earlier value in place, so the last one wins while the
        // first one's place is kept.
        document.setStored(key, isList ? list : QStringList{text}, isList);
    }
    return document;
}

// sectionOf() takes only the first part of a key, so "a/b/c" goes under [a] as the key b\c.
QByteArray IniDocument::toBytes(bool utf8) const
{
    // The sections in the order of their first key, each with its keys.
    QStringList sections;
    QHash<QString, QVector<int>> keysOf;
    for (int i = 0; i < m_entries.size(); ++i) {
        const QString section = sectionOf(m_entries.at(i).key);
        auto it = keysOf.find(section);
        if (it == keysOf.end()) {
            sections.append(section);
            it = keysOf.insert(section, {});
        }
        it->append(i);
    }
    QByteArray out;
    for (int s = 0; s < sections.size(); ++s) {
        const QString &section = sections.at(s);
        QByteArray header;
        appendEscapedKey(section, header);
        // A section named "general" is written "[%General]" so parse() does not take it for the
        // top level.
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (s != 0)
            out += '\n';
        out += header;
        out += '\n';
        // Length of the section name plus its slash, cut from each key.
        const int skip = section.isEmpty() ? 0 : section.size() + 1;
        for (const int i : keysOf.value(section)) {
            const Entry &entry = m_entries.at(i);
            appendEscapedKey(entry.key.mid(skip), out);
            out += '=';
            // A kept text is written back without ever being decoded.
            if (entry.stored)
                appendStored(entry.texts, entry.isList, out, utf8);
            else
                appendValue(entry.value, out, utf8);
            out += '\n';
        }
    }
    return out;
}

bool IniDocument::contains(const QString &key) const
{
    return m_index.contains(normalizedKey(key));
}

// A kept text is decoded at most once: the result and whether it could be read stay in the entry,
// so an unreadable one logs SETTINGS_VALUE_NOT_READ once and gives defaultValue on every read.
QVariant IniDocument::value(const QString &key, const QVariant &defaultValue) const
{
    const auto it = m_index.constFind(normalizedKey(key));
    if (it == m_index.constEnd())
        return defaultValue;
    const Entry &entry = m_entries.at(*it);
    if (!entry.stored)
        return entry.value;
    if (!entry.decoded) {
        QString why;
        entry.decoded = true;
        entry.readable = entry.isList ? variantOfList(entry.texts, &entry.value, &why)
                                      : variantOf(entry.texts.value(0), &entry.value, &why);
        if (!entry.readable) {
            entry.value = QVariant();
            qWarning().noquote() << "SETTINGS_VALUE_NOT_READ" << entry.key << why << "- its default is used";
        }
    }
    return entry.readable ? entry.value : defaultValue;
}

// An empty key is ignored. The entry is replaced by a fresh one with the same key, so the kept
// texts and decoding flags go while its place in the order stays.
void IniDocument::setValue(const QString &key, const QVariant &value)
{
    Entry *entry = entryOf(key);
    if (!entry)
        return;
    Entry set;
    set.key = entry->key;
    set.value = value;
    *entry = set;
}

// Like setValue(), but keeps the texts as read, to be decoded on first read.
void IniDocument::setStored(const QString &key, const QStringList &texts, bool isList)
{
    Entry *entry = entryOf(key);
    if (!entry)
        return;
    Entry stored;
    stored.key = entry->key;
    stored.stored = true;
    stored.texts = texts;
    stored.isList = isList;
    *entry = stored;
}

// Null for a key that normalizes to nothing; a new key is added at the end. The pointer is into
// m_entries, so it holds only until the next entry is added.
IniDocument::Entry *IniDocument::entryOf(const QString &key)
{
    const QString name = normalizedKey(key);
    if (name.isEmpty())
        return nullptr;
    const auto it = m_index.constFind(name);
    if (it != m_index.constEnd())
        return &m_entries[*it];
    Entry made;
    made.key = name;
    m_index.insert(name, m_entries.size());
    m_entries.append(made);
    return &m_entries.last();
}

// The normalized keys, in the order they first appeared.
QStringList IniDocument::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result.append(entry.key);
    return result;
}
