#pragma once

#include "protocol/lograte.h"
#include "protocol/patol31.h"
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
// (refused, unreachable, no answer within connectTimeout() ms, an address
// longer than a host name can be) or a link that is lost is logged as a
// warning with the cause and reported with connectState(false) (a failed
// attempt first with linkFailed, which says why in words for the user), and so is
// stopping a worker that had a link or a connection attempt. The worker does not reconnect by itself: the link is
// made anew when the worker is started again. Until then frames to send are
// dropped. The loss of a link is reported with the identifier of the last
// frame written to it (PAtol31::NoFrame for none): a frame dropped for want
// of a link is never the one named, and the command queue counts a task as
// sent over a lost link only by it.
//
// The connection is watched by the system's keep-alive: an idle link whose
// peer has vanished (cable pulled, host frozen) is found within about
// DeadPeerTimeoutMs and reported lost, and so is one whose frames stay
// unacknowledged that long.
//
// A device that sends without pause does not hold the worker: its read loop
// returns to the thread's event loop every PAtol31::TurnIntervalMs and goes
// on from there, and it ends when the thread is asked to stop. Nor does it
// fill the memory: the socket holds at most PAtol31::ReadBufferBytes that the
// worker has not read yet.
class HostTcpWorker : public AbstractWorker
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutMs = 10000;
    // Keep-alive: first probe after this much silence, then one probe every
    // KeepAliveIntervalS, the link lost after KeepAliveProbes unanswered ones
    // or when sent data stays unacknowledged for DeadPeerTimeoutMs.
    static constexpr int KeepAliveIdleS = 10;
    static constexpr int KeepAliveIntervalS = 5;
    static constexpr int KeepAliveProbes = 3;
    static constexpr int DeadPeerTimeoutMs = 25000;
    // The longest host name there is; a longer address is refused as it is.
    static constexpr int MaxAddressChars = 253;

    HostTcpWorker();
    ~HostTcpWorker() override;

    // The keep-alive of the links made from now on (the constants above by
    // default); for tests, which set it before any link starts.
    struct KeepAlive
    {
        int idleS = KeepAliveIdleS;
        int intervalS = KeepAliveIntervalS;
        int probes = KeepAliveProbes;
        int deadPeerMs = DeadPeerTimeoutMs;
    };
    static void setKeepAlive(const KeepAlive &keepAlive);
    static KeepAlive keepAlive();

    // How long a connection attempt may take. Set it before the worker's
    // thread starts.
    void setConnectTimeout(int ms);
    int connectTimeout() const;

    // The words for the user of why a connection attempt failed.
    static QString connectErrorText(QAbstractSocket::SocketError error, const QString &systemText);

signals:
    void answerReceived(uchar id, QByteArray data);
    // The link is up, or down; down, with the identifier of the last frame
    // written to the link that went (PAtol31::NoFrame when none was).
    void connectState(bool up, int lastWrittenFrame = PAtol31::NoFrame);
    // A connection attempt failed: the peer (address:port) and why.
    void linkFailed(QString link, QString reason);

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
    // Reads the frames the socket holds, for one turn at most.
    void readFrames();
    // The queued call of a read loop that gave its turn away.
    void continueReading();

protected:
    bool doStart() override;
    bool doStop() override;

private:
    // Closes and forgets the socket and reports the link down.
    void dropSocket();
    // Switches the system's watch of the connection on (keep-alive and the
    // limit for unacknowledged data).
    void watchConnection();

    QPointer<QTcpSocket> socket;
    QTimer *connectTimer = nullptr;
    int connectTimeoutMs = ConnectTimeoutMs;
    bool linkUp = false;
    // The last frame written to the link (the port since it opened, the
    // connection since it was made); said with its loss.
    int lastWrittenFrame = PAtol31::NoFrame;
    // address:port of the current connection, for the log.
    QString peer;
    // Set while readFrames runs: a ready-read signal raised inside one of
    // its waits does not start a second loop.
    bool reading = false;
    // A read loop that gave its turn away goes on from a queued call.
    bool readPending = false;
    LogRateLimit rejectedFrames{"REJECTED_FRAMES_NOT_LOGGED"};
    // Socket errors of a link that is up come without end when a frame
    // trickles in (the codec's waits for its bytes end in time-outs): the
    // first of every SocketErrorWindowMs is logged, the rest counted.
    static constexpr int SocketErrorWindowMs = 5000;
    LogRateLimit socketErrors{"TCP_SOCKET_ERRORS_NOT_LOGGED", 1, SocketErrorWindowMs};
};
