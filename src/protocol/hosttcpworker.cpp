/*
 * Runs the device link over TCP in a worker thread. doStart reads the address and port from the
 * link settings, makes a fresh socket and starts a connect bounded by connectTimer. sockeConnected
 * turns on low delay and keep-alive and reports the link up, and readFrames decodes incoming bytes
 * with PAtol31 into answerReceived, giving the thread's event loop a turn every TurnIntervalMs.
 * Every end of a connection (stop, disconnection, error, connect time-out) goes through doStop or
 * dropSocket, which detach the socket, delete it later and emit connectState(false) with the last
 * frame written. linkUp separates a connect that failed, reported with linkFailed, from a link
 * lost after it was up.
 */
#include "protocol/hosttcpworker.h"

#include "logger/logvalue.h"
#include "protocol/frportsettings.h"
#include "protocol/patol31.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// The common connect failures get fixed Russian texts for the user; any other error passes the
// system's own text through.
QString HostTcpWorker::connectErrorText(QAbstractSocket::SocketError error, const QString &systemText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("соединение отвергнуто (ККТ выключена или не слушает этот порт)");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("адрес ККТ не найден");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("нет ответа");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("сеть недоступна");
    default:
        return systemText;
    }
}

// connectTimer is made once and lives as long as the worker; it bounds each connect attempt and is
// stopped on connect, stop and drop.
HostTcpWorker::HostTcpWorker()
    : connectTimer(new QTimer(this))
{
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, this, &HostTcpWorker::connectTimedOut);
}

HostTcpWorker::~HostTcpWorker()
{
    // Goes through doStop, so a live socket is detached and connectState(false) is still emitted.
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
    // Drops any previous socket first, reporting it down, so createPort finds no socket and builds
    // a new one.
    doStop();
    if (!createPort())
        return true;

    FrPortSettings settings;
    const int port = settings.tcpPort();
    const QString address = settings.tcpAddress().trimmed();
    qDebug().noquote() << "TCP_PORT=" << port << "TCP_ADDRESS=" << LogValue(address);
    peer = QStringLiteral("%1:%2").arg(LogValue(address).toText()).arg(port);

    // 0, a negative port or one above 65535 is no TCP port; the socket just made is dropped again,
    // which emits connectState(false).
    if (address.isEmpty() || port <= 0 || port > 0xFFFF) {
        qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer
                             << "ERROR=" << "the device's address or port is not set";
        emit linkFailed(peer, QStringLiteral("не заданы адрес или порт ККТ"));
        dropSocket();
        return true;
    }
    // Nothing is looked up for it: the lookup of a huge name runs for
    // seconds, and the program's end waits for it.
    if (address.size() > MaxAddressChars) {
        qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer
                             << "ERROR=" << QStringLiteral("the device's address is longer than a host name can be");
        emit linkFailed(peer, QStringLiteral("адрес ККТ длиннее, чем может быть имя узла"));
        dropSocket();
        return true;
    }
    // Started before connectToHost, so a connect that never reports back ends in connectTimedOut.
    connectTimer->start(connectTimeoutMs);
    socket->connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
    return true;
}

// Unlike dropSocket, it asks for a graceful close first and aborts only a socket that did not
// close at once. disconnect(this) comes before the close, so the socket's own disconnected or
// error signals never reach this worker's handlers.
bool HostTcpWorker::doStop()
{
    connectTimer->stop();
    if (!socket)
        return true;
    qDebug().noquote() << "TCP_DISCONNECT PEER=" << peer;
    socketErrors.flushSoon(this);
    QTcpSocket *old = socket;
    socket.clear();
    linkUp = false;
    old->disconnect(this);
    old->disconnectFromHost();
    if (old->state() != QAbstractSocket::UnconnectedState)
        old->abort();
    old->deleteLater();
    emit connectState(false, lastWrittenFrame);
    return true;
}

// The read buffer is capped at ReadBufferBytes, so a device that keeps sending cannot grow memory
// past it. lastWrittenFrame is reset, so a loss names only a frame of this connection.
bool HostTcpWorker::createPort()
{
    if (socket) {
        socket->disconnectFromHost();
        return false;
    }
    socket = new QTcpSocket(this);
    socket->setReadBufferSize(PAtol31::ReadBufferBytes);
    linkUp = false;
    lastWrittenFrame = PAtol31::NoFrame;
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
    // Only a missing socket drops the frame. lastWrittenFrame moves only when the codec reports
    // the frame written.
    if (!socket) {
        qDebug().noquote() << "SEND_SKIPPED_NO_CONNECTION ID=" << int(id);
        return;
    }
    PAtol31 codec(socket.data());
    if (codec.sendCommand(id, cmdData))
        lastWrittenFrame = id;
}

void HostTcpWorker::readyRead()
{
    // A signal from a socket that has already been replaced is ignored.
    auto *sock = qobject_cast<QTcpSocket *>(sender());
    if (!sock || sock != socket)
        return;
    readFrames();
}

void HostTcpWorker::continueReading()
{
    readPending = false;
    readFrames();
}

void HostTcpWorker::readFrames()
{
    // The codec lets events through while it waits for bytes. A readyRead among them would start a
    // second loop that takes bytes of the frame being read.
    if (reading)
        return;
    const QScopedValueRollback<bool> guard(reading, true);
    // A lost link closes the socket inside the codec's waits; the socket
    // object itself lives on until this loop has returned.
    const QPointer<QTcpSocket> current = socket;
    QElapsedTimer turn;
    turn.start();
    // Ends when the buffered bytes run out, the socket is dropped or replaced, or the turn is used
    // up. A frame that fails to decode only goes to rejectedFrames, and reading moves on.
    while (current && current == socket && current->bytesAvailable() > 0) {
        if (PAtol31::stopRequested())
            return;
        if (turn.elapsed() >= PAtol31::TurnIntervalMs) {
            // The device keeps sending: the thread's event loop has its
            // turn, then reading goes on.
            if (!readPending) {
                readPending = true;
                QMetaObject::invokeMethod(this, &HostTcpWorker::continueReading, Qt::QueuedConnection);
            }
            return;
        }
        PAtol31 codec(current.data());
        codec.setRejectLog(&rejectedFrames);
        quint8 id = 0;
        QByteArray data;
        if (codec.readData(id, data))
            emit answerReceived(id, data);
    }
    rejectedFrames.flushSoon(this);
}

void HostTcpWorker::sockeConnected()
{
    // Stopped first, so the time-out cannot drop a socket that has just connected.
    connectTimer->stop();
    // Frames are small and every exchange waits for the device. With the
    // system's coalescing of small writes, a frame sent right after one the
    // device does not answer (an acknowledgement, then the next task) would
    // wait for the device's delayed TCP acknowledgement: tens of
    // milliseconds for every command.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    watchConnection();
    linkUp = true;
    qDebug().noquote() << "TCP_CONNECTED PEER=" << peer;
    emit connectState(true);
}

namespace {

// One setting shared by every worker in the process, made on first use. A change affects only
// connections made after it, when watchConnection reads it.
HostTcpWorker::KeepAlive &keepAliveSetting()
{
    static HostTcpWorker::KeepAlive setting;
    return setting;
}

} // namespace

void HostTcpWorker::setKeepAlive(const KeepAlive &keepAlive)
{
    keepAliveSetting() = keepAlive;
}

HostTcpWorker::KeepAlive HostTcpWorker::keepAlive()
{
    return keepAliveSetting();
}

// Sets the keep-alive times on the connected socket's descriptor. A refused option is logged, and
// the others are still applied.
void HostTcpWorker::watchConnection()
{
    const KeepAlive times = keepAlive();
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = int(socket->socketDescriptor());
    const auto set = [fd](int level, int option, int value, const char *name) {
        if (::setsockopt(fd, level, option, &value, sizeof value) != 0)
            qWarning().noquote() << "TCP_OPTION_REFUSED" << name << value << "ERROR=" << std::strerror(errno);
    };
    set(IPPROTO_TCP, TCP_KEEPIDLE, times.idleS, "TCP_KEEPIDLE");
    set(IPPROTO_TCP, TCP_KEEPINTVL, times.intervalS, "TCP_KEEPINTVL");
    set(IPPROTO_TCP, TCP_KEEPCNT, times.probes, "TCP_KEEPCNT");
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, times.deadPeerMs, "TCP_USER_TIMEOUT");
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
    // While the link is up, an error alone does not drop it; only a socket that is left
    // unconnected does. Before the link is up, any error counts as a failed connect.
    if (linkUp) {
        // The codec's own waits for the rest of a frame end in time-outs; a
        // link that is really lost reports its disconnection as well.
        if (socketErrors.admit())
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
    emit linkFailed(peer, connectErrorText(error, sock->errorString()));
    dropSocket();
}

void HostTcpWorker::connectTimedOut()
{
    if (!socket || linkUp)
        return;
    qWarning().noquote() << "TCP_CONNECT_FAILED PEER=" << peer
                         << "ERROR=" << QStringLiteral("no connection within %1 ms").arg(connectTimeoutMs);
    // The seconds are rounded up: 2500 ms gives "3 с".
    emit linkFailed(peer, QStringLiteral("ККТ не ответила за %1 с").arg((connectTimeoutMs + 999) / 1000));
    dropSocket();
}

// The common end of a connection that failed or was lost. It aborts at once without a graceful
// close and emits the down state with the last frame written since the socket was made.
void HostTcpWorker::dropSocket()
{
    connectTimer->stop();
    if (!socket)
        return;
    socketErrors.flushSoon(this);
    QTcpSocket *old = socket;
    socket.clear();
    linkUp = false;
    old->disconnect(this);
    old->abort();
    // This may run inside one of the socket's own signals.
    old->deleteLater();
    emit connectState(false, lastWrittenFrame);
}
