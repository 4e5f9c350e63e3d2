#pragma once

#include "protocol/frcommandscontroller.h"
#include "protocol/franswers.h"
#include "protocol/frportsettings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <algorithm>

// The device played by the test itself, for the page base and its mode
// change: answers a test gives that the emulator does not.

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A device-state answer: "D", then the fields up to the mode byte.
inline QByteArray stateAnswer(quint8 modeByte)
{
    QByteArray answer = hex("44 01 02 24 01 15 10 30 00 4b 00 00 12 34 00 00 00");
    answer.append(char(modeByte));
    answer.append(hex("00 00"));
    return answer;
}

// Plays the device inside the test: reports the link up, answers every clear
// of the task buffer (as the device does, a little later) and lets the test
// answer the task at the head of the queue.
class ScriptedLink : public QObject
{
public:
    struct Task
    {
        quint8 tid;
        QByteArray command;
        quint8 code() const { return command.isEmpty() ? 0 : quint8(command.at(0)); }
    };

    // A device that never answers a clear of its buffer with answerClears
    // false.
    explicit ScriptedLink(FrCommandsController *controller, bool answerClears = true)
        : ctl(controller)
    {
        connect(ctl, &FrCommandsController::needSendCommand, this, [this, answerClears](uchar id, QByteArray data) {
            const quint8 transport = data.isEmpty() ? 0 : quint8(data.at(0));
            if (transport == 0xC4) {
                ++clears;
                if (answerClears)
                    QMetaObject::invokeMethod(ctl, "answerReceiveHandler", Qt::QueuedConnection,
                                              Q_ARG(uchar, id), Q_ARG(QByteArray, hex("a5")));
            } else if (transport == 0xC1 && data.size() >= 6) {
                tasks.append({quint8(data.at(2)), data.mid(5)});
            }
        });
        QMetaObject::invokeMethod(ctl, "connectStateHandler", Qt::DirectConnection, Q_ARG(bool, true));
    }

    // The result or error of the task sent last (the head of the queue).
    void result(const QByteArray &data) { deliver(0xA6, data); }
    void fail(const QByteArray &data) { deliver(0xA7, data); }

    Task last() const { return tasks.value(tasks.size() - 1); }
    int countOf(quint8 code) const
    {
        return int(std::count_if(tasks.cbegin(), tasks.cend(), [code](const Task &t) { return t.code() == code; }));
    }
    QString codes() const
    {
        QStringList out;
        for (const Task &task : tasks)
            out << QString::number(task.code(), 16);
        return out.join(' ');
    }

    FrCommandsController *ctl;
    QList<Task> tasks;
    int clears = 0;

private:
    void deliver(quint8 status, const QByteArray &data)
    {
        QByteArray frame;
        frame.append(char(status));
        frame.append(char(last().tid));
        frame.append(data);
        QMetaObject::invokeMethod(ctl, "answerReceiveHandler", Qt::DirectConnection,
                                  Q_ARG(uchar, uchar(CommandAnswer::AsyncFrameId)), Q_ARG(QByteArray, frame));
    }
};

inline void useTcpLink(const QString &address, quint16 port)
{
    FrPortSettings link;
    link.setTcpUse(true);
    link.setTcpAddress(address);
    link.setTcpPort(port);
}

inline void useSerialLink(const QString &portName)
{
    FrPortSettings link;
    link.setTcpUse(false);
    link.setPortName(portName);
}
