/*
 * Runs the modal "Updates" dialog: it starts an UpdatesLoader on a worker thread of its own and
 * talks to it only through queued signals. It asks for the update-info document, shows the model's
 * offered updates, fetches and caches each selected change log, and starts the download of a full
 * update. When the loader reports a verified file, the file's path and digest are written to
 * UpdatesSettings, the loader thread is stopped and deleted, and the application exits with the
 * hand-off code. The `downloading` flag is shared by every path that re-enables the dialog, so
 * that nothing enables it while a download runs.
 */
#include "updatesmanager/updatesdialog.h"

#include "ui_updatesdialog.h"

#include "updatesmanager/updatesfolder.h"
#include "updatesmanager/updatesloader.h"
#include "updatesmanager/updatesmodel.h"
#include "updatesmanager/updatessettings.h"

#include "dialogs/dialogservice.h"
#include "fileutils/foldersavefile.h"
#include "logger/logvalue.h"
#include "worker/abstractworkerthread.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

#include <limits>

namespace {

const QString UPDATE_ICON = QStringLiteral("software-update");

// Writes the text as UTF-8 into the file name of the folder, replacing it
// whole; false with *error set when it could not be written.
bool saveTextFile(const OpenFolder &folder, const QString &name, const QString &text, QString *error)
{
    // clearName sets aside whatever stands at the name and is not a regular file of the user's
    // own. When that cannot be done, errno still holds the reason, so it is turned into the
    // message here.
    if (!UpdatesFolder::clearName(folder, name)) {
        *error = OpenFolder::errorText(errno);
        return false;
    }
    FolderSaveFile file(folder, name);
    // The && chain stops at the first step that fails. The error text is read from the file either
    // way, and callers look at it only when false comes back.
    const bool saved = file.open(UpdatesFolder::FILE_MODE) && file.write(text.toUtf8())
        && file.commit(UpdatesFolder::FILE_MODE);
    *error = file.errorString();
    return saved;
}

} // namespace

UpdatesDialog::UpdatesDialog(QWidget *parent, const UpdatesTimings &timings)
    : QDialog(parent)
    , ui(std::make_unique<Ui::UpdatesDialog>())
{
    model = new UpdatesModel(this);
    menu = new QMenu(this);
    ui->setupUi(this);

    // The loader is not periodic: it checks on the dialog's reloadInfo and on the one delayed
    // first check its start schedules.
    loaderThread = startLoaderThread(new UpdatesLoader(false, timings));

    // The dialog stays disabled until onLoaderStarted reports the loader running.
    setEnabled(false);

    ui->tvUpdates->setModel(model);
    ui->tvUpdates->horizontalHeader()->setStretchLastSection(true);
    ui->tvUpdates->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->tvUpdates->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tbChangelog->setOpenExternalLinks(true);

    // A change of current row drives both the change-log fetch and the state of the download
    // button.
    connect(ui->tvUpdates->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &UpdatesDialog::onUpdateAcrivated);

    downloadButton = ui->buttonBox->addButton(tr("Download and update"), QDialogButtonBox::ApplyRole);
    downloadButton->setObjectName(QStringLiteral("pbDownloadAndUpdate"));
    connect(downloadButton, &QPushButton::released, this, &UpdatesDialog::downloadAndUpdate);
    const QIcon icon = QIcon::fromTheme(UPDATE_ICON);
    downloadButton->setIcon(icon);
    downloadButton->setEnabled(false);

    ui->actionDownloadAndInstall->setIcon(icon);
    menu->addAction(ui->actionDownloadAndInstall);

    // The connection is queued, so checkUpdate runs on the loader's thread once that thread's
    // event loop takes the call.
    emit reloadInfo();
}

UpdatesDialog::~UpdatesDialog()
{
    // The thread is finished here, before the members the loader's queued signals reach are
    // destroyed.
    stopLoaderThread();
}

AbstractWorkerThread *UpdatesDialog::startLoaderThread(UpdatesLoader *loader)
{
    auto *thread = new AbstractWorkerThread(loader, this);
    connect(this, &UpdatesDialog::stopWorker, thread, &QThread::quit);
    // Every connection between dialog and loader crosses threads. Dialog signals run the loader's
    // slots in its thread, and the loader's results come back to the GUI thread.
    connect(loader, &UpdatesLoader::started, this, &UpdatesDialog::onLoaderStarted, Qt::QueuedConnection);
    connect(this, &UpdatesDialog::reloadInfo, loader, &UpdatesLoader::checkUpdate, Qt::QueuedConnection);
    connect(this, &UpdatesDialog::loadChangelog, loader, &UpdatesLoader::downloadChangeLog, Qt::QueuedConnection);
    connect(this, &UpdatesDialog::loadFile, loader, &UpdatesLoader::downloadUpdate, Qt::QueuedConnection);
    connect(loader, &UpdatesLoader::updatesLoaded, this, &UpdatesDialog::reload, Qt::QueuedConnection);
    connect(loader, &UpdatesLoader::changelogLoaded, this, &UpdatesDialog::setChangeLog, Qt::QueuedConnection);
    connect(loader, &UpdatesLoader::downloadProgress, this, &UpdatesDialog::setDownloadProgress,
            Qt::QueuedConnection);
    connect(loader, &UpdatesLoader::fileLoaded, this, &UpdatesDialog::fileLoaded);
    connect(loader, &UpdatesLoader::error, this, &UpdatesDialog::onLoadError, Qt::QueuedConnection);
    connect(loader, &UpdatesLoader::downloadFailed, this, &UpdatesDialog::onDownloadFailed, Qt::QueuedConnection);
    thread->start(QThread::InheritPriority);
    return thread;
}

void UpdatesDialog::stopLoaderThread()
{
    // loaderThread is a QPointer: once fileLoaded has deleted the thread, later calls from done,
    // closeEvent or the destructor return here.
    if (!loaderThread)
        return;
    // A quit that comes before the thread's event loop runs is lost: ask
    // again until it has finished.
    while (loaderThread && !loaderThread->isFinished()) {
        loaderThread->quit();
        // The 10 ms wait keeps the loop from spinning while the quit request is repeated.
        loaderThread->wait(10);
    }
}

void UpdatesDialog::setInteractive(bool interactive)
{
    // With interactive true and downloading true, the dialog still stays disabled; it is enabled
    // only when interactive is true and no download runs.
    setEnabled(interactive && !downloading);
}

void UpdatesDialog::reload()
{
    model->reload();
    // An empty model means nothing to offer or a failed load. The dialog stays disabled and the
    // model's error is shown, or "Unknown error" when it gave none.
    setInteractive(!model->isEmpty());
    if (model->isEmpty()) {
        const QString error = model->errorString();
        DialogService::information(this, tr("Updates"), error.isEmpty() ? tr("Unknown error") : error);
        return;
    }
    ui->tvUpdates->resizeColumnsToContents();
    // Selecting row 0 fires currentRowChanged, which loads the change log of the first update.
    ui->tvUpdates->selectRow(0);
}

void UpdatesDialog::onLoaderStarted()
{
    setInteractive(true);
}

void UpdatesDialog::onLoadError(const QString &msg)
{
    DialogService::warning(this, tr("Dowload error"), msg);
    setInteractive(true);
}

void UpdatesDialog::onDownloadFailed()
{
    downloading = false;
    setInteractive(true);
}

void UpdatesDialog::onUpdateAcrivated(const QModelIndex &current, const QModelIndex &)
{
    QUrl url;
    // When the row has no change-log URL, the text shown for the previous row is left as it was.
    if (model->changelogUrl(current, url)) {
        ui->tbChangelog->clear();
        const QString cachePath = UpdatesFolder::changelogPath(url);
        // The key is the change log's path in the updates folder. The cache lives in memory for
        // this dialog only.
        if (changelogCache.contains(cachePath)) {
            showChangelog(changelogCache.value(cachePath));
        } else {
            // The dialog stays disabled until setChangeLog or onLoadError enables it again.
            setInteractive(false);
            emit loadChangelog(url);
        }
    }
    if (downloadButton)
        downloadButton->setEnabled(current.isValid());
}

void UpdatesDialog::showChangelog(const QString &text)
{
    // mightBeRichText is Qt's heuristic, so plain text that starts with a tag-like line is shown
    // as HTML.
    if (Qt::mightBeRichText(text))
        ui->tbChangelog->setHtml(text);
    else
        ui->tbChangelog->setPlainText(text);
}

void UpdatesDialog::setChangeLog(const QUrl &url, const QString &text)
{
    setInteractive(true);
    showChangelog(text);
    const QString cachePath = UpdatesFolder::changelogPath(url);
    // The text is cached in memory even when writing it to the folder fails. That failure is only
    // logged.
    changelogCache.insert(cachePath, text);
    QString error;
    const OpenFolder folder = UpdatesFolder::openForWriting(&error);
    if (!folder.isOpen() || !saveTextFile(folder, UpdatesFolder::changelogName(url), text, &error))
        qWarning().noquote() << "CHANGELOG_NOT_CACHED" << cachePath << error;
}

void UpdatesDialog::setDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
    // The bar counts in int: large files are shown in KiB.
    while (bytesTotal > std::numeric_limits<int>::max()) {
        // For example, a total of 5,000,000,000 is above INT_MAX, so one pass divides it to
        // 4,882,812 KiB, and 1,000,000,000 received becomes 976,562.
        bytesTotal /= 1024;
        bytesReceived /= 1024;
    }
    if (bytesTotal <= 0) {
        // A total of zero or less (an unknown length) turns the bar into a busy indicator.
        ui->progressBar->setRange(0, 0);
        return;
    }
    ui->progressBar->setRange(0, int(bytesTotal));
    // The clamp keeps the value within the range when more bytes arrive than the total announced.
    ui->progressBar->setValue(int(qBound<qlonglong>(0, bytesReceived, bytesTotal)));
}

UpdatesDialog::HandOffCheck &UpdatesDialog::handOffCheck()
{
    // The check is one function-local static shared by every dialog. It is empty until
    // setHandOffCheck, and then handOffAllowed returns true.
    static HandOffCheck check;
    return check;
}

void UpdatesDialog::setHandOffCheck(const HandOffCheck &check)
{
    handOffCheck() = check;
}

bool UpdatesDialog::handOffAllowed(QWidget *parent)
{
    return !handOffCheck() || handOffCheck()(parent);
}

void UpdatesDialog::fileLoaded(const QString &fileName, const UpdateInfo &info)
{
    downloading = false;
    setInteractive(true);
    // When the hand-off is declined, downloading is already cleared and the dialog enabled, and
    // nothing is recorded.
    if (!handOffAllowed(this)) {
        qInfo().noquote() << "UPDATE_HAND_OFF_DECLINED" << LogValue(fileName);
        return;
    }
    QString notSaved;
    {
        // The settings object lives only in this block; save() has run before the result is looked
        // at.
        UpdatesSettings settings;
        settings.setChecksumm(QString::fromLatin1(info.sha1().toHex()));
        settings.setFilename(fileName);
        if (!settings.save())
            notSaved = settings.saveError();
    }
    // The shell finds the file through the settings only: without them the
    // program would end for an update that never starts.
    if (!notSaved.isEmpty()) {
        DialogService::warning(this, tr("Updates"),
                               tr("The update is not installed: the downloaded file cannot be recorded: %1")
                                   .arg(notSaved));
        return;
    }
    qInfo().noquote() << "UPDATE_HAND_OFF" << LogValue(fileName);
    // The thread is stopped and deleted before the exit. The QPointer then reads null, so the stop
    // calls made by close() return at once.
    stopLoaderThread();
    delete loaderThread.data();
    // exit ends the event loops with the hand-off code. close() then takes the dialog down as
    // well.
    QCoreApplication::exit(UpdatesSettings::HandOffExitCode);
    close();
}

void UpdatesDialog::onContextMenuRequested(const QPoint &pos)
{
    const QModelIndexList rows = ui->tvUpdates->selectionModel()->selectedRows();
    UpdateInfo info;
    // The action is enabled only when a row is selected and the model gives its UpdateInfo.
    ui->actionDownloadAndInstall->setEnabled(!rows.isEmpty() && model->getUpdateInfo(rows.first(), info));
    const QPoint shifted = pos + QPoint(ui->tvUpdates->verticalHeader()->width(),
                                        ui->tvUpdates->horizontalHeader()->height());
    menu->popup(ui->tvUpdates->mapToGlobal(shifted));
}

void UpdatesDialog::downloadAndUpdate()
{
    // A second press while a download runs is ignored. Together with the disabled dialog, this
    // keeps a second download from starting.
    if (downloading)
        return;
    const QModelIndexList rows = ui->tvUpdates->selectionModel()->selectedRows();
    UpdateInfo info;
    if (rows.isEmpty() || !model->getUpdateInfo(rows.first(), info))
        return;
    // Only a full update is downloaded. Any other type is refused before anything is fetched.
    if (info.type() != UpdateInfo::Full) {
        DialogService::warning(this, tr("Updates"), tr("Unsupported update file type!"));
        return;
    }
    downloading = true;
    // Any later setInteractive call keeps the dialog disabled, because downloading is now true.
    // Only fileLoaded and onDownloadFailed clear the flag.
    setEnabled(false);
    emit loadFile(info);
}

void UpdatesDialog::done(int result)
{
    // Both done and closeEvent stop the loader thread, so either way of leaving the dialog
    // finishes it.
    stopLoaderThread();
    QDialog::done(result);
}

void UpdatesDialog::closeEvent(QCloseEvent *event)
{
    stopLoaderThread();
    QDialog::closeEvent(event);
}

void UpdatesDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Strings are set again after a language change. The base handler runs first.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void UpdatesDialog::retranslate()
{
    setWindowTitle(tr("Updates"));
    ui->actionDownloadAndInstall->setText(tr("Download and install"));
    ui->gbUpdates->setTitle(tr("Updates"));
    ui->gbChangeLog->setTitle(tr("Changelog"));
    if (downloadButton)
        downloadButton->setText(tr("Download and update"));
}
