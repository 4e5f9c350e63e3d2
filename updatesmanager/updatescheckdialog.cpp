/*
 * Drives the update-check panel. The constructor starts the connection controller, a tick timer
 * and a delayed first check, and pins the panel to its parent's bottom-right corner through an
 * event filter. Either the timer runs out, or the controller's softwareUpdatesAvailable signal
 * leads to processUpdatesAvailable. That slot reads the update info through UpdatesHelper and
 * shows Update or reports that nothing was found. The Status field remembers the shown state so
 * that a language change can reapply its text.
 */
#include "updatesmanager/updatescheckdialog.h"

#include "ui_updatescheckdialog.h"

#include "updatesmanager/updatesdialog.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatesloader.h"

#include "dialogs/dialogservice.h"
#include "version/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

UpdatesCheckDialog::UpdatesCheckDialog(bool autoHide, QWidget *parent, const UpdatesTimings &timings)
    : QWidget(parent)
    , ui(std::make_unique<Ui::UpdatesCheckDialog>())
    , timings(timings)
{
    // The controller is a child of the panel, but the destructor stops and deletes it explicitly.
    controller = new ConnectionThreadsController(this, timings);
    ticks = 0;
    maxTicks = timings.panelMaxTicks;
    updatesFound = false;
    this->autoHide = autoHide;
    ui->setupUi(this);

    ui->progressBar->setRange(0, maxTicks);
    ui->progressBar->setValue(0);

    // Connected before start() so that no signal from the controller can arrive unheard.
    connect(controller, &ConnectionThreadsController::softwareUpdatesAvailable, this,
            &UpdatesCheckDialog::processUpdatesAvailable);
    controller->start();

    placeInCorner();
    // The main window is resized after it built the panel (maximised), and
    // its central widget moves as its bars come and go: the panel stays in
    // the corner.
    if (parent)
        parent->installEventFilter(this);
    if (auto *window = qobject_cast<QMainWindow *>(parent)) {
        if (QWidget *central = window->centralWidget())
            central->installEventFilter(this);
    }

    connect(&checkTimer, &QTimer::timeout, this, &UpdatesCheckDialog::checkTimerTimeout);
    checkTimer.start(timings.panelTickMs);
    // A queued single shot, so the first check is asked for only after construction ends and the
    // event loop runs.
    QTimer::singleShot(timings.panelFirstCheckMs, this, &UpdatesCheckDialog::startCheckUpdates);

    ui->pbSkip->hide();
    ui->pbUpdate->hide();
}

UpdatesCheckDialog::~UpdatesCheckDialog()
{
    if (controller) {
        // Its last signals find no panel. The loader's thread is told to quit
        // and waited for by the controller as it goes; no events are
        // processed here, as the panel may go with its window.
        disconnect(controller, nullptr, this, nullptr);
        // The controller must be told to stop before it is deleted; deleting it here, ahead of
        // QObject's child clean-up, fixes that order.
        controller->beginStopping();
        delete controller.data();
    }
}

QRect UpdatesCheckDialog::clientArea() const
{
    QWidget *owner = parentWidget();
    if (!owner) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }
    if (auto *window = qobject_cast<QMainWindow *>(owner)) {
        // The central widget's origin is mapped into the window's coordinates, which are the
        // panel's own coordinates as the window's child.
        if (const QWidget *central = window->centralWidget())
            return QRect(central->mapTo(window, QPoint(0, 0)), central->size());
    }
    return owner->rect();
}

void UpdatesCheckDialog::placeInCorner()
{
    const QRect area = clientArea();
    if (area.isEmpty())
        return;
    const QPoint corner = area.bottomRight() - QPoint(CornerMargin, CornerMargin);
    // For an 800x600 area, CornerMargin 12 and a 300x100 panel: the corner is (787,587), giving x
    // = 787-300+1 = 488 and y = 488. The panel's right edge then lies 12 pixels inside the area's
    // last column.
    move(qMax(area.left(), corner.x() - width() + 1), qMax(area.top(), corner.y() - height() + 1));
}

bool UpdatesCheckDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Watched: the parent and a main window's central widget.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        placeInCorner();
    // Events are only observed and never consumed, so the watched widgets still get them.
    return QWidget::eventFilter(watched, event);
}

void UpdatesCheckDialog::startCheckUpdates()
{
    // Queued and by name, because the loader lives in its own thread. A renamed checkUpdate would
    // fail only at run time.
    if (controller && controller->loader())
        QMetaObject::invokeMethod(controller->loader(), "checkUpdate", Qt::QueuedConnection);
}

void UpdatesCheckDialog::checkTimerTimeout()
{
    // ticks is 9 on the tenth timeout, so Skip appears after about ten ticks even while the check
    // is still running.
    if (ticks > 8 && ui->pbSkip->isHidden())
        ui->pbSkip->show();
    // With maxTicks 60, timeouts 1 to 60 move the bar from 0 to 59, and the 61st timeout ends the
    // wait.
    if (ticks == maxTicks) {
        checkTimer.stop();
        setStatus(Status::TimedOut);
        if (autoHide)
            emit noUpdates();
    } else {
        ui->progressBar->setValue(ticks);
    }
    ++ticks;
}

void UpdatesCheckDialog::processUpdatesAvailable()
{
    // Stopping the timer here keeps a later timeout from overwriting the result with TimedOut.
    checkTimer.stop();
    ui->pbSkip->show();
    ui->progressBar->hide();

    UpdatesHelper helper;
    if (helper.loadUpdateInfo()) {
        const QDateTime buildDate = QDateTime::fromString(BUILD_DATE, Qt::ISODate);
        const QString version = QCoreApplication::applicationVersion();
        qDebug() << "CHECK UPDATES:" << buildDate << version;
        if (!helper.availableUpdates(version, buildDate).isEmpty()) {
            ui->pbUpdate->show();
            setStatus(Status::Found);
            ui->progressBar->hide();
            updatesFound = true;
        }
    }
    if (!updatesFound) {
        setStatus(Status::NothingFound);
        // Without autoHide, the panel stays open showing the result until Skip is pressed.
        if (autoHide)
            emit noUpdates();
    }
}

void UpdatesCheckDialog::on_pbSkip_clicked()
{
    if (updatesFound) {
        const auto answer = DialogService::question(this, tr("Warning"),
                                                    tr("We recommend do updates. Continue to skip updates?"),
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    emit noUpdates();
}

void UpdatesCheckDialog::on_pbUpdate_clicked()
{
    // A modal dialog with no parent that uses the same timings; this slot returns when the dialog
    // closes.
    UpdatesDialog dialog(nullptr, timings);
    DialogService::exec(&dialog);
}

void UpdatesCheckDialog::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // retranslateUi resets the label to its designer text, so the current status text is set
        // again, now translated.
        setStatus(status);
    }
}

void UpdatesCheckDialog::setStatus(Status newStatus)
{
    status = newStatus;
    switch (status) {
    case Status::Checking:
        ui->lbCheckStatus->setText(tr("Program check updates..."));
        break;
    case Status::Found:
        ui->lbCheckStatus->setText(tr("Updates found"));
        break;
    case Status::NothingFound:
        ui->lbCheckStatus->setText(tr("No available updates"));
        break;
    case Status::TimedOut:
        ui->lbCheckStatus->setText(tr("Check finished by timeout"));
        break;
    }
}
