#pragma once

#include "updatesmanager/updateinfo.h"
#include "updatesmanager/updatestimings.h"

#include "httpfileloader/boundedreplybody.h"
#include "worker/abstractworker.h"
#include "worker/abstractworkercontroller.h"

#include <QCryptographicHash>
#include <QHash>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class FolderSaveFile;
class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;

// Every network request of the software updates, each a plain HTTP GET, run
// in a worker thread of its own (AbstractWorkerThread): the update-info
// document (stored through UpdatesHelper), a change log, and an update file
// (streamed into the updates folder under a temporary name, made runnable and
// put in place only when its SHA-1 matches; the folder is opened once and
// every file in it made through that descriptor, no link followed). Reports
// only through signals; reach its slots from other threads only by queued
// calls.
//
// A periodic loader fetches the document loaderFirstCheckMs after its thread
// started and every loaderPeriodMs; any loader fetches it at once on
// checkUpdate(). A request that receives nothing for transferTimeoutMs fails,
// and so does a document or change log not received whole in transferTotalMs,
// and an update file not received whole in fileTotalMs(). A redirect is not
// followed: it fails, telling where the server sent the request.
// Every answer is read as it comes and held to a size: the document and a
// change log to MAX_TEXT_SIZE (received, and again unpacked), an update file
// to the fileSize its entry declares; a longer one fails at once.
class UpdatesLoader : public AbstractWorker
{
    Q_OBJECT

public:
    // The largest document or change log taken, as received and unpacked.
    static constexpr int MAX_TEXT_SIZE = 4 * 1024 * 1024;

    explicit UpdatesLoader(bool periodic, const UpdatesTimings &timings = UpdatesTimings());
    ~UpdatesLoader() override;

    bool isPeriodic() const { return !timer.isNull(); }

signals:
    // A fetched document was parsed and stored.
    void updatesLoaded();
    void changelogLoaded(QUrl url, QString content);
    // A request failed; msg is for the user.
    void error(QString msg);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    // The update file of info is at fileName and its SHA-1 matched.
    void fileLoaded(QString fileName, UpdateInfo info);
    // A download of an update file ended without a file (after error()).
    void downloadFailed();

public slots:
    void checkUpdate();
    void downloadChangeLog(QUrl url);
    void downloadUpdate(UpdateInfo info);

private slots:
    void authenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void finished(QNetworkReply *reply);
    void proxyAuthenticationRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);

protected:
    bool doStart() override;
    bool doStop() override;

private:
    using Handler = std::function<void(QNetworkReply *, QNetworkAccessManager *)>;
    // One request on its way: what handles its end and its idle timer.
    struct Pending
    {
        Handler handler;
        QTimer *idleTimer = nullptr;
    };
    // What an answer brings, taken as it comes: the bytes of a document or a
    // change log, or an update file being written.
    struct Intake
    {
        BoundedReplyBody body;
        QString tooLong; // the failure when the body runs past its limit
        QByteArray text;
        std::unique_ptr<FolderSaveFile> file;
        QCryptographicHash digest{QCryptographicHash::Sha1};
        QString writeError;
    };

    QNetworkAccessManager *createNetworkManager();
    // Issues the GET, files its handler and takes its body into intake.
    QNetworkReply *get(const QUrl &url, bool acceptGzip, const Handler &handler,
                       const std::shared_ptr<Intake> &intake);
    // A document or a change log: held to MAX_TEXT_SIZE and transferTotalMs.
    QNetworkReply *getText(const QUrl &url, const Handler &handler);
    // The reply is given up when it has not ended within ms.
    static void limitTotal(QNetworkReply *reply, int ms);
    // The time an update file of fileSize bytes may take in all.
    int fileTotalMs(qint64 fileSize) const;
    // Takes what the reply has into its intake; a body past its limit ends
    // the request.
    void receive(QNetworkReply *reply);
    // Ends the request as failed with reason (the reply is aborted).
    static void giveUp(QNetworkReply *reply, const QString &reason);
    // The rest of the reply taken, its intake handed over.
    std::shared_ptr<Intake> takeIntake(QNetworkReply *reply);
    // The text received, inflated when it was sent gzip-encoded; empty with
    // *damaged or *tooLarge set when it does not unpack within MAX_TEXT_SIZE.
    static QByteArray text(QNetworkReply *reply, const Intake &intake, bool *damaged, bool *tooLarge);
    // The text of a failed request after prefix (the document's or the
    // update file's); empty when the reply succeeded.
    QString failure(QNetworkReply *reply, const QString &prefix) const;
    void fail(const QString &msg);
    // fail(), then downloadFailed().
    void failDownload(const QString &msg);
    static void dispose(QNetworkReply *reply, QNetworkAccessManager *mgr);

    void prepareUpdateInfo(QNetworkReply *reply, QNetworkAccessManager *mgr);
    void prepareChangelog(QNetworkReply *reply, QNetworkAccessManager *mgr, const QUrl &url);
    void prepareFile(QNetworkReply *reply, QNetworkAccessManager *mgr, const UpdateInfo &info);

    QPointer<QTimer> timer;
    QPointer<UpdatesLoader> self;
    QHash<QNetworkReply *, Pending> handlers;
    QHash<QNetworkReply *, std::shared_ptr<Intake>> intakes;
    UpdatesTimings timings;
};

// The owner of the update-check panel's one periodic loader and its thread.
// softwareUpdatesAvailable() is emitted in the controller's thread each time
// the loader stored a document.
class ConnectionThreadsController : public AbstractWorkerController
{
    Q_OBJECT

public:
    explicit ConnectionThreadsController(QObject *parent = nullptr,
                                         const UpdatesTimings &timings = UpdatesTimings());

    // The loader createWorkers made; null before, and once its thread is gone.
    UpdatesLoader *loader() const { return m_loader.data(); }

signals:
    void softwareUpdatesAvailable();

protected:
    bool createWorkers() override;

private:
    QPointer<UpdatesLoader> m_loader;
    UpdatesTimings timings;
};
