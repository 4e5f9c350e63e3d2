#pragma once

#include "emulator/emuframecodec.h"
#include "emulator/fremulator.h"

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>

#include <memory>

// A second program on the register: it writes frames on the emulator's
// pseudo-terminal while the program under test talks over TCP, and both
// links share the register's one task buffer. Its frames carry identifiers
// of its own choice; it never acknowledges a task, so what it adds stays in
// the buffer until a clear.
class SecondHost
{
public:
    explicit SecondHost(FrEmulator *device)
        : m_device(device)
    {
        if (!device->openPty())
            return;
        m_port = std::make_unique<QSerialPort>(device->ptyPath());
        m_port->setBaudRate(115200);
        if (!m_port->open(QIODevice::ReadWrite))
            m_port.reset();
    }

    bool isOpen() const { return m_port && m_port->isOpen(); }

    // Adds the device command (code, then parameters) as task tid, under a
    // frame identifier of its own.
    void addTask(quint8 tid, const QByteArray &command)
    {
        QByteArray payload = QByteArray::fromHex("c102");
        payload.append(char(tid));
        payload.append(2, '\0');
        payload.append(command);
        send(payload);
    }

    // The replies the register sent it, as transport payloads.
    QList<QByteArray> replies() const
    {
        QList<QByteArray> out;
        const QList<EmuFrameRecord> frames = m_device->sentFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.link == QLatin1String("pty"))
                out.append(frame.payload);
        }
        return out;
    }

private:
    void send(const QByteArray &payload)
    {
        if (!isOpen())
            return;
        m_frameId = quint8(m_frameId % 200 + 1);
        m_port->write(EmuFrame::encode(m_frameId, payload));
        m_port->flush();
    }

    FrEmulator *m_device;
    std::unique_ptr<QSerialPort> m_port;
    quint8 m_frameId = 0;
};
