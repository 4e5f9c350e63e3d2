#include "widgets/service/servicemodecommonwidget.h"
#include "widgets/service/ofdserversettingswidget.h"

#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString TEST_WAIT = QStringLiteral("show:Выполняется тестовое соединение с ОФД");
const QString TEST_OK = QStringLiteral("info|Тестирование|Тестовое соединение с ОФД успешно установлено");
const QString TEST_FAILED = QStringLiteral(
    "warning|Тестирование|Не удалось выполнить тестовое соединение с ОФД. Проверьте настройки соединения");

// A port of 127.0.0.1 with nothing listening on it: taken, then given back.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestServiceModeCommonWidget : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LinkFixture> link;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<ServiceModeCommonWidget> page;

    template <typename T>
    T *child(const char *name) const
    {
        T *widget = page->findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning() << "NO_CHILD" << name;
        return widget;
    }
    OfdServerSettingsWidget *editor() const { return page->ofdSettings(); }

    void connectDevice()
    {
        QVERIFY(link->useTcp() != 0);
        QVERIFY(link->connectLink());
        link->device()->clearFrameLog();
    }

    // The connection test's button, pressed with the server and port typed in.
    void startTest(const QString &host, int port)
    {
        // As after a refresh: the page is disabled until then.
        page->setEnabled(true);
        child<QLineEdit>("leServer")->setText(host);
        child<QSpinBox>("sbPort")->setValue(port);
        child<QPushButton>("pbTestConnection")->click();
    }

private slots:
    void init()
    {
        link = std::make_unique<LinkFixture>();
        QVERIFY(link->isValid());
        window = std::make_unique<RecordingWindow>();
        link->root()->setMainWindow(window.get());
        page = std::make_unique<ServiceModeCommonWidget>();
        page->setStateReadDelay(20);
        editor()->setStateReadDelay(20);
    }

    void cleanup()
    {
        page.reset();
        if (link && link->root())
            link->root()->setMainWindow(nullptr);
        link.reset();
        window.reset();
    }

    void form()
    {
        QVERIFY(child<OfdServerSettingsWidget>("wgtOfdSettings"));
        QCOMPARE(child<QLabel>("label_10")->text(), QString("Software version"));
        QVERIFY(child<QLineEdit>("leVersion")->isReadOnly());
        QVERIFY(child<QLineEdit>("leVersion")->text().isEmpty());
        QCOMPARE(child<QGroupBox>("groupBox")->title(), QString("OFD server settings"));

        const QList<QPair<const char *, QString>> labels = {
            {"label", "Адрес сервера ОФД"},
            {"label_2", "Порт"},
            {"label_3", "Канал обмена с ОФД"},
            {"label_4", "Интервал опроса ФН на наличие сообщений для передачи ОФД"},
            {"label_5", "Начальное значение URL ссылки"},
        };
        for (const auto &l : labels)
            QCOMPARE(child<QLabel>(l.first)->text(), l.second);
        QVERIFY(child<QLabel>("label_4")->wordWrap());
        QCOMPARE(child<QPushButton>("pbTestConnection")->text(), QString("Проверка соединения"));

        // The port holds what a TCP port can be, nothing larger.
        auto *port = child<QSpinBox>("sbPort");
        QCOMPARE(port->minimum(), 0);
        QCOMPARE(port->maximum(), 65535);
        QCOMPARE(port->value(), 0);
        port->setValue(99999);
        QCOMPARE(port->value(), 65535);
        auto *interval = child<QSpinBox>("sbInterval");
        QCOMPARE(interval->minimum(), 100);
        QCOMPARE(interval->maximum(), 60000);
        QCOMPARE(interval->value(), 100);
        QVERIFY(child<QLineEdit>("leServer")->text().isEmpty());
        QVERIFY(child<QLineEdit>("lePrefix")->text().isEmpty());

        auto *channel = child<QComboBox>("cbChannel");
        const QList<QPair<QString, int>> channels = {{"Not set", 0}, {"Ethernet", 2}, {"WiFi", 3}, {"GSM modem", 4}};
        QCOMPARE(channel->count(), channels.size());
        for (int i = 0; i < channels.size(); ++i) {
            QCOMPARE(channel->itemText(i), channels.at(i).first);
            QCOMPARE(channel->itemData(i).toInt(), channels.at(i).second);
        }
        QCOMPARE(channel->currentIndex(), 0);

        // Disabled, the editor too, until a refresh with a link.
        QVERIFY(!page->isEnabled());
        QVERIFY(!editor()->isEnabled());
        QCOMPARE(editor()->currentAction(), 0);
    }

    void refreshWithoutLink()
    {
        ScriptedDialogs script;
        page->refresh();
        QCOMPARE(dialogLines(script), QStringList{"warning|Warning|Fr not connected"});
        QVERIFY(!page->isEnabled());
        QCOMPARE(editor()->currentAction(), 0);
        QVERIFY(window->calls.isEmpty());
        QTest::qWait(100);
        QVERIFY(link->device()->receivedFrames().isEmpty());
    }

    // The connection test: a server of the test's own that accepts, and a
    // port where nothing listens.
    void connectionTest_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("server listening") << true << "127.0.0.1" << TEST_OK;
        QTest::newRow("server listening, by name") << true << "localhost" << TEST_OK;
        QTest::newRow("nothing listening") << false << "127.0.0.1" << TEST_FAILED;
    }

    void connectionTest()
    {
        QFETCH(bool, listening);
        QFETCH(QString, host);
        QFETCH(QString, dialog);

        QTcpServer server;
        quint16 port = 0;
        if (listening) {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
        } else {
            port = closedPort();
        }
        QVERIFY(port != 0);
        editor()->setTestTimeout(1000);

        ScriptedDialogs script;
        startTest(host, port);
        QVERIFY(editor()->isTestRunning());
        QCOMPARE(window->calls, QStringList{TEST_WAIT});
        // A second press while the test runs does nothing.
        child<QPushButton>("pbTestConnection")->click();
        QCOMPARE(window->calls, QStringList{TEST_WAIT});

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 10000);
        QCOMPARE(window->calls, (QStringList{TEST_WAIT, "hide"}));
        QVERIFY(!editor()->isTestRunning());
        if (listening) {
            // One connection, and nothing sent over it.
            QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(1000));
            QTcpSocket *peer = server.nextPendingConnection();
            QVERIFY(peer);
            QTest::qWait(100);
            QCOMPARE(peer->bytesAvailable(), qint64(0));
            QVERIFY(!server.hasPendingConnections());
        }
        // The device is not involved.
        QVERIFY(link->device()->receivedFrames().isEmpty());
        // Nothing more follows the test's own answer.
        QTest::qWait(1200);
        QCOMPARE(script.records().size(), 1);
    }

    // A connection refused at once is reported when the test's time is up,
    // not before; the test's time is 5000 ms.
    void refusedConnectionWaitsForTheTimeout()
    {
        QCOMPARE(editor()->testTimeout(), 5000);
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        editor()->setTestTimeout(800);
        ScriptedDialogs script;
        QElapsedTimer clock;
        clock.start();
        startTest("127.0.0.1", port);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{TEST_FAILED}, 10000);
        QVERIFY(clock.elapsed() >= 800 * 9 / 10);
    }

    // The time of one test belongs to it: when a test that succeeded is
    // followed soon by a second one, the first one's time running out does not
    // end the second one; the second one reports when its own time is up.
    void eachTestHasItsOwnTime()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 closed = closedPort();
        QVERIFY(closed != 0);
        constexpr int timeout = 1500;
        editor()->setTestTimeout(timeout);
        ScriptedDialogs script;
        startTest("127.0.0.1", server.serverPort());
        QTRY_COMPARE(dialogLines(script), QStringList{TEST_OK});
        QTest::qWait(timeout / 2);
        QElapsedTimer second;
        second.start();
        startTest("127.0.0.1", closed);
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{TEST_OK, TEST_FAILED}), 10000);
        // The first one's time would have ended it after about timeout / 2
        // (timers may fire a little early).
        QVERIFY2(second.elapsed() >= timeout * 9 / 10, qPrintable(QString::number(second.elapsed())));
    }
};

QTEST_MAIN(TestServiceModeCommonWidget)
#include "tst_servicemodecommonwidget.moc"
