/*
 * Implements the device links. `send` appends chunks to a queue, and `pump` writes them through
 * the subclass's `writeBytes` until a chunk asks for a pause; the single-shot timer then calls
 * `pump` again for the rest. The TCP link keeps one accepted socket and sends what it reads out
 * through `bytesReceived`. The pseudo-terminal link opens a master and its own raw slave, makes
 * the master non-blocking, and uses two socket notifiers, one for reading and one for writing
 * output that did not fit yet.
 */
#include "emulinks.h"

#include "emulog.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

EmuLink::EmuLink(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    // Single-shot, so each pause resumes `pump` exactly once; `pump` restarts it for the next
    // pause it meets.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &EmuLink::pump);
}

void EmuLink::send(const QList<EmuChunk> &chunks)
{
    m_queue.append(chunks);
    // While a pause runs, new chunks only wait in the queue; calling `pump` here would write them
    // before the pause ends.
    if (!m_pause.isActive())
        pump();
}

void EmuLink::pump()
{
    while (!m_queue.isEmpty()) {
        // Taken off the queue before it is written; after a pausing chunk the rest stays queued.
        // Example: A (0 ms), B (50 ms), C (0 ms) writes A and B at once, then C 50 ms later.
        const EmuChunk chunk = m_queue.takeFirst();
        writeBytes(chunk.bytes);
        if (chunk.pauseAfterMs > 0) {
            m_pause.start(chunk.pauseAfterMs);
            return;
        }
    }
}

EmuTcpLink::EmuTcpLink(QObject *parent)
    : EmuLink(QStringLiteral("tcp"), parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &EmuTcpLink::acceptConnection);
}

EmuTcpLink::~EmuTcpLink()
{
    // Aborts the connection without waiting for output that is still buffered.
    if (m_socket)
        m_socket->abort();
}

bool EmuTcpLink::listen(quint16 port)
{
    // Bound to the loopback address only; with port 0 the system picks a port, which `serverPort`
    // then reports.
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qCWarning(lcEmulator).noquote() << "TCP_LISTEN_FAILED port" << port << m_server->errorString();
        return false;
    }
    qCInfo(lcEmulator) << "TCP_LISTENING 127.0.0.1:" << m_server->serverPort();
    return true;
}

quint16 EmuTcpLink::port() const
{
    // 0 while not listening, including after a failed `listen`.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

bool EmuTcpLink::hasConnection() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void EmuTcpLink::acceptConnection()
{
    // Drains every pending connection; when several arrive at once, the last one becomes the link.
    while (QTcpSocket *next = m_server->nextPendingConnection()) {
        if (m_socket) {
            qCInfo(lcEmulator) << "TCP_CONNECTION_REPLACED";
            // Disconnecting first removes this object's handlers on the old socket, so its
            // `disconnected` handler neither runs nor deletes it a second time.
            m_socket->disconnect(this);
            m_socket->abort();
            m_socket->deleteLater();
        }
        m_socket = next;
        qCInfo(lcEmulator).noquote() << "TCP_CONNECTED" << next->peerAddress().toString()
                                     << next->peerPort();
        connect(next, &QTcpSocket::readyRead, this, [this, next] {
            // Guard against reads that reach a socket that has already been replaced.
            if (next == m_socket)
                emit bytesReceived(next->readAll());
        });
        connect(next, &QTcpSocket::disconnected, this, [this, next] {
            qCInfo(lcEmulator) << "TCP_DISCONNECTED";
            if (next == m_socket)
                m_socket = nullptr;
            // Deleted later because this runs inside the socket's own signal.
            next->deleteLater();
        });
        // Emitted once per accepted connection, so a receiver can drop a frame it had only half
        // read.
        emit connectionReset();
    }
}

void EmuTcpLink::writeBytes(const QByteArray &bytes)
{
    // Bytes sent while no host is connected are dropped, not kept for a later connection.
    if (hasConnection())
        m_socket->write(bytes);
    else
        qCDebug(lcEmulator) << "TCP_NO_CONNECTION bytes dropped:" << bytes.size();
}

EmuPtyLink::EmuPtyLink(QObject *parent)
    : EmuLink(QStringLiteral("pty"), parent)
{
}

EmuPtyLink::~EmuPtyLink()
{
    closeAll();
}

static bool makeRaw(int fd)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0)
        return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    // Raw mode with VMIN 1 and VTIME 0: no echo or byte translation in either direction, and a
    // read returns as soon as one byte is there.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool EmuPtyLink::open()
{
    // A second `open` keeps the existing pseudo-terminal and reports success.
    if (m_master >= 0)
        return true;
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char name[256] = {};
    // The calls stop at the first failure; `closeAll` then closes the master if it was opened.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0
        || ::ptsname_r(m_master, name, sizeof name) != 0) {
        qCWarning(lcEmulator) << "PTY_OPEN_FAILED" << std::strerror(errno);
        closeAll();
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // This is the emulator's own slave descriptor. O_CLOEXEC keeps it out of child processes.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0 || !makeRaw(m_slave)) {
        qCWarning(lcEmulator).noquote() << "PTY_SLAVE_FAILED" << m_slavePath << std::strerror(errno);
        closeAll();
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &EmuPtyLink::readMaster);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    // Off until output backs up; the master is nearly always writable, so an enabled notifier
    // would fire all the time.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &EmuPtyLink::flushOutput);
    qCInfo(lcEmulator).noquote() << "PTY_OPEN" << m_slavePath;
    return true;
}

void EmuPtyLink::readMaster()
{
    QByteArray received;
    char buffer[4096];
    // Reads until the master has no more data, then emits everything it collected as one signal; a
    // read of 0 also ends the loop.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // EIO: no slave open at all. The emulator's own slave prevents
            // that; should it happen, stop polling instead of spinning.
            qCWarning(lcEmulator) << "PTY_READ_FAILED" << std::strerror(errno);
            m_readNotifier->setEnabled(false);
        }
        break;
    }
    if (!received.isEmpty())
        emit bytesReceived(received);
}

void EmuPtyLink::writeBytes(const QByteArray &bytes)
{
    // Output before `open`, or after a failed one, is dropped.
    if (m_master < 0)
        return;
    m_pendingOutput.append(bytes);
    flushOutput();
}

void EmuPtyLink::flushOutput()
{
    while (!m_pendingOutput.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pendingOutput.constData(), size_t(m_pendingOutput.size()));
        if (n > 0) {
            // A partial write removes only the bytes written and tries again. On EAGAIN the rest
            // stays pending.
            m_pendingOutput.remove(0, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            qCWarning(lcEmulator) << "PTY_WRITE_FAILED" << std::strerror(errno);
            // Any other error discards all pending output.
            m_pendingOutput.clear();
        }
        break;
    }
    // The write notifier is on only while bytes remain, so `flushOutput` runs again once the
    // master can take more.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_pendingOutput.isEmpty());
}

void EmuPtyLink::closeAll()
{
    // The notifiers are deleted before their descriptor is closed. Every member is reset, so
    // calling this twice is harmless.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = -1;
    m_master = -1;
}
