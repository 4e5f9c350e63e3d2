/*
 * Lays out code-page bytes, string lists and JSON values as log continuation lines. The
 * text-stream writers do the layout, writing logNewLine before each line. The debug-stream forms
 * render the same text into a string with textOf and pass it on as one item.
 */
#include "logger/logwriters.h"

#include "logger/bytearraydump.h"
#include "logger/logcodec.h"

#include <QJsonDocument>
#include <QTextCodec>

namespace {

QStringList jsonLines(const QVariant &value)
{
    const QByteArray json = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Indented);
    return QString::fromUtf8(json).split(QLatin1Char('\n'));
}

template <typename T>
QString textOf(const T &value)
{
    QString text;
    QTextStream stream(&text, QIODevice::WriteOnly);
    stream << value;
    // Flushing makes the buffered text reach the string before it is returned.
    stream.flush();
    return text;
}

} // namespace

CodecText::CodecText(const QByteArray &text, const char *codec)
    : m_text(text)
    , m_codecName(logCodecName(codec))
{
}

CodecText::CodecText(const char *text, const char *codec)
    : m_text(text)
    , m_codecName(logCodecName(codec))
{
}

QTextStream &operator<<(QTextStream &stream, const CodecText &text)
{
    QString decoded = logCodec(text.codecName())->toUnicode(text.text());
    // "\r\r\n" is "\r\n" after one pass.
    while (decoded.contains(QLatin1String("\r\n")))
        decoded.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A one-line text stays on the entry's current line. A text such as "a\r\nb" becomes two
    // continuation lines, "a" and "b".
    if (!decoded.contains(QLatin1Char('\n')))
        return stream << decoded;
    return stream << LogLines(decoded.split(QLatin1Char('\n')));
}

QDebug operator<<(QDebug debug, const CodecText &text)
{
    debug << textOf(text);
    return debug;
}

QTextStream &operator<<(QTextStream &stream, const LogLines &lines)
{
    for (const QString &line : lines.lines())
        stream << logNewLine << line;
    return stream;
}

QDebug operator<<(QDebug debug, const LogLines &lines)
{
    const QDebugStateSaver saver(debug);
    // noquote lasts only until the saver gives the stream back its quoting on return.
    debug.noquote() << textOf(lines);
    return debug;
}

QTextStream &operator<<(QTextStream &stream, const IndentedJson &json)
{
    return stream << LogLines(jsonLines(json.value()));
}

QDebug operator<<(QDebug debug, const IndentedJson &json)
{
    // The JSON is rendered through the LogLines debug form, so it arrives unquoted as one item.
    return debug << LogLines(jsonLines(json.value()));
}
