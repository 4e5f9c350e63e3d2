#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVariant>

// Writers that lay out a multi-line value as a log entry shows it: each line
// after the entry's first on a continuation line of its own (logNewLine).
// Each is a small value built in place inside a log statement:
//     qDebug() << "ANSWER=" << CodecText(answer, "CP866");

// Text in a named code page. Written decoded, with "\r\n" taken as "\n":
// text of one line as it is, text of several lines as LogLines.
class CodecText
{
public:
    // A null codec name stands for the system's code page ("System").
    explicit CodecText(const QByteArray &text, const char *codec = nullptr);
    // A null string is an empty text.
    explicit CodecText(const char *text, const char *codec = nullptr);

    const QByteArray &text() const { return m_text; }
    const QByteArray &codecName() const { return m_codecName; }

private:
    QByteArray m_text;
    QByteArray m_codecName;
};

// Into a debug stream the text is one item, quoted as the stream quotes.
QTextStream &operator<<(QTextStream &stream, const CodecText &text);
QDebug operator<<(QDebug debug, const CodecText &text);

// Strings, each on a continuation line of its own (an empty one too).
class LogLines
{
public:
    explicit LogLines(const QStringList &lines) : m_lines(lines) {}

    const QStringList &lines() const { return m_lines; }

private:
    QStringList m_lines;
};

// Into a debug stream the strings are unquoted; the items that follow are
// quoted as the stream was before.
QTextStream &operator<<(QTextStream &stream, const LogLines &lines);
QDebug operator<<(QDebug debug, const LogLines &lines);

// A structured value (a map, a list, a string list) as indented JSON, one
// line of the JSON text a line of LogLines. A value that is neither map nor
// list makes no JSON document and writes one empty line.
class IndentedJson
{
public:
    explicit IndentedJson(const QVariant &value) : m_value(value) {}

    const QVariant &value() const { return m_value; }

private:
    QVariant m_value;
};

QTextStream &operator<<(QTextStream &stream, const IndentedJson &json);
QDebug operator<<(QDebug debug, const IndentedJson &json);
