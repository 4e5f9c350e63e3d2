/*
 * Shows an outside text in a log entry: text longer than MaxChars is cut, and both the text and
 * debug forms add LENGTH= and the full length.
 */
#include "logger/logvalue.h"

namespace {

const QString CUT_MARK = QStringLiteral("...");
const char LENGTH_KEY[] = "LENGTH=";

} // namespace

LogValue::LogValue(const QString &text)
    : m_text(text)
{
}

QString LogValue::shown() const
{
    // A 300-character text shows as its first 256 characters and "...", 259 characters in all.
    return isCut() ? m_text.left(MaxChars) + CUT_MARK : m_text;
}

QString LogValue::toText(bool quoted) const
{
    QString text = quoted ? QStringLiteral("\"%1\"").arg(shown()) : shown();
    if (isCut())
        text += QStringLiteral(" %1 %2").arg(QString::fromLatin1(LENGTH_KEY)).arg(length());
    return text;
}

QDebug operator<<(QDebug debug, const LogValue &value)
{
    debug << value.shown();
    if (value.isCut())
        debug << LENGTH_KEY << value.length();
    return debug;
}
