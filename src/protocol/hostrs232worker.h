#pragma once

#include "protocol/lograte.h"
#include "protocol/patol31.h"
#include "worker/abstractworker.h"

#include <QByteArray>
#include <QPointer>
#include <QSerialPort>

class QTimer;
class Rs232PortParams;

// Owns the serial link to the cash register. Runs in a worker thread of its
// own: opens the port with the link settings, writes every frame the command
// queue asks for, reads the device's frames and hands them on, and reports
// the link state.
//
// A port that cannot be opened is reported with connectState(false) and
// retried every retryInterval() ms without limit. After every successful
// open the worker emits needDeviceTypeRequest() once (the command queue
// connects it, queued, to its device-type request); the link counts as up,
// connectState(true), when the first frame has been read from the port. A
// port that goes away while open (an adapter unplugged) is reported with
// connectState(false) and retried the same way. The loss of a port is
// reported with the identifier of the last frame written to it since it
// opened (PAtol31::NoFrame for none); a frame asked for while the port is
// not open is dropped and never the one named: the command queue counts a
// task as sent over a lost link only by it.
//
// A device that sends without pause does not hold the worker: its read loop
// returns to the thread's event loop every PAtol31::TurnIntervalMs and goes
// on from there, and it ends when the thread is asked to stop. Nor does it
// fill the memory: the port holds at most PAtol31::ReadBufferBytes that the
// worker has not read yet.
class HostRs232Worker : public AbstractWorker
{
    Q_OBJECT

public:
    static constexpr int RetryIntervalMs = 15000;

    HostRs232Worker();
    ~HostRs232Worker() override;

    // Pause between two attempts to open the port. Set it before the worker's
    // thread starts.
    void setRetryInterval(int ms);
    int retryInterval() const;

    // The words for the user of why the port did not open.
    static QString openErrorText(QSerialPort::SerialPortError error, const QString &systemText);

signals:
    void answerReceived(uchar id, QByteArray data);
    // The link is up, or down; down, with the identifier of the last frame
    // written to the port since it opened (PAtol31::NoFrame when none was).
    void connectState(bool up, int lastWrittenFrame = PAtol31::NoFrame);
    // The port has just opened; the device is to be asked for its type.
    void needDeviceTypeRequest();
    // The port did not open: its name and why, in words for the user.
    void linkFailed(QString link, QString reason);

public slots:
    // Closes the port and opens it anew.
    void restart();
    void taskProcessed(uchar taskId);
    void sendCommand(uchar id, QByteArray cmdData);

private slots:
    void readyRead();
    void portError(QSerialPort::SerialPortError error);
    void resumeWatching();
    // Reads frames while the line brings bytes, for one turn at most.
    void readFrames();
    // The queued call of a read loop that gave its turn away.
    void continueReading();

protected:
    bool doStart() override;
    bool doStop() override;

private:
    bool createPort();
    void applyPortSettings(const Rs232PortParams &params);
    void closePort();
    void startRetryTimer();
    void stopRetryTimer();

    QPointer<QSerialPort> port;
    QPointer<QTimer> retryTimer;
    bool awaitingFirstAnswer = false;
    // The last frame written to the link (the port since it opened, the
    // connection since it was made); said with its loss.
    int lastWrittenFrame = PAtol31::NoFrame;
    // The configured name of the port, for the log.
    QString portName;
    int retryIntervalMs = RetryIntervalMs;
    // A read loop that gave its turn away goes on from a queued call.
    bool readPending = false;
    // A read loop runs (the codec lets the thread's events through meanwhile).
    bool readingFrames = false;
    // After a failed read the next ones are not announced in the log until
    // a frame comes: a line of noise would fill it.
    bool announceReads = true;
    LogRateLimit rejectedFrames{"REJECTED_FRAMES_NOT_LOGGED"};
    // The entries of the read handler and of every read: a device that
    // sends without pause would have one for each of its frames.
    LogRateLimit readEntries{"READY_READ_NOT_LOGGED"};
};
