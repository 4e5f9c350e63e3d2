#include "support/linkfixture.h"
#include "support/messagecapture.h"
#include "support/pagetesting.h"
#include "support/readonlyfile.h"
#include "support/smallfilesystem.h"

#include "developerswitches.h"
#include "dialogs/scripteddialogs.h"
#include "emulator/emuhttp.h"
#include "korvoroot.h"
#include "mainwindow.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "protocol/registerhold.h"
#include "protocol/frtexts.h"
#include "updatesmanager/updatescheckdialog.h"
#include "updatesmanager/updatesdialog.h"
#include "version/version.h"
#include "widgets/fiscal/cashmodewidget.h"
#include "widgets/common/connectstatuswidget.h"
#include "widgets/common/frrs232settingswidget.h"
#include "widgets/programming/programmingmodetabswidget.h"
#include "widgets/fiscal/registrationwidget.h"
#include "widgets/common/rs232settingswidget.h"
#include "widgets/fiscal/reportmodewidget.h"
#include "widgets/service/serviceethernetsettingswidget.h"
#include "widgets/service/servicefrstatewidget.h"
#include "widgets/service/servicemodecommonwidget.h"
#include "widgets/service/servicemodemsettingswidget.h"
#include "widgets/service/staticaddresssettingswidget.h"
#include "widgets/common/testconnectionbutton.h"
#include "widgets/common/waitmessagewidget.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

const QString TITLE = QStringLiteral("Центр управления ЛУМИРА");

QStringList tabTitles(const QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

QStringList tabNames(const QTabWidget *tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        names << tabs->widget(i)->objectName();
    return names;
}

// What the service pages tell a user who has not read their settings yet.
const QString OFD_NOT_READ = QStringLiteral(
    "warning|Внимание|Настройки сервера ОФД не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь "
    "окончания чтения: записываются только прочитанные настройки");
const QString NETWORK_NOT_READ = QStringLiteral(
    "warning|Внимание|Настройки сети не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь "
    "окончания чтения: записываются только прочитанные настройки");
const QString OFD_NO_LINK = QStringLiteral("warning|Warning|Fr not connected");
const QString NO_LINK_CONFIGURED = QStringLiteral(
    "warning|Внмиание|В настоящее время соединение с ККТ не установлено. Вначеле необходимо настроить "
    "параметры связи с ККТ в сервисном режиме");

// Answers as ScriptedDialogs does and notes, for each box, how many wait
// overlays of the window are on the screen as it shows.
class OverlayWatchingDialogs : public ScriptedDialogs
{
public:
    explicit OverlayWatchingDialogs(const QWidget *window)
        : m_window(window)
    {
    }

    QList<int> overlaysAtBoxes;

    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override
    {
        int shown = 0;
        const QList<WaitMessageWidget *> overlays = m_window->findChildren<WaitMessageWidget *>();
        for (const WaitMessageWidget *overlay : overlays) {
            if (!overlay->isHidden())
                ++shown;
        }
        overlaysAtBoxes << shown;
        return ScriptedDialogs::respond(request, dialog);
    }

private:
    const QWidget *m_window;
};

// Answers as ScriptedDialogs does and runs look as each box shows.
class BoxWatchingDialogs : public ScriptedDialogs
{
public:
    explicit BoxWatchingDialogs(std::function<void()> look)
        : m_look(std::move(look))
    {
    }

    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override
    {
        m_look();
        return ScriptedDialogs::respond(request, dialog);
    }

private:
    std::function<void()> m_look;
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formTabs();
    void formPages_data();
    void formPages();
    void formMenus();
    void formStatusBar();
    void formConnectionTab();
    void startState();
    void updatePanel();
    void updatePanelLeavesTheWaitFree_data();
    void updatePanelLeavesTheWaitFree();

    void serviceButtonsVisibility_data();
    void serviceButtonsVisibility();
    void switchingServiceTabReloadsConnectionFields();
    void saveConnectionTab();
    void saveIntoAStoreThatTakesNothing_data();
    void saveIntoAStoreThatTakesNothing();
    void saveOnAFullDisk();
    void connectionPasswordRefused_data();
    void connectionPasswordRefused();
    void tcpPortCap_data();
    void tcpPortCap();
    void saveDispatch_data();
    void saveDispatch();
    void reloadDispatch_data();
    void reloadDispatch();
    void networkPageShownFromFirstReload();
    void needShowFrRs232Settings();
    void registrationTabWithoutLink();
    void registrationTabWithLink();
    void closedWhileAPageWorks();
    void leaveWhileAnOperationRuns_data();
    void leaveWhileAnOperationRuns();
    void wlanStaticAddressBox();
    void inputsHoldWhatTheRegisterTakes_data();
    void inputsHoldWhatTheRegisterTakes();
    void registerCodesShownWithTheirWords_data();
    void registerCodesShownWithTheirWords();

    void connectOverTcp();
    void connectOverPseudoTerminal();
    void connectWhileConnectedClosesFirst();
    void disconnectAction();
    void deviceModeInStatusBar_data();
    void deviceModeInStatusBar();
    void deviceModeGoesWithTheLink_data();
    void deviceModeGoesWithTheLink();
    void testButtonOnConnectionTab();
    void wrongConnectionPassword();
    void connectFailureSaysWhy_data();
    void connectFailureSaysWhy();
    void connectAbortedByTheUser();
    void connectLeavesAPageOverlayAlone();
    void connectOverlayGoesWithTheLinkUp();
    void connectRefusedWhileTheRegisterIsHeld();
    void connectWithoutLinkSettings_data();
    void connectWithoutLinkSettings();
    void overlayGoneBeforeTheBox_data();
    void overlayGoneBeforeTheBox();
    void statusBarShowsTheLossBeforeItsBox();
    void pressWhileAnotherPageHoldsTheRegister_data();
    void pressWhileAnotherPageHoldsTheRegister();
    void tabShownWhileAnotherPageHoldsTheRegister_data();
    void tabShownWhileAnotherPageHoldsTheRegister();

    void settingsExport_data();
    void settingsExport();
    void settingsExportCancelled();
    void settingsExportThatCannotBeWritten_data();
    void settingsExportThatCannotBeWritten();
    void settingsImport();
    void about();
    void firmwareTest();
    void hardwareTestDisplay();
    void waitMessage();
    void languageChangeKeepsTitle();

    void builtByTheRoot();
    void screenshotSwitch_data();
    void screenshotSwitch();
    void screenshotOfADialog();

private:
    template <class T = QWidget>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    ConnectStatusWidget *indicator() const { return window->findChild<ConnectStatusWidget *>(); }
    QString stateText() const { return child<QLabel>("lbFrState")->text(); }
    void selectServiceTab(const char *name) const;
    void newWindow();
    static void heldRegisterRows(const QStringList &others);
    void runWhileTheRegisterIsHeld();
    void startHoldingOperation(const QString &holder);
    void doOtherAction(const QString &holder, const QString &other);
    WaitMessageWidget *connectToASilentRegister(int probeLimitMs);

    std::unique_ptr<LinkFixture> fixture;
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    QCoreApplication::setApplicationVersion(APP_VERSION);
    // The screenshot steps wait for a quiet queue: longer than the pages'
    // own pause before they read the state again, shorter than the default.
    DeveloperSwitches::setScreenshotQuietTime(1500);
}

void TestMainWindow::init()
{
    fixture = std::make_unique<LinkFixture>();
    QVERIFY(fixture->isValid());
    newWindow();
}

void TestMainWindow::cleanup()
{
    window.reset();
    fixture.reset();
}

// "Соединение" over the pseudo-terminal to a register that says nothing,
// the link's probe given up after probeLimitMs: the connect's overlay once
// the first frame has gone out; null when there is none.
WaitMessageWidget *TestMainWindow::connectToASilentRegister(int probeLimitMs)
{
    if (fixture->usePty().isEmpty())
        return nullptr;
    fixture->device()->setMuted(true);
    fixture->controller()->setLinkProbeLimit(probeLimitMs);
    child<QAction>("actionConnecting")->trigger();
    if (!QTest::qWaitFor([this] { return !fixture->device()->receivedFrames().isEmpty(); }))
        return nullptr;
    return window->waitMessage();
}

void TestMainWindow::newWindow()
{
    window.reset();
    window = std::make_unique<MainWindow>(fixture->root()->sessionManager());
}

void TestMainWindow::selectServiceTab(const char *name) const
{
    child<QTabWidget>("mainTabs")->setCurrentWidget(child("tabServiceMod"));
    child<QTabWidget>("serviceModTabs")->setCurrentWidget(child(name));
}

// --- the form ---------------------------------------------------------------

void TestMainWindow::formTabs()
{
    auto *mainTabs = child<QTabWidget>("mainTabs");
    QVERIFY(mainTabs);
    QCOMPARE(tabTitles(mainTabs), QStringList({"Кассовый режим", "Режим программирования",
                                               "Режим отчетов", "Сервисный режим",
                                               "Регистрация ККТ"}));
    QCOMPARE(tabNames(mainTabs),
             QStringList({"tabCashMode", "tabProgrammingMode", "tab", "tabServiceMod", "tabFn"}));

    auto *serviceTabs = child<QTabWidget>("serviceModTabs");
    QCOMPARE(tabTitles(serviceTabs), QStringList({"Доступ к ОФД", "Связь с кассой", "Сеть",
                                                  "Тестирование оборудования", "Состояние"}));
    QCOMPARE(tabNames(serviceTabs),
             QStringList({"tabServiceModeCommon", "tabFrRs232Settings", "tabServiceNetwork",
                          "tabHardwareTest", "tabServiceFrState"}));

    // The WiFi and USB modem tabs are removed; their pages stay built.
    auto *networkTabs = child<QTabWidget>("networkTabs");
    QCOMPARE(tabTitles(networkTabs), QStringList({"Настройка сети"}));
    QCOMPARE(tabNames(networkTabs), QStringList({"tabEthernet"}));
    QVERIFY(child("wifiTab"));
    QVERIFY(child("tabUsbModem"));
    QVERIFY(child<Servicemodemsettingswidget>("wgtServiceUsbModem"));

    QCOMPARE(child<QPushButton>("pbServiceModeReload")->text(), QString("Обновить"));
    QCOMPARE(child<QPushButton>("pbServiceModSave")->text(), QString("Записать"));
    QCOMPARE(child<QPushButton>("pbStartTest")->text(), QString("StartTest"));
    QCOMPARE(child<QProgressBar>("testProgress")->maximum(), 5);
    QCOMPARE(child<QProgressBar>("testProgress")->value(), 0);
    QVERIFY(child<QTextEdit>("teTests")->isReadOnly());
    QCOMPARE(child<QLabel>("lbEthernetNotConfigured")->text(),
             QString("Нажмите обновить для чтения настроек сети из ККТ"));
    QCOMPARE(child<QLabel>("lbUsbModemNotConfigured")->text(),
             QString("Нажмите обновить для чтения настроек модема из ККТ"));
}

void TestMainWindow::formPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("tab");
    QTest::newRow("cash mode") << "widget" << "CashModeWidget" << "tabCashMode";
    QTest::newRow("programming") << "wgtProgrammingModeTabs" << "ProgrammingModeTabsWidget" << "tabProgrammingMode";
    QTest::newRow("reports") << "wgtReportMode" << "ReportModeWidget" << "tab";
    QTest::newRow("registration") << "wgtFnReg" << "RegistrationWidget" << "tabFn";
    QTest::newRow("OFD access") << "wgtServiceCommon" << "ServiceModeCommonWidget" << "tabServiceModeCommon";
    QTest::newRow("serial port") << "wgtFrRs232Settings" << "FrRs232SettingsWidget" << "tabFrRs232Settings";
    QTest::newRow("test button") << "wgtTestConnectionButton" << "TestConnectionButton" << "tabFrRs232Settings";
    QTest::newRow("network") << "wgtServiceEthernetSettings" << "ServiceEthernetSettingsWidget" << "tabEthernet";
    QTest::newRow("WiFi static address") << "wgWlanStaticAdressBox" << "StaticAddressSettingsWidget" << "wifiTab";
    QTest::newRow("USB modem") << "wgtServiceUsbModem" << "Servicemodemsettingswidget" << "tabUsbModem";
    QTest::newRow("device state") << "wgtServiceState" << "ServiceFrStateWidget" << "tabServiceFrState";
}

void TestMainWindow::formPages()
{
    QFETCH(QString, page);
    QFETCH(QString, className);
    QFETCH(QString, tab);
    const QWidget *widget = window->findChild<QWidget *>(page);
    QVERIFY(widget);
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    QWidget *tabPage = window->findChild<QWidget *>(tab);
    QVERIFY(tabPage);
    QVERIFY(tabPage->isAncestorOf(widget));
}

void TestMainWindow::formMenus()
{
    struct Menu
    {
        const char *name;
        QString title;
        QList<QPair<QString, QString>> actions;
    };
    const QList<Menu> expected = {
        {"menuFile", "Файл",
         {{"actSettingsExport", "Экспорт настроек"}, {"actSettingsImport", "Импорт настроек"},
          {"actFirmwareTest", "Тест прошивки"}, {"actionExit", "Выход"}}},
        {"menuConnection", "Соединение",
         {{"actionConnecting", "Установить"}, {"actionDisconnecting", "Разорвать"}}},
        {"menuUpdate", "Обновление",
         {{"actCheckUpdate", "Проверка наличия обновления"}, {"actAbout", "О программе"}}},
    };
    const QList<QAction *> barActions = window->menuBar()->actions();
    QCOMPARE(barActions.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QMenu *menu = barActions.at(i)->menu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QString::fromLatin1(expected.at(i).name));
        QCOMPARE(menu->title(), expected.at(i).title);
        QList<QPair<QString, QString>> actions;
        const QList<QAction *> menuActions = menu->actions();
        for (const QAction *action : menuActions)
            actions << qMakePair(action->objectName(), action->text());
        QCOMPARE(actions, expected.at(i).actions);
    }
    QVERIFY(child<QAction>("actCheckUpdate")->isEnabled());
    // Two actions placed nowhere.
    QCOMPARE(child<QAction>("actionActConnectStatus")->text(), QString("Connected"));
    QVERIFY(!child<QAction>("actionActConnectStatus")->icon().isNull());
    QCOMPARE(child<QAction>("action")->text(), QString("."));
    QVERIFY(child<QToolBar>("mainToolBar"));
}

void TestMainWindow::formStatusBar()
{
    QStatusBar *bar = window->statusBar();
    QCOMPARE(bar->objectName(), QString("statusBar"));
    ConnectStatusWidget *light = indicator();
    QLabel *state = child<QLabel>("lbFrState");
    QVERIFY(light && state);
    QCOMPARE(light->parentWidget(), state->parentWidget());
    QVERIFY(bar->isAncestorOf(light));
    // The indicator first, then the state text.
    window->resize(900, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(light->geometry().x() < state->geometry().x());
    QVERIFY(state->text().isEmpty());
    QVERIFY(!light->isConnected());
    QCOMPARE(light->text(), QString("disconnected"));
}

void TestMainWindow::formConnectionTab()
{
    auto *type = child<QComboBox>("cbFrConnectionType");
    QCOMPARE(type->count(), 2);
    QCOMPARE(type->itemText(0), QString("Работать по RS232"));
    QCOMPARE(type->itemData(0), QVariant(false));
    QCOMPARE(type->itemText(1), QString("Работать по TCP"));
    QCOMPARE(type->itemData(1), QVariant(true));

    auto *port = child<QSpinBox>("sbTcpPort");
    QCOMPARE(port->minimum(), 0);
    QCOMPARE(port->maximum(), 65535);
    QCOMPARE(child<QLineEdit>("leConnectionPwd")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>("leWlanAccessPointPwd")->echoMode(), QLineEdit::Password);
    QCOMPARE(child("wgtTestConnectionButton")->minimumWidth(), 50);
    QCOMPARE(child<QLabel>("label_9")->text(), QString("Пароль на соединение"));
    QCOMPARE(child<QGroupBox>("groupBox_2")->title(), QString("Настройка порта RS232"));
    QCOMPARE(child("tabFrRs232Settings")->findChild<QGroupBox *>("groupBox")->title(),
             QString("Настройка соединения по TCP"));

    auto *ipType = child<QComboBox>("cbWlanIPType");
    QCOMPARE(ipType->count(), 2);
    QCOMPARE(ipType->itemText(0), QString("Dynamic"));
    QCOMPARE(ipType->itemData(0), QVariant(true));
    QCOMPARE(ipType->itemText(1), QString("Static"));
    QCOMPARE(ipType->itemData(1), QVariant(false));
    auto *accessPoint = child<QComboBox>("cbWlanAccessPointName");
    QCOMPARE(accessPoint->count(), 1);
    QCOMPARE(accessPoint->itemText(0), QString("public"));
    QVERIFY(!accessPoint->itemData(0).isValid());
}

// The update panel: shown at start hiding by itself, replaced by one that
// stays from the menu, removed when it is done.
void TestMainWindow::updatePanel()
{
    newWindow();
    QPointer<UpdatesCheckDialog> atStart = window->checkUpdatesDialog();
    QVERIFY(atStart);
    QCOMPARE(atStart->parentWidget(), window.get());
    QVERIFY(atStart->isAutoHide());
    QVERIFY(!atStart->isHidden());

    child<QAction>("actCheckUpdate")->trigger();
    QPointer<UpdatesCheckDialog> fromMenu = window->checkUpdatesDialog();
    QVERIFY(fromMenu && fromMenu != atStart);
    QVERIFY(!fromMenu->isAutoHide());
    QTRY_VERIFY(atStart.isNull());
    QCOMPARE(window->findChildren<UpdatesCheckDialog *>().size(), 1);

    QMetaObject::invokeMethod(fromMenu, "noUpdates");
    QTRY_VERIFY(fromMenu.isNull());
    QVERIFY(!window->checkUpdatesDialog());
}

// The update panel opened from the menu while an operation waits (the
// connect, with a register that says nothing) lies in the bottom right
// corner of the window's client area, apart from the wait overlay in the
// middle. Where the two meet (the overlay, placed once, was made in a taller
// window that was then made as small as it goes), the panel lies beneath
// it: the overlay's text and "Прервать" stay in sight and take the user's
// click, which gives the operation up.
void TestMainWindow::updatePanelLeavesTheWaitFree_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("madeSmallest");
    QTest::newRow("a maximised window") << QSize(1280, 800) << false;
    QTest::newRow("a tall window made as small as it goes") << QSize(1280, 1300) << true;
}

void TestMainWindow::updatePanelLeavesTheWaitFree()
{
    QFETCH(QSize, size);
    QFETCH(bool, madeSmallest);
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QSignalSpy aborts(fixture->root(), &KorvoRoot::waitAbortRequested);
    ScriptedDialogs script;
    WaitMessageWidget *overlay = connectToASilentRegister(60000);
    QVERIFY(overlay);
    child<QAction>("actCheckUpdate")->trigger();
    UpdatesCheckDialog *panel = window->checkUpdatesDialog();
    QVERIFY(panel && !panel->isHidden());
    QCOMPARE(window->waitMessage(), overlay);
    if (madeSmallest)
        window->resize(1, 1);

    const auto clientArea = [&] {
        const QWidget *central = window->centralWidget();
        return QRect(central->mapTo(window.get(), QPoint(0, 0)), central->size());
    };
    const QPoint margin(UpdatesCheckDialog::CornerMargin, UpdatesCheckDialog::CornerMargin);
    QTRY_COMPARE(panel->geometry().bottomRight(), clientArea().bottomRight() - margin);
    QVERIFY(clientArea().contains(panel->geometry()));
    QCOMPARE(panel->geometry().intersects(overlay->geometry()), madeSmallest);

    // What the window gives a click at each corner and the middle of the
    // overlay's text and of its button.
    const auto reachable = [&](const QWidget *part) {
        const QRect r(part->mapTo(window.get(), QPoint(0, 0)), part->size());
        const QRect inner = r.adjusted(1, 1, -2, -2);
        for (const QPoint &p : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight(),
                                inner.center()}) {
            const QWidget *hit = window->childAt(p);
            if (hit != part && !part->isAncestorOf(hit))
                return false;
        }
        return true;
    };
    auto *text = overlay->findChild<QLabel *>("label");
    auto *abort = overlay->findChild<QPushButton *>("pbAbort");
    QVERIFY(text && abort);
    QVERIFY(reachable(text));
    QVERIFY(reachable(abort));

    // Pressed where the user sees it, through the window.
    const QPoint at = abort->mapTo(window.get(), abort->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(aborts.count(), 1);
    QVERIFY(!window->waitMessage());
    QCOMPARE(fixture->controller()->threadCount(), 0);
    QCOMPARE(indicator()->text(), QString("disconnected"));
    QVERIFY(window->checkUpdatesDialog());
    QVERIFY(dialogLines(script).isEmpty());
}

void TestMainWindow::startState()
{
    QCOMPARE(window->windowTitle(), TITLE);
    QCOMPARE(window->objectName(), QString("MainWindow"));
    QCOMPARE(child<QTabWidget>("mainTabs")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("serviceModTabs")->currentIndex(), 0);
    QCOMPARE(child<QTabWidget>("networkTabs")->currentIndex(), 0);
    QVERIFY(!child("lbEthernetNotConfigured")->isHidden());
    QVERIFY(child("wgtServiceEthernetSettings")->isHidden());
    QVERIFY(!child("lbUsbModemNotConfigured")->isHidden());
    QVERIFY(child("wgtServiceUsbModem")->isHidden());
    // No link is opened at start, and no update panel is shown.
    QTest::qWait(200);
    QVERIFY(!fixture->controller()->isConnected());
    QVERIFY(!window->waitMessage());
    QVERIFY(!child("wgtServiceCommon")->isEnabled());
}

// --- the service tab --------------------------------------------------------

void TestMainWindow::serviceButtonsVisibility_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<bool>("visible");
    QTest::newRow("OFD access") << "tabServiceModeCommon" << true;
    QTest::newRow("connection") << "tabFrRs232Settings" << true;
    QTest::newRow("network") << "tabServiceNetwork" << true;
    QTest::newRow("hardware test") << "tabHardwareTest" << false;
    QTest::newRow("device state") << "tabServiceFrState" << false;
}

void TestMainWindow::serviceButtonsVisibility()
{
    QFETCH(QString, tab);
    QFETCH(bool, visible);
    // Reach the tab from one of each kind, so that the buttons change.
    selectServiceTab(visible ? "tabHardwareTest" : "tabFrRs232Settings");
    selectServiceTab(tab.toLatin1().constData());
    QCOMPARE(!child("pbServiceModSave")->isHidden(), visible);
    QCOMPARE(!child("pbServiceModeReload")->isHidden(), visible);
}

void TestMainWindow::switchingServiceTabReloadsConnectionFields()
{
    {
        FrPortSettings settings;
        settings.setTcpAddress("10.1.2.3");
        settings.setTcpPort(5555);
        settings.setTcpUse(true);
        settings.setConnectionPassword("42");
    }
    selectServiceTab("tabFrRs232Settings");
    QCOMPARE(child<QLineEdit>("leTcpIp")->text(), QString("10.1.2.3"));
    QCOMPARE(child<QSpinBox>("sbTcpPort")->value(), 5555);
    QCOMPARE(child<QComboBox>("cbFrConnectionType")->currentData(), QVariant(true));
    QCOMPARE(child<QLineEdit>("leConnectionPwd")->text(), QString("42"));

    // Unsaved edits are dropped by any change of the service tab.
    child<QLineEdit>("leTcpIp")->setText("192.168.0.99");
    child<QSpinBox>("sbTcpPort")->setValue(1);
    child<QComboBox>("cbFrConnectionType")->setCurrentIndex(0);
    child<QLineEdit>("leConnectionPwd")->setText("99");
    selectServiceTab("tabHardwareTest");
    QCOMPARE(child<QLineEdit>("leTcpIp")->text(), QString("10.1.2.3"));
    QCOMPARE(child<QSpinBox>("sbTcpPort")->value(), 5555);
    QCOMPARE(child<QComboBox>("cbFrConnectionType")->currentData(), QVariant(true));
    QCOMPARE(child<QLineEdit>("leConnectionPwd")->text(), QString("42"));
    QCOMPARE(FrPortSettings().tcpAddress(), QString("10.1.2.3"));
}

void TestMainWindow::saveConnectionTab()
{
    selectServiceTab("tabFrRs232Settings");
    child<QLineEdit>("leTcpIp")->setText("192.168.7.8");
    child<QSpinBox>("sbTcpPort")->setValue(7778);
    child<QComboBox>("cbFrConnectionType")->setCurrentIndex(1);
    child<QLineEdit>("leConnectionPwd")->setText("31");
    auto *serial = child<FrRs232SettingsWidget>("wgtFrRs232Settings");
    Rs232PortParams params;
    params.setPortName("/dev/ttyUSB7");
    params.setBaudRate(38400);
    serial->portSettingsWidget()->setSettings(params);

    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();

    const FrPortSettings settings;
    QCOMPARE(settings.tcpAddress(), QString("192.168.7.8"));
    QCOMPARE(settings.tcpPort(), 7778);
    QVERIFY(settings.tcpUse());
    QCOMPARE(settings.connectionPassword(), QString("31"));
    QCOMPARE(settings.portSettings(), params);
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().title, QString("Info"));
    QCOMPARE(script.lastRecord().text, QString("Port settings saved"));
    // Saving does not open the link.
    QVERIFY(!fixture->controller()->isConnected());

    // Reload shows what was stored.
    child<QLineEdit>("leTcpIp")->clear();
    child<QPushButton>("pbServiceModeReload")->click();
    QCOMPARE(child<QLineEdit>("leTcpIp")->text(), QString("192.168.7.8"));
}

// "Записать" with a settings file that cannot be written: the user is told
// that nothing was saved and why, the log says so, and the file stays as it
// was.
// A store that does not take the link settings: its file read-only, or a
// symbolic link to a file elsewhere (never written through). "Записать" says
// why, the log has it, and the file stays as it was.
void TestMainWindow::saveIntoAStoreThatTakesNothing_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("read-only file") << false;
    QTest::newRow("link to a file elsewhere") << true;
}

void TestMainWindow::saveIntoAStoreThatTakesNothing()
{
    QFETCH(bool, link);
    QString fileName;
    {
        FrPortSettings stored;
        stored.setTcpAddress("10.0.0.1");
        stored.setPortName("/dev/ttyS0");
        fileName = stored.fileName();
    }
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // The file whose bytes must stay: the store's own, or the one its link names.
    const QString kept = link ? outside.path() + "/elsewhere.conf" : fileName;
    if (link) {
        QVERIFY(QFile::rename(fileName, kept));
        QVERIFY(QFile::setPermissions(kept, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                | QFile::ReadOther));
        QVERIFY(QFile::link(kept, fileName));
    }
    QFile file(kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const QFileDevice::Permissions permissions = file.permissions();
    std::unique_ptr<ReadOnlyFile> readOnly;
    if (!link) {
        readOnly = std::make_unique<ReadOnlyFile>(fileName);
        QVERIFY(readOnly->isValid());
    }

    selectServiceTab("tabFrRs232Settings");
    child<QLineEdit>("leTcpIp")->setText("192.168.7.8");
    Rs232PortParams params;
    params.setPortName("/dev/ttyUSB7");
    child<FrRs232SettingsWidget>("wgtFrRs232Settings")->portSettingsWidget()->setSettings(params);

    MessageCapture capture;
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();

    const QString reason = link ? QString("файл настроек %1 является символической ссылкой").arg(fileName)
                                : QString("файл настроек %1 доступен только для чтения").arg(fileName);
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
    QCOMPARE(script.lastRecord().title, QString("Warning"));
    QCOMPARE(script.lastRecord().text, QString("Port settings are not saved: %1").arg(reason));
    QCOMPARE(MessageCapture::count(QtWarningMsg, "SETTINGS_NOT_SAVED FILE= " + fileName), 1);
    readOnly.reset();
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(file.permissions(), permissions);
    QCOMPARE(QFileInfo(fileName).isSymLink(), link);
}

// "Записать" with the settings on a full disk: the box says that nothing
// was saved and why, and the file keeps what it held; with room again the
// same press saves.
void TestMainWindow::saveOnAFullDisk()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path() + "/config";
    SmallFileSystem disk(folder, 256 * 1024);
    if (!disk.isValid())
        QSKIP(qPrintable(disk.why()));
    const QString fixtureFolder = QFileInfo(FrPortSettings().settingsDir()).absolutePath() + "/..";
    const auto settingsAt = [](const QString &path) {
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, path);
    };
    settingsAt(folder);
    const auto restore = qScopeGuard([&] { settingsAt(QDir::cleanPath(fixtureFolder)); });
    QString fileName;
    {
        FrPortSettings stored;
        stored.setTcpAddress("10.0.0.1");
        fileName = stored.fileName();
    }
    QVERIFY(fileName.startsWith(folder + "/"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(before.contains("tcpAddress=10.0.0.1"));
    const QString filled = disk.fill();
    QVERIFY2(filled.isEmpty(), qPrintable(filled));

    selectServiceTab("tabFrRs232Settings");
    child<QLineEdit>("leTcpIp")->setText("192.168.7.8");
    MessageCapture capture;
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
    QCOMPARE(script.lastRecord().text,
             QString("Port settings are not saved: файл настроек %1 не удаётся записать: на диске не осталось места")
                 .arg(fileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(QDir(QFileInfo(fileName).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"FrLumira.conf"});

    disk.empty();
    script.clear();
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(script.lastRecord().text, QString("Port settings saved"));
    QCOMPARE(FrPortSettings().tcpAddress(), QString("192.168.7.8"));
}

void TestMainWindow::connectionPasswordRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("letters") << "abc";
    QTest::newRow("digits then letters") << "30abc";
    QTest::newRow("blank inside") << "3 0";
    QTest::newRow("empty") << "";
    QTest::newRow("nine digits") << "123456789";
    QTest::newRow("negative") << "-30";
}

// The mode password travels as eight digits: anything else is refused with
// a message, and nothing of the tab is saved.
void TestMainWindow::connectionPasswordRefused()
{
    QFETCH(QString, password);
    FrPortSettings stored;
    stored.setTcpAddress("10.0.0.1");
    stored.setConnectionPassword("30");
    selectServiceTab("tabFrRs232Settings");
    child<QPushButton>("pbServiceModeReload")->click();
    child<QLineEdit>("leTcpIp")->setText("192.168.7.8");
    child<QLineEdit>("leConnectionPwd")->setText(password);

    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
    QCOMPARE(script.lastRecord().title, QString("Warning"));
    QCOMPARE(script.lastRecord().text,
             QString("The connection password must be 1 to 8 digits. The link settings are not saved."));
    const FrPortSettings settings;
    QCOMPARE(settings.connectionPassword(), QString("30"));
    QCOMPARE(settings.tcpAddress(), QString("10.0.0.1"));
    // The field keeps what was typed, for the user to mend.
    QCOMPARE(child<QLineEdit>("leConnectionPwd")->text(), password);

    // Mended, it is saved.
    script.clear();
    child<QLineEdit>("leConnectionPwd")->setText("12345678");
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(script.lastRecord().text, QString("Port settings saved"));
    QCOMPARE(FrPortSettings().connectionPassword(), QString("12345678"));
    QCOMPARE(FrPortSettings().tcpAddress(), QString("192.168.7.8"));
}

void TestMainWindow::tcpPortCap_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("a port") << 5555 << 5555;
    QTest::newRow("the largest port") << 65535 << 65535;
    QTest::newRow("beyond the ports") << 70000 << 0;
    QTest::newRow("beyond the old field") << 123456 << 0;
    QTest::newRow("negative") << -5 << 0;
}

void TestMainWindow::tcpPortCap()
{
    QFETCH(int, stored);
    QFETCH(int, shown);
    FrPortSettings().setTcpPort(stored);
    selectServiceTab("tabFrRs232Settings");
    child<QPushButton>("pbServiceModeReload")->click();
    auto *port = child<QSpinBox>("sbTcpPort");
    QCOMPARE(port->value(), shown);

    // The field stops at the largest port, so nothing larger is stored.
    port->setValue(99999);
    QCOMPARE(port->value(), 65535);
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(FrPortSettings().tcpPort(), 65535);
}

void TestMainWindow::saveDispatch_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("dialogs");
    // Nothing has been read: the pages refuse to write.
    QTest::newRow("OFD access") << "tabServiceModeCommon" << QStringList{OFD_NOT_READ};
    QTest::newRow("network") << "tabServiceNetwork" << QStringList{NETWORK_NOT_READ};
    QTest::newRow("hardware test") << "tabHardwareTest" << QStringList();
    QTest::newRow("device state") << "tabServiceFrState" << QStringList();
}

void TestMainWindow::saveDispatch()
{
    QFETCH(QString, tab);
    QFETCH(QStringList, dialogs);
    selectServiceTab(tab.toLatin1().constData());
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModSave")->click();
    QCOMPARE(dialogLines(script), dialogs);
    QVERIFY(!window->waitMessage());
}

void TestMainWindow::reloadDispatch_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("dialogs");
    // No link is set up: the pages say so.
    QTest::newRow("OFD access") << "tabServiceModeCommon" << QStringList{OFD_NO_LINK};
    QTest::newRow("network") << "tabServiceNetwork" << QStringList{NO_LINK_CONFIGURED};
    QTest::newRow("connection") << "tabFrRs232Settings" << QStringList();
    QTest::newRow("hardware test") << "tabHardwareTest" << QStringList();
    QTest::newRow("device state") << "tabServiceFrState" << QStringList();
}

void TestMainWindow::reloadDispatch()
{
    QFETCH(QString, tab);
    QFETCH(QStringList, dialogs);
    selectServiceTab(tab.toLatin1().constData());
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModeReload")->click();
    QCOMPARE(dialogLines(script), dialogs);
    QVERIFY(!window->waitMessage());
}

void TestMainWindow::networkPageShownFromFirstReload()
{
    selectServiceTab("tabServiceNetwork");
    QVERIFY(child("wgtServiceEthernetSettings")->isHidden());
    // No link is set up: the page says so.
    ScriptedDialogs script;
    child<QPushButton>("pbServiceModeReload")->click();
    QCOMPARE(dialogLines(script), QStringList{NO_LINK_CONFIGURED});
    QVERIFY(child("lbEthernetNotConfigured")->isHidden());
    QVERIFY(!child("wgtServiceEthernetSettings")->isHidden());
    // It stays shown.
    selectServiceTab("tabServiceModeCommon");
    selectServiceTab("tabServiceNetwork");
    QVERIFY(!child("wgtServiceEthernetSettings")->isHidden());
    // The modem page is never reached.
    QVERIFY(child("wgtServiceUsbModem")->isHidden());
}

void TestMainWindow::needShowFrRs232Settings()
{
    child<QTabWidget>("mainTabs")->setCurrentIndex(2);
    child<QTabWidget>("serviceModTabs")->setCurrentIndex(4);
    emit fixture->root()->needShowFrRs232Settings();
    QCOMPARE(child<QTabWidget>("mainTabs")->currentWidget(), child("tabServiceMod"));
    QCOMPARE(child<QTabWidget>("serviceModTabs")->currentWidget(), child("tabFrRs232Settings"));
}

void TestMainWindow::registrationTabWithoutLink()
{
    child<QTabWidget>("mainTabs")->setCurrentWidget(child("tabFn"));
    QCOMPARE(window->findChild<RegistrationWidget *>("wgtFnReg")->pendingAction(),
             int(RegistrationWidget::Idle));
    QCOMPARE(fixture->device()->receivedFrames().size(), 0);
}

void TestMainWindow::registrationTabWithLink()
{
    QVERIFY(fixture->useTcp() != 0);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    auto *page = window->findChild<RegistrationWidget *>("wgtFnReg");
    page->setStateReadDelay(20);

    // Each showing of the tab reads the fiscal-storage number and the last
    // registration back.
    auto *tabs = child<QTabWidget>("mainTabs");
    tabs->setCurrentWidget(child("tabFn"));
    QCOMPARE(page->pendingAction(), int(RegistrationWidget::FnNumberMode));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->receivedCommands(0xE9), 21, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page->pendingAction(), int(RegistrationWidget::Idle), 10000);
    QCOMPARE(fixture->receivedCommands(0xA4), 2);
    tabs->setCurrentWidget(child("tabCashMode"));
    tabs->setCurrentWidget(child("tabFn"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->receivedCommands(0xE9), 42, 20000);
    QCOMPARE(fixture->receivedCommands(0xA4), 4);
}

// The window closed while a page waits for the register: the link the
// window closes on its way out is no news to its pages, so none of them
// shows a box then (a box at that point would hold the program's end).
void TestMainWindow::closedWhileAPageWorks()
{
    QVERIFY(fixture->useTcp() != 0);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    fixture->device()->setPushResults(false);
    fixture->controller()->setPollInterval(60000);
    auto *page = window->findChild<RegistrationWidget *>("wgtFnReg");
    page->setStateReadDelay(20);
    child<QTabWidget>("mainTabs")->setCurrentWidget(child("tabFn"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x3F) > 0, 10000);
    QVERIFY(page->isOperationActive());

    ScriptedDialogs script;
    window.reset();
    QCoreApplication::processEvents();
    QCOMPARE(dialogLines(script), QStringList());
    QVERIFY(!fixture->controller()->isConnected());
}

// "Выход", the window closed and the hand-off to a downloaded update ask
// first while an operation holds the register (the registration page's
// read, here): "Нет" keeps the program and the operation as they are; "Да"
// lets the program end, the operation given up without a word (what it left
// pending is kept: see the cash page's test). With nothing running nothing
// is asked.
void TestMainWindow::leaveWhileAnOperationRuns_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("yes");
    for (const char *way : {"Выход", "the window closed", "the update hand-off"}) {
        QTest::addRow("%s, nothing runs", way) << way << false << true;
        QTest::addRow("%s, the user stays", way) << way << true << false;
        QTest::addRow("%s, the user leaves", way) << way << true << true;
    }
}

void TestMainWindow::leaveWhileAnOperationRuns()
{
    QFETCH(QString, way);
    QFETCH(bool, running);
    QFETCH(bool, yes);
    QVERIFY(fixture->useTcp() != 0);
    window->show();
    auto *page = window->findChild<RegistrationWidget *>("wgtFnReg");
    if (running) {
        child<QAction>("actionConnecting")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
        fixture->device()->setPushResults(false);
        fixture->controller()->setPollInterval(60000);
        page->setStateReadDelay(20);
        child<QTabWidget>("mainTabs")->setCurrentWidget(child("tabFn"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x3F) > 0, 10000);
        QVERIFY(page->isOperationActive());
    }
    QSignalSpy leaving(fixture->root(), &KorvoRoot::leaving);
    ScriptedDialogs script;
    if (running)
        script.answer(yes ? QMessageBox::Yes : QMessageBox::No);
    bool allowed = true;
    if (way == "Выход")
        child<QAction>("actionExit")->trigger();
    else if (way == "the window closed")
        allowed = window->close();
    else
        allowed = UpdatesDialog::handOffAllowed(window.get());
    const QStringList asked{"question|Подтверждение|Выполняется операция с ККТ на вкладке «Регистрация ККТ». Выйти из "
                            "программы, не дожидаясь ее окончания? Выполнила ли ККТ команду, будет проверено по "
                            "состоянию ККТ при первом нажатии кнопки после следующего запуска программы."};
    QCOMPARE(dialogLines(script), running ? asked : QStringList());
    if (way != "Выход")
        QCOMPARE(allowed, yes);
    if (way == "the window closed")
        QCOMPARE(window->isVisible(), !yes);
    QCOMPARE(page->isOperationActive(), running && !yes);
    QCOMPARE(leaving.size(), running && yes ? 1 : 0);
    QVERIFY(!fixture->controller()->registerHold()->isHeld() || !yes);
}

void TestMainWindow::wlanStaticAddressBox()
{
    auto *ipType = child<QComboBox>("cbWlanIPType");
    QWidget *box = child("wgWlanStaticAdressBox");
    QVERIFY(box->isHidden());
    ipType->setCurrentIndex(1);
    QVERIFY(!box->isHidden());
    ipType->setCurrentIndex(0);
    QVERIFY(box->isHidden());
}

// Every input that reaches the register, across the window's pages: a text
// takes whatever is typed or pasted (no length limit, validator or mask of
// its own: its press refuses with a word what is outside the code page or
// longer than the cell's or field's bytes), a number box holds its command's
// or cell's range (no port 0, no document 0), the date the years of the date
// command, the zones what the zone command and the register take.
void TestMainWindow::inputsHoldWhatTheRegisterTakes_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("lowest"); // a text: 0
    QTest::addColumn<int>("highest"); // a text: the bytes its press takes (each page's test)
    const auto row = [](const char *page, const char *input, int lowest, int highest) {
        QTest::addRow("%s, %s", page, input) << page << input << lowest << highest;
    };
    row("wgtProgrammingCommonEditor", "dateTimeEdit", 2000, 2099);
    row("wgtProgrammingCommonEditor", "cbTimezones", 0, 12);
    row("wgtCashmanEditor", "leCachmanName", 0, 24);
    row("wgtCashmanEditor", "leCashmanPassword", 0, 4);
    row("wgtCashmanEditor", "leCashmanInn", 0, 12);
    row("wgtSectionsEditor", "leSectionName", 0, 24);
    row("wgtSectionsEditor", "sbFiscalNumber", 1, 6);
    row("wgtDiscountAddEditor", "leDiskountName", 0, 32);
    row("wgtServiceCommon", "leServer", 0, 64);
    row("wgtServiceCommon", "sbPort", 1, 65535);
    row("wgtServiceCommon", "sbInterval", 100, 60000);
    row("wgtServiceCommon", "lePrefix", 0, 64);
    row("wgtServiceEthernetSettings", "sbPort", 1, 65535);
    row("wgtServiceEthernetSettings", "leAon", 0, 64);
    row("wgtServiceEthernetSettings", "leUsername", 0, 64);
    row("wgtServiceEthernetSettings", "lePwd", 0, 64);
    row("wgtServiceUsbModem", "leAon", 0, 64);
    row("wgtServiceUsbModem", "leUsername", 0, 64);
    row("wgtServiceUsbModem", "lePwd", 0, 64);
    row("wgtFnReg", "leFactoryNumber", 0, 8);
    row("wgtFnReg", "leUserName", 0, 256);
    row("wgtFnReg", "leAddress", 0, 256);
    row("wgtFnReg", "leBoxNumber", 0, 20);
    row("widget", "lePosProductName", 0, 64);
    row("widget", "leBarcode", 0, 16);
    row("widget", "sbFiscalNumber", 0, 6);
    row("widget", "sbSection", 0, 16);
    row("widget", "sbCorrectionFiscalNumber", 0, 6);
    row("widget", "sbCorrectionSection", 0, 16);
    row("wgtReportMode", "sbFdByNumber", 1, 10000000);
    row("wgtReportMode", "sbFdNumberForTicket", 1, 10000000);
    row("wgtReportMode", "sbFdByNumberTLV", 1, 10000000);
}

void TestMainWindow::inputsHoldWhatTheRegisterTakes()
{
    QFETCH(QString, page);
    QFETCH(QString, input);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QWidget *pageWidget = child(qPrintable(page));
    QVERIFY(pageWidget);
    QWidget *widget = pageWidget->findChild<QWidget *>(input);
    QVERIFY(widget);
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        // No limit of the input's own: its press checks what was typed or
        // pasted, whole, and refuses with a word what does not fit.
        Q_UNUSED(highest)
        QCOMPARE(line->maxLength(), 32767);
        QVERIFY(!line->validator());
        QVERIFY(line->inputMask().isEmpty());
    } else if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        QCOMPARE(spin->minimum(), lowest);
        QCOMPARE(spin->maximum(), highest);
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(widget)) {
        QCOMPARE(date->minimumDate(), QDate(lowest, 1, 1));
        QCOMPARE(date->maximumDate(), QDate(highest, 12, 31));
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i) {
            const int value = combo->itemData(i).toInt();
            QVERIFY2(value >= lowest && value <= highest, qPrintable(combo->itemText(i)));
        }
    } else {
        QFAIL("an input of another kind");
    }
}

// --- the link ---------------------------------------------------------------

// Where a page shows a refusal of the register, it gives the register's
// words for the code (the device texts), not the bare number: the date and
// time editor's refused date, the software version on the OFD access page,
// the connection tab's return to the select mode.
void TestMainWindow::registerCodesShownWithTheirWords_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date and time editor, the date refused")
        << "date" << 0x9C
        << "warning|Внимание|Ошибка при сохранении: даты (" + frErrorText(0x9C)
               + ")\nЭти данные остаются измененными, \"Записать\" отправит их снова.";
    QTest::newRow("OFD access page, the version refused") << "version" << 0x7A
                                                           << "Version get error: " + frErrorText(0x7A);
    QTest::newRow("connection tab, the select mode refused")
        << "select mode" << 0x9B << "warning|Warning|KKT set to SELECT MODE error " + frErrorText(0x9B);
}

void TestMainWindow::registerCodesShownWithTheirWords()
{
    QFETCH(QString, place);
    QFETCH(int, code);
    QFETCH(QString, shown);
    QVERIFY(fixture->useTcp() != 0);
    fixture->root()->setMainWindow(window.get());
    QVERIFY(fixture->connectLink());
    ScriptedDialogs script;
    if (place == "date") {
        child<QTabWidget>("mainTabs")->setCurrentWidget(child("tabProgrammingMode"));
        auto *page = child<ProgrammingModeTabsWidget>("wgtProgrammingModeTabs");
        page->setStateReadDelay(20);
        page->findChild<QPushButton *>("pbRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isOperationActive() && fixture->device()->state().mode == 4, 15000);
        fixture->device()->updateState([](EmuState &s) { s.shiftOpen = true; });
        page->findChild<QDateTimeEdit *>("dateTimeEdit")->setDate(QDate(2031, 5, 17));
        page->findChild<QPushButton *>("pbSend")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{shown}, 15000);
    } else if (place == "version") {
        fixture->device()->setCommandError(0x9D, quint8(code));
        selectServiceTab("tabServiceModeCommon");
        child<ServiceModeCommonWidget>("wgtServiceCommon")->setStateReadDelay(20);
        child<QPushButton>("pbServiceModeReload")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>("leVersion")->text(), shown, 15000);
    } else {
        // The register's answer to the mode exit, as the page's handler gets it.
        QByteArray answer("U");
        answer.append(char(code)).append('\0');
        QVERIFY(QMetaObject::invokeMethod(child("wgtFrRs232Settings"), "frCommandAnswerHandler", Qt::DirectConnection,
                                          Q_ARG(uchar, 0x48), Q_ARG(uchar, 1), Q_ARG(QByteArray, answer)));
        QCOMPARE(dialogLines(script), QStringList{shown});
    }
    fixture->root()->setMainWindow(nullptr);
}

void TestMainWindow::connectOverTcp()
{
    const quint16 port = fixture->useTcp();
    QVERIFY(port != 0);
    fixture->device()->clearFrameLog();
    child<QAction>("actionConnecting")->trigger();

    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QCOMPARE(indicator()->text(), QStringLiteral("connected to 127.0.0.1:%1").arg(port));
    QCOMPARE(indicator()->iconPath(), ConnectStatusWidget::GREEN_LED);
    const QLabel *light = indicator()->findChild<QLabel *>("lbIcon");
    QCOMPARE(light->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(ConnectStatusWidget::GREEN_LED).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QVERIFY(!QImage(ConnectStatusWidget::GREEN_LED).isNull());
    // Once connected, the device's task buffer is cleared.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const QList<EmuFrameRecord> frames = fixture->device()->receivedFrames();
            for (const EmuFrameRecord &frame : frames) {
                if (frame.transportCode() == 0xC4)
                    return true;
            }
            return false;
        }(),
        5000);
}

void TestMainWindow::connectOverPseudoTerminal()
{
    const QString path = fixture->usePty();
    QVERIFY(!path.isEmpty());
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QCOMPARE(indicator()->text(), QStringLiteral("connected to %1").arg(path));
    QCOMPARE(indicator()->iconPath(), ConnectStatusWidget::GREEN_LED);
}

void TestMainWindow::connectWhileConnectedClosesFirst()
{
    QVERIFY(fixture->useTcp() != 0);
    QAction *connecting = child<QAction>("actionConnecting");
    connecting->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);

    connecting->trigger();
    // The link was closed first: the indicator shows it before the new link is up.
    QVERIFY(!indicator()->isConnected());
    QCOMPARE(indicator()->text(), QString("disconnected"));
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QVERIFY(fixture->controller()->isConnected());
}

void TestMainWindow::disconnectAction()
{
    QVERIFY(fixture->useTcp() != 0);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);

    child<QAction>("actionDisconnecting")->trigger();
    QVERIFY(!indicator()->isConnected());
    QCOMPARE(indicator()->iconPath(), ConnectStatusWidget::RED_LED);
    QTest::qWait(300);
    QVERIFY(!fixture->controller()->isConnected());
    QVERIFY(!indicator()->isConnected());
}

// The mode shows after connecting whether the register pushes its results
// or gives them only on request.
void TestMainWindow::deviceModeInStatusBar_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("pushed");
    QTest::newRow("select") << 0 << true;
    QTest::newRow("registration") << 1 << true;
    QTest::newRow("programming") << 4 << true;
    QTest::newRow("select, results on request") << 0 << false;
    QTest::newRow("programming, results on request") << 4 << false;
}

void TestMainWindow::deviceModeInStatusBar()
{
    QFETCH(int, mode);
    QFETCH(bool, pushed);
    QVERIFY(fixture->useTcp() != 0);
    fixture->device()->updateState([mode](EmuState &s) { s.mode = quint8(mode); });
    fixture->device()->setPushResults(pushed);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);

    fixture->controller()->sendGetFrStateCommand(true);
    const QString expected = QStringLiteral("ККТ: %1").arg(frModeName(quint8(mode)));
    QTRY_COMPARE_WITH_TIMEOUT(stateText(), expected, 10000);
}

// No device mode is shown while the link is down, whether the register went
// away or the user closed the link; the next state answer shows it again.
void TestMainWindow::deviceModeGoesWithTheLink_data()
{
    QTest::addColumn<bool>("byTheDevice");
    QTest::newRow("the register goes away") << true;
    QTest::newRow("the user closes the link") << false;
}

void TestMainWindow::deviceModeGoesWithTheLink()
{
    QFETCH(bool, byTheDevice);
    const quint16 port = fixture->useTcp();
    QVERIFY(port != 0);
    fixture->device()->updateState([](EmuState &s) { s.mode = 4; });
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    fixture->controller()->sendGetFrStateCommand(true);
    const QString programming = QStringLiteral("ККТ: %1").arg(frModeName(4));
    QTRY_COMPARE_WITH_TIMEOUT(stateText(), programming, 10000);

    if (byTheDevice) {
        fixture->device()->closeLinks();
        QTRY_VERIFY_WITH_TIMEOUT(!fixture->controller()->isConnected(), 10000);
        QVERIFY(fixture->device()->listenTcp(port));
    } else {
        child<QAction>("actionDisconnecting")->trigger();
    }
    QVERIFY(!indicator()->isConnected());
    QCOMPARE(stateText(), QString());

    fixture->device()->updateState([](EmuState &s) { s.mode = 2; });
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    QCOMPARE(stateText(), QString());
    fixture->controller()->sendGetFrStateCommand(true);
    QTRY_COMPARE_WITH_TIMEOUT(stateText(), QStringLiteral("ККТ: %1").arg(frModeName(2)), 10000);
}

void TestMainWindow::testButtonOnConnectionTab()
{
    QVERIFY(fixture->useTcp() != 0);
    fixture->device()->updateState([](EmuState &s) { s.mode = 2; });
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    selectServiceTab("tabFrRs232Settings");

    ScriptedDialogs script;
    child<TestConnectionButton>("wgtTestConnectionButton")->button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!script.records().isEmpty(), 15000);
    QCOMPARE(script.lastRecord().title, QString("Результат"));
    QCOMPARE(script.lastRecord().text, QString("Найдено устройство: ЛУМИРА-Ф"));
    // The mode change read the state: the status bar names the mode reached.
    QCOMPARE(stateText(), QStringLiteral("ККТ: %1").arg(frModeName(0)));
}

void TestMainWindow::wrongConnectionPassword()
{
    QVERIFY(fixture->useTcp() != 0);
    FrPortSettings().setConnectionPassword("31");
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);

    fixture->controller()->sendSetModeCommand(4);
    QTRY_COMPARE_WITH_TIMEOUT(stateText(), QString("ККТ: Неверный пароль!!!"), 10000);
    QCOMPARE(fixture->device()->state().mode, quint8(0));
}

// "Установить" with the register down says why in a box, with the overlay
// of the connect off the screen; the link stays down. A serial port that
// opens while its register is silent is given up after the probe limit: no
// more is sent to it.
void TestMainWindow::connectFailureSaysWhy_data()
{
    QTest::addColumn<QString>("link"); // "tcp", "missing port", "silent port"
    QTest::newRow("nobody listens on the TCP port") << "tcp";
    QTest::newRow("the serial port is missing") << "missing port";
    QTest::newRow("the register is silent on its serial port") << "silent port";
}

void TestMainWindow::connectFailureSaysWhy()
{
    QFETCH(QString, link);
    QTemporaryDir dir;
    QString expected;
    if (link == "silent port") {
        const QString path = fixture->usePty();
        QVERIFY(!path.isEmpty());
        FrPortSettings().setBaudRate(115200);
        fixture->device()->setMuted(true);
        fixture->controller()->setLinkProbeLimit(500);
        fixture->controller()->setResendInterval(100);
        expected = QStringLiteral("warning|Внимание|Не удалось установить соединение с ККТ (%1): ККТ не отвечает по "
                                  "порту %1 на скорости 115200 бод. Проверьте, что ККТ включена, подключена к этому "
                                  "порту и настроена на эту скорость.")
                       .arg(path);
    } else {
        FrPortSettings settings;
        if (link == "tcp") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            const quint16 port = closed.serverPort();
            closed.close();
            settings.setTcpUse(true);
            settings.setTcpAddress("127.0.0.1");
            settings.setTcpPort(port);
            expected = QStringLiteral("warning|Внимание|Не удалось установить соединение с ККТ (127.0.0.1:%1): "
                                      "соединение отвергнуто (ККТ выключена или не слушает этот порт).")
                           .arg(port);
        } else {
            settings.setTcpUse(false);
            settings.setPortName(dir.path() + "/no-such-port");
            expected = QStringLiteral("warning|Внимание|Не удалось установить соединение с ККТ (%1): порт не найден.")
                           .arg(dir.path() + "/no-such-port");
        }
    }
    OverlayWatchingDialogs script(window.get());
    child<QAction>("actionConnecting")->trigger();
    QVERIFY(window->waitMessage());
    QCOMPARE(window->waitMessage()->text(), QString("Установка соединения с ККТ..."));
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{expected}, 10000);
    QCOMPARE(script.overlaysAtBoxes, QList<int>{0});
    QVERIFY(!window->waitMessage());
    QVERIFY(!fixture->controller()->isConnected());
    QCOMPARE(indicator()->text(), QString("disconnected"));
    if (link == "silent port") {
        QCOMPARE(fixture->controller()->threadCount(), 0);
        fixture->device()->clearFrameLog();
        // Several resend intervals of the device-type request.
        QTest::qWait(500);
        QVERIFY(fixture->device()->receivedFrames().isEmpty());
        QCOMPARE(dialogLines(script), QStringList{expected});
    }
}

// "Прервать" on the overlay of the connect gives it up: the link is closed,
// the overlay goes, the status says "disconnected", and no box comes later.
void TestMainWindow::connectAbortedByTheUser()
{
    QSignalSpy aborts(fixture->root(), &KorvoRoot::waitAbortRequested);
    ScriptedDialogs script;
    WaitMessageWidget *overlay = connectToASilentRegister(400);
    QVERIFY(overlay);
    QCOMPARE(overlay->text(), QString("Установка соединения с ККТ..."));
    auto *abort = overlay->findChild<QPushButton *>("pbAbort");
    QVERIFY(abort);
    QTest::mouseClick(abort, Qt::LeftButton);
    QCOMPARE(aborts.count(), 1);
    QVERIFY(!window->waitMessage());
    QCOMPARE(fixture->controller()->threadCount(), 0);
    QVERIFY(!fixture->controller()->isConnected());
    QCOMPARE(indicator()->text(), QString("disconnected"));
    QCOMPARE(fixture->controller()->queuedTaskCount(), 0);
    // Past the probe limit.
    QTest::qWait(800);
    QVERIFY(dialogLines(script).isEmpty());
}

// A page's overlay shown over the connect's is the page's: its "Прервать"
// does not give the connect up, and the link coming up leaves it on.
void TestMainWindow::connectLeavesAPageOverlayAlone()
{
    QVERIFY(!fixture->usePty().isEmpty());
    fixture->device()->setMuted(true);
    fixture->controller()->setResendInterval(100);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY(fixture->device()->receivedFrames().size() > 0);
    window->showWaitMessage("Смена режима ККТ...");
    window->waitMessage()->findChild<QPushButton *>("pbAbort")->click();
    QCOMPARE(fixture->controller()->threadCount(), 1);

    fixture->device()->setMuted(false);
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QVERIFY(window->waitMessage());
    QCOMPARE(window->waitMessage()->text(), QString("Смена режима ККТ..."));
}

// While the link opens the overlay says so; it goes once the register has
// answered.
void TestMainWindow::connectOverlayGoesWithTheLinkUp()
{
    QVERIFY(!fixture->usePty().isEmpty());
    child<QAction>("actionConnecting")->trigger();
    QVERIFY(window->waitMessage());
    QCOMPARE(window->waitMessage()->text(), QString("Установка соединения с ККТ..."));
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QVERIFY(!window->waitMessage());
}

// "Установить" while an operation holds the register does not close the link
// under it: a box names the operation's tab. Once it is over, the press
// connects again.
void TestMainWindow::connectRefusedWhileTheRegisterIsHeld()
{
    QVERIFY(fixture->useTcp() != 0);
    QAction *connecting = child<QAction>("actionConnecting");
    connecting->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QObject operation;
    QVERIFY(fixture->controller()->registerHold()->take(&operation, "Выплата/Внесение"));

    ScriptedDialogs script;
    connecting->trigger();
    QCOMPARE(dialogLines(script),
             QStringList{"warning|Внимание|Выполняется операция с ККТ на вкладке «Выплата/Внесение». Дождитесь ее "
                         "окончания или прервите ее"});
    QVERIFY(indicator()->isConnected());
    QVERIFY(fixture->controller()->isConnected());
    QVERIFY(!window->waitMessage());

    fixture->controller()->registerHold()->release(&operation);
    connecting->trigger();
    QVERIFY(!indicator()->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(indicator()->isConnected(), 10000);
    QCOMPARE(dialogLines(script).size(), 1);
}

// "Установить" without link settings (no serial port, or TCP without an
// address or a port) says so in Russian and opens the link settings; no
// link is tried, so no box names an empty link with a system's reason.
void TestMainWindow::connectWithoutLinkSettings_data()
{
    QTest::addColumn<QString>("link"); // "nothing", "tcp without address", "tcp without port"
    QTest::newRow("nothing stored") << "nothing";
    QTest::newRow("TCP without an address") << "tcp without address";
    QTest::newRow("TCP without a port") << "tcp without port";
}

void TestMainWindow::connectWithoutLinkSettings()
{
    QFETCH(QString, link);
    if (link != "nothing") {
        FrPortSettings settings;
        settings.setTcpUse(true);
        settings.setTcpAddress(link == "tcp without port" ? "127.0.0.1" : "  ");
        settings.setTcpPort(link == "tcp without port" ? 0 : 5555);
    }
    child<QTabWidget>("mainTabs")->setCurrentIndex(0);
    ScriptedDialogs script;
    child<QAction>("actionConnecting")->trigger();
    QCOMPARE(dialogLines(script),
             QStringList{"warning|Внимание|Параметры связи с ККТ не заданы. Укажите порт RS232 или адрес и порт TCP "
                         "на вкладке \"Связь с кассой\" и нажмите \"Записать\"."});
    QCOMPARE(child<QTabWidget>("mainTabs")->currentWidget(), child("tabServiceMod"));
    QCOMPARE(child<QTabWidget>("serviceModTabs")->currentWidget(), child("tabFrRs232Settings"));
    QCOMPARE(fixture->controller()->threadCount(), 0);
    QCOMPARE(indicator()->text(), QString("disconnected"));
}

// The box that ends an operation shows with the wait overlay already off
// the screen (its deletion may follow later): on the reports page, the
// report built, refused, its mode change refused, cut by "Очистить буфер",
// or its result not in time; on the state page, whose overlay stays up for
// the whole chain, a read of the chain refused, cut or not in time; on the
// cash page, a cash in done or not in time; on the programming page, a read
// of the sections with a cell refused.
void TestMainWindow::overlayGoneBeforeTheBox_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("dialog");
    const QString cut = QStringLiteral("warning|Внимание|Операция прервана: ");
    const QString unknown = QStringLiteral(" Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и "
                                           "последний документ, прежде чем повторять операцию.");
    QTest::newRow("report built") << "report" << "answer" << "info|Инфо|Отчет построен";
    QTest::newRow("report refused by the register")
        << "report" << "refusal" << "warning|Внмиание!|" + frErrorText(0x7A);
    QTest::newRow("report, its mode change refused")
        << "report" << "mode refusal" << "warning|Внимание|При смене режима произошла ошибка. " + frErrorText(0x66);
    QTest::newRow("report, Очистить буфер")
        << "report" << "forced stop" << cut + "очищен буфер заданий ККТ." + unknown;
    QTest::newRow("report, its limit") << "report" << "timeout" << cut + "ККТ не завершила команду за 1 с." + unknown;
    QTest::newRow("state chain refused by the register")
        << "state" << "refusal" << "warning|Внмиание!|" + frErrorText(0x7A);
    QTest::newRow("state chain, Очистить буфер") << "state" << "forced stop" << cut + "очищен буфер заданий ККТ.";
    QTest::newRow("state chain, its limit") << "state" << "timeout" << cut + "ККТ не завершила команду за 1 с.";
    QTest::newRow("cash in done") << "cash" << "answer" << "info|Инфо|Внесение выполнено";
    QTest::newRow("cash in, its limit") << "cash" << "timeout" << cut + "ККТ не завершила команду за 1 с." + unknown;
    QTest::newRow("sections read, a cell refused")
        << "programming" << "refusal"
        << "warning|Внимание|При чтении таблицы произошла ошибка. Не удалось прочитать 1 ячеек\n"
           "отдел 1, наименование: " + frErrorText(0x93);
}

void TestMainWindow::overlayGoneBeforeTheBox()
{
    QFETCH(QString, page);
    QFETCH(QString, end);
    QFETCH(QString, dialog);
    QVERIFY(fixture->useTcp() != 0);
    fixture->root()->setMainWindow(window.get());
    QVERIFY(fixture->connectLink());
    FrEmulator *device = fixture->device();
    const bool report = page == "report";
    const bool cash = page == "cash";
    const bool programming = page == "programming";
    // The step that ends: the registration report, a cash in, or the
    // chain's fiscal-storage status.
    const quint8 step = report ? 0xA8 : cash ? 0x49 : 0xA4;
    if (cash)
        device->updateState([](EmuState &s) {
            s.shiftOpen = true;
            s.shiftOpenedAt = s.deviceDateTime().addSecs(-3600);
        });
    if (programming)
        device->addAimedFault(EmuAimedFault::error(EmuFaultTarget::cellRead(7, 1, 1), 0x93));
    else if (end == "refusal")
        device->setCommandError(step, 0x7A);
    else if (end == "mode refusal")
        device->setCommandError(0x56, 0x66);
    else if (end != "answer")
        device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(step)));
    WaitCommandWidget *pageWidget = nullptr;
    if (report)
        pageWidget = child<ReportModeWidget>("wgtReportMode");
    else if (cash)
        pageWidget = window->findChild<CashModeWidget *>();
    else if (programming)
        pageWidget = child<ProgrammingModeTabsWidget>("wgtProgrammingModeTabs");
    else
        pageWidget = child<ServiceFrStateWidget>("wgtServiceState");
    QVERIFY(pageWidget);
    pageWidget->setStateReadDelay(20);
    if (end == "timeout") {
        pageWidget->setStepWorkLimit(500);
        if (cash)
            static_cast<CashModeWidget *>(pageWidget)->setPrintingWorkLimit(500);
    }
    OverlayWatchingDialogs script(window.get());
    if (report) {
        pageWidget->findChild<QPushButton *>("pbRegReport")->click();
        QVERIFY(window->waitMessage());
    } else if (cash) {
        auto *tabs = pageWidget->findChild<QTabWidget *>("mainTabWidget");
        tabs->setCurrentWidget(pageWidget->findChild<QWidget *>("tabInOutMoney"));
        // Its first visit reads the counters.
        QTRY_VERIFY_WITH_TIMEOUT(!pageWidget->isOperationActive(), 10000);
        pageWidget->findChild<QDoubleSpinBox *>("sbInOutSumm")->setValue(10);
        pageWidget->findChild<QPushButton *>("pbIntroduction")->click();
        QVERIFY(window->waitMessage());
    } else if (programming) {
        auto *tabs = pageWidget->findChild<QTabWidget *>("tabWidget");
        tabs->setCurrentWidget(pageWidget->findChild<QWidget *>("tabSectionsEditor"));
        pageWidget->findChild<QPushButton *>("pbRefresh")->click();
        QVERIFY(window->waitMessage());
    } else {
        pageWidget->findChild<QPushButton *>("pbGetState")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window->waitMessage(), 10000);
    }
    QVERIFY(!window->waitMessage()->isHidden());
    if (end == "forced stop") {
        QTRY_COMPARE_WITH_TIMEOUT(fixture->receivedCommands(step), 1, 10000);
        child<QPushButton>("pbClearFrBuffer")->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 15000);
    QCOMPARE(script.overlaysAtBoxes, QList<int>{0});
    // (A cash in done reads the drawer's cash after its box.)
    QTRY_VERIFY(!pageWidget->isOperationActive());
    fixture->root()->setMainWindow(nullptr);
}

// A page whose operation the lost link cuts says so in a box: by then the
// status bar shows the link down and no device mode. The reports page waits
// between two steps of its mode change (its state read after the mode
// entry), so its box comes with the loss itself.
void TestMainWindow::statusBarShowsTheLossBeforeItsBox()
{
    QVERIFY(fixture->useTcp() != 0);
    fixture->root()->setMainWindow(window.get());
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    fixture->controller()->sendGetFrStateCommand(true);
    QTRY_COMPARE_WITH_TIMEOUT(stateText(), QStringLiteral("ККТ: %1").arg(frModeName(0)), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->controller()->queuedTaskCount(), 0, 10000);
    auto *reports = child<ReportModeWidget>("wgtReportMode");
    reports->setStateReadDelay(60000);
    fixture->device()->clearFrameLog();
    QStringList atTheBox;
    BoxWatchingDialogs script([&] { atTheBox << indicator()->text() << stateText(); });
    reports->findChild<QPushButton *>("pbRegReport")->click();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x56) == 1 && fixture->controller()->queuedTaskCount() == 0,
                             10000);
    QVERIFY(reports->isModeChangeActive());
    fixture->device()->closeLinks();
    QTRY_COMPARE_WITH_TIMEOUT(script.records().size(), 1, 15000);
    QCOMPARE(script.lastRecord().text, QStringLiteral("Операция прервана: потеряна связь с ККТ."));
    QCOMPARE(atTheBox, (QStringList{"disconnected", QString()}));
    fixture->root()->setMainWindow(nullptr);
}

// --- one register -----------------------------------------------------------

// An operation of one page holds the register from its press to its end,
// the register running its command until the test lets it finish (a
// register keeps saying it runs it for as long as the checks take, however
// loaded the machine). Meanwhile another page's press and
// "Установить" are refused with a word that names the page that holds it,
// and nothing of theirs goes out; a tab whose showing reads the register
// ("Регистрация ККТ", the first visit of "Выплата/Внесение") reads it only
// once the operation is over. No clear of the task buffer (C4) reaches the
// register while the operation runs, and the operation ends with its own
// word.
void TestMainWindow::heldRegisterRows(const QStringList &others)
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("title"); // the holder's tab, as the refusal names it
    QTest::addColumn<int>("slowCommand");
    QTest::addColumn<QString>("done"); // the box the operation ends with; empty: none
    const struct
    {
        const char *holder;
        const char *title;
        int slowCommand;
        QString done;
    } holders[] = {
        {"cash in", "Кассовый режим", 0x49, "info|Инфо|Внесение выполнено"},
        {"report", "Режим отчетов", 0xA8, "info|Инфо|Отчет построен"},
        {"registration refresh", "Регистрация ККТ", 0xE9, ""},
        {"device state", "Состояние", 0xA4, ""},
        // Its chain refused after the slow step: its clear after the refusal
        // goes before the register is let go.
        {"device state refused", "Состояние", 0xA4, "warning|Внмиание!|" + frErrorText(0x7A)},
        {"programming read", "Режим программирования", 0x46, ""},
        {"OFD read", "Доступ к ОФД", 0x46, ""},
        {"network read", "Настройка сети", 0x46, ""},
        {"modem read", "Сеть", 0x46, ""},
        {"connection test", "Связь с кассой", 0xA5, "info|Результат|Найдено устройство: ЛУМИРА-Ф"},
    };
    for (const auto &h : holders) {
        for (const QString &other : others) {
            // A tab whose read is the holder's own is no other page's.
            if ((other == "registration tab" && QLatin1String(h.holder) == "registration refresh")
                || (other == "cash tab" && QLatin1String(h.holder) == "cash in"))
                continue;
            QTest::addRow("%s, %s", h.holder, qPrintable(other))
                << QString(h.holder) << other << QString(h.title) << h.slowCommand << h.done;
        }
    }
}

void TestMainWindow::pressWhileAnotherPageHoldsTheRegister_data()
{
    heldRegisterRows({"press", "connect"});
}

void TestMainWindow::pressWhileAnotherPageHoldsTheRegister()
{
    runWhileTheRegisterIsHeld();
}

void TestMainWindow::tabShownWhileAnotherPageHoldsTheRegister_data()
{
    heldRegisterRows({"registration tab", "cash tab"});
}

void TestMainWindow::tabShownWhileAnotherPageHoldsTheRegister()
{
    runWhileTheRegisterIsHeld();
}

void TestMainWindow::startHoldingOperation(const QString &holder)
{
    auto *mainTabs = child<QTabWidget>("mainTabs");
    if (holder == "cash in") {
        auto *cash = window->findChild<CashModeWidget *>();
        mainTabs->setCurrentWidget(child("tabCashMode"));
        cash->findChild<QTabWidget *>("mainTabWidget")->setCurrentWidget(cash->findChild<QWidget *>("tabInOutMoney"));
        // Its first visit reads the counters.
        QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(0x58) == 1 && fixture->controller()->queuedTaskCount() == 0,
                                 10000);
        cash->findChild<QDoubleSpinBox *>("sbInOutSumm")->setValue(10);
        cash->findChild<QPushButton *>("pbIntroduction")->click();
    } else if (holder == "report") {
        mainTabs->setCurrentWidget(child("tab"));
        child<ReportModeWidget>("wgtReportMode")->findChild<QPushButton *>("pbRegReport")->click();
    } else if (holder == "registration refresh") {
        // Its showing reads the register.
        mainTabs->setCurrentWidget(child("tabFn"));
    } else if (holder.startsWith("device state")) {
        selectServiceTab("tabServiceFrState");
        child<QPushButton>("pbGetState")->click();
    } else if (holder == "programming read") {
        mainTabs->setCurrentWidget(child("tabProgrammingMode"));
        auto *page = child<ProgrammingModeTabsWidget>("wgtProgrammingModeTabs");
        page->findChild<QTabWidget *>("tabWidget")->setCurrentWidget(page->findChild<QWidget *>("tabSectionsEditor"));
        page->findChild<QPushButton *>("pbRefresh")->click();
    } else if (holder == "OFD read") {
        selectServiceTab("tabServiceModeCommon");
        child<QPushButton>("pbServiceModeReload")->click();
    } else if (holder == "network read") {
        selectServiceTab("tabServiceNetwork");
        child<QPushButton>("pbServiceModeReload")->click();
    } else if (holder == "modem read") {
        // Its tab is not offered; its page reads as the reload would.
        selectServiceTab("tabServiceNetwork");
        child<Servicemodemsettingswidget>("wgtServiceUsbModem")->readSettings();
    } else if (holder == "connection test") {
        selectServiceTab("tabFrRs232Settings");
        child("wgtTestConnectionButton")->findChild<QPushButton *>("pushButton")->click();
    } else {
        QFAIL("an unknown holder");
    }
}

void TestMainWindow::doOtherAction(const QString &holder, const QString &other)
{
    auto *mainTabs = child<QTabWidget>("mainTabs");
    if (other == "press") {
        if (holder == "report") {
            selectServiceTab("tabFrRs232Settings");
            child("wgtTestConnectionButton")->findChild<QPushButton *>("pushButton")->click();
        } else {
            mainTabs->setCurrentWidget(child("tab"));
            child<ReportModeWidget>("wgtReportMode")->findChild<QPushButton *>("pbRegReport")->click();
        }
    } else if (other == "connect") {
        child<QAction>("actionConnecting")->trigger();
    } else if (other == "registration tab") {
        mainTabs->setCurrentWidget(child("tabFn"));
    } else if (other == "cash tab") {
        auto *cash = window->findChild<CashModeWidget *>();
        mainTabs->setCurrentWidget(child("tabCashMode"));
        cash->findChild<QTabWidget *>("mainTabWidget")->setCurrentWidget(cash->findChild<QWidget *>("tabInOutMoney"));
    } else {
        QFAIL("an unknown action");
    }
}

void TestMainWindow::runWhileTheRegisterIsHeld()
{
    QFETCH(QString, holder);
    QFETCH(QString, other);
    QFETCH(QString, title);
    QFETCH(int, slowCommand);
    QFETCH(QString, done);
    QVERIFY(fixture->useTcp() != 0);
    fixture->root()->setMainWindow(window.get());
    const auto detach = qScopeGuard([this] { fixture->root()->setMainWindow(nullptr); });
    FrEmulator *device = fixture->device();
    FrCommandsController *controller = fixture->controller();
    device->updateState([](EmuState &s) {
        s.shiftOpen = true;
        s.shiftOpenedAt = s.deviceDateTime().addSecs(-3600);
    });
    const QList<WaitCommandWidget *> pages = window->findChildren<WaitCommandWidget *>();
    for (WaitCommandWidget *page : pages)
        page->setStateReadDelay(20);
    QVERIFY(fixture->connectLink());
    // The window's clear at the connect has come.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedClears() >= 1 && controller->queuedTaskCount() == 0, 10000);
    controller->setPollInterval(100);
    device->clearFrameLog();
    device->addAimedFault(
        EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(slowCommand))));
    if (holder == "device state refused")
        device->setCommandError(0x91, 0x7A);

    ScriptedDialogs script;
    RegisterHold *hold = controller->registerHold();
    startHoldingOperation(holder);
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedCommands(quint8(slowCommand)) >= 1, 10000);
    QVERIFY(hold->isHeld());
    QCOMPARE(hold->holderTitle(), title);
    device->clearFrameLog();

    // What the register had received when the operation let it go: the
    // clears, the reads of the cash page's counters, the command of the
    // other page's press.
    const bool press = other == "press";
    const quint8 pressedCommand = holder == "report" ? 0xA5 : 0xA8;
    struct
    {
        bool seen = false;
        int clears = 0;
        int counters = 0;
        int pressed = 0;
    } atRelease;
    const QMetaObject::Connection releasing = connect(hold, &RegisterHold::released, this, [&] {
        if (atRelease.seen)
            return;
        atRelease.seen = true;
        atRelease.clears = fixture->receivedClears();
        atRelease.counters = fixture->receivedCommands(0x4D) + fixture->receivedCommands(0x58);
        atRelease.pressed = fixture->receivedCommands(pressedCommand);
    });
    const auto disconnectRelease = qScopeGuard([releasing] { QObject::disconnect(releasing); });

    doOtherAction(holder, other);
    QStringList expected;
    if (press || other == "connect")
        expected << "warning|Внимание|Выполняется операция с ККТ на вкладке «" + title
                        + "». Дождитесь ее окончания или прервите ее";
    QCOMPARE(dialogLines(script), expected);
    QVERIFY(controller->isConnected());
    QVERIFY(hold->isHeld());
    // Three result requests long nothing of the other page's goes out while
    // the register runs the command; then it finishes it.
    QTest::qWait(300);
    QVERIFY(hold->isHeld());
    device->releaseLostResults();

    QTRY_VERIFY_WITH_TIMEOUT(atRelease.seen, 15000);
    if (!done.isEmpty())
        expected << done;
    QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), expected, 10000);
    // The refused chain's own clear may have arrived by then.
    const int ownClears = holder == "device state refused" ? 1 : 0;
    QVERIFY2(atRelease.clears <= ownClears, qPrintable(QString::number(atRelease.clears)));
    QCOMPARE(atRelease.counters, 0);
    QCOMPARE(atRelease.pressed, 0);

    if (other == "registration tab") {
        // The refresh runs now: its mode change clears the buffer first.
        auto *registration = child<RegistrationWidget>("wgtFnReg");
        QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedClears() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!registration->isOperationActive() && !hold->isHeld(), 15000);
    } else if (other == "cash tab") {
        // The counters are read now, and shown.
        auto *cash = window->findChild<CashModeWidget *>();
        QTRY_VERIFY_WITH_TIMEOUT(!cash->findChild<QLineEdit *>("leKKTCurrentMoney")->text().isEmpty()
                                     && !cash->findChild<QLineEdit *>("leKktCycleSumm1")->text().isEmpty(),
                                 10000);
        QCOMPARE(fixture->receivedCommands(0x4D), 1);
        QCOMPARE(fixture->receivedCommands(0x58), 1);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!hold->isHeld() && controller->queuedTaskCount() == 0, 15000);
    // Nothing of the refused press was left to go out later.
    if (press)
        QCOMPARE(fixture->receivedCommands(pressedCommand), 0);
    QVERIFY(controller->isConnected());
    QCOMPARE(dialogLines(script), expected);
}

// --- menus ------------------------------------------------------------------

void TestMainWindow::settingsExport_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("proposed name") << "kkt_current" << "kkt_current.sts";
    QTest::newRow("with the suffix") << "saved.sts" << "saved.sts";
    QTest::newRow("sts inside the name") << "tests.txt" << "tests.txt";
    QTest::newRow("upper case is no suffix") << "SAVED.STS" << "SAVED.STS.sts";
    QTest::newRow("sts only in a folder's name") << "tests/kkt_current" << "tests/kkt_current.sts";
}

void TestMainWindow::settingsExport()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QFileInfo(dir.filePath(written)).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    ScriptedDialogs script;
    script.answerFile(dir.filePath(chosen));
    child<QAction>("actSettingsExport")->trigger();

    QCOMPARE(script.records().size(), 1);
    const DialogRecord asked = script.lastRecord();
    QCOMPARE(asked.kind, DialogKind::SaveFile);
    QCOMPARE(asked.title, QString("Save settings export file"));
    QCOMPARE(asked.text, QString("kkt_current"));
    QCOMPARE(asked.filter, QString("Settings file (*.sts)"));

    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(written).fileName()});
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("HELLO WORLD"));
}

void TestMainWindow::settingsExportCancelled()
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    ScriptedDialogs script;
    child<QAction>("actSettingsExport")->trigger();
    QDir::setCurrent(before);
    QCOMPARE(script.records().size(), 1);
    // No ".sts" appears in the working folder.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// An export that cannot be written: a FIFO at the chosen name is not waited
// on (nobody reads it), a full disk leaves the file that was there whole;
// either way the box says that the settings were not exported and why.
void TestMainWindow::settingsExportThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("why");
    QTest::newRow("a FIFO at the name") << "fifo" << "the file is not a regular file";
    QTest::newRow("a full disk") << "full" << "No space left on device";
}

void TestMainWindow::settingsExportThatCannotBeWritten()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + "/exports";
    const QString name = folder + "/saved.sts";
    std::unique_ptr<SmallFileSystem> disk;
    if (obstacle == "full") {
        disk = std::make_unique<SmallFileSystem>(folder, 64 * 1024);
        if (!disk->isValid())
            QSKIP(qPrintable(disk->why()));
        QFile before(name);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("an older export");
        before.close();
        const QString filled = disk->fill();
        QVERIFY2(filled.isEmpty(), qPrintable(filled));
    } else {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
    }
    ScriptedDialogs script;
    script.answerFile(name);
    child<QAction>("actSettingsExport")->trigger();
    QCOMPARE(script.records().size(), 2);
    QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
    QCOMPARE(script.lastRecord().text, QString("Настройки не экспортированы: %1: %2").arg(name, why));
    QFileInfo info(name);
    if (obstacle == "full") {
        QFile after(name);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("an older export"));
    } else {
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(name).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    }
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), obstacle == "full" ? 2 : 1);
}

void TestMainWindow::settingsImport()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("some.sts");
    ScriptedDialogs script;
    script.answerFile(file);
    child<QAction>("actSettingsImport")->trigger();
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::OpenFile);
    QCOMPARE(script.lastRecord().title, QString("Open settings export file"));
    QCOMPARE(script.lastRecord().text, QString());
    QCOMPARE(script.lastRecord().filter, QString("Settings file (*.sts)"));
    QVERIFY(!QFile::exists(file));
}

void TestMainWindow::about()
{
    ScriptedDialogs script;
    child<QAction>("actAbout")->trigger();
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Information);
    QCOMPARE(script.lastRecord().title, QString("О программе"));
    QCOMPARE(script.lastRecord().text, QString("Центр управления ЛУМИРА 1.0.21-002"));
}

void TestMainWindow::firmwareTest()
{
    ScriptedDialogs script;
    QString parentName = "unset";
    script.answerWith([&parentName](QDialog *dialog) {
        parentName = dialog->parentWidget() ? dialog->parentWidget()->objectName() : QString();
        dialog->reject();
        return dialog->result();
    });
    child<QAction>("actFirmwareTest")->trigger();
    QCOMPARE(script.records().size(), 1);
    QCOMPARE(script.lastRecord().kind, DialogKind::Custom);
    QCOMPARE(script.lastRecord().dialogClass, QString("TestFirmvareDialog"));
    QCOMPARE(script.lastRecord().title, QString("Тестирование прошивки"));
    QCOMPARE(parentName, QString());
}

// No command of the register tells how its memory is: the display shows a
// test's course only, says so first, asks the register nothing and claims no
// result.
void TestMainWindow::hardwareTestDisplay()
{
    QVERIFY(fixture->useTcp() != 0);
    child<QAction>("actionConnecting")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->controller()->isConnected(), 10000);
    // The window's clear of the task buffer at the connect has come.
    QTRY_VERIFY_WITH_TIMEOUT(fixture->receivedClears() >= 1, 10000);
    fixture->device()->clearFrameLog();
    window->setHardwareTestInterval(5);
    selectServiceTab("tabHardwareTest");
    auto *start = child<QPushButton>("pbStartTest");
    auto *progress = child<QProgressBar>("testProgress");
    auto *text = child<QTextEdit>("teTests");
    text->setPlainText("old text");

    start->click();
    QVERIFY(!start->isEnabled());
    QCOMPARE(progress->value(), 0);
    const QString notice = "Progress display only: the register is not asked, its memory is not tested";
    QCOMPARE(text->toPlainText(), notice);

    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 10000);
    QString expected = notice;
    for (int i = 0; i < 5; ++i)
        expected += "\nRAM...";
    expected += "\nRAM: not checked";
    for (int i = 0; i < 5; ++i)
        expected += "\nFlash memory...";
    expected += "\nFlash memory: not checked";
    QCOMPARE(text->toPlainText(), expected);
    QCOMPARE(progress->value(), 5);
    // The register was asked nothing.
    const QList<EmuFrameRecord> frames = fixture->device()->receivedFrames();
    QVERIFY(std::none_of(frames.cbegin(), frames.cend(), [](const EmuFrameRecord &f) {
        return f.direction == EmuFrameRecord::Direction::Received;
    }));
    // The display's timers are gone.
    QTest::qWait(50);
    QCOMPARE(text->toPlainText(), expected);
}

void TestMainWindow::waitMessage()
{
    window->resize(1000, 600);
    window->showWaitMessage("first");
    window->showWaitMessage("second");
    QTRY_COMPARE(window->findChildren<WaitMessageWidget *>().size(), 1);
    QVERIFY(window->waitMessage());
    QCOMPARE(window->waitMessage()->text(), QString("second"));
    QCOMPARE(window->waitMessage()->parentWidget(), window.get());
    // The status line, through the root as a page sets it, and cleared by
    // the next message.
    fixture->root()->setMainWindow(window.get());
    fixture->root()->setWaitStatus("ККТ выполняет команду: 20 с");
    QCOMPARE(window->waitMessage()->status(), QString("ККТ выполняет команду: 20 с"));
    window->showWaitMessage("third");
    QVERIFY(window->waitMessage()->status().isEmpty());
    window->setWaitStatus("ККТ молчит 5 с");
    QCOMPARE(window->waitMessage()->status(), QString("ККТ молчит 5 с"));
    // "Прервать" reaches whoever waits.
    QSignalSpy aborts(fixture->root(), &KorvoRoot::waitAbortRequested);
    window->waitMessage()->findChild<QPushButton *>("pbAbort")->click();
    QCOMPARE(aborts.count(), 1);
    fixture->root()->setMainWindow(nullptr);
    window->hideWaitMessage();
    window->hideWaitMessage();
    QVERIFY(!window->waitMessage());
    QTRY_VERIFY(window->findChildren<WaitMessageWidget *>().isEmpty());
}

void TestMainWindow::languageChangeKeepsTitle()
{
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window.get(), &change);
    QCOMPARE(window->windowTitle(), TITLE);
    QCOMPARE(child<QTabWidget>("mainTabs")->tabText(0), QString("Кассовый режим"));
}

// --- the program ------------------------------------------------------------

void TestMainWindow::builtByTheRoot()
{
    window.reset();
    const KorvoRoot::MainWindowFactory previous = KorvoRoot::mainWindowFactory();
    KorvoRoot::setMainWindowFactory(&MainWindow::build);
    KorvoRoot *root = fixture->root();
    bool checked = false;
    QString overlayText;
    QTimer::singleShot(0, [root, &checked, &overlayText] {
        auto *built = qobject_cast<MainWindow *>(root->mainWindow());
        checked = built && built->windowTitle() == TITLE;
        if (built) {
            root->showWaitMessage("Перевод ККТ в режим программирования");
            overlayText = built->waitMessage() ? built->waitMessage()->text() : QString();
            root->hideWaitMessage();
            checked = checked && !built->waitMessage();
            built->findChild<QAction *>("actionExit")->trigger();
        } else {
            QCoreApplication::exit(99);
        }
    });
    const int code = root->exec();
    KorvoRoot::setMainWindowFactory(previous);
    QCOMPARE(code, 0);
    QVERIFY(checked);
    QCOMPARE(overlayText, QString("Перевод ККТ в режим программирования"));
    QVERIFY(!root->mainWindow());
}

void TestMainWindow::screenshotSwitch_data()
{
    QTest::addColumn<QByteArray>("tab");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("fdReports");  // 0xAB commands the device received
    QTest::addColumn<QString>("secret"); // a value the log must not hold
    QTest::newRow("picture once connected") << QByteArray() << QByteArray() << 0 << 0 << QString();
    QTest::newRow("steps before the picture")
        << QByteArray("tab") << QByteArray("sbFdByNumber=12; tab/pbFdByNumberReport") << 0 << 1 << QString();
    QTest::newRow("a step that finds nothing") << QByteArray() << QByteArray("pbNoSuchButton") << 3 << 0 << QString();
    QTest::newRow("a password typed and waited for")
        << QByteArray() << QByteArray("leConnectionPwd=2718; ?leConnectionPwd=2718") << 0 << 0 << "2718";
    QTest::newRow("a step that finds nothing, with a value")
        << QByteArray() << QByteArray("leNoSuchPassword=2718") << 3 << 0 << "2718";
}

void TestMainWindow::screenshotSwitch()
{
    QFETCH(QByteArray, tab);
    QFETCH(QByteArray, steps);
    QFETCH(int, exitCode);
    QFETCH(int, fdReports);
    QFETCH(QString, secret);
    window.reset();
    QVERIFY(fixture->useTcp() != 0);
    QTemporaryDir dir;
    const QString picture = dir.filePath("shots/mainwindow.png");
    MessageCapture capture;
    qputenv("FRLUMIRA_AUTOCONNECT", "1");
    qputenv("FRLUMIRA_SCREENSHOT", picture.toLocal8Bit());
    qputenv("FRLUMIRA_SCREENSHOT_TAB", tab);
    qputenv("FRLUMIRA_SCREENSHOT_CLICKS", steps);
    const KorvoRoot::MainWindowFactory previous = KorvoRoot::mainWindowFactory();
    // The pages pause briefly before they read the state again, and the steps
    // wait for a quiet queue accordingly (still thirty such pauses).
    KorvoRoot::setMainWindowFactory([](SessionManager *sessionManager) {
        std::unique_ptr<QWidget> built = MainWindow::build(sessionManager);
        for (WaitCommandWidget *page : built->findChildren<WaitCommandWidget *>())
            page->setStateReadDelay(20);
        return built;
    });
    const int quietMs = DeveloperSwitches::screenshotQuietTime();
    DeveloperSwitches::setScreenshotQuietTime(600);
    const auto restoreQuiet = qScopeGuard([quietMs] { DeveloperSwitches::setScreenshotQuietTime(quietMs); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(98); });
    watchdog.start(60000);

    const int code = fixture->root()->exec();

    KorvoRoot::setMainWindowFactory(previous);
    for (const char *name : {"FRLUMIRA_AUTOCONNECT", "FRLUMIRA_SCREENSHOT", "FRLUMIRA_SCREENSHOT_TAB",
                             "FRLUMIRA_SCREENSHOT_CLICKS"})
        qunsetenv(name);
    QCOMPARE(code, exitCode);
    QCOMPARE(fixture->receivedCommands(0xAB), fdReports);
    const QImage image(picture);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 100 && image.height() > 100);
    if (!secret.isEmpty()) {
        // The steps are logged, their values masked.
        QVERIFY2(capture.count("SCREENSHOT_STEP ") >= 1 && capture.contains("=********"), qPrintable(capture.joined()));
        QVERIFY2(!capture.contains(secret), qPrintable(capture.texts().filter(secret).join('\n')));
    }
}

// The steps open one of the program's dialogs, act in it, wait for its text,
// and the picture is of the dialog.
void TestMainWindow::screenshotOfADialog()
{
    window.reset();
    QVERIFY(fixture->useTcp() != 0);
    EmuFirmwareServer firmware;
    QVERIFY(firmware.listen());
    fixture->device()->updateState([&](EmuState &s) { s.networkAddresses = firmware.address().toLatin1(); });
    QTemporaryDir dir;
    const QString reference = dir.filePath("etalon.bin");
    {
        QFile file(reference);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(firmware.image());
    }
    const QString picture = dir.filePath("shots/firmwaretest.png");
    const QList<QPair<const char *, QByteArray>> variables = {
        {"FRLUMIRA_AUTOCONNECT", "1"},
        {"FRLUMIRA_SCREENSHOT", picture.toLocal8Bit()},
        {"FRLUMIRA_SCREENSHOT_DIALOG", "TestFirmvareDialog"},
        {"FRLUMIRA_SCREENSHOT_FILE", reference.toLocal8Bit()},
        {"FRLUMIRA_SCREENSHOT_CLICKS",
         "actFirmwareTest; pbSelectFile; pbDoTest; ?wgtTest/lbStatus=Проверка завершена"},
    };
    for (const auto &v : variables)
        qputenv(v.first, v.second);
    const KorvoRoot::MainWindowFactory previous = KorvoRoot::mainWindowFactory();
    KorvoRoot::setMainWindowFactory(&MainWindow::build);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(98); });
    watchdog.start(90000);

    const int code = fixture->root()->exec();

    KorvoRoot::setMainWindowFactory(previous);
    for (const auto &v : variables)
        qunsetenv(v.first);
    QCOMPARE(code, 0);
    QFile downloaded(dir.filePath("zalmet_device.bin"));
    QVERIFY(downloaded.open(QIODevice::ReadOnly));
    QVERIFY(downloaded.readAll() == firmware.image());
    const QImage image(picture);
    QVERIFY(!image.isNull());
    // The dialog's size, not the main window's.
    QVERIFY2(image.width() < 800 && image.height() < 600, qPrintable(QString::number(image.width())));
    QVERIFY(image.width() > 300 && image.height() > 200);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
