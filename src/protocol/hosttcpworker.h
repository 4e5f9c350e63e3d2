#pragma once

#include "worker/abstractworker.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QPointer>
#include <QString>

class QTcpSocket;
class QTimer;

// Owns the TCP link to the cash register. Runs in a worker thread of its
// own: connects to the address and port of the link settings, writes every
// frame the command queue asks for, reads the device's frames and hands them
// on, and reports the link state.
//
// connectState(true) follows the connection; a connection attempt that fails
// (refused, unreachable, no answer within connectTimeout() ms) or a link that
// is lost is logged as a warning with the cause and reported with
// connectState(false), and so is stopping a worker that had a link or a
// connection attempt. The worker does not reconnect by itself: the link is
// made anew when the worker is started again. Until then frames to send are
// dropped.
class HostTcpWorker : public AbstractWorker
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 10000;

    HostTcpWorker();
    ~HostTcpWorker() override;

    // How long a connection attempt may take. Set it before the worker's
    // thread starts.
    void setConnectTimeout(int ms);
    int connectTimeout() const;

signals:
    void answerReceived(uchar id, QByteArray data);
    void connectState(bool);

public slots:
    void taskProcessed(uchar taskId);
    void sendCommand(uchar id, QByteArray cmdData);

private slots:
    bool createPort();
    void readyRead();
    void socketDisconnected();
    void sockeConnected();
    void socketError(QAbstractSocket::SocketError error);
    void connectTimedOut();

protected:
    bool doStart() override;
    bool doStop() override;

private:
    // Closes and forgets the socket and reports the link down.
    void dropSocket();

    QPointer<QTcpSocket> socket;
    QTimer *connectTimer = nullptr;
    int connectTimeoutMs = ConnectTimeoutMs;
    bool linkUp = false;
    // address:port of the current connection, for the log.
    QString peer;
};
