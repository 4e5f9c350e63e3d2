#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QTextStream>

// Writes a line end and the 15-space continuation indent of a log entry,
// so that a multi-line message keeps the layout of the log file.
QTextStream &logNewLine(QTextStream &stream);

// A byte array as a log message shows it: a size line, then 16 bytes a line
// in two groups of eight with a text column decoded by the named codec.
// Meant to be built in place inside a log statement:
//     qDebug() << "frame" << ByteArrayDump(frame, "UTF-8");
class ByteArrayDump
{
public:
    // A null codec name stands for the system's code page ("System").
    explicit ByteArrayDump(const QByteArray &data, const char *codec = nullptr);
    // Shows the first maxBytes of data only: the size line gives the whole
    // size, and a last line says how many bytes are not shown.
    ByteArrayDump(const QByteArray &data, const char *codec, int maxBytes);

    // The bytes shown; size() is the size of the whole array.
    const QByteArray &data() const { return m_data; }
    int size() const { return m_size; }
    const QByteArray &codecName() const { return m_codecName; }

    // The whole block as written into a log message; continuation lines
    // start with the log's indent, the last line has no line end.
    QString toText() const;

private:
    QByteArray m_data;
    QByteArray m_codecName;
    int m_size = 0;
};

// Writes the block as one unquoted item and leaves the debug stream in its
// no-quote mode, so the items that follow in the same statement are not
// quoted either.
QDebug operator<<(QDebug debug, const ByteArrayDump &dump);
QTextStream &operator<<(QTextStream &stream, const ByteArrayDump &dump);
