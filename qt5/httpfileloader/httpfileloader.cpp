/*
 * Downloads one URL into a file on a worker thread, block by block, through a part file next to
 * the target. Each block is a GET whose Range starts at the part file's size. receive and
 * readHeaders check the status and headers as they arrive and pass the body through
 * BoundedReplyBody, into memory for a range or straight into the part file for a whole-file
 * answer. stopBlock aborts a reply and records a state, and finished and handleBody act on that
 * state: they write the range, ask for the next block, restart from nothing, retry after a timer
 * or fail. The current Block, the attempt and restart counters, knownTotal, the validator and done
 * are shared by these steps; done blocks all work once the download has ended, and complete copies
 * the part file to the target.
 */
#include "httpfileloader/httpfileloader.h"

#include "httpfileloader/boundedreplybody.h"

#include "fileutils/fileutils.h"
#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "worker/abstractworkerthread.h"
#include "zip/regularfile.h"

#include <QAuthenticator>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcHfl, "hfl")

const QString HttpFileLoader::PART_SUFFIX = QStringLiteral(".part");

namespace {

constexpr int HTTP_OK = 200;
constexpr int HTTP_PARTIAL_CONTENT = 206;
constexpr int HTTP_RANGE_NOT_SATISFIABLE = 416;
// The body of an answer that is not taken (a 404 page, say) is dropped as it
// comes, up to this much.
constexpr qint64 DROPPED_BODY_LIMIT = 64 * 1024;
const QByteArray ETAG = QByteArrayLiteral("ETag");
const QByteArray LAST_MODIFIED = QByteArrayLiteral("Last-Modified");

// "bytes 1000-263144/500000": the first byte position and the complete length.
const QRegularExpression CONTENT_RANGE(QRegularExpression::anchoredPattern(
    QStringLiteral("(\\s*\\w*\\s*)(\\d+)(\\s*\\-\\s*)(\\d+)(\\s*\\/\\s*)(\\d+)(\\s*)")));
// The form of a 416 answer: "bytes */500000".
const QRegularExpression UNSATISFIED_RANGE(QRegularExpression::anchoredPattern(
    QStringLiteral("\\s*\\w*\\s*\\*\\s*\\/\\s*(\\d+)\\s*")));

// Guards sharedTimings, which setDefaultTimings may change from any thread while a loader is being
// constructed.
QMutex timingsMutex;
HttpFileLoader::Timings sharedTimings;

// Why path is not taken as the part file or the target (the errno of its
// opening, or of what lstat found); empty when it is.
QString refusalOf(const QString &path, int error)
{
    switch (error) {
    case ELOOP:
        return QStringLiteral("%1 is a symbolic link, not followed").arg(path);
    case EINVAL:
        return QStringLiteral("%1 is not a regular file").arg(path);
    case EMLINK:
        return QStringLiteral("%1 has more than one link (a hard link), not used").arg(path);
    case EPERM:
        return QStringLiteral("%1 belongs to another user, not used").arg(path);
    default:
        return QString();
    }
}

// What lies at path itself, a link not followed: 0 for a regular file or
// nothing, else ELOOP for a link and EINVAL for anything else; when it must
// be the user's own alone, EPERM for another user's file and EMLINK for one
// with more than one link.
int entryProblem(const QString &path, bool own)
{
    struct stat st {};
    // A path that lstat cannot read, one that does not exist say, counts as no problem and gives
    // 0.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (!own)
        return 0;
    // Ownership is tested before the link count, so another user's file with two links gives
    // EPERM.
    return st.st_uid != ::geteuid() ? EPERM : st.st_nlink > 1 ? EMLINK : 0;
}

// Joins the reply's headers as "Name: value" pairs separated by "; ", for log lines.
QString rawHeaders(const QNetworkReply *reply)
{
    QStringList lines;
    const QList<QNetworkReply::RawHeaderPair> pairs = reply->rawHeaderPairs();
    for (const QNetworkReply::RawHeaderPair &pair : pairs)
        lines << QString::fromLatin1(pair.first + ": " + pair.second);
    return lines.join(QStringLiteral("; "));
}

// The key name of the error in the NetworkError enum, looked up through Qt's meta-object; the
// plain number when the value has no key.
QString errorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum e = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = e.valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

// Closes a reply and lets it go once its handler has returned.
struct ReplyDisposer
{
    QNetworkReply *reply;
    // Runs on every return of finished after the disposer is made. deleteLater rather than delete,
    // because the manager that emitted finished still holds the reply while the handler runs.
    ~ReplyDisposer()
    {
        if (reply) {
            reply->close();
            reply->deleteLater();
        }
    }
};

} // namespace

// Builds a loader and a worker thread for it, wires the signals and starts the thread; returns a
// null pointer for an empty url or file name. A failed creation of the target directory is only
// logged, and the download still starts.
QPointer<QThread> HttpFileLoader::download(const QString &url, const QString &fileName, QObject *receiver,
                                           const char *finishedSlot, const char *progressSlot,
                                           qint32 blockSize)
{
    qCDebug(lcHfl).noquote() << url;
    if (url.isEmpty() || fileName.isEmpty()) {
        qCWarning(lcHfl).noquote() << QStringLiteral("Invalid fileName or url: %1 - %2").arg(fileName, url);
        return QPointer<QThread>();
    }
    if (!FileUtils::makePath(QFileInfo(fileName).absolutePath(), FileUtils::DIR_PERMISSIONS))
        qWarning().noquote() << "Target directory creation error";

    auto *loader = new HttpFileLoader(url, fileName, blockSize, receiver, finishedSlot, progressSlot);
    auto *thread = new AbstractWorkerThread(loader);
    // Queued, so quit runs from the event loop of the thread object's own thread and not inside
    // the loader's emitting code.
    connect(loader, SIGNAL(finished(QString)), thread, SLOT(quit()), Qt::QueuedConnection);
    if (receiver) {
        // SIGNAL/SLOT strings are used because the receiver's slots come as names. The connection
        // handles are kept so doStop can cut them without touching the receiver.
        if (!loader->finishedSlot.isEmpty())
            loader->receiverConnections
                << connect(loader, SIGNAL(finished(QString)), receiver, loader->finishedSlot.constData());
        if (!loader->progressSlot.isEmpty())
            loader->receiverConnections
                << connect(loader, SIGNAL(progress(QString,int)), receiver, loader->progressSlot.constData());
    }
    // The thread deletes itself once it has finished, and the returned QPointer becomes null then.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return QPointer<QThread>(thread);
}

QPointer<QThread> HttpFileLoader::download(const QString &url, const QString &fileName, QObject *receiver,
                                           const char *finishedSlot, qint32 blockSize)
{
    return download(url, fileName, receiver, finishedSlot, nullptr, blockSize);
}

QPointer<QThread> HttpFileLoader::download(const QString &url, const QString &fileName, qint32 blockSize)
{
    return download(url, fileName, nullptr, nullptr, nullptr, blockSize);
}

HttpFileLoader::Timings HttpFileLoader::defaultTimings()
{
    // Returns a copy taken under the mutex, so the caller never sees a half-written Timings.
    QMutexLocker lock(&timingsMutex);
    return sharedTimings;
}

void HttpFileLoader::setDefaultTimings(const Timings &timings)
{
    QMutexLocker lock(&timingsMutex);
    sharedTimings = timings;
}

QString HttpFileLoader::partFileName(const QString &fileName)
{
    // "/data/a.zip" gives "/data/a.zip.part".
    return fileName + PART_SUFFIX;
}

HttpFileLoader::HttpFileLoader(const QString &url, const QString &fileName, qint32 blockSize,
                               QObject *receiver, const char *finishedSlot, const char *progressSlot)
    : url(url)
    , fileName(fileName)
    , blockSize(blockSize)
    , timings(defaultTimings())
{
    // Slot names are kept only when there is a receiver to connect them to.
    if (receiver) {
        if (finishedSlot)
            this->finishedSlot = finishedSlot;
        if (progressSlot)
            this->progressSlot = progressSlot;
    }
}

HttpFileLoader::~HttpFileLoader() = default;

// Resets the per-download state, replaces the timers and the manager, and asks for the first
// block. Deleting the old ones first lets a second start begin clean; deleting through a null
// QPointer does nothing. Always returns true.
bool HttpFileLoader::doStart()
{
    attempt = 0;
    restarts = 0;
    knownTotal = -1;
    done = false;
    delete timeoutTimer.data();
    delete retryTimer.data();
    delete totalTimer.data();
    deleteManager();
    createManager();

    timeoutTimer = new QTimer(this);
    timeoutTimer->setSingleShot(true);
    timeoutTimer->setInterval(timings.requestTimeoutMs);
    connect(timeoutTimer.data(), &QTimer::timeout, this, &HttpFileLoader::downloadTimeout);
    retryTimer = new QTimer(this);
    retryTimer->setSingleShot(true);
    // A retry calls download, which asks again from the part file's current size.
    connect(retryTimer.data(), &QTimer::timeout, this, [this] { download(); });
    sinceStart.start();
    // The total limit starts at the floor and only grows once a block's headers give the file's
    // size (extendTotalLimit).
    totalMs = timings.totalFloorMs;
    // When the whole download outlasts totalMs, the manager goes with its reply and the download
    // fails, unless it has already ended. deleteManager disconnects first, so the aborted reply
    // does not reach finished.
    totalTimer = ReplyTimeLimits::limitTotal(this, totalMs, [this] {
        if (done)
            return;
        qCWarning(lcHfl).noquote()
            << QStringLiteral("DOWNLOAD GIVEN UP: not received in full within %1 s").arg(totalMs / 1000.0) << url;
        deleteManager();
        fail();
    });

    download();
    return true;
}

bool HttpFileLoader::doStop()
{
    // By their handles: the receiver lives in another thread and may be on
    // its way out right now, so nothing of it is touched here.
    for (const QMetaObject::Connection &connection : qAsConst(receiverConnections))
        disconnect(connection);
    receiverConnections.clear();
    delete timeoutTimer.data();
    delete retryTimer.data();
    delete totalTimer.data();
    deleteManager();
    return true;
}

// The manager is a child of the loader; its finished signal is the one path by which every block
// ends.
void HttpFileLoader::createManager()
{
    manager = new QNetworkAccessManager(this);
    connect(manager.data(), &QNetworkAccessManager::authenticationRequired, this,
            &HttpFileLoader::authenticationRequired);
    connect(manager.data(), &QNetworkAccessManager::finished, this,
            QOverload<QNetworkReply *>::of(&HttpFileLoader::finished));
    connect(manager.data(), &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &HttpFileLoader::proxyAuthenticationRequired);
    connect(manager.data(), &QNetworkAccessManager::sslErrors, this, &HttpFileLoader::onSslErrors);
}

void HttpFileLoader::deleteManager()
{
    if (!manager)
        return;
    // Disconnected first: the replies it aborts as it goes must not reach the
    // block handler.
    disconnect(manager.data(), nullptr, this, nullptr);
    // QPointer sets manager to null after the delete, which download and downloadTimeout test.
    delete manager.data();
}

// The size of the part file entry itself, with a link not followed. The result is 0 when the entry
// is missing or not a regular file, so a link there gives offset 0 rather than its target's size.
qint64 HttpFileLoader::partSize() const
{
    struct stat st {};
    if (::lstat(QFile::encodeName(partName()).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_size;
}

// Opens the part file with the given open flags through RegularFile::openOwn and wraps the
// descriptor in a QFile. On failure it returns null and fills *error. *refused is true when the
// errno maps to one of refusalOf's reasons (link, not a regular file, hard link, another user's),
// and false for an ordinary open error.
std::unique_ptr<QFile> HttpFileLoader::openPart(int flags, QIODevice::OpenMode mode, QString *error,
                                                bool *refused) const
{
    // Made as QFile makes a file: read and write for all, less the umask.
    const int fd = RegularFile::openOwn(partName(), flags, 0666);
    if (fd < 0) {
        const int code = errno;
        *error = refusalOf(partName(), code);
        *refused = !error->isEmpty();
        if (!*refused)
            *error = OpenFolder::errorText(code);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, mode, QFileDevice::AutoCloseHandle)) {
        *error = file->errorString();
        *refused = false;
        ::close(fd);
        return nullptr;
    }
    return file;
}

// Runs before every request and every restart. The part file must also be the user's own with a
// single link, while the target only has to be a regular file or absent. It returns true after it
// has failed the download.
bool HttpFileLoader::refuseOtherThanFiles()
{
    // The target is replaced by a rename, never written through: another
    // link of it keeps its bytes.
    for (const QString &path : {partName(), fileName}) {
        const QString refusal = refusalOf(path, entryProblem(path, path == partName()));
        if (!refusal.isEmpty()) {
            qCCritical(lcHfl).noquote() << "FILE REFUSED:" << refusal << url;
            fail();
            return true;
        }
    }
    return false;
}

QString HttpFileLoader::partName() const
{
    return partFileName(fileName);
}

QString HttpFileLoader::shortName() const
{
    return QFileInfo(fileName).fileName();
}

// Asks for the next block. HTTP ranges include both ends, so the request covers blockSize + 1
// bytes: offset 1000 and blockSize 4096 send bytes=1000-5096, 4097 bytes, which is block.asked.
void HttpFileLoader::download()
{
    // A retry timer that fires after the download ended does nothing.
    if (done)
        return;
    if (!manager || !timeoutTimer) {
        qCCritical(lcHfl).noquote() << "QNetworkAccessManager is null";
        fail();
        return;
    }
    timeoutTimer->stop();
    if (refuseOtherThanFiles())
        return;
    ++attempt;

    // The offset is read from the disk each time, so a block continues exactly where the part file
    // ends.
    const qint64 offset = partSize();
    qCDebug(lcHfl).noquote() << QStringLiteral("Attempt #%1. Offcet = %2. BlockSize = %3. URL = %4")
                                    .arg(attempt).arg(offset).arg(blockSize).arg(url);

    const QUrl target(url, QUrl::TolerantMode);
    QNetworkRequest request(target);
    request.setRawHeader("Range", QStringLiteral("bytes=%1-%2").arg(offset).arg(offset + blockSize).toLatin1());
    // Referer holds only the host name, with no scheme or path.
    request.setRawHeader("Referer", target.host().toUtf8());
    // Ranges of the file itself: a compressed answer ignores them.
    request.setRawHeader("Accept-Encoding", "identity");
    // The rest of the file only if it is still the one the part file holds.
    if (offset > 0 && !validator.first.isEmpty())
        request.setRawHeader("If-Range", validator.second);

    // A fresh Block drops the previous reply pointer. Late signals from older replies then fail
    // the reply != block.reply tests and are ignored.
    block = Block();
    block.asked = qint64(blockSize) + 1;
    QNetworkReply *reply = manager->get(request);
    block.reply = reply;
    // A bounded read buffer makes unread data hold back the peer instead of growing memory.
    reply->setReadBufferSize(BoundedReplyBody::READ_BUFFER_BYTES);
    // metaDataChanged and readyRead both go to receive: the headers are handled once the status is
    // known, and the body as it arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { receive(reply); });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { receive(reply); });
    ReplyTimeLimits::limitIdle(reply, timings.idleTimeoutMs, [this, reply] { idleExpired(reply); });
    // The request timer restarts for each block; the idle limit above covers gaps within one
    // reply.
    timeoutTimer->start(timings.requestTimeoutMs);
}

// A strong ETag is preferred, then Last-Modified. When there is neither, the pair is empty and no
// If-Range is sent.
QPair<QByteArray, QByteArray> HttpFileLoader::validatorOf(const QNetworkReply *reply)
{
    const QByteArray etag = reply->rawHeader(ETAG);
    // A weak ETag does not vouch for the bytes.
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return qMakePair(ETAG, etag);
    const QByteArray modified = reply->rawHeader(LAST_MODIFIED);
    if (!modified.isEmpty())
        return qMakePair(LAST_MODIFIED, modified);
    return {};
}

// Works only for the current reply of a running download. It reads the headers once, then feeds
// each body piece to the sink that fits the block's state.
void HttpFileLoader::receive(QNetworkReply *reply)
{
    if (done || reply != block.reply)
        return;
    if (!block.headersRead) {
        // metaDataChanged can come before the status line has been parsed; the headers wait for a
        // later signal.
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        if (!readHeaders(reply))
            return;
    }
    if (block.state == BlockState::OtherStatus) {
        // The body of another status is read and dropped, up to 64 KB; beyond that the reply is
        // aborted as TooLong.
        if (block.body.take(reply, [](const QByteArray &) { return true; }) == BoundedReplyBody::TooLong)
            stopBlock(reply, BlockState::TooLong,
                      QStringLiteral("an answer of status %1 with more than %2 bytes")
                          .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                          .arg(DROPPED_BODY_LIMIT));
        return;
    }
    // A block that stopBlock has ended takes no more body.
    if (block.state != BlockState::Receiving)
        return;
    // A range is kept in memory and written at its place only when it has come in full
    // (handleBody). A whole-file answer goes straight into the part file, flushed piece by piece.
    const auto keep = [this](const QByteArray &bytes) {
        if (!block.whole) {
            block.bytes.append(bytes);
            return true;
        }
        return block.part->write(bytes) == bytes.size() && block.part->flush();
    };
    switch (block.body.take(reply, keep)) {
    case BoundedReplyBody::TooLong:
        stopBlock(reply, BlockState::TooLong,
                  QStringLiteral("the body runs past its %1 announced bytes").arg(block.length));
        return;
    case BoundedReplyBody::Refused:
        stopBlock(reply, BlockState::WriteFailed, block.part->errorString());
        return;
    // Taken only means what the reply holds now; the rest comes with later readyRead signals or
    // the call from finished.
    case BoundedReplyBody::Taken:
        return;
    }
}

// Called once per block, when the status first appears. Other statuses are only marked for
// finished to judge. For 200 and 206 it checks the lengths and the range against the part file and
// opens the part file for a whole answer. It returns false when it has stopped the block.
bool HttpFileLoader::readHeaders(QNetworkReply *reply)
{
    block.headersRead = true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != HTTP_OK && status != HTTP_PARTIAL_CONTENT) {
        block.state = BlockState::OtherStatus;
        block.body = BoundedReplyBody(DROPPED_BODY_LIMIT);
        return true;
    }

    // The part file's size decides what the answer must be: a link there is
    // refused, not taken for a missing part file.
    const QString refusal = refusalOf(partName(), entryProblem(partName(), true));
    if (!refusal.isEmpty()) {
        stopBlock(reply, BlockState::Refused, refusal);
        return false;
    }

    const qint64 contentLength = BoundedReplyBody::announcedLength(reply);
    // The Content-Length must be positive and at most MAX_FILE_SIZE; an answer without one counts
    // as bad headers.
    bool headersGood = contentLength > 0 && contentLength <= MAX_FILE_SIZE;
    const bool hasRange = reply->hasRawHeader("Content-Range");
    qint64 start = 0;
    qint64 total = contentLength;
    if (headersGood && hasRange) {
        const QRegularExpressionMatch m = CONTENT_RANGE.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
        bool startOk = false;
        bool lastOk = false;
        bool totalOk = false;
        qint64 last = -1;
        if (m.hasMatch()) {
            start = m.captured(2).toLongLong(&startOk);
            last = m.captured(4).toLongLong(&lastOk);
            total = m.captured(6).toLongLong(&totalOk);
        }
        // "bytes 1000-5095/500000" with a Content-Length of 4096 gives start 1000, last 5095 and
        // 5095 - 1000 + 1 = 4096, and 500000 > 5095, so the headers are good. A Content-Length of
        // 4000 with the same range is refused.
        headersGood = startOk && lastOk && totalOk && last >= start && last - start + 1 == contentLength
            && total > last && total <= MAX_FILE_SIZE;
    } else if (headersGood && status == HTTP_PARTIAL_CONTENT) {
        // A part without its place in the file (several ranges, say).
        headersGood = false;
    }
    if (!headersGood) {
        stopBlock(reply, BlockState::BadHeaders, QString());
        return false;
    }
    block.start = start;
    block.total = total;
    block.length = contentLength;
    // The total time limit grows with the file's size as soon as that size is known.
    extendTotalLimit(total);
    block.body = BoundedReplyBody(contentLength);
    // Without Content-Range the answer is the whole file: it replaces the
    // part file. A range must continue the part file, of the same file.
    block.whole = !hasRange;

    if (!block.whole) {
        // With 4097 bytes asked for, a range of 10000 bytes is stopped as TooLong.
        if (contentLength > block.asked) {
            stopBlock(reply, BlockState::TooLong,
                      QStringLiteral("the range holds %1 bytes, %2 were asked for").arg(contentLength).arg(block.asked));
            return false;
        }
        const qint64 have = partSize();
        // Restart deletes the part file, so the next request starts at offset 0.
        if (start != have) {
            stopBlock(reply, BlockState::Restart,
                      QStringLiteral("Content-Range starts at %1, the part file has %2 bytes").arg(start).arg(have));
            return false;
        }
        // knownTotal is the total of the last block that was taken; a different total means a
        // different file.
        if (knownTotal >= 0 && total != knownTotal) {
            stopBlock(reply, BlockState::Restart,
                      QStringLiteral("the file's size changed from %1 to %2").arg(knownTotal).arg(total));
            return false;
        }
        // The first block, or one with no validator yet, takes this answer's validator. Later
        // blocks compare the same header, and an answer that lacks the header is let through.
        if (start == 0 || validator.first.isEmpty()) {
            validator = validatorOf(reply);
        } else {
            const QByteArray now = reply->rawHeader(validator.first);
            if (!now.isEmpty() && now != validator.second) {
                stopBlock(reply, BlockState::Restart,
                          QStringLiteral("the file changed: %1 %2 instead of %3")
                              .arg(QString::fromLatin1(validator.first), QString::fromLatin1(now),
                                   QString::fromLatin1(validator.second)));
                return false;
            }
        }
        return true;
    }

    // A 200 answer, where the server ignored the Range or the If-Range no longer matched,
    // truncates the part file and starts it over.
    if (partSize() > 0)
        qCDebug(lcHfl).noquote() << "WHOLE FILE ANSWER, the part file is replaced" << url;
    QString error;
    bool refused = false;
    block.part = openPart(O_WRONLY | O_CREAT | O_TRUNC, QIODevice::WriteOnly, &error, &refused);
    if (!block.part) {
        stopBlock(reply, refused ? BlockState::Refused : BlockState::OpenFailed, error);
        return false;
    }
    // knownTotal is set again in handleBody once this body has come in full.
    knownTotal = -1;
    validator = validatorOf(reply);
    return true;
}

// Records the state and reason for finished, which decides what comes next.
void HttpFileLoader::stopBlock(QNetworkReply *reply, BlockState state, const QString &reason)
{
    block.state = state;
    block.reason = reason;
    // What came of a whole file before it stopped coming stays for a resume.
    if (block.whole && state != BlockState::OpenFailed && state != BlockState::Refused
        && state != BlockState::TimedOut)
        dropWholeBody();
    // The block handler runs from here when the reply was still coming.
    reply->abort();
}

void HttpFileLoader::dropWholeBody()
{
    // The part file is closed before it is removed.
    block.part.reset();
    QFile::remove(partName());
    knownTotal = -1;
    validator = {};
}

// Handles the end of every block; an abort from stopBlock also arrives here. It first takes the
// rest of the body, then acts on a stopped block's state. For a block that ran to its end it
// flushes the part file, then sorts the outcome by network error and status, and hands a good
// answer to handleBody.
void HttpFileLoader::finished(QNetworkReply *reply)
{
    if (timeoutTimer)
        timeoutTimer->stop();
    qCDebug(lcHfl).noquote() << "BLOCK FINISHED" << url;
    if (!reply) {
        qCCritical(lcHfl).noquote() << "Reply is null object" << url;
        retryOrFail();
        return;
    }
    // Made after the null check, so every return below closes the reply and deletes it later.
    const ReplyDisposer disposer{reply};
    if (done || reply != block.reply)
        return;
    // The rest of the body.
    if (reply->error() == QNetworkReply::NoError)
        receive(reply);
    // Cleared before anything else, so receive and idleExpired ignore this reply from now on.
    block.reply = nullptr;
    switch (block.state) {
    case BlockState::BadHeaders:
        qCWarning(lcHfl).noquote() << "Http headers parsing error" << url;
        qCWarning(lcHfl).noquote() << rawHeaders(reply);
        retryOrFail();
        return;
    case BlockState::TooLong:
        qCWarning(lcHfl).noquote() << "BLOCK TOO LONG:" << block.reason << url;
        retryOrFail();
        return;
    case BlockState::Restart:
        restart(block.reason);
        return;
    case BlockState::OpenFailed:
        qCCritical(lcHfl).noquote() << block.reason << partName() << url;
        retryOrFail();
        return;
    case BlockState::WriteFailed:
        qCCritical(lcHfl).noquote() << "Part file writing error" << block.reason << partName();
        retryOrFail();
        return;
    case BlockState::Refused:
        qCCritical(lcHfl).noquote() << "FILE REFUSED:" << block.reason << url;
        fail();
        return;
    // A timed-out block keeps what it wrote; retryTimedOut asks again with a smaller block.
    case BlockState::TimedOut:
        block.part.reset();
        qCWarning(lcHfl).noquote() << "DOWNLOAD TIMEOUT:" << block.reason << url;
        retryTimedOut();
        return;
    case BlockState::GivenUp:
        qCWarning(lcHfl).noquote() << "DOWNLOAD GIVEN UP:" << block.reason << url;
        fail();
        return;
    // A block that ran to its end goes on to the status and error checks below.
    case BlockState::Receiving:
    case BlockState::OtherStatus:
        break;
    }
    // A whole file is on disk as far as it came; one that broke off is kept
    // for a resume.
    if (block.part) {
        // A flush failure shows up only here, for a whole-file answer that came to its end.
        const bool flushed = block.part->flush();
        const QString error = block.part->errorString();
        block.part.reset();
        if (!flushed) {
            qCCritical(lcHfl).noquote() << "Part file writing error" << error << partName();
            retryOrFail();
            return;
        }
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // A 404 fails at once, without a retry.
    if (error == QNetworkReply::ContentNotFoundError) {
        qCWarning(lcHfl).noquote() << reply->errorString() << url;
        fail();
        return;
    }
    // Checked before the general error test: Qt reports 4xx statuses as network errors, and a 416
    // can still mean the file is already complete.
    if (status == HTTP_RANGE_NOT_SATISFIABLE) {
        handleRangeNotSatisfiable(reply);
        return;
    }
    if (error != QNetworkReply::NoError) {
        qCWarning(lcHfl).noquote() << errorName(error) << reply->errorString() << url << rawHeaders(reply);
        retryOrFail();
        return;
    }
    if (status != HTTP_OK && status != HTTP_PARTIAL_CONTENT) {
        qCWarning(lcHfl).noquote() << "Unexpected HTTP status" << status << url << rawHeaders(reply);
        retryOrFail();
        return;
    }
    handleBody();
}

// Finishes a block that came with a good status and no error. It writes a range into the part
// file, resets the attempt counter when any bytes came, reports progress, then asks for the next
// block or completes.
void HttpFileLoader::handleBody()
{
    // The connection can end inside the body with no error from the
    // toolkit; such a block is cut, like one that ends with an error.
    if (block.body.isShorterThan(block.length)) {
        qCWarning(lcHfl).noquote() << "BLOCK CUT SHORT" << block.body.received() << "of" << block.length << "bytes"
                                   << url;
        retryOrFail();
        return;
    }

    // The part file is opened without truncation and the range is written at its start position,
    // which readHeaders checked against the file's size.
    if (!block.whole) {
        QString error;
        bool refused = false;
        const std::unique_ptr<QFile> part = openPart(O_RDWR | O_CREAT, QIODevice::ReadWrite, &error, &refused);
        if (!part) {
            if (refused) {
                qCCritical(lcHfl).noquote() << "FILE REFUSED:" << error << url;
                fail();
                return;
            }
            qCCritical(lcHfl).noquote() << error << partName() << url;
            retryOrFail();
            return;
        }
        if (!part->seek(block.start) || part->write(block.bytes) != block.bytes.size() || !part->flush()) {
            qCCritical(lcHfl).noquote() << "Part file writing error" << part->errorString() << partName();
            retryOrFail();
            return;
        }
    }
    block.bytes.clear();

    const qint64 have = partSize();
    const qint64 total = block.total;
    knownTotal = total;
    // Only fruitless tries count toward MAX_ATTEMPTS, since any progress sets the counter back to
    // 0.
    if (block.body.received() > 0)
        attempt = 0;
    if (have != total) {
        // 250000 of 500000 bytes gives 50; qMin keeps the value at most 100.
        if (total > 0)
            emit progress(shortName(), int(qMin<qint64>(have, total) * 100 / total));
        download();
        return;
    }
    complete();
}

void HttpFileLoader::handleRangeNotSatisfiable(QNetworkReply *reply)
{
    const QString range = QString::fromLatin1(reply->rawHeader("Content-Range"));
    const QRegularExpressionMatch m = UNSATISFIED_RANGE.match(range);
    bool ok = false;
    const qint64 total = m.hasMatch() ? m.captured(1).toLongLong(&ok) : -1;
    const qint64 have = partSize();
    qCDebug(lcHfl).noquote() << "RANGE NOT SATISFIABLE" << range << "part file" << have << url;
    if (ok && total > 0 && have == total && (knownTotal < 0 || knownTotal == total)) {
        complete();
        return;
    }
    restart(QStringLiteral("the server refuses the range from %1 (%2)").arg(have).arg(range));
}

// Deletes the part file and forgets its size and validator, then asks again from 0. More than
// MAX_RESTARTS restarts, or an attempt count at its limit, fails the download instead.
void HttpFileLoader::restart(const QString &reason)
{
    // The part file is checked before it is removed; a refused entry fails the download instead.
    if (refuseOtherThanFiles())
        return;
    qCWarning(lcHfl).noquote() << "DOWNLOAD RESTART:" << reason << url;
    QFile::remove(partName());
    knownTotal = -1;
    validator = {};
    if (++restarts > MAX_RESTARTS || attempt >= MAX_ATTEMPTS) {
        qCWarning(lcHfl).noquote() << "Too many restarts" << url;
        fail();
        return;
    }
    download();
}

// done is set before the copy, so late timers and replies do nothing. When the copy fails,
// finished carries an empty name and the part file stays on disk.
void HttpFileLoader::complete()
{
    attempt = 0;
    done = true;
    if (timeoutTimer)
        timeoutTimer->stop();
    if (retryTimer)
        retryTimer->stop();
    QString error;
    if (!copyPartToTarget(&error)) {
        qCWarning(lcHfl).noquote() << QStringLiteral("%1 copying error").arg(fileName) << error;
        emit finished(QString());
        return;
    }
    QFile::remove(partName());
    emit progress(shortName(), 100);
    emit finished(fileName);
}

// Opens the target's folder, then the part file by name within it as the user's own file, and
// reads its mode with fstat. The bytes are copied through a FolderSaveFile made with mode 0600,
// and the commit gives it the part file's permission bits. *error is set on every path.
bool HttpFileLoader::copyPartToTarget(QString *error) const
{
    const QFileInfo target(fileName);
    const OpenFolder folder = OpenFolder::open(target.absolutePath());
    if (!folder.isOpen()) {
        *error = OpenFolder::errorText(folder.error());
        return false;
    }
    const RegularFile::Descriptor part(folder.openOwnFile(QFileInfo(partName()).fileName(), O_RDONLY));
    struct stat st {};
    QFile in;
    if (!part.isValid() || ::fstat(part.get(), &st) != 0) {
        const int code = errno;
        *error = refusalOf(partName(), code);
        if (error->isEmpty())
            *error = OpenFolder::errorText(code);
        return false;
    }
    if (!in.open(part.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = in.errorString();
        return false;
    }
    // A link at the target is refused, not replaced.
    FolderSaveFile copy(folder, target.fileName());
    // The 07777 mask keeps only the permission bits of st_mode and drops the file type.
    const bool copied = copy.open(0600) && copy.writeFrom(in) && copy.commit(st.st_mode & 07777);
    *error = copy.errorString();
    return copied;
}

// Waits failedRetryMs before the next request. Once the attempts are used up, or after doStop has
// deleted the retry timer, the download fails.
void HttpFileLoader::retryOrFail()
{
    if (attempt >= MAX_ATTEMPTS || !retryTimer) {
        fail();
        return;
    }
    retryTimer->start(timings.failedRetryMs);
}

// done makes a second call do nothing. Both finished signals are emitted, and the QString one
// quits the thread and tells the receiver with an empty name.
void HttpFileLoader::fail()
{
    if (done)
        return;
    done = true;
    if (timeoutTimer)
        timeoutTimer->stop();
    if (retryTimer)
        retryTimer->stop();
    block.part.reset();
    qCWarning(lcHfl).noquote() << "DOWNLOAD FAILED" << url;
    emit finished();
    emit finished(QString());
}

void HttpFileLoader::downloadTimeout()
{
    if (!manager || !timeoutTimer || done)
        return;
    timeoutTimer->stop();
    qCWarning(lcHfl).noquote() << "DOWNLOAD TIMEOUT" << url;
    // Deleting the manager aborts its reply without reaching finished, as deleteManager
    // disconnects first.
    deleteManager();
    retryTimedOut();
}

// Halves the block while it is above MIN_HALVED_BLOCK_SIZE, so it can drop below the minimum once:
// with a minimum of 64, a block of 100 becomes 50. It also recreates the manager when a timeout
// has deleted it.
void HttpFileLoader::retryTimedOut()
{
    if (attempt < MAX_ATTEMPTS && retryTimer) {
        if (!manager)
            createManager();
        if (blockSize > MIN_HALVED_BLOCK_SIZE)
            blockSize /= 2;
        retryTimer->start(timings.timeoutRetryMs);
        return;
    }
    fail();
}

// Called when the current reply has brought nothing for idleTimeoutMs.
void HttpFileLoader::idleExpired(QNetworkReply *reply)
{
    if (done || reply != block.reply)
        return;
    const QString reason = QStringLiteral("no data received for %1 s").arg(timings.idleTimeoutMs / 1000.0);
    // A server that has not even finished its headers is given up; a body
    // that stopped coming is a timed-out block, asked for again.
    stopBlock(reply, block.headersRead ? BlockState::TimedOut : BlockState::GivenUp, reason);
}

// The total limit only grows, and only while its timer still runs. The timer restarts with the
// time that remains since the start: a new limit of 120000 ms after 30000 ms have gone fires in
// 90000 ms.
void HttpFileLoader::extendTotalLimit(qint64 fileSize)
{
    const int ms = ReplyTimeLimits::totalMs(fileSize, timings.totalFloorMs, timings.totalMsPerMiB);
    if (ms <= totalMs || !totalTimer || !totalTimer->isActive())
        return;
    totalMs = ms;
    totalTimer->start(int(qMax<qint64>(0, ms - sinceStart.elapsed())));
}

// No credentials are given: a server that asks for them fails the download.
void HttpFileLoader::authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    qCWarning(lcHfl).noquote() << "AUTHENTICATION_REQUIRED!" << url;
    if (reply && authenticator) {
        if (timeoutTimer)
            timeoutTimer->stop();
        fail();
        reply->close();
    }
}

// The proxy's own user and password answer its challenge.
void HttpFileLoader::proxyAuthenticationRequired(QNetworkProxy proxy, QAuthenticator *authenticator)
{
    if (authenticator) {
        authenticator->setUser(proxy.user());
        authenticator->setPassword(proxy.password());
    }
}

// The errors are only logged and not ignored, so Qt ends the reply with an error, and finished
// then retries or fails.
void HttpFileLoader::onSslErrors(QNetworkReply *reply, QList<QSslError> errors)
{
    Q_UNUSED(reply)
    QStringList texts;
    for (const QSslError &e : qAsConst(errors))
        texts << e.errorString();
    qCWarning(lcHfl).noquote() << "SSL errors, not ignored:" << texts.join(QStringLiteral("; ")) << url;
}
