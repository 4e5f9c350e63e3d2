#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class QNetworkReply;

// The body of one HTTP reply, taken as it comes and held to a limit: at most
// one byte past the limit is ever read out of the reply, so a body that runs
// on (endless, or longer than it announced) costs no memory. Each piece goes
// to the caller's sink as it is read.
class BoundedReplyBody
{
public:
    enum Result {
        Taken,   // everything the reply had, within the limit
        TooLong, // the body runs past the limit; the piece past it is not passed on
        Refused, // the sink did not take a piece
    };
    using Sink = std::function<bool(const QByteArray &piece)>;

    // The read buffer to give such a reply: while it is full the peer waits.
    static constexpr qint64 READ_BUFFER_BYTES = 1024 * 1024;
    // Pieces are read out of the reply at most this large.
    static constexpr qint64 PIECE_BYTES = 256 * 1024;

    explicit BoundedReplyBody(qint64 limit = 0)
        : m_limit(limit)
    {
    }

    qint64 limit() const { return m_limit; }
    // The bytes the sink took.
    qint64 received() const { return m_received; }
    // Fewer bytes taken than announced: a connection closed inside the body
    // can end a reply without an error. False when announced is negative (not
    // known).
    bool isShorterThan(qint64 announced) const { return announced >= 0 && m_received < announced; }

    // Reads what the reply has into sink, until it has nothing more, a piece
    // runs past the limit or the sink refuses one.
    Result take(QNetworkReply *reply, const Sink &sink);

    // The reply's Content-Length; -1 without one or when it is no number.
    static qint64 announcedLength(const QNetworkReply *reply);

private:
    qint64 m_limit;
    qint64 m_received = 0;
};
