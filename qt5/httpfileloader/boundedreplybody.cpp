/*
 * Reads a reply's body piece by piece against a byte limit, counting what the sink takes, and
 * reads the announced Content-Length.
 */
#include "httpfileloader/boundedreplybody.h"

#include <QNetworkReply>

BoundedReplyBody::Result BoundedReplyBody::take(QNetworkReply *reply, const Sink &sink)
{
    while (reply->bytesAvailable() > 0) {
        const qint64 room = m_limit - m_received;
        // One byte past the room tells a body that runs on.
        const QByteArray piece = reply->read(qMin(qMin(reply->bytesAvailable(), room + 1), PIECE_BYTES));
        if (piece.isEmpty())
            break;
        if (piece.size() > room)
            return TooLong;
        if (!sink(piece))
            return Refused;
        m_received += piece.size();
    }
    return Taken;
}

qint64 BoundedReplyBody::announcedLength(const QNetworkReply *reply)
{
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}
