#pragma once

#include <QDebug>
#include <QString>

// A text that comes from outside the program (a settings value, an address,
// a path read from the settings store) as a log entry shows it: whole when it
// has at most MaxChars characters, else its first MaxChars characters, "..."
// and its length, so that a huge value makes no huge entry. Meant to be built
// in place inside a log statement:
//     qDebug() << "TCP_ADDRESS=" << LogValue(address);
//         TCP_ADDRESS= "192.0.2.17"
//         TCP_ADDRESS= "aaaa...aaaa..." LENGTH= 209715200
class LogValue
{
public:
    static constexpr int MaxChars = 256;

    explicit LogValue(const QString &text);

    bool isCut() const { return m_text.size() > MaxChars; }
    // The text shown: the whole text, or its first MaxChars characters and "...".
    QString shown() const;
    // The length of the whole text.
    int length() const { return m_text.size(); }
    // The value in a text of its own, for a message built piece by piece:
    // shown(), in double quotes when quoted, and " LENGTH= " with the length
    // when it is cut.
    QString toText(bool quoted = false) const;

private:
    QString m_text;
};

// shown() as the stream writes a text (quoted unless the stream says
// otherwise), then LENGTH= and the length when the text is cut.
QDebug operator<<(QDebug debug, const LogValue &value);
