// The TCP link to a cash register that vanishes without closing the
// connection (the cable pulled, the register frozen): the link is reported
// lost within 30 s, whether it was idle or had frames in flight, while an
// idle link to a live register stays up.
//
// The test runs in a network namespace of its own, entered before any
// thread starts; taking its loopback interface down drops every packet, as
// a pulled cable would.

#include "support/messagecapture.h"
#include "support/testsettingsfolder.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/hosttcpworker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int LostWithinMs = 30000;
constexpr int WaitMs = 60000;

// Switches the loopback interface of this network on or off; an empty
// text, or why it failed.
QString setLoopback(bool up)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("no socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    QString error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = QStringLiteral("the loopback interface cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        if (up)
            request.ifr_flags |= IFF_UP;
        else
            request.ifr_flags &= ~IFF_UP;
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            error = QStringLiteral("the loopback interface cannot be switched: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::close(fd);
    return error;
}

// Gives this process a network of its own with a working loopback
// interface. Must run before any thread is started. Returns an empty text,
// or why the machine does not allow it.
QString enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        const QString asRoot = QString::fromLocal8Bit(std::strerror(errno));
        // Without the right to, a user namespace may still give it.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return QStringLiteral("no network namespace of our own (unshare: %1; in a user namespace: %2)")
                .arg(asRoot, QString::fromLocal8Bit(std::strerror(errno)));
    }
    return setLoopback(true);
}

QString &skipReason()
{
    static QString reason;
    return reason;
}

// The keep-alive probes this network's TCP has sent.
qint64 keepAliveProbesSent()
{
    QFile file(QStringLiteral("/proc/net/netstat"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith("TcpExt:") || !lines.at(i + 1).startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines.at(i).simplified().split(' ');
        const QList<QByteArray> values = lines.at(i + 1).simplified().split(' ');
        const int at = names.indexOf("TCPKeepAlive");
        return at >= 0 && at < values.size() ? values.at(at).toLongLong() : -1;
    }
    return -1;
}

// The cash register: it takes the connection and answers nothing.
class SilentPeer : public QObject
{
public:
    bool listen()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *next = server.nextPendingConnection())
                client = next;
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return server.serverPort(); }
    bool hasClient() const { return client && client->state() == QAbstractSocket::ConnectedState; }

private:
    QTcpServer server;
    QPointer<QTcpSocket> client;
};

} // namespace

class TestLinkDeadPeer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MessageCapture> capture;
    std::unique_ptr<TestSettingsFolder> settings;

private slots:
    void initTestCase()
    {
        if (!skipReason().isEmpty())
            QSKIP(qPrintable(skipReason()));
        capture = std::make_unique<MessageCapture>("DEADPEER_VERBOSE");
    }

    void init()
    {
        QCOMPARE(setLoopback(true), QString());
        settings = std::make_unique<TestSettingsFolder>();
        QVERIFY(settings->isValid());
        MessageCapture::clear();
    }

    void cleanup()
    {
        settings.reset();
        setLoopback(true);
    }

    void vanishedPeerIsReportedLost_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle link") << false;
        QTest::newRow("frames in flight") << true;
    }

    // The peer vanishes: nothing gets through any more. An idle link is
    // found dead by the system's probes, a busy one by its frames that stay
    // unacknowledged.
    void vanishedPeerIsReportedLost()
    {
        QFETCH(bool, busy);
        SilentPeer peer;
        QVERIFY(peer.listen());
        FrCommandsController ctl;
        QList<bool> states;
        connectTo(ctl, peer, states);
        if (QTest::currentTestFailed())
            return;
        if (busy) {
            // The device never answers: the task is resent every 2 s.
            ctl.sendGetFrStateCommand(false);
        }

        QCOMPARE(setLoopback(false), QString());
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!ctl.isConnected(), WaitMs);
        const qint64 foundAfter = clock.elapsed();
        QVERIFY2(foundAfter < LostWithinMs, qPrintable(QStringLiteral("reported lost after %1 ms").arg(foundAfter)));
        QCOMPARE(states, (QList<bool>{true, false}));
        QVERIFY2(MessageCapture::count(QtWarningMsg, "TCP_CONNECTION_LOST") == 1, qPrintable(MessageCapture::joined()));
        ctl.stop();
    }

    // Idle and the peer alive: the system's probes are answered and the link
    // stays up, for longer than a dead peer would take to be found. The
    // probes come every second here; the rows above find a dead peer at the
    // product's own times.
    void idleLinkToALivePeerStaysUp()
    {
        const HostTcpWorker::KeepAlive productTimes = HostTcpWorker::keepAlive();
        const auto restore = qScopeGuard([productTimes] { HostTcpWorker::setKeepAlive(productTimes); });
        const HostTcpWorker::KeepAlive quick{1, 1, 3, 3000};
        HostTcpWorker::setKeepAlive(quick);
        SilentPeer peer;
        QVERIFY(peer.listen());
        FrCommandsController ctl;
        QList<bool> states;
        connectTo(ctl, peer, states);
        if (QTest::currentTestFailed())
            return;
        const qint64 probesBefore = keepAliveProbesSent();
        QVERIFY(probesBefore >= 0);
        // One probe more than a dead peer would have left unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(keepAliveProbesSent() >= probesBefore + quick.probes + 1, WaitMs);
        QVERIFY(ctl.isConnected());
        QVERIFY(peer.hasClient());
        QCOMPARE(states, QList<bool>{true});
        QCOMPARE(MessageCapture::count(QtWarningMsg, "TCP_CONNECTION_LOST"), 0);
        ctl.stop();
    }

private:
    // Starts the queue on a link to the peer and waits until it is up.
    void connectTo(FrCommandsController &ctl, SilentPeer &peer, QList<bool> &states)
    {
        FrPortSettings link;
        link.setTcpUse(true);
        link.setTcpAddress(QStringLiteral("127.0.0.1"));
        link.setTcpPort(peer.port());
        connect(&ctl, &FrCommandsController::connectState, this, [&states](bool up) { states.append(up); });
        ctl.start();
        QTRY_VERIFY_WITH_TIMEOUT(ctl.isConnected(), WaitMs);
        QTRY_VERIFY(peer.hasClient());
    }
};

int main(int argc, char **argv)
{
    // Before the application object, which may start threads.
    skipReason() = enterOwnNetwork();
    QCoreApplication app(argc, argv);
    TestLinkDeadPeer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linkdeadpeer.moc"
