#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "developerswitches.h"
#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"
#include "dialogs/dialogservice.h"
#include "linkports.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/frtexts.h"
#include "widgets/common/connectstatuswidget.h"
#include "widgets/service/testfirmvaredialog.h"
#include "widgets/common/waitmessagewidget.h"
#include "updatesmanager/updatescheckdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace {

const QString WINDOW_TITLE = QStringLiteral("Центр управления ЛУМИРА");
const QString EXPORT_PROPOSED_NAME = QStringLiteral("kkt_current");
const QString EXPORT_SUFFIX = QStringLiteral(".sts");
const QByteArray EXPORT_TEXT = QByteArrayLiteral("HELLO WORLD");
// The export is the user's: readable by its owner only, as the settings are.
constexpr mode_t EXPORT_FILE_MODE = 0600;
const QString EXPORT_FAILED_TITLE = QStringLiteral("Внимание");
const QString EXPORT_FAILED = QStringLiteral("Настройки не экспортированы: %1: %2");
const QString LINK_FAILED_TITLE = QStringLiteral("Внимание");
const QString LINK_FAILED_TEXT = QStringLiteral("Не удалось установить соединение с ККТ (%1): %2.");
const QString CONNECTING_TEXT = QStringLiteral("Установка соединения с ККТ...");
// "%1": the title of the page whose operation holds the register.
const QString CONNECT_WHILE_HELD = QStringLiteral(
    "Выполняется операция с ККТ на вкладке «%1». Дождитесь ее окончания или прервите ее");
const QString NO_LINK_SET = QStringLiteral(
    "Параметры связи с ККТ не заданы. Укажите порт RS232 или адрес и порт TCP на вкладке \"Связь с кассой\" и "
    "нажмите \"Записать\".");

KorvoRoot *root()
{
    return KorvoRoot::instance();
}

} // namespace

MainWindow::MainWindow(SessionManager *sessionManager, QWidget *parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::MainWindow>())
    , sessionManager(sessionManager)
    , waitOverlay(this)
{
    // Before the pages are built: the status bar shows the link's state
    // before any page hears of it, so a box about a lost link never shows
    // over a status bar that still says "connected".
    if (FrCommandsController *controller = root()->controller())
        connect(controller, &FrCommandsController::connectState, this, &MainWindow::showLinkState);
    ui->setupUi(this);

    ui->mainTabs->setCurrentIndex(0);
    ui->serviceModTabs->setCurrentIndex(0);
    ui->networkTabs->setCurrentIndex(0);

    connectStatus = new ConnectStatusWidget(ui->statusBar);
    frStateLabel = new QLabel(ui->statusBar);
    frStateLabel->setObjectName(QStringLiteral("lbFrState"));
    ui->statusBar->addWidget(connectStatus);
    ui->statusBar->addWidget(frStateLabel);

    // The network page is shown from the first reload on.
    ui->lbEthernetNotConfigured->show();
    ui->wgtServiceEthernetSettings->hide();
    ui->lbUsbModemNotConfigured->show();
    ui->wgtServiceUsbModem->hide();

    ui->cbWlanAccessPointName->addItem(QStringLiteral("public"));
    ui->cbWlanIPType->addItem(tr("Dynamic"), true);
    ui->cbWlanIPType->addItem(tr("Static"), false);
    ui->cbFrConnectionType->addItem(QStringLiteral("Работать по RS232"), false);
    ui->cbFrConnectionType->addItem(QStringLiteral("Работать по TCP"), true);

    // The WiFi and USB modem tabs are not offered; their pages stay built.
    ui->networkTabs->removeTab(1);
    ui->networkTabs->removeTab(1);

    connect(ui->wgtFrRs232Settings, &FrRs232SettingsWidget::needTestConnection, this,
            &MainWindow::frTestConnectionHandler);
    connect(ui->wgtFrRs232Settings, &FrRs232SettingsWidget::needClearFrBuffer, this,
            &MainWindow::frClearBufferHandler);
    connect(root(), &KorvoRoot::needShowFrRs232Settings, this,
            &MainWindow::needShowFrRs232SettingsHandler);
    waitOverlay.setAbortHandler([] {
        if (KorvoRoot *r = root())
            r->abortWait();
    });
    connect(root(), &KorvoRoot::waitAbortRequested, this, &MainWindow::waitAbortHandler);
    connectControllerSignals();

    loadConnectionSettings();
    updateWindowTitle();

    showCheckUpdatesDialog(true);
}

MainWindow::~MainWindow()
{
    // The pages go with the window: the link closed now ends none of their
    // operations with a box.
    if (KorvoRoot *r = root())
        r->detachFromController(this);
    disconnectDevice();
}

std::unique_ptr<QWidget> MainWindow::build(SessionManager *sessionManager)
{
    auto window = std::make_unique<MainWindow>(sessionManager);
    DeveloperSwitches::install(window.get());
    return window;
}

void MainWindow::connectControllerSignals()
{
    FrCommandsController *controller = root()->controller();
    connect(controller, &FrCommandsController::frStateReceivedGlobal, this,
            &MainWindow::frStateGlobalReceiveHandler);
    connect(controller, &FrCommandsController::connectionPasswordError, this,
            &MainWindow::frConnectionPasswordErrorHandler);
    connect(controller, &FrCommandsController::connectState, this,
            &MainWindow::connectStatHandlere);
    connect(controller, &FrCommandsController::linkFailed, this, &MainWindow::linkFailedHandler);
}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(WINDOW_TITLE);
}

void MainWindow::showWaitMessage(const QString &text)
{
    waitOverlay.show(text);
}

void MainWindow::hideWaitMessage()
{
    waitOverlay.hide();
}

void MainWindow::setWaitStatus(const QString &text)
{
    waitOverlay.setStatus(text);
}

WaitMessageWidget *MainWindow::waitMessage() const
{
    return waitOverlay.current();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        updateWindowTitle();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    KorvoRoot *r = root();
    if (r && !r->mayLeave(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// --- the update check -------------------------------------------------------

void MainWindow::showCheckUpdatesDialog(bool autoHide)
{
    if (m_checkUpdatesDialog) {
        // The old panel's loader thread is stopped as it goes.
        disconnect(m_checkUpdatesDialog, nullptr, this, nullptr);
        m_checkUpdatesDialog->hide();
        m_checkUpdatesDialog->deleteLater();
    }
    m_checkUpdatesDialog = new UpdatesCheckDialog(autoHide, this);
    connect(m_checkUpdatesDialog, &UpdatesCheckDialog::noUpdates, this, &MainWindow::hideCheckUpdatesDialog);
    m_checkUpdatesDialog->show();
    // Beneath a wait message shown now: its text and "Прервать" stay in
    // sight and take the clicks where the two meet in a small window. One
    // shown later is made later, and lies above the panel as well.
    if (WaitMessageWidget *overlay = waitOverlay.current())
        m_checkUpdatesDialog->stackUnder(overlay);
    else
        m_checkUpdatesDialog->raise();
}

UpdatesCheckDialog *MainWindow::checkUpdatesDialog() const
{
    return m_checkUpdatesDialog.data();
}

void MainWindow::hideCheckUpdatesDialog()
{
    if (m_checkUpdatesDialog) {
        m_checkUpdatesDialog->hide();
        m_checkUpdatesDialog->deleteLater();
    }
}

void MainWindow::on_actCheckUpdate_triggered()
{
    showCheckUpdatesDialog(false);
}

// --- the link ---------------------------------------------------------------

void MainWindow::disconnectDevice()
{
    endConnecting();
    if (KorvoRoot *r = root())
        r->stopController();
    connectStatHandlere(false);
}

void MainWindow::endConnecting()
{
    if (m_connectOverlay && waitOverlay.current() == m_connectOverlay)
        waitOverlay.hide();
    m_connectOverlay.clear();
}

void MainWindow::on_actionConnecting_triggered()
{
    // The link is not closed under an operation that runs on the register.
    const RegisterHold *hold = root()->controller()->registerHold();
    if (hold->isHeld()) {
        qDebug().noquote() << "CONNECT_REFUSED_REGISTER_HELD HOLDER=" << hold->holderTitle();
        DialogService::warning(this, LINK_FAILED_TITLE, CONNECT_WHILE_HELD.arg(hold->holderTitle()));
        return;
    }
    // Connecting always starts from a closed link.
    disconnectDevice();
    // Nothing to open: the user is shown where the link is set.
    if (!LinkPorts::isLinkSet(FrPortSettings())) {
        qDebug() << "CONNECT_REFUSED_NO_LINK_SET";
        DialogService::warning(this, LINK_FAILED_TITLE, NO_LINK_SET);
        needShowFrRs232SettingsHandler();
        return;
    }
    waitOverlay.show(CONNECTING_TEXT);
    m_connectOverlay = waitOverlay.current();
    root()->startController();
}

void MainWindow::waitAbortHandler()
{
    if (!m_connectOverlay || waitOverlay.current() != m_connectOverlay)
        return;
    qDebug() << "CONNECT_ABORTED_BY_USER";
    disconnectDevice();
}

void MainWindow::on_actionDisconnecting_triggered()
{
    disconnectDevice();
}

void MainWindow::showLinkState(bool connected)
{
    if (connectStatus)
        connectStatus->setConnected(connected);
    // Without the link nothing is known of the device: the next state answer
    // shows its mode again.
    if (!connected && frStateLabel)
        frStateLabel->clear();
}

void MainWindow::connectStatHandlere(bool connected)
{
    if (connected)
        endConnecting();
    showLinkState(connected);
    if (connected && root() && root()->controller())
        root()->controller()->sendClearBufferCommand();
}

void MainWindow::linkFailedHandler(const QString &link, const QString &reason)
{
    // Off the screen before the box.
    endConnecting();
    // A reason of whole sentences brings its own full stop.
    QString text = LINK_FAILED_TEXT.arg(link, reason);
    if (reason.endsWith(QLatin1Char('.')))
        text.chop(1);
    DialogService::warning(this, LINK_FAILED_TITLE, text);
}

void MainWindow::frStateGlobalReceiveHandler(FrStateCommandAnswer state)
{
    if (frStateLabel)
        frStateLabel->setText(QStringLiteral("ККТ: %1").arg(frModeName(state.frState().mode())));
}

void MainWindow::frConnectionPasswordErrorHandler()
{
    if (frStateLabel)
        frStateLabel->setText(QStringLiteral("ККТ: Неверный пароль!!!"));
}

void MainWindow::frTestConnectionHandler()
{
}

void MainWindow::frClearBufferHandler()
{
}

void MainWindow::needShowFrRs232SettingsHandler()
{
    ui->mainTabs->setCurrentWidget(ui->tabServiceMod);
    ui->serviceModTabs->setCurrentWidget(ui->tabFrRs232Settings);
}

// --- tabs -------------------------------------------------------------------

void MainWindow::on_mainTabs_currentChanged(int)
{
    if (ui->mainTabs->currentWidget() == ui->tabFn && root()->controller()->isConnected())
        ui->wgtFnReg->refresh();
}

void MainWindow::on_serviceModTabs_currentChanged(int)
{
    const QWidget *current = ui->serviceModTabs->currentWidget();
    const bool buttons = current != ui->tabHardwareTest && current != ui->tabServiceFrState;
    ui->pbServiceModSave->setVisible(buttons);
    ui->pbServiceModeReload->setVisible(buttons);
    loadConnectionSettings();
}

void MainWindow::on_cbWlanIPType_currentIndexChanged(int)
{
    ui->wgWlanStaticAdressBox->setVisible(!ui->cbWlanIPType->currentData().toBool());
}

// --- the service tab's save and reload --------------------------------------

void MainWindow::loadConnectionSettings()
{
    ui->wgtFrRs232Settings->loadSettings();
    const FrPortSettings settings;
    ui->leTcpIp->setText(settings.tcpAddress());
    ui->sbTcpPort->setValue(LinkPorts::storedTcpPort(settings));
    ui->cbFrConnectionType->setCurrentIndex(ui->cbFrConnectionType->findData(settings.tcpUse()));
    ui->leConnectionPwd->setText(settings.connectionPassword());
}

void MainWindow::saveConnectionSettings()
{
    // Checked first: while the password is refused, nothing is saved.
    if (!FrPortSettings::isValidConnectionPassword(ui->leConnectionPwd->text())) {
        DialogService::warning(this, tr("Warning"),
                               tr("The connection password must be 1 to 8 digits. "
                                  "The link settings are not saved."));
        ui->leConnectionPwd->setFocus();
        return;
    }
    // A store that did not take the port settings has been said; the rest
    // would not be taken either.
    if (!ui->wgtFrRs232Settings->saveSettings(true))
        return;
    FrPortSettings settings;
    settings.setTcpAddress(ui->leTcpIp->text());
    settings.setTcpPort(ui->sbTcpPort->value());
    settings.setTcpUse(ui->cbFrConnectionType->currentData().toBool());
    settings.setConnectionPassword(ui->leConnectionPwd->text());
    if (!settings.save())
        DialogService::warning(this, tr("Warning"),
                               tr("The link settings are not saved: %1").arg(settings.saveError()));
}

void MainWindow::on_pbServiceModSave_clicked()
{
    const QWidget *current = ui->serviceModTabs->currentWidget();
    if (current == ui->tabFrRs232Settings) {
        saveConnectionSettings();
    } else if (current == ui->tabServiceModeCommon) {
        ui->wgtServiceCommon->save();
    } else if (current == ui->tabServiceNetwork) {
        const QWidget *network = ui->networkTabs->currentWidget();
        if (network == ui->tabEthernet)
            ui->wgtServiceEthernetSettings->saveSettings();
        else if (network == ui->tabUsbModem)
            ui->wgtServiceUsbModem->saveSettings();
    }
}

void MainWindow::on_pbServiceModeReload_clicked()
{
    const QWidget *current = ui->serviceModTabs->currentWidget();
    if (current == ui->tabFrRs232Settings) {
        loadConnectionSettings();
    } else if (current == ui->tabServiceModeCommon) {
        ui->wgtServiceCommon->refresh();
    } else if (current == ui->tabServiceNetwork) {
        const QWidget *network = ui->networkTabs->currentWidget();
        if (network == ui->tabEthernet) {
            ui->lbEthernetNotConfigured->hide();
            ui->wgtServiceEthernetSettings->show();
            ui->wgtServiceEthernetSettings->readSettings();
        } else if (network == ui->tabUsbModem) {
            ui->lbUsbModemNotConfigured->hide();
            ui->wgtServiceUsbModem->show();
            ui->wgtServiceUsbModem->readSettings();
        }
    }
}

// --- menus ------------------------------------------------------------------

void MainWindow::on_actionExit_triggered()
{
    KorvoRoot *r = root();
    if (r && !r->mayLeave(this))
        return;
    QCoreApplication::exit(0);
}

void MainWindow::on_actSettingsExport_triggered()
{
    QString fileName = DialogService::getSaveFileName(this, tr("Save settings export file"),
                                                      EXPORT_PROPOSED_NAME,
                                                      tr("Settings file (*.sts)"));
    if (fileName.isEmpty())
        return;
    // The suffix is looked for in the file's own name, not in its folders.
    if (!QFileInfo(fileName).fileName().contains(QLatin1String("sts")))
        fileName += EXPORT_SUFFIX;
    // Written whole beside the chosen name and put in its place at the end:
    // a full disk keeps the file that was there, and a FIFO or a link at the
    // name is refused, not waited on or written through.
    const QFileInfo chosen(fileName);
    const OpenFolder folder = OpenFolder::open(chosen.absolutePath());
    FolderSaveFile file(folder, chosen.fileName());
    if (!folder.isOpen() || !file.open(EXPORT_FILE_MODE) || !file.write(EXPORT_TEXT) || !file.commit(EXPORT_FILE_MODE)) {
        const QString why = folder.isOpen() ? file.errorString() : OpenFolder::errorText(folder.error());
        qWarning().noquote() << "SETTINGS_EXPORT_FAILED" << fileName << why;
        DialogService::warning(this, EXPORT_FAILED_TITLE, EXPORT_FAILED.arg(fileName, why));
    }
}

void MainWindow::on_actSettingsImport_triggered()
{
    DialogService::getOpenFileName(this, tr("Open settings export file"), QString(),
                                   tr("Settings file (*.sts)"));
}

void MainWindow::on_actFirmwareTest_triggered()
{
    TestFirmvareDialog dialog;
    DialogService::exec(&dialog);
}

void MainWindow::on_actAbout_triggered()
{
    DialogService::information(this, QStringLiteral("О программе"),
                               QStringLiteral("%1 %2-002")
                                   .arg(windowTitle(), QCoreApplication::applicationVersion()));
}

// --- the hardware-test display ----------------------------------------------

// No command of the register tells how its memory is: the display shows the
// course of a test and claims no result.

void MainWindow::on_pbStartTest_clicked()
{
    ui->pbStartTest->setEnabled(false);
    ui->testProgress->setValue(0);
    ui->teTests->clear();
    startTestTimer(&MainWindow::testRamFinished);
    ui->teTests->setPlainText(tr("Progress display only: the register is not asked, its memory is not tested"));
}

void MainWindow::testRamFinished()
{
    if (!advanceTestPhase(tr("%1\nRAM...")))
        return;
    ui->teTests->setPlainText(tr("%1\nRAM: not checked").arg(ui->teTests->toPlainText()));
    ui->testProgress->setValue(0);
    startTestTimer(&MainWindow::testFlashFinished);
}

void MainWindow::testFlashFinished()
{
    if (!advanceTestPhase(tr("%1\nFlash memory...")))
        return;
    ui->teTests->setPlainText(tr("%1\nFlash memory: not checked").arg(ui->teTests->toPlainText()));
    ui->pbStartTest->setEnabled(true);
}

bool MainWindow::advanceTestPhase(const QString &tickText)
{
    if (ui->testProgress->value() < ui->testProgress->maximum()) {
        ui->testProgress->setValue(ui->testProgress->value() + 1);
        ui->teTests->setPlainText(tickText.arg(ui->teTests->toPlainText()));
        return false;
    }
    stopTestTimer();
    return true;
}

void MainWindow::startTestTimer(void (MainWindow::*tick)())
{
    testTimer = new QTimer(this);
    connect(testTimer, &QTimer::timeout, this, tick);
    testTimer->start(m_hardwareTestInterval);
}

void MainWindow::stopTestTimer()
{
    if (!testTimer)
        return;
    testTimer->stop();
    testTimer->deleteLater();
    testTimer = nullptr;
}
