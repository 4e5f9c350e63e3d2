#pragma once

#include "httpfileloader/boundedreplybody.h"
#include "httpfileloader/replytimelimits.h"
#include "worker/abstractworker.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QPair>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <memory>

class QAuthenticator;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

// The loader's own log category; the logger writes it to a daily file of its own.
Q_DECLARE_LOGGING_CATEGORY(lcHfl)

// Downloads one URL into one local file in a worker thread of its own, block
// by block with HTTP range requests ("Range: bytes=offset-offset+blockSize",
// an inclusive range, so one byte more than the block size). The bytes go to
// a part file, the target's name with ".part" appended, which a later
// download of the same target resumes from its size. Once the part file has
// the size the server announces, it is copied over the target and removed.
//
// A failed request is retried after 10 s, a request without an answer for
// 180 s is dropped and retried after 2 s with half the block size (while that
// is above 16 KiB); five requests in a row without progress end the download.
// A 404, a server that asks for credentials and a failed final copy end it at
// once. The limits of the update loader hold too (ReplyTimeLimits): a request
// that receives nothing for 60 s ends the download when its answer's headers
// have not come (the server is given up), and is dropped as a timed-out one
// when they have; the whole download, headers and bodies and waits, must end
// within 10 minutes, or 30 s for every MiB of the file's size the server
// announces when that is longer. Each is logged with its reason. The end is the signal finished(QString) with the target's name, or an
// empty name on failure; the part file then stays for a later resume.
//
// What a server may answer: 206 with a Content-Range that starts at the part
// file's size (the normal case); 200 without Content-Range, the whole file,
// which replaces the part file at once; 416 when the part file is already
// complete (finished from the size the server reports) or longer than the file
// (the download starts again from byte 0). A Content-Range that starts
// elsewhere, or whose total changes, also restarts from byte 0, at most
// MAX_RESTARTS times. Bodies are asked for without content encoding, since a
// byte range of a compressed body cannot be resumed.
//
// A reply is read as it comes and held to what its headers announce: a range
// to the block asked for (it is kept in memory until it is complete, then
// written), a whole file to MAX_FILE_SIZE (written to the part file as it
// comes). A reply without a Content-Length, one that announces more, or one
// whose body runs past its Content-Length is a failed block, ended at once.
// A block that continues the part file carries If-Range with the ETag (or,
// without one, the Last-Modified) of the download's first answer: a file that
// changed meanwhile comes back whole and replaces the part file, and a range
// whose ETag or date differs from the first answer's restarts from byte 0.
//
// Neither the part file nor the target is followed as a symbolic link: a link
// there, or anything but a regular file, ends the download at once (logged
// with the file's name), and nothing is written through it. A part file with
// more than one link (a hard link to a file elsewhere), or one of another
// user (its bytes would begin the file), is refused the same way. The
// complete part file is copied under a temporary name in the target's folder
// and renamed over the target, so another link of the target keeps its bytes.
class HttpFileLoader : public AbstractWorker
{
    Q_OBJECT

public:
    // The loader's timer values. Tests may shorten them with setDefaultTimings.
    struct Timings
    {
        int requestTimeoutMs = 180000; // a request without an answer is dropped
        int failedRetryMs = 10000;     // a failed request is sent again after
        int timeoutRetryMs = 2000;     // a dropped request is sent again after
        // A request that receives nothing for this long: before its headers
        // the download ends, after them the request is dropped as timed out.
        int idleTimeoutMs = ReplyTimeLimits::IDLE_MS;
        // The whole download ends within this long ...
        int totalFloorMs = ReplyTimeLimits::TOTAL_FLOOR_MS;
        // ... or this much for every MiB of the file's size when that is longer.
        int totalMsPerMiB = ReplyTimeLimits::TOTAL_MS_PER_MIB;
    };

    // Requests in a row without progress before the download ends.
    static constexpr int MAX_ATTEMPTS = 5;
    // Restarts from byte 0 (server answers that do not fit the part file)
    // before the download ends.
    static constexpr int MAX_RESTARTS = 4;
    // The block size is halved after a time-out while it is above this.
    static constexpr qint32 MIN_HALVED_BLOCK_SIZE = 16384;
    // The largest file the loader takes (offsets and sizes are 32-bit).
    static constexpr qint64 MAX_FILE_SIZE = 0x7fffffff;
    static const QString PART_SUFFIX;

    // Starts a download of url into fileName in a new thread and returns that
    // thread (which deletes itself when done), or null when url or fileName is
    // empty. The target's folder is created when missing. receiver, when
    // given, gets finished(QString) in finishedSlot and progress(QString,int)
    // in progressSlot (slot signatures as SLOT() writes them; either may be
    // null), delivered in the receiver's thread.
    static QPointer<QThread> download(const QString &url, const QString &fileName, QObject *receiver,
                                      const char *finishedSlot, const char *progressSlot,
                                      qint32 blockSize);
    static QPointer<QThread> download(const QString &url, const QString &fileName, QObject *receiver,
                                      const char *finishedSlot, qint32 blockSize);
    static QPointer<QThread> download(const QString &url, const QString &fileName, qint32 blockSize);

    // The timer values of loaders started from now on.
    static Timings defaultTimings();
    static void setDefaultTimings(const Timings &timings);

    // fileName + ".part".
    static QString partFileName(const QString &fileName);

    ~HttpFileLoader() override;

signals:
    // The download failed (not sent for a failed final copy).
    void finished();
    // The target's name on success, empty on failure; sent exactly once.
    void finished(QString fileName);
    // The target's name without its folder and the percentage reached.
    void progress(QString file, int value);

protected:
    bool doStart() override;
    bool doStop() override;

private slots:
    // Sends the request for the next block.
    void download();
    void onSslErrors(QNetworkReply *reply, QList<QSslError> errors);
    void authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    // The block handler.
    void finished(QNetworkReply *reply);
    void proxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator);
    void downloadTimeout();

private:
    HttpFileLoader(const QString &url, const QString &fileName, qint32 blockSize, QObject *receiver,
                   const char *finishedSlot, const char *progressSlot);

    // What became of the block being received, before its reply ended.
    enum class BlockState {
        Receiving,   // headers not read yet, or the body is coming as announced
        OtherStatus, // neither 200 nor 206: the body is not taken
        BadHeaders,  // no usable Content-Length / Content-Range
        TooLong,     // more than the block asked for, or than announced
        Restart,     // the answer does not continue the part file
        OpenFailed,  // the part file cannot be opened
        WriteFailed, // the part file cannot be written
        Refused,     // the part file is a link, not a regular file, or not ours alone
        TimedOut,    // nothing more came for the idle time, after the headers
        GivenUp,     // the headers did not come within the idle time
    };
    // The request on its way and what it has brought.
    struct Block
    {
        QPointer<QNetworkReply> reply;
        qint64 asked = 0; // bytes of the range asked for
        bool headersRead = false;
        BlockState state = BlockState::Receiving;
        QString reason;    // of every state but Receiving and OtherStatus
        bool whole = false; // 200: the whole file, written to the part file as it comes
        qint64 start = 0;
        qint64 total = 0;
        qint64 length = 0; // the body's announced length
        BoundedReplyBody body; // held to length (to a little of a body not taken)
        QByteArray bytes;  // a range's body, written when complete
        std::unique_ptr<QFile> part; // open while a whole file comes
    };

    void createManager();
    void deleteManager();
    // Takes what the reply has (its headers first); connected to its
    // metaDataChanged and readyRead.
    void receive(QNetworkReply *reply);
    // False when the block was stopped.
    bool readHeaders(QNetworkReply *reply);
    // Ends the block with state: the reply is aborted, its end handled by the
    // block handler.
    void stopBlock(QNetworkReply *reply, BlockState state, const QString &reason);
    // Drops a whole file's part file that turned out wrong.
    void dropWholeBody();
    // A block that arrived whole: written, then the next one or the end.
    void handleBody();
    void handleRangeNotSatisfiable(QNetworkReply *reply);
    // The answer's ETag (strong) or else Last-Modified, as name and value.
    static QPair<QByteArray, QByteArray> validatorOf(const QNetworkReply *reply);
    // Forgets the part file and asks again from byte 0.
    void restart(const QString &reason);
    // The part file opened, never through a link; null with *error set, and
    // *refused when it is a link, not a regular file, or not ours alone.
    std::unique_ptr<QFile> openPart(int flags, QIODevice::OpenMode mode, QString *error, bool *refused) const;
    // Ends the download when the part file or the target is a link or not a
    // regular file; whether it did.
    bool refuseOtherThanFiles();
    // The part file is complete: copies it over the target.
    void complete();
    bool copyPartToTarget(QString *error) const;
    void retryOrFail();
    // A request dropped for time: sent again after a while with half the
    // block size, or the end of the download after too many.
    void retryTimedOut();
    // The request received nothing for the idle time.
    void idleExpired(QNetworkReply *reply);
    // The whole download may take longer when the file is large.
    void extendTotalLimit(qint64 fileSize);
    void fail();
    qint64 partSize() const;
    QString partName() const;
    QString shortName() const;

    QPointer<QNetworkAccessManager> manager;
    QString url;
    QString fileName;
    qint32 blockSize = 0;
    int attempt = 0;
    int restarts = 0;
    // The file's size as the server last reported it; -1 before any report.
    qint64 knownTotal = -1;
    // The ETag or Last-Modified of the first answer since the part file was
    // started; empty before.
    QPair<QByteArray, QByteArray> validator;
    Block block;
    bool done = false;
    Timings timings;
    QPointer<QTimer> timeoutTimer;
    QPointer<QTimer> retryTimer;
    // The whole download's limit, since its start.
    QPointer<QTimer> totalTimer;
    QElapsedTimer sinceStart;
    int totalMs = 0;
    // The receiver's connections, cut when the loader stops.
    QList<QMetaObject::Connection> receiverConnections;
    QByteArray finishedSlot;
    QByteArray progressSlot;
};
