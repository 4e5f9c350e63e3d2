/*
 * Renders a byte array as a hex dump for the log. Each line of up to 16 bytes shows hex pairs in
 * two groups of 8, then the same bytes as text decoded with the log's codec. Lines are joined by
 * logNewLine so they indent under the log entry. The maxBytes constructor keeps only the first
 * bytes but reports the full size, and toText adds a note counting those left out.
 */
#include "logger/bytearraydump.h"

#include "logger/logcodec.h"

#include <QCoreApplication>
#include <QTextCodec>

#include <memory>

namespace {

constexpr int kIndent = 15;          // continuation indent of a log entry
constexpr int kBytesPerLine = 16;
constexpr int kBytesPerGroup = 8;
constexpr int kHexColumnWidth = 54;  // 16 * 3 characters plus 3 spaces after each group

void writeSlice(QTextStream &out, QTextDecoder &decoder, const char *bytes, int count)
{
    static const char hexDigits[] = "0123456789abcdef";
    QByteArray text(bytes, count);
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<quint8>(bytes[i]);
        out << hexDigits[b >> 4] << hexDigits[b & 0x0F] << ' ';
        // Three extra spaces follow the 8th and the 16th byte.
        if (i + 1 == kBytesPerGroup || i + 1 == kBytesPerLine)
            out << "   ";
        // Only the text copy changes: control bytes show as dots, while higher bytes are left to
        // the decoder.
        if (b < 0x20)
            text[i] = '.';
    }
    // The text column starts at the same place on every line.
    const int written = count * 3 + (count >= kBytesPerGroup ? 3 : 0) + (count == kBytesPerLine ? 3 : 0);
    // A last line of 10 bytes writes 30 characters plus 3 after its first group, 33, and gets 21
    // spaces; a full line writes 54 and gets none.
    out << QString(kHexColumnWidth - written, QLatin1Char(' '));
    // The decoder keeps its state, so a character cut by the end of a line
    // is shown on the line where it ends.
    out << decoder.toUnicode(text.constData(), text.size());
}

} // namespace

QTextStream &logNewLine(QTextStream &stream)
{
    stream << '\n' << QString(kIndent, QLatin1Char(' '));
    return stream;
}

ByteArrayDump::ByteArrayDump(const QByteArray &data, const char *codec)
    : m_data(data)
    , m_codecName(logCodecName(codec))
    , m_size(data.size())
{
}

// A negative maxBytes keeps no bytes.
ByteArrayDump::ByteArrayDump(const QByteArray &data, const char *codec, int maxBytes)
    : m_data(data.left(qMax(0, maxBytes)))
    , m_codecName(logCodecName(codec))
    , m_size(data.size())
{
}

QString ByteArrayDump::toText() const
{
    QString result;
    QTextStream out(&result, QIODevice::WriteOnly);
    out << QCoreApplication::translate("ByteArrayDump", "Bytearrray size = ") << m_size
        << logNewLine;
    // An empty array ends after the size line, and no decoder is made.
    if (m_size == 0) {
        out << QCoreApplication::translate("ByteArrayDump", "Byte array is empty") << '\n';
        out.flush();
        return result;
    }
    const std::unique_ptr<QTextDecoder> decoder(logCodec(m_codecName)->makeDecoder());
    for (int offset = 0; offset < m_data.size(); offset += kBytesPerLine) {
        if (offset > 0)
            out << logNewLine;
        writeSlice(out, *decoder, m_data.constData() + offset,
                   qMin(kBytesPerLine, m_data.size() - offset));
    }
    if (m_size > m_data.size()) {
        // With no bytes kept (maxBytes 0) no dump line precedes the note, so no line break is
        // written before it.
        if (!m_data.isEmpty())
            out << logNewLine;
        out << QCoreApplication::translate("ByteArrayDump", "... %1 more bytes not shown")
                   .arg(m_size - m_data.size());
    }
    out.flush();
    return result;
}

QDebug operator<<(QDebug debug, const ByteArrayDump &dump)
{
    debug.noquote() << dump.toText();
    return debug;
}

QTextStream &operator<<(QTextStream &stream, const ByteArrayDump &dump)
{
    stream << dump.toText();
    return stream;
}
