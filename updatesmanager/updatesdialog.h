#pragma once

#include "updatesmanager/updateinfo.h"
#include "updatesmanager/updatestimings.h"

#include <QDialog>
#include <QMap>
#include <QModelIndex>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class AbstractWorkerThread;
class QMenu;
class QPushButton;
class UpdatesLoader;
class UpdatesModel;

namespace Ui {
class UpdatesDialog;
}

// The modal dialog "Updates": fetches the update-info document afresh through
// a loader of its own, lists the updates offered to the running program with
// the change log of the current one, and downloads a full update. When the
// file arrived and its digest matched, its path and digest go to the update
// settings and the application's event loops end with the hand-off exit code
// (-44): the shell starts the file once the program has ended.
//
// Disabled until its loader runs, while a change log is fetched and for the
// whole of a download (nothing enables it then, and no second download
// starts). Its loader thread has always finished before the dialog is gone.
class UpdatesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdatesDialog(QWidget *parent = nullptr, const UpdatesTimings &timings = UpdatesTimings());
    ~UpdatesDialog() override;

    // A download is running.
    bool isDownloading() const { return downloading; }

    // Asked when a downloaded update is about to end the program: false
    // keeps the program running (nothing is recorded, the dialog stays).
    // The box of the question goes over parent. None: the hand-off is not
    // asked.
    using HandOffCheck = std::function<bool(QWidget *parent)>;
    static void setHandOffCheck(const HandOffCheck &check);
    // The check asked (true without one), as a downloaded update asks it.
    static bool handOffAllowed(QWidget *parent);

signals:
    void reloadInfo();
    void loadChangelog(QUrl url);
    void loadFile(UpdateInfo info);
    void stopWorker();

public slots:
    // Shows the stored document again (after each one the loader stored).
    void reload();
    void done(int result) override;

private slots:
    void onUpdateAcrivated(const QModelIndex &current, const QModelIndex &prev);
    void onLoaderStarted();
    void onLoadError(const QString &msg);
    void onDownloadFailed();
    void setChangeLog(const QUrl &url, const QString &text);
    void setDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    void fileLoaded(const QString &fileName, const UpdateInfo &info);
    void onContextMenuRequested(const QPoint &pos);
    void downloadAndUpdate();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    static HandOffCheck &handOffCheck();
    AbstractWorkerThread *startLoaderThread(UpdatesLoader *loader);
    void stopLoaderThread();
    // Enables or disables the dialog; never enables it while downloading.
    void setInteractive(bool interactive);
    void showChangelog(const QString &text);
    void retranslate();

    std::unique_ptr<Ui::UpdatesDialog> ui;
    QPointer<UpdatesModel> model;
    QPointer<QPushButton> downloadButton;
    QPointer<QMenu> menu;
    QPointer<AbstractWorkerThread> loaderThread;
    QMap<QString, QString> changelogCache;
    bool downloading = false;
};
