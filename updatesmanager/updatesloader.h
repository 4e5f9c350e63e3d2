#pragma once

#include "updatesmanager/updateinfo.h"
#include "updatesmanager/updatestimings.h"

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

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Every network request of the software updates, each a plain HTTP GET, run
// in a worker thread of its own (AbstractWorkerThread): the update-info
// document (stored through UpdatesHelper), a change log, and an update file
// (streamed into the updates folder under a temporary name, put in place and
// made runnable only when its SHA-1 matches). Reports only through signals;
// reach its slots from other threads only by queued calls.
//
// A periodic loader fetches the document loaderFirstCheckMs after its thread
// started and every loaderPeriodMs; any loader fetches it at once on
// checkUpdate(). A request that receives nothing for transferTimeoutMs fails.
class UpdatesLoader : public AbstractWorker
{
    Q_OBJECT

public:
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
        bool timedOut = false;
    };
    // An update file being received.
    struct Download
    {
        std::unique_ptr<QSaveFile> file;
        QCryptographicHash digest{QCryptographicHash::Sha1};
        QString writeError;
    };

    QNetworkAccessManager *createNetworkManager();
    // Issues the GET and files its handler.
    QNetworkReply *get(const QUrl &url, bool acceptGzip, const Handler &handler);
    // The reply's body, inflated when it was sent gzip-encoded.
    static QByteArray body(QNetworkReply *reply, bool *inflateFailed);
    // The text of a failed request; empty when the reply succeeded.
    QString failure(QNetworkReply *reply) const;
    void fail(const QString &msg);
    // fail(), then downloadFailed().
    void failDownload(const QString &msg);
    static void dispose(QNetworkReply *reply, QNetworkAccessManager *mgr);

    void prepareUpdateInfo(QNetworkReply *reply, QNetworkAccessManager *mgr);
    void prepareChangelog(QNetworkReply *reply, QNetworkAccessManager *mgr, const QUrl &url);
    void prepareFile(QNetworkReply *reply, QNetworkAccessManager *mgr, const UpdateInfo &info);
    void receiveFileData(QNetworkReply *reply);

    QPointer<QTimer> timer;
    QPointer<UpdatesLoader> self;
    QHash<QNetworkReply *, Pending> handlers;
    QHash<QNetworkReply *, std::shared_ptr<Download>> downloads;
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
