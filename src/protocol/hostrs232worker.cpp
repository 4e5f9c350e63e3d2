#include "protocol/hostrs232worker.h"

#include "logger/logvalue.h"
#include "protocol/frportsettings.h"
#include "protocol/patol31.h"
#include "rs232/irs232settings.h"
#include "rs232/rs232portparams.h"
#include "sys/sysutils.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QTimer>

#include <cerrno>
#include <poll.h>

HostRs232Worker::HostRs232Worker() = default;

HostRs232Worker::~HostRs232Worker() = default;

void HostRs232Worker::setRetryInterval(int ms)
{
    retryIntervalMs = ms;
}

int HostRs232Worker::retryInterval() const
{
    return retryIntervalMs;
}

bool HostRs232Worker::doStart()
{
    doStop();
    if (!createPort())
        startRetryTimer();
    return true;
}

bool HostRs232Worker::doStop()
{
    closePort();
    stopRetryTimer();
    awaitingFirstAnswer = false;
    return true;
}

QString HostRs232Worker::openErrorText(QSerialPort::SerialPortError error, const QString &systemText)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("порт не найден");
    case QSerialPort::PermissionError:
        return QStringLiteral("порт занят другой программой или нет прав на него");
    case QSerialPort::OpenError:
        return QStringLiteral("порт уже открыт");
    default:
        return systemText;
    }
}

void HostRs232Worker::restart()
{
    doStart();
}

void HostRs232Worker::taskProcessed(uchar taskId)
{
    Q_UNUSED(taskId)
}

bool HostRs232Worker::createPort()
{
    FrPortSettings frSettings;
    const IRs232Settings &settings = frSettings;
    const Rs232PortParams params = settings.portSettings();
    portName = params.portName();

    closePort();
    SysUtils::prepareSerialPort(portName);

    auto *newPort = new QSerialPort(portName, this);
    qDebug().noquote() << "PORT_NAME=" << LogValue(portName);
    if (!newPort->open(QIODevice::ReadWrite)) {
        // Logged before it is announced, as a lost port is.
        qCritical().noquote() << "SERIAL_PORT_OPEN_ERROR PORT_NAME=" << LogValue(portName)
                              << "ERROR=" << newPort->errorString();
        emit linkFailed(portName, openErrorText(newPort->error(), newPort->errorString()));
        emit connectState(false);
        delete newPort;
        return false;
    }
    port = newPort;
    lastWrittenFrame = PAtol31::NoFrame;
    applyPortSettings(params);
    connect(port, &QSerialPort::readyRead, this, &HostRs232Worker::readyRead);
    connect(port, &QSerialPort::errorOccurred, this, &HostRs232Worker::portError);

    awaitingFirstAnswer = true;
    announceReads = true;
    emit needDeviceTypeRequest();
    return true;
}

void HostRs232Worker::applyPortSettings(const Rs232PortParams &params)
{
    const int baudRate = params.baudRate();
    const int flowControl = params.flowControl();
    const int parity = params.parity();
    const int dataBits = params.dataBits();
    const int stopBits = params.stopBits();

    port->clear(QSerialPort::AllDirections);
    port->clearError();

    // A value the port does not take leaves the port's previous one; the
    // link then runs with it, so say which one was refused.
    const auto check = [this](bool applied, const char *what, int value) {
        if (!applied)
            qWarning().noquote() << "SERIAL_PORT_SETTING_REFUSED" << what << value
                                 << "ERROR=" << port->errorString();
    };
    check(port->setBaudRate(baudRate, QSerialPort::AllDirections), "BAUDRATE=", baudRate);
    check(port->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)), "DATABITS=", dataBits);
    check(port->setStopBits(static_cast<QSerialPort::StopBits>(stopBits)), "STOPBITS=", stopBits);
    check(port->setParity(static_cast<QSerialPort::Parity>(parity)), "PARITY=", parity);
    check(port->setFlowControl(static_cast<QSerialPort::FlowControl>(flowControl)), "FLOWCONTROL=",
          flowControl);
    port->setReadBufferSize(PAtol31::ReadBufferBytes);

    port->clear(QSerialPort::AllDirections);
    port->clearError();

    qDebug().noquote() << "PORT_NAME=" << LogValue(portName) << "BAUDRATE=" << port->baudRate()
                       << "DATABITS=" << int(port->dataBits()) << "STOPBITS=" << int(port->stopBits())
                       << "PARITY=" << int(port->parity()) << "FLOWCONTROL=" << int(port->flowControl())
                       << "ERROR=" << port->errorString()
                       << "IS_OPEN=" << (port->isOpen() ? "true" : "false");
}

void HostRs232Worker::closePort()
{
    if (!port)
        return;
    QSerialPort *old = port;
    port.clear();
    old->blockSignals(true);
    old->close();
    // The read loop or one of the port's own signals may be on the stack.
    old->deleteLater();
}

void HostRs232Worker::startRetryTimer()
{
    stopRetryTimer();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &HostRs232Worker::restart);
    timer->setInterval(retryIntervalMs);
    timer->start();
    retryTimer = timer;
}

void HostRs232Worker::stopRetryTimer()
{
    if (!retryTimer)
        return;
    QTimer *old = retryTimer;
    retryTimer.clear();
    old->blockSignals(true);
    old->stop();
    // A retry runs inside this timer's time-out.
    old->deleteLater();
}

void HostRs232Worker::sendCommand(uchar id, QByteArray cmdData)
{
    if (!port || !port->isOpen()) {
        qDebug().noquote() << "SEND_SKIPPED_PORT_NOT_OPEN ID=" << int(id);
        return;
    }
    PAtol31 codec(port.data());
    if (codec.sendCommand(id, cmdData))
        lastWrittenFrame = id;
}

void HostRs232Worker::readyRead()
{
    if (readEntries.admit())
        qDebug().noquote() << "READY_READ_HANDLER";
    readFrames();
}

void HostRs232Worker::continueReading()
{
    readPending = false;
    readFrames();
}

void HostRs232Worker::readFrames()
{
    const QPointer<QSerialPort> reading = port;
    // A call from the events that a running loop lets through (a port that
    // is watched again, say) leaves the bytes to that loop: a read inside a
    // read would take bytes of the frame being read.
    if (!reading || readingFrames)
        return;
    const QScopedValueRollback<bool> inLoop(readingFrames, true);

    // The codec processes this thread's events while it waits for bytes;
    // this handler must not start again meanwhile, nor while a loop that
    // gave its turn away is to go on.
    disconnect(reading, &QSerialPort::readyRead, this, &HostRs232Worker::readyRead);
    QElapsedTimer turn;
    turn.start();
    // A restart among those events replaces the port; the loop then ends.
    while (reading && reading == port) {
        if (PAtol31::stopRequested())
            return;
        if (turn.elapsed() >= PAtol31::TurnIntervalMs) {
            // The device keeps sending: the thread's event loop has its
            // turn, then reading goes on.
            if (!readPending) {
                readPending = true;
                QMetaObject::invokeMethod(this, &HostRs232Worker::continueReading, Qt::QueuedConnection);
            }
            return;
        }
        PAtol31 codec(reading.data());
        codec.setRejectLog(&rejectedFrames);
        if (!codec.waitForData(PAtol31::StartByteTimeoutMs))
            break;
        if (announceReads && readEntries.admit())
            qDebug().noquote() << "READY_READ_HANDLER" << "DO_READ";
        quint8 id = 0;
        QByteArray data;
        announceReads = codec.readData(id, data);
        if (!announceReads)
            continue;
        if (awaitingFirstAnswer) {
            awaitingFirstAnswer = false;
            emit connectState(true);
        }
        emit answerReceived(id, data);
    }
    rejectedFrames.flushSoon(this);
    readEntries.flushSoon(this);
    if (reading && reading == port)
        connect(reading, &QSerialPort::readyRead, this, &HostRs232Worker::readyRead,
                Qt::UniqueConnection);
}

namespace {

// The toolkit words the system's error number; EAGAIN is the same error
// whatever the language of the texts.
bool isWouldBlock(const QString &errorText)
{
    return errorText == qt_error_string(EAGAIN) || errorText == qt_error_string(EWOULDBLOCK)
        || errorText == qt_error_string(EINTR);
}

// A terminal that is hung up (the line dropped, the adapter removed) reads
// as empty without an error of its own, and the error the port then shows
// is the thread's last one, often "would block". The system still says so
// plainly when asked.
bool isHungUp(qintptr handle)
{
    if (handle < 0)
        return true;
    pollfd watched{int(handle), POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&watched, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

void HostRs232Worker::resumeWatching()
{
    if (!port)
        return;
    char byte = 0;
    // Takes nothing the buffer holds; only makes the port watch for input.
    port->peek(&byte, 1);
    if (port->bytesAvailable() > 0)
        readFrames();
}

void HostRs232Worker::portError(QSerialPort::SerialPortError error)
{
    if (!port || sender() != port)
        return;
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        // The codec's own waits for bytes end in time-outs.
        return;
    case QSerialPort::ResourceError:
        if (isWouldBlock(port->errorString()) && !isHungUp(port->handle())) {
            // A wake-up with nothing to read or no room to write: the port
            // is fine. The toolkit stops watching for input after such a
            // read; any read of the port starts it again.
            qDebug().noquote() << "SERIAL_PORT_BUSY PORT_NAME=" << LogValue(portName)
                               << "ERROR=" << port->errorString();
            port->clearError();
            QMetaObject::invokeMethod(this, &HostRs232Worker::resumeWatching, Qt::QueuedConnection);
            return;
        }
        Q_FALLTHROUGH();
    case QSerialPort::ReadError:
        // The port is gone (an adapter unplugged, the line hung up): it
        // reports itself readable but yields no data, again and again.
        break;
    default:
        qDebug().noquote() << "SERIAL_PORT_ERROR PORT_NAME=" << LogValue(portName)
                           << "CODE=" << int(error) << "ERROR=" << port->errorString();
        return;
    }
    // A read error or a hang-up leaves a stale system error text behind.
    const QString errorText = error == QSerialPort::ReadError || isWouldBlock(port->errorString())
        ? QStringLiteral("the port reports data but yields none: the line is hung up or the device removed")
        : port->errorString();
    qCritical().noquote() << "SERIAL_PORT_LOST PORT_NAME=" << LogValue(portName) << "CODE=" << int(error)
                          << "ERROR=" << errorText;
    closePort();
    awaitingFirstAnswer = false;
    emit connectState(false, lastWrittenFrame);
    startRetryTimer();
}
