#include "protocol/hosttcpworker.h"

#include "protocol/frportsettings.h"
#include "protocol/patol31.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

HostTcpWorker::HostTcpWorker()
    : connectTimer(new QTimer(this))
{
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, this, &HostTcpWorker::connectTimedOut);
}

HostTcpWorker::~HostTcpWorker()
{
    doStop();
}

void HostTcpWorker::setConnectTimeout(int ms)
{
    connectTimeoutMs = ms;
}

int HostTcpWorker::connectTimeout() const
{
    return connectTimeoutMs;
}

bool HostTcpWorker::doStart()
{
    doStop();
    if (!createPort())
        return true;

    FrPortSettings settings;
    const int port = settings.tcpPort();
    const QString address = settings.tcpAddress().trimmed();
    qDebug().noquote() << "TCP_PORT=" << port << "TCP_ADDRESS=" << address;
    peer = QStringLiteral("%1:%2").arg(address).arg(port);

    if (address.isEmpty() || port <= 0 || port > 0xFFFF) {
        qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer
                             << "ERROR=" << "the device's address or port is not set";
        dropSocket();
        return true;
    }
    connectTimer->start(connectTimeoutMs);
    socket->connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
    return true;
}

bool HostTcpWorker::doStop()
{
    connectTimer->stop();
    if (!socket)
        return true;
    qDebug().noquote() << "TCP_DISCONNECT PEER=" << peer;
    QTcpSocket *old = socket;
    socket.clear();
    linkUp = false;
    old->disconnect(this);
    old->disconnectFromHost();
    if (old->state() != QAbstractSocket::UnconnectedState)
        old->abort();
    old->deleteLater();
    emit connectState(false);
    return true;
}

bool HostTcpWorker::createPort()
{
    if (socket) {
        socket->disconnectFromHost();
        return false;
    }
    socket = new QTcpSocket(this);
    linkUp = false;
    connect(socket, &QTcpSocket::readyRead, this, &HostTcpWorker::readyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HostTcpWorker::socketDisconnected);
    connect(socket, &QTcpSocket::connected, this, &HostTcpWorker::sockeConnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &HostTcpWorker::socketError);
    return true;
}

void HostTcpWorker::taskProcessed(uchar taskId)
{
    Q_UNUSED(taskId)
}

void HostTcpWorker::sendCommand(uchar id, QByteArray cmdData)
{
    if (!socket) {
        qDebug().noquote() << "SEND_SKIPPED_NO_CONNECTION ID=" << int(id);
        return;
    }
    PAtol31 codec(socket.data());
    codec.sendCommand(id, cmdData);
}

void HostTcpWorker::readyRead()
{
    auto *sock = qobject_cast<QTcpSocket *>(sender());
    if (!sock || sock != socket)
        return;
    // A lost link closes the socket inside the codec's waits; the socket
    // object itself lives on until this handler has returned.
    const QPointer<QTcpSocket> reading = sock;
    while (reading && reading->bytesAvailable() > 0) {
        PAtol31 codec(reading.data());
        quint8 id = 0;
        QByteArray data;
        if (codec.readData(id, data))
            emit answerReceived(id, data);
    }
}

void HostTcpWorker::sockeConnected()
{
    connectTimer->stop();
    // Frames are small and every exchange waits for the device. With the
    // system's coalescing of small writes, a frame sent right after one the
    // device does not answer (an acknowledgement, then the next task) would
    // wait for the device's delayed TCP acknowledgement: tens of
    // milliseconds for every command.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    linkUp = true;
    qDebug().noquote() << "TCP_CONNECTED PEER=" << peer;
    emit connectState(true);
}

void HostTcpWorker::socketDisconnected()
{
    auto *sock = qobject_cast<QTcpSocket *>(sender());
    if (!sock || sock != socket)
        return;
    qWarning().noquote() << "TCP_CONNECTION_LOST PEER=" << peer << "ERROR=" << sock->errorString();
    dropSocket();
}

void HostTcpWorker::socketError(QAbstractSocket::SocketError error)
{
    auto *sock = qobject_cast<QTcpSocket *>(sender());
    if (!sock || sock != socket)
        return;
    if (linkUp) {
        // The codec's own waits for the rest of a frame end in time-outs; a
        // link that is really lost reports its disconnection as well.
        qDebug().noquote() << "TCP_SOCKET_ERROR PEER=" << peer << "CODE=" << int(error)
                           << "ERROR=" << sock->errorString();
        if (sock->state() == QAbstractSocket::UnconnectedState) {
            qWarning().noquote() << "TCP_CONNECTION_LOST PEER=" << peer
                                 << "ERROR=" << sock->errorString();
            dropSocket();
        }
        return;
    }
    qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer << "ERROR=" << sock->errorString();
    dropSocket();
}

void HostTcpWorker::connectTimedOut()
{
    if (!socket || linkUp)
        return;
    qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer
                         << "ERROR=" << QStringLiteral("no connection within %1 ms").arg(connectTimeoutMs);
    dropSocket();
}

void HostTcpWorker::dropSocket()
{
    connectTimer->stop();
    if (!socket)
        return;
    QTcpSocket *old = socket;
    socket.clear();
    linkUp = false;
    old->disconnect(this);
    old->abort();
    // This may run inside one of the socket's own signals.
    old->deleteLater();
    emit connectState(false);
}
