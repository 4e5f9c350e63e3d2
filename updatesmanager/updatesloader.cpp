/*
 * Fetches, on its worker thread, the update-info document, the change logs and update files over
 * HTTP, each through a network manager of its own. get() records a handler and an Intake per
 * reply. receive() moves the body into the Intake as it arrives, within a byte limit and idle and
 * total time limits, and giveUp() marks and aborts a reply. finished() then runs the handler,
 * which takes the Intake, checks for failure and either stores the document, emits the change-log
 * text, or verifies and commits the downloaded file. ConnectionThreadsController runs a periodic
 * loader on its own thread and passes on its updatesLoaded as softwareUpdatesAvailable.
 */
#include "updatesmanager/updatesloader.h"

#include "updatesmanager/updatesfolder.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatessettings.h"

#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "gz/gzipstreamwrapper.h"
#include "httpfileloader/boundedreplybody.h"
#include "httpfileloader/replytimelimits.h"
#include "logger/logvalue.h"

#include <QAuthenticator>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

namespace {

const QByteArray ACCEPT_ENCODING = QByteArrayLiteral("Accept-Encoding");
const QByteArray CONTENT_ENCODING = QByteArrayLiteral("Content-Encoding");
const QByteArray GZIP = QByteArrayLiteral("gzip");
const QByteArray LOCATION = QByteArrayLiteral("Location");
// Set on a reply that was given up, to the reason.
const char GIVEN_UP_PROPERTY[] = "updatesGivenUp";

// The length the answer announces for what it sends; -1 when it announces
// none, and for a compressed body, which is counted as it unpacks.
qint64 plainLength(const QNetworkReply *reply)
{
    // A compressed body is only counted as it unpacks, so its announced length is not used. -1
    // never exceeds a limit.
    return reply->hasRawHeader(CONTENT_ENCODING) ? -1 : BoundedReplyBody::announcedLength(reply);
}

bool isRedirect(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any 3xx status counts as a redirect, for example 301 gives 301 / 100 == 3.
    return status.isValid() && status.toInt() / 100 == 3;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Only http and https addresses with a host are fetched. File and other schemes are refused.
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

UpdatesLoader::UpdatesLoader(bool periodic, const UpdatesTimings &timings)
    : AbstractWorker()
    , self(this)
    , timings(timings)
{
    setObjectName(QStringLiteral("UpdatesLoader"));
    // Only a periodic loader has a timer. The dialog's loader checks on request and once after
    // start.
    if (periodic) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &UpdatesLoader::checkUpdate);
        timer->setInterval(timings.loaderPeriodMs);
    }
}

UpdatesLoader::~UpdatesLoader()
{
    // Requests still on their way are abandoned: their managers go first, so
    // that no reply reaches a loader being destroyed; a file not yet verified
    // is discarded with its temporary name.
    const auto managers = findChildren<QNetworkAccessManager *>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkAccessManager *mgr : managers) {
        // Disconnecting first means the manager's destruction cannot deliver finished to a loader
        // that is half destroyed.
        disconnect(mgr, nullptr, this, nullptr);
        delete mgr;
    }
    handlers.clear();
    // Clearing intakes releases each Intake, and with it any FolderSaveFile still open.
    intakes.clear();
}

bool UpdatesLoader::doStart()
{
    if (timer)
        timer->start();
    // A first check runs after loaderFirstCheckMs whether or not the loader is periodic.
    QTimer::singleShot(timings.loaderFirstCheckMs, this, &UpdatesLoader::checkUpdate);
    return true;
}

bool UpdatesLoader::doStop()
{
    if (timer)
        timer->stop();
    return true;
}

QNetworkAccessManager *UpdatesLoader::createNetworkManager()
{
    // Each request gets its own manager, parented to the loader. dispose() removes both together,
    // and finished() finds it as sender().
    auto *mgr = new QNetworkAccessManager(this);
    connect(mgr, &QNetworkAccessManager::authenticationRequired, this, &UpdatesLoader::authenticationRequired);
    connect(mgr, &QNetworkAccessManager::finished, this, &UpdatesLoader::finished);
    connect(mgr, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &UpdatesLoader::proxyAuthenticationRequired);
    return mgr;
}

QNetworkReply *UpdatesLoader::get(const QUrl &url, bool acceptGzip, const Handler &handler,
                                  const std::shared_ptr<Intake> &intake)
{
    QNetworkAccessManager *mgr = createNetworkManager();
    QNetworkRequest request(url);
    // Asked for explicitly, the body arrives as sent and is inflated here.
    if (acceptGzip)
        request.setRawHeader(ACCEPT_ENCODING, GZIP);
    qDebug().noquote() << "UPDATES_GET" << LogValue(url.toDisplayString());
    QNetworkReply *reply = mgr->get(request);
    // A bounded read buffer keeps Qt from holding more of the body than receive() takes at a time.
    reply->setReadBufferSize(BoundedReplyBody::READ_BUFFER_BYTES);

    const QString idleReason = tr("no data received for %1 s").arg(timings.transferTimeoutMs / 1000.0);
    // The idle timer is stored with the reply so finished() can stop it once the reply is done.
    QTimer *idle = ReplyTimeLimits::limitIdle(reply, timings.transferTimeoutMs, [reply, idleReason] {
        qWarning().noquote() << "UPDATES_TRANSFER_TIMEOUT" << LogValue(reply->url().toDisplayString());
        giveUp(reply, idleReason);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &UpdatesLoader::downloadProgress);
    using Signal = void (QNetworkReply::*)();
    // Handling metaDataChanged lets redirects and oversized announced lengths be refused as soon
    // as the headers arrive, before any body.
    for (const Signal signal : {Signal(&QNetworkReply::metaDataChanged), Signal(&QNetworkReply::readyRead)})
        connect(reply, signal, this, [this, reply] { receive(reply); });

    Pending pending;
    pending.handler = handler;
    pending.idleTimer = idle;
    handlers.insert(reply, pending);
    intakes.insert(reply, intake);
    return reply;
}

QNetworkReply *UpdatesLoader::getText(const QUrl &url, const Handler &handler)
{
    auto intake = std::make_shared<Intake>();
    // A text answer may be at most MAX_TEXT_SIZE bytes as received. Once unpacked, it is limited
    // again in text().
    intake->body = BoundedReplyBody(MAX_TEXT_SIZE);
    intake->tooLong = tr("the answer is larger than %1 bytes").arg(MAX_TEXT_SIZE);
    QNetworkReply *reply = get(url, true, handler, intake);
    limitTotal(reply, timings.transferTotalMs);
    return reply;
}

void UpdatesLoader::limitTotal(QNetworkReply *reply, int ms)
{
    // The reason is in seconds, for example 30000 ms gives "30 s".
    const QString reason = tr("not received in full within %1 s").arg(ms / 1000.0);
    ReplyTimeLimits::limitTotal(reply, ms, [reply, reason] {
        qWarning().noquote() << "UPDATES_TRANSFER_TOO_LONG" << LogValue(reply->url().toDisplayString());
        giveUp(reply, reason);
    });
}

int UpdatesLoader::fileTotalMs(qint64 fileSize) const
{
    // The total time allowed grows with the declared size, from a floor plus a fixed time per MiB.
    return ReplyTimeLimits::totalMs(fileSize, timings.fileTotalFloorMs, timings.fileTotalMsPerMiB);
}

void UpdatesLoader::receive(QNetworkReply *reply)
{
    const std::shared_ptr<Intake> intake = intakes.value(reply);
    // No intake means the reply was already taken. After a write error or a give-up, further data
    // is ignored.
    if (!intake || !intake->writeError.isEmpty() || reply->property(GIVEN_UP_PROPERTY).isValid())
        return;
    // Not followed: its body is not what was asked for.
    if (isRedirect(reply)) {
        // The reason quotes the Location header as sent.
        giveUp(reply, tr("сервер перенаправил запрос: %1").arg(QString::fromLatin1(reply->rawHeader(LOCATION))));
        return;
    }
    // What a server announces is refused before it comes.
    if (plainLength(reply) > intake->body.limit()) {
        giveUp(reply, intake->tooLong);
        return;
    }
    const auto keep = [&intake](const QByteArray &chunk) {
        // A text answer is kept in memory. A file answer goes to disk and into the running digest,
        // so each written byte is hashed once.
        if (!intake->file) {
            intake->text.append(chunk);
            return true;
        }
        if (!intake->file->write(chunk))
            return false;
        intake->digest.addData(chunk);
        return true;
    };
    switch (intake->body.take(reply, keep)) {
    case BoundedReplyBody::TooLong:
        giveUp(reply, intake->tooLong);
        return;
    // Refused means keep returned false, which happens only when a file write fails. The reply is
    // aborted without a give-up reason, and prepareFile reports writeError.
    case BoundedReplyBody::Refused:
        intake->writeError = intake->file->errorString();
        qWarning().noquote() << "UPDATE_FILE_WRITE_FAILED" << intake->file->fileName() << intake->writeError;
        reply->abort();
        return;
    case BoundedReplyBody::Taken:
        return;
    }
}

void UpdatesLoader::giveUp(QNetworkReply *reply, const QString &reason)
{
    qWarning().noquote() << "UPDATES_REQUEST_GIVEN_UP" << LogValue(reply->url().toDisplayString()) << reason;
    // The property is set before abort, which can run the handler at once, so the handler already
    // sees the reason.
    reply->setProperty(GIVEN_UP_PROPERTY, reason);
    // Its handler runs from here when the reply was still coming.
    reply->abort();
}

std::shared_ptr<UpdatesLoader::Intake> UpdatesLoader::takeIntake(QNetworkReply *reply)
{
    const bool whole = reply->error() == QNetworkReply::NoError;
    // Only a reply without error is drained once more, so bytes still buffered at the end are
    // counted and checked too.
    if (whole)
        receive(reply);
    std::shared_ptr<Intake> intake = intakes.take(reply);
    // Fewer bytes than announced are a cut answer, not a whole one (a
    // compressed body is counted as it unpacks and has no such check).
    const qint64 length = plainLength(reply);
    // For example, 600 bytes received of 1000 announced marks the reply with "the answer ended
    // after 600 of the 1000 bytes announced".
    if (whole && intake && intake->body.isShorterThan(length) && !reply->property(GIVEN_UP_PROPERTY).isValid()) {
        const QString reason =
            tr("the answer ended after %1 of the %2 bytes announced").arg(intake->body.received()).arg(length);
        qWarning().noquote() << "UPDATES_ANSWER_CUT" << LogValue(reply->url().toDisplayString()) << reason;
        reply->setProperty(GIVEN_UP_PROPERTY, reason);
    }
    return intake;
}

void UpdatesLoader::checkUpdate()
{
    // The document's address comes from the settings at each check, so a change there applies to
    // the next check.
    const QUrl url = UpdatesSettings().updateInfoUrl();
    const QPointer<UpdatesLoader> loader = self;
    getText(url, [loader](QNetworkReply *reply, QNetworkAccessManager *mgr) {
        if (loader)
            loader->prepareUpdateInfo(reply, mgr);
    });
}

void UpdatesLoader::downloadChangeLog(QUrl url)
{
    if (!isWebAddress(url)) {
        // A refused change-log address goes out as error, which the dialog shows, and it
        // re-enables the dialog.
        fail(tr("Unsupported address: %1").arg(LogValue(url.toDisplayString()).toText()));
        return;
    }
    const QPointer<UpdatesLoader> loader = self;
    getText(url, [loader, url](QNetworkReply *reply, QNetworkAccessManager *mgr) {
        if (loader)
            loader->prepareChangelog(reply, mgr, url);
    });
}

void UpdatesLoader::downloadUpdate(UpdateInfo info)
{
    // TolerantMode accepts an address from the entry that is not strictly encoded.
    const QUrl url(info.file(), QUrl::TolerantMode);
    if (!isWebAddress(url)) {
        // failDownload also emits downloadFailed, which clears the dialog's downloading flag. fail
        // alone would leave the dialog disabled.
        failDownload(tr("Unsupported address: %1").arg(LogValue(url.toDisplayString()).toText()));
        return;
    }
    const QString path = UpdatesFolder::filePathForUrl(url);
    if (path.isEmpty()) {
        failDownload(tr("Invalid update file name: %1").arg(LogValue(url.toDisplayString()).toText()));
        return;
    }
    QString folderError;
    const OpenFolder folder = UpdatesFolder::openForWriting(&folderError);
    if (!folder.isOpen()) {
        failDownload(folderError);
        return;
    }
    // Received under a temporary name in the folder opened above; the file
    // gets its own name only when its digest matched. It may be as long as
    // its entry says, no longer, and take as long as its size allows.
    auto download = std::make_shared<Intake>();
    // A negative declared size is clamped to 0, so any body is then too long.
    download->body = BoundedReplyBody(qMax(0, info.fileSize()));
    download->tooLong = tr("the file is longer than the %1 bytes declared").arg(info.fileSize());
    download->file = std::make_unique<FolderSaveFile>(folder, UpdatesFolder::fileNameForUrl(url));
    // What an earlier download killed part way left goes first.
    UpdatesFolder::removeLeftCopies(folder, UpdatesFolder::fileNameForUrl(url));
    // Whatever stands at the file's name and is not the user's own regular file is set aside
    // before the temporary file opens.
    if (!UpdatesFolder::clearName(folder, UpdatesFolder::fileNameForUrl(url))
        || !download->file->open(UpdatesFolder::FILE_MODE)) {
        qWarning().noquote() << "UPDATE_FILE_REFUSED" << path << download->file->errorString();
        failDownload(tr("File openning error: %1 [%2]").arg(download->file->errorString(), path));
        return;
    }

    const QPointer<UpdatesLoader> loader = self;
    QNetworkReply *reply = get(url, false,
                               [loader, info](QNetworkReply *r, QNetworkAccessManager *mgr) {
                                   if (loader)
                                       loader->prepareFile(r, mgr, info);
                               },
                               download);
    // The total time limit is set from the entry's declared size, not from the answer.
    limitTotal(reply, fileTotalMs(info.fileSize()));
}

void UpdatesLoader::finished(QNetworkReply *reply)
{
    if (!reply) {
        const QString msg = tr("Reply is null object");
        emit error(msg);
        qCritical().noquote() << msg;
        return;
    }
    // The reply's entry is removed here, so a second finished for the same reply finds no handler.
    const Pending pending = handlers.take(reply);
    if (pending.idleTimer)
        pending.idleTimer->stop();
    if (!reply->isFinished())
        qWarning().noquote() << tr("The reply is not finished");
    // The sender is the reply's own manager, which the handler passes to dispose().
    auto *mgr = qobject_cast<QNetworkAccessManager *>(sender());
    if (pending.handler) {
        // The handler owns the rest, including disposing of reply and manager.
        pending.handler(reply, mgr);
        return;
    }
    intakes.remove(reply);
    reply->close();
    dispose(reply, mgr);
    fail(tr("Unknown error"));
}

void UpdatesLoader::dispose(QNetworkReply *reply, QNetworkAccessManager *mgr)
{
    // deleteLater is used because this runs inside the manager's finished signal, where deleting
    // at once is not allowed.
    if (reply)
        reply->deleteLater();
    if (mgr)
        mgr->deleteLater();
}

void UpdatesLoader::fail(const QString &msg)
{
    qCritical().noquote() << msg;
    emit error(msg);
}

void UpdatesLoader::failDownload(const QString &msg)
{
    fail(msg);
    emit downloadFailed();
}

QString UpdatesLoader::failure(QNetworkReply *reply, const QString &prefix) const
{
    // Given up at the end as well: a body that ran past its limit.
    const QVariant givenUp = reply->property(GIVEN_UP_PROPERTY);
    if (givenUp.isValid())
        return prefix + givenUp.toString();
    // A reply that was neither given up nor in error gives an empty string, which the prepare
    // methods read as success.
    if (reply->error() == QNetworkReply::NoError)
        return QString();
    return prefix + reply->errorString();
}

QByteArray UpdatesLoader::text(QNetworkReply *reply, const Intake &intake, bool *damaged, bool *tooLarge)
{
    *damaged = false;
    *tooLarge = false;
    // Only an answer marked gzip is unpacked. Any other answer is returned as received.
    if (!reply->rawHeader(CONTENT_ENCODING).contains(GZIP))
        return intake.text;
    const QByteArray bytes = GzipStreamWrapper::gzuncompress(intake.text, MAX_TEXT_SIZE, tooLarge);
    *damaged = bytes.isEmpty() && !*tooLarge;
    return bytes;
}

void UpdatesLoader::prepareUpdateInfo(QNetworkReply *reply, QNetworkAccessManager *mgr)
{
    const std::shared_ptr<Intake> intake = takeIntake(reply);
    const QString failed = failure(reply, tr("Updates info loading error: "));
    if (!failed.isEmpty() || !intake) {
        fail(intake ? failed : tr("Unknown error"));
        dispose(reply, mgr);
        return;
    }
    bool inflateFailed = false;
    bool tooLarge = false;
    const QByteArray bytes = text(reply, *intake, &inflateFailed, &tooLarge);
    dispose(reply, mgr);
    if (tooLarge) {
        fail(tr("Updates info loading error: ") + tr("the answer unpacks to more than %1 bytes").arg(MAX_TEXT_SIZE));
        return;
    }
    if (inflateFailed)
        qWarning() << "UPDATE_INFO_NOT_INFLATED";
    UpdatesHelper helper;
    // A fresh helper parses and stores the bytes, and updatesLoaded tells listeners to read the
    // stored document again.
    if (!helper.saveUpdateInfo(bytes)) {
        fail(helper.errorString());
        return;
    }
    qDebug() << "UPDATE_INFO_STORED ENTRIES=" << helper.count();
    emit updatesLoaded();
}

void UpdatesLoader::prepareChangelog(QNetworkReply *reply, QNetworkAccessManager *mgr, const QUrl &url)
{
    const std::shared_ptr<Intake> intake = takeIntake(reply);
    const QString failed = failure(reply, tr("Updates info loading error: "));
    if (!failed.isEmpty() || !intake) {
        fail(intake ? failed : tr("Unknown error"));
        dispose(reply, mgr);
        return;
    }
    bool inflateFailed = false;
    bool tooLarge = false;
    QByteArray bytes = text(reply, *intake, &inflateFailed, &tooLarge);
    dispose(reply, mgr);
    if (tooLarge) {
        fail(tr("Updates info loading error: ") + tr("the answer unpacks to more than %1 bytes").arg(MAX_TEXT_SIZE));
        return;
    }
    if (inflateFailed) {
        fail(tr("Updates info loading error: ") + tr("the compressed data is damaged"));
        return;
    }
    const int zero = bytes.indexOf('\0');
    // Text from the first NUL byte on is dropped before UTF-8 decoding.
    if (zero >= 0)
        bytes.truncate(zero);
    emit changelogLoaded(url, QString::fromUtf8(bytes));
}

void UpdatesLoader::prepareFile(QNetworkReply *reply, QNetworkAccessManager *mgr, const UpdateInfo &info)
{
    const std::shared_ptr<Intake> download = takeIntake(reply);
    const QString failed = failure(reply, tr("Update file loading error: "));
    // The reply is disposed of first, because only the Intake is needed from here on.
    dispose(reply, mgr);
    if (!download || !download->file) {
        failDownload(tr("Unknown error"));
        return;
    }
    FolderSaveFile &file = *download->file;
    const QString path = file.fileName();
    if (!download->writeError.isEmpty()) {
        // cancel discards the temporary file, so no unverified bytes get the update's name.
        file.cancel();
        failDownload(tr("File writing error: %1 [%2]").arg(download->writeError, path));
        return;
    }
    if (!failed.isEmpty()) {
        file.cancel();
        failDownload(failed);
        return;
    }
    // The digest covers exactly the bytes written, and is compared with the entry's SHA-1.
    if (download->digest.result() != info.sha1()) {
        file.cancel();
        qWarning().noquote() << "UPDATE_FILE_CHECKSUM_MISMATCH" << path << "GOT="
                             << download->digest.result().toHex() << "EXPECTED=" << info.sha1().toHex();
        failDownload(tr("Update file loading error: ") + tr("Invalid file checksumm"));
        return;
    }
    // Made runnable before it gets its name.
    if (!file.commit(UpdatesFolder::PROGRAM_MODE)) {
        failDownload(tr("File writing error: %1 [%2]").arg(file.errorString(), path));
        return;
    }
    qInfo().noquote() << "UPDATE_FILE_LOADED" << path << "SHA1=" << info.sha1().toHex();
    emit fileLoaded(path, info);
}

void UpdatesLoader::authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // The update server asks for nothing: a request for credentials is
    // refused; left unanswered, the reply ends as a failed request.
    if (reply && authenticator)
        qWarning().noquote() << "UPDATES_AUTHENTICATION_REFUSED" << LogValue(reply->url().toDisplayString());
}

void UpdatesLoader::proxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    if (!authenticator)
        return;
    // Proxy credentials come from the proxy's own settings. Empty ones are passed on as they are.
    authenticator->setUser(proxy.user());
    authenticator->setPassword(proxy.password());
}

// --- ConnectionThreadsController ------------------------------------------

ConnectionThreadsController::ConnectionThreadsController(QObject *parent, const UpdatesTimings &timings)
    : AbstractWorkerController(parent)
    , timings(timings)
{
}

bool ConnectionThreadsController::createWorkers()
{
    // The periodic loader runs on the controller's thread. updatesLoaded is forwarded queued, so
    // listeners get it in their own thread.
    auto *loader = new UpdatesLoader(true, timings);
    m_loader = loader;
    QThread *thread = createThread(loader);
    connect(loader, &UpdatesLoader::updatesLoaded, this, &ConnectionThreadsController::softwareUpdatesAvailable,
            Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    return true;
}
