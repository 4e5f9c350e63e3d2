#pragma once

#include "emustate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>

class FrEmulator;
class QCommandLineParser;
class QTcpSocket;

// The register's own web server: it serves the firmware image at "/zalmet" on
// 127.0.0.1, to GET and HEAD, honouring "Range: bytes=a-b" (206 with
// Content-Range, 416 for a start past the end, 200 with the whole image
// without a range); other paths get 404. The register names the server in its
// address list (register 0x31) as "127.0.0.1:<port>". It closes each
// connection after its answer.
//
// The object lives in one thread with an event loop (the one that made it);
// setImage, image, the faults and the request log may be called from any
// thread.
class EmuFirmwareServer : public QObject
{
    Q_OBJECT

public:
    static const QByteArray IMAGE_PATH;

    explicit EmuFirmwareServer(QObject *parent = nullptr);
    ~EmuFirmwareServer() override;

    // port 0 picks a free one.
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const;
    // "127.0.0.1:<port>", the form of an entry of the register's address list.
    QString address() const;

    QByteArray image() const;
    void setImage(const QByteArray &image);

    // The image of a register's software: a header with the device name,
    // version and build, the code (the same bytes for the same version) and a
    // CRC-32 of everything before it in the last four bytes.
    static QByteArray firmwareImage(const EmuState &state);

    // Faults: the next `times` requests for the image get 404, or the
    // headers and half the body and then a closed connection.
    void setNotFound(int times);
    void setCloseMidBody(int times);

    // The Range headers of the requests received (empty for none), in order.
    QList<QByteArray> requestedRanges() const;
    int requestCount() const;
    void clearRequestLog();

private:
    void onConnection();
    void onReadable(QTcpSocket *socket);
    QByteArray answer(const QByteArray &method, const QByteArray &path, const QByteArray &range,
                      bool &closeMidBody);

    mutable QMutex m_mutex;
    QByteArray m_image;
    int m_notFound = 0;
    int m_closeMidBody = 0;
    QList<QByteArray> m_ranges;
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The program's options for the firmware server:
//   --http-port N|off    serve the image on 127.0.0.1:N (0: a free port) and
//                        put that address into the address list; "off" (the
//                        default): no server
//   --firmware FILE      serve the bytes of FILE instead of the built-in image
//   --write-firmware FILE  write the image served to FILE (a reference file)
namespace EmuHttpOptions {
void add(QCommandLineParser &parser);
// Starts the server as the options say, after the emulator's state is set.
// Prints "HTTP 127.0.0.1:<port>" on standard output. False, with the reason
// in error, when an option is wrong or the server cannot listen.
bool start(const QCommandLineParser &parser, FrEmulator &emulator, EmuFirmwareServer &server, QString &error);
} // namespace EmuHttpOptions
