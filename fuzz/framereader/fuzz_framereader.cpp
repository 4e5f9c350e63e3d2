// Feeds arbitrary bytes, as a device could send them, to the frame reader
// and checks what it makes of them.

#include "protocol/patol31.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The reader logs every failure with a hex dump: the dump is built, the
// message dropped.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// The reader's time limits (the hunt's, the turns') run on a clock that
// stands still: a machine that stalls the target, loaded or busy with the
// sanitizer's own work, changes nothing in what a read makes of the bytes,
// and an input replays as it ran.
qint64 standingClock()
{
    return 0;
}

// A reader of the line on that clock.
PAtol31 readerOf(QIODevice *line)
{
    PAtol31 reader(line);
    reader.setClock(standingClock);
    return reader;
}

bool setUp()
{
    qInstallMessageHandler(dropMessage);
    return true;
}

// A frame that was read, written again, must read back unchanged.
void checkRoundTrip(quint8 id, const QByteArray &payload)
{
    if (!PAtol31::isValidFrameId(id))
        std::abort();
    if (payload.size() > PAtol31::MaxPayloadSize)
        return; // cannot be framed for a receiver
    QBuffer echo;
    echo.open(QIODevice::ReadWrite);
    PAtol31(&echo).sendCommand(id, payload);
    echo.seek(0);
    quint8 echoedId = 0;
    QByteArray echoed;
    if (!readerOf(&echo).readData(echoedId, echoed) || echoedId != id || echoed != payload)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = setUp();
    (void)ready;

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer line;
    line.setData(bytes);
    line.open(QIODevice::ReadOnly);

    while (!line.atEnd()) {
        const qint64 before = line.pos();
        quint8 id = 0;
        QByteArray payload;
        if (readerOf(&line).readData(id, payload))
            checkRoundTrip(id, payload);
        else if (!payload.isEmpty())
            std::abort(); // a failed read leaves no data
        if (line.pos() == before)
            std::abort(); // every read moves on, so the worker's loop ends
    }
    return 0;
}
