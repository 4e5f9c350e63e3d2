#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records every message of every thread while an instance lives (starting
// empty), and restores the previous handler when it goes. Warnings and worse
// still reach the previous handler; debug and info messages only when the
// given environment variable is set, so a noisy test stays quiet unless asked.
class MessageCapture
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    explicit MessageCapture(const char *verboseVariable = nullptr)
    {
        QMutexLocker lock(&state().mutex);
        state().messages.clear();
        state().verbose = verboseVariable && qEnvironmentVariableIsSet(verboseVariable);
        state().previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() { qInstallMessageHandler(state().previous); }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    static QList<Message> messages()
    {
        QMutexLocker lock(&state().mutex);
        return state().messages;
    }

    static void clear()
    {
        QMutexLocker lock(&state().mutex);
        state().messages.clear();
    }

    // The texts of all messages, or of one type, or of one type in one category.
    static QStringList texts()
    {
        QStringList out;
        for (const Message &message : messages())
            out << message.text;
        return out;
    }
    static QStringList texts(QtMsgType type)
    {
        QStringList out;
        for (const Message &message : messages())
            if (message.type == type)
                out << message.text;
        return out;
    }
    static QStringList texts(QtMsgType type, const QString &category)
    {
        QStringList out;
        for (const Message &message : messages())
            if (message.type == type && message.category == category)
                out << message.text;
        return out;
    }

    // All texts, one a line.
    static QString joined() { return texts().join(QLatin1Char('\n')); }

    // How many messages contain the part, of any type or of one type.
    static int count(const QString &part) { return texts().filter(part).size(); }
    static int count(QtMsgType type, const QString &part) { return texts(type).filter(part).size(); }
    static bool contains(const QString &part) { return count(part) > 0; }

    // About what a log file would hold of the captured messages: every text
    // and the header of its entry (time, level, source, thread).
    static constexpr int EntryHeaderBytes = 120;
    static qint64 logBytes()
    {
        qint64 total = 0;
        for (const Message &message : messages())
            total += message.text.toUtf8().size() + EntryHeaderBytes;
        return total;
    }

private:
    struct State
    {
        QMutex mutex;
        QList<Message> messages;
        QtMessageHandler previous = nullptr;
        bool verbose = false;
    };

    static State &state()
    {
        static State instance;
        return instance;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        QtMessageHandler previous = nullptr;
        {
            QMutexLocker lock(&state().mutex);
            state().messages.append({type, QString::fromLatin1(context.category), text});
            if (state().verbose || (type != QtDebugMsg && type != QtInfoMsg))
                previous = state().previous;
        }
        if (previous)
            previous(type, context, text);
    }
};
