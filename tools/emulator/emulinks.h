#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

// A run of output bytes and the pause that follows it before the next run.
struct EmuChunk
{
    QByteArray bytes;
    int pauseAfterMs = 0;
};

// A device link: bytes in from the host, bytes out to it. Output is queued
// and written in order, with the pauses the chunks ask for.
class EmuLink : public QObject
{
    Q_OBJECT

public:
    explicit EmuLink(const QString &name, QObject *parent = nullptr);

    QString name() const { return m_name; }
    void send(const QList<EmuChunk> &chunks);

signals:
    void bytesReceived(const QByteArray &bytes);
    // A new host connection replaced the old one: a frame half read is void.
    void connectionReset();

protected:
    virtual void writeBytes(const QByteArray &bytes) = 0;

private:
    void pump();

    QString m_name;
    QList<EmuChunk> m_queue;
    QTimer m_pause;
};

// TCP listener on 127.0.0.1 with one host connection at a time; a new
// connection replaces the old one.
class EmuTcpLink : public EmuLink
{
    Q_OBJECT

public:
    explicit EmuTcpLink(QObject *parent = nullptr);
    ~EmuTcpLink() override;

    bool listen(quint16 port);
    quint16 port() const;
    bool hasConnection() const;

protected:
    void writeBytes(const QByteArray &bytes) override;

private:
    void acceptConnection();

    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
};

// Pseudo-terminal opened by the emulator. The host opens the slave path as a
// serial port; the emulator keeps a slave descriptor of its own open, so that
// the host can close and reopen the port without a hang-up on the master.
// The line is raw on both sides.
class EmuPtyLink : public EmuLink
{
    Q_OBJECT

public:
    explicit EmuPtyLink(QObject *parent = nullptr);
    ~EmuPtyLink() override;

    bool open();
    QString slavePath() const { return m_slavePath; }

protected:
    void writeBytes(const QByteArray &bytes) override;

private:
    void readMaster();
    void flushOutput();
    void closeAll();

    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_pendingOutput;
};
