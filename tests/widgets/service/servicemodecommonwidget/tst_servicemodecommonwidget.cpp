#include "widgets/service/servicemodecommonwidget.h"
#include "widgets/service/ofdserversettingswidget.h"
#include "widgets/service/servicemodemsettingswidget.h"

#include "support/userentry.h"
#include "support/pagetest.h"
#include "support/settingspagecases.h"
#include "support/settingsstepends.h"

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"
#include "protocol/frtexts.h"
#include "protocol/frcommandscontroller.h"

#include "emulator/emutables.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>

#include <memory>

namespace {

const QString TEST_WAIT = QStringLiteral("show:Выполняется тестовое соединение с ОФД");
const QString TEST_OK = QStringLiteral("info|Тестирование|Тестовое соединение с ОФД успешно установлено");
const QString TEST_FAILED = QStringLiteral(
    "warning|Тестирование|Не удалось выполнить тестовое соединение с ОФД. Проверьте настройки соединения");

const QString WAIT_MODE = QStringLiteral("Setting KKT to programming mode");
const QString WAIT_READ = QStringLiteral("Read OFD server settings");
const QString WAIT_SAVE = QStringLiteral("Save OFD server settings");
const QString NOT_READ = QStringLiteral(
    "warning|Внимание|Настройки сервера ОФД не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь "
    "окончания чтения: записываются только прочитанные настройки");
const QString SAVE_FAILED = QStringLiteral("warning|Warning|Eror saving params. Try again\n");
const QString READ_FAILED = QStringLiteral("warning|Внимание|Не удалось прочитать настройки сервера ОФД:\n");
// The port's write, out when it was dropped, not confirmed since.
const QString PORT_NOT_CONFIRMED = QStringLiteral("warning|Warning|Запись этих ячеек не подтверждена ККТ:\nПорт\n");

// The writes of a save not confirmed when it was cut short at the port.
const QString NOT_CONFIRMED = QStringLiteral(
    "\nЗапись настроек сервера ОФД прервана. Не подтверждена запись:\nПорт\nКанал обмена с ОФД\n"
    "Интервал опроса ФН\nНачальное значение URL ссылки");

// The reads of the five cells, in their order: fields 1, 2, 5, 4, 6.
const QStringList READS = {"46 13 00 01 01", "46 13 00 01 02", "46 13 00 01 05", "46 13 00 01 04",
                           "46 13 00 01 06"};

QByteArray cp866(const QString &text)
{
    return EmuText::encode(text);
}

QByteArray be16(int value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xFF);
}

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

class TestServiceModeCommonWidget : public QObject, public PageTest<ServiceModeCommonWidget>
{
    Q_OBJECT

private:
    OfdServerSettingsWidget *editor() const { return page->ofdSettings(); }

    // The cells of the OFD server's row by field.
    QByteArray cell(int field) const { return PageTest::cell(EmuCell{19, 1, quint8(field)}); }
    void setCell(int field, const QByteArray &value) { PageTest::setCell(EmuCell{19, 1, quint8(field)}, value); }

    // "Обновить" with a link; waits until the read is over.
    void refreshed()
    {
        window->calls.clear();
        page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_READ), 15000);
    }

    // "Записать"; waits until the save is over.
    void saved()
    {
        window->calls.clear();
        page->save();
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_SAVE), 15000);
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

    // The OFD server's editor as the cases of every settings page see it: a
    // read and a save hold the port's cell.
    SettingsPageCases::SettingsPage cases()
    {
        SettingsPageCases::SettingsPage p;
        p.readStep = QByteArray::fromHex("4613000102");
        p.saveStep = QByteArray::fromHex("5013000102");
        p.pressRead = [this] { page->refresh(); };
        p.pressSave = [this] { page->save(); };
        p.read = [this] { refreshed(); };
        p.edit = [this] { child<QSpinBox>("sbPort")->setValue(8080); };
        p.holdsTheEdit = [this] { QCOMPARE(child<QSpinBox>("sbPort")->value(), 8080); };
        p.waitRead = WAIT_READ;
        p.notRead = NOT_READ;
        p.readFailed = READ_FAILED + "Порт: ";
        p.saveRefused = SAVE_FAILED + "Порт: Неверный формат";
        p.writeNotConfirmed = PORT_NOT_CONFIRMED.chopped(1);
        p.cutNotConfirmed = NOT_CONFIRMED;
        return p;
    }

private slots:
    void init()
    {
        QVERIFY(openShell(false));
        page = std::make_unique<ServiceModeCommonWidget>();
        page->setStateReadDelay(20);
        SettingsPageCases::shortTimes(*editor(), link.get());
    }

    void cleanup()
    {
        closeShell();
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

        // The port holds what a TCP port can be: 1 to 65535, 0 being none.
        auto *port = child<QSpinBox>("sbPort");
        QCOMPARE(port->minimum(), 1);
        QCOMPARE(port->maximum(), 65535);
        QCOMPARE(port->value(), 1);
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
        // A second press while the test runs is refused with the standard
        // word, and starts no second test.
        child<QPushButton>("pbTestConnection")->click();
        QCOMPARE(dialogLines(script).value(0),
                 QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания"));

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script).mid(1), QStringList{dialog}, 10000);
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
        QCOMPARE(script.records().size(), 2);
    }

    // The connection test given up ("Прервать", "Очистить буфер") stops its
    // socket and its timer: when its time would have been up, no word of it
    // comes and no overlay is hidden, neither the page's next read's nor a
    // new test's, which a press starts at once.
    void connectionTestGivenUp_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("word");
        const QString user = QStringLiteral("warning|Внимание|Операция прервана пользователем.");
        const QString forced = QStringLiteral("warning|Внимание|Операция прервана: очищен буфер заданий ККТ.");
        QTest::newRow("Прервать, then a read") << "abort" << "read" << user;
        QTest::newRow("Прервать, then the test again") << "abort" << "test" << user;
        QTest::newRow("a clear, then a read") << "clear" << "read" << forced;
    }
    void connectionTestGivenUp()
    {
        QFETCH(QString, by);
        QFETCH(QString, next);
        QFETCH(QString, word);
        connectDevice();
        const int testMs = 800;
        editor()->setTestTimeout(testMs);
        ScriptedDialogs script;
        startTest("127.0.0.1", closedPort());
        QVERIFY(editor()->isTestRunning());
        QElapsedTimer sinceStart;
        sinceStart.start();
        if (by == "abort")
            emit link->root()->waitAbortRequested();
        else
            link->controller()->forceStopAll();
        QTRY_VERIFY(!editor()->isOperationActive());
        QVERIFY(!editor()->isTestRunning());
        QCOMPARE(window->calls, (QStringList{TEST_WAIT, "hide"}));
        QCOMPARE(dialogLines(script), QStringList{word});

        window->calls.clear();
        if (next == "read") {
            // The read is held past the given-up test's time.
            editor()->setCellWorkLimit(60000);
            link->device()->addAimedFault(EmuAimedFault::slow(
                EmuFaultTarget::prefix(QByteArray::fromHex(READS.first().toLatin1())), 2 * testMs));
            page->refresh();
            QTRY_VERIFY_WITH_TIMEOUT(
                SettingsStepEnds::received(*link, QByteArray::fromHex(READS.first().toLatin1())) == 1, 10000);
            QTest::qWait(testMs + 300 - int(sinceStart.elapsed()));
            QVERIFY(window->shown);
            QVERIFY(editor()->isOperationActive());
            QCOMPARE(dialogLines(script), QStringList{word});
            QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_READ), 15000);
            QCOMPARE(dialogLines(script), QStringList{word});
            QVERIFY(editor()->isReadComplete());
        } else {
            startTest("127.0.0.1", closedPort());
            QVERIFY(editor()->isTestRunning());
            QCOMPARE(window->calls, QStringList{TEST_WAIT});
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), (QStringList{word, TEST_FAILED}), 10000);
            QCOMPARE(window->calls, (QStringList{TEST_WAIT, "hide"}));
            // The given-up test's time has passed too: one answer only.
            QTest::qWait(testMs + 300);
            QCOMPARE(script.records().size(), 2);
        }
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

    // The five cells as the device holds them, shown in the form, and written
    // back as the user left them: the exact bytes the device received and
    // what it keeps afterwards.
    void readAndSave_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QByteArray>("interval");
        QTest::addColumn<QByteArray>("prefix");
        // What the form shows: server, port, channel, interval, prefix.
        QTest::addColumn<QString>("shownServer");
        QTest::addColumn<int>("shownPort");
        QTest::addColumn<QString>("shownChannel");
        QTest::addColumn<int>("shownInterval");
        QTest::addColumn<QString>("shownPrefix");
        // What the user types before "Записать": "<widget>=<value>", blank-separated.
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QStringList>("writes");

        QTest::newRow("the register's settings, written back unchanged")
            << QByteArray("localhost") << be16(7777) << QByteArray(1, 2) << be16(300)
            << QByteArray("https://check.example.ru/")
            << "localhost" << 7777 << "Ethernet" << 300 << "https://check.example.ru/" << ""
            << QStringList{"50 13 00 01 01 6c 6f 63 61 6c 68 6f 73 74", "50 13 00 01 02 1e 61",
                           "50 13 00 01 04 02", "50 13 00 01 05 01 2c",
                           "50 13 00 01 06 68 74 74 70 73 3a 2f 2f 63 68 65 63 6b 2e 65 78 61 6d 70 6c 65 2e 72 75 2f"};
        QTest::newRow("edited: another server over the GSM modem")
            << QByteArray("localhost") << be16(7777) << QByteArray(1, 2) << be16(300) << QByteArray("p")
            << "localhost" << 7777 << "Ethernet" << 300 << "p"
            << "leServer=127.0.0.1 sbPort=443 cbChannel=3 sbInterval=60000 lePrefix="
            << QStringList{"50 13 00 01 01 31 32 37 2e 30 2e 30 2e 31", "50 13 00 01 02 01 bb",
                           "50 13 00 01 04 04", "50 13 00 01 05 ea 60", "50 13 00 01 06"};
        QTest::newRow("Cyrillic names in CP866, the largest port")
            << cp866("офд.рф") << be16(65535) << QByteArray(1, 3) << be16(60000) << cp866("Чек")
            << "офд.рф" << 65535 << "WiFi" << 60000 << "Чек" << ""
            << QStringList{"50 13 00 01 01 ae e4 a4 2e e0 e4", "50 13 00 01 02 ff ff", "50 13 00 01 04 03",
                           "50 13 00 01 05 ea 60", "50 13 00 01 06 97 a5 aa"};
        QTest::newRow("empty texts, port 0: no value bytes for the texts")
            << QByteArray() << be16(0) << QByteArray(1, 0) << be16(100) << QByteArray()
            << "" << 0 << "Not set" << 100 << "" << ""
            << QStringList{"50 13 00 01 01", "50 13 00 01 02 00 00", "50 13 00 01 04 00",
                           "50 13 00 01 05 00 64", "50 13 00 01 06"};
        // Decided: a channel the list lacks is an item of its own, written
        // back unchanged unless the user picks another.
        QTest::newRow("a channel the list lacks: shown as its own, written back")
            << QByteArray("a") << be16(1) << QByteArray(1, 1) << be16(300) << QByteArray("b")
            << "a" << 1 << "Channel 1" << 300 << "b" << ""
            << QStringList{"50 13 00 01 01 61", "50 13 00 01 02 00 01", "50 13 00 01 04 01",
                           "50 13 00 01 05 01 2c", "50 13 00 01 06 62"};
        QTest::newRow("a channel the list lacks, the user picks WiFi")
            << QByteArray("a") << be16(1) << QByteArray(1, 1) << be16(300) << QByteArray("b")
            << "a" << 1 << "Channel 1" << 300 << "b" << "cbChannel=2"
            << QStringList{"50 13 00 01 01 61", "50 13 00 01 02 00 01", "50 13 00 01 04 03",
                           "50 13 00 01 05 01 2c", "50 13 00 01 06 62"};
        // Decided: a value the form cannot show as the register holds it is
        // written back as read unless the user changes its input.
        // A number out of its input's range is shown as the register holds
        // it; one the user sets counts as typed whatever it equals.
        QTest::newRow("an interval below the form's range shows as 50, written back as read")
            << QByteArray("a") << be16(1) << QByteArray(1, 4) << be16(50) << QByteArray("b")
            << "a" << 1 << "GSM modem" << 50 << "b" << ""
            << QStringList{"50 13 00 01 01 61", "50 13 00 01 02 00 01", "50 13 00 01 04 04",
                           "50 13 00 01 05 00 32", "50 13 00 01 06 62"};
        QTest::newRow("an interval below the form's range, the user types another")
            << QByteArray("a") << be16(1) << QByteArray(1, 4) << be16(50) << QByteArray("b")
            << "a" << 1 << "GSM modem" << 50 << "b" << "sbInterval=200"
            << QStringList{"50 13 00 01 01 61", "50 13 00 01 02 00 01", "50 13 00 01 04 04",
                           "50 13 00 01 05 00 c8", "50 13 00 01 06 62"};
        QTest::newRow("cells of another width: shown as numbers, written back as read")
            << QByteArray("a") << QByteArray(1, 5) << QByteArray::fromHex("0002") << QByteArray::fromHex("00012c")
            << QByteArray("b")
            << "a" << 5 << "Ethernet" << 300 << "b" << ""
            << QStringList{"50 13 00 01 01 61", "50 13 00 01 02 05", "50 13 00 01 04 00 02",
                           "50 13 00 01 05 00 01 2c", "50 13 00 01 06 62"};
    }

    void readAndSave()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, channel);
        QFETCH(QByteArray, interval);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, shownServer);
        QFETCH(int, shownPort);
        QFETCH(QString, shownChannel);
        QFETCH(int, shownInterval);
        QFETCH(QString, shownPrefix);
        QFETCH(QString, edits);
        QFETCH(QStringList, writes);

        setCell(1, server);
        setCell(2, port);
        setCell(4, channel);
        setCell(5, interval);
        setCell(6, prefix);
        // A number cell given in another width is one the register keeps so.
        const QList<QPair<int, QByteArray>> numbers = {{2, port}, {4, channel}, {5, interval}};
        link->device()->updateState([=](EmuState &s) {
            for (const auto &number : numbers) {
                const quint8 field = quint8(number.first);
                if (number.second.size() != EmuTables::layout(19)->field(field)->width)
                    s.fieldWidths[qMakePair(quint8(19), field)] = number.second.size();
            }
        });
        connectDevice();

        ScriptedDialogs script;
        refreshed();
        QVERIFY(page->isEnabled());
        QVERIFY(editor()->isReadComplete());
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_READ, "hide"}));
        QCOMPARE(link->cellCommands(), READS);
        QCOMPARE(child<QLineEdit>("leServer")->text(), shownServer);
        QCOMPARE(child<QSpinBox>("sbPort")->value(), shownPort);
        QCOMPARE(child<QComboBox>("cbChannel")->currentText(), shownChannel);
        QCOMPARE(child<QSpinBox>("sbInterval")->value(), shownInterval);
        QCOMPARE(child<QLineEdit>("lePrefix")->text(), shownPrefix);
        QCOMPARE(link->device()->state().mode, quint8(4));

        const QStringList inputs = edits.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &item : inputs) {
            const QString name = item.section(QLatin1Char('='), 0, 0);
            const QString value = item.section(QLatin1Char('='), 1);
            if (auto *line = page->findChild<QLineEdit *>(name))
                line->setText(value);
            else if (auto *spin = page->findChild<QSpinBox *>(name))
                spin->setValue(value.toInt());
            else if (auto *combo = page->findChild<QComboBox *>(name))
                combo->setCurrentIndex(value.toInt());
            else
                QFAIL(qPrintable("no input " + name));
        }
        link->device()->clearFrameLog();
        saved();
        QCOMPARE(window->calls, (QStringList{"show:" + WAIT_MODE, "hide", "show:" + WAIT_SAVE, "hide"}));
        QCOMPARE(link->cellCommands(), writes);
        // The device keeps what was written; field 3 is never touched.
        for (const QString &write : writes) {
            const QByteArray bytes = QByteArray::fromHex(write.toLatin1());
            QCOMPARE(cell(quint8(bytes.at(4))), bytes.mid(5));
        }
        QCOMPARE(cell(3), QByteArray(1, '\0'));
        QCOMPARE(dialogLines(script), QStringList());
    }

    // A number the user sets counts as typed whatever it ends with: it goes
    // out as the form writes it, not as it was read; one typed out of its
    // input's own range (which a read widened) is refused, nothing written.
    void typedNumbers_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<int>>("typed");
        QTest::addColumn<QString>("write"); // empty: refused
        QTest::newRow("the interval read as 50, the user types 200, then 100")
            << 5 << be16(50) << 50 << QList<int>{200, 100} << "50 13 00 01 05 00 64";
        QTest::newRow("the port read in one byte, the user types 6, then 5")
            << 2 << QByteArray(1, 5) << 5 << QList<int>{6, 5} << "50 13 00 01 02 00 05";
        QTest::newRow("the interval read as 50, the user types 60") << 5 << be16(50) << 50 << QList<int>{60} << "";
        QTest::newRow("the port read as 65536, the user types 100, then 65536")
            << 2 << QByteArray::fromHex("010000") << 65536 << QList<int>{100, 65536} << "";
        QTest::newRow("the port read as 0, the user types 7, then 0") << 2 << be16(0) << 0 << QList<int>{7, 0} << "";
        QTest::newRow("the port read as 0, the user types 1") << 2 << be16(0) << 0 << QList<int>{1}
                                                               << "50 13 00 01 02 00 01";
    }

    void typedNumbers()
    {
        QFETCH(int, field);
        QFETCH(QByteArray, read);
        QFETCH(int, shown);
        QFETCH(QList<int>, typed);
        QFETCH(QString, write);
        setCell(field, read);
        link->device()->updateState([=](EmuState &s) {
            if (read.size() != EmuTables::layout(19)->field(quint8(field))->width)
                s.fieldWidths[qMakePair(quint8(19), quint8(field))] = read.size();
        });
        connectDevice();
        ScriptedDialogs script;
        refreshed();
        auto *box = child<QSpinBox>(field == 5 ? "sbInterval" : "sbPort");
        // The field says what the register holds.
        QCOMPARE(box->value(), shown);
        for (const int value : typed)
            box->setValue(value);
        QCOMPARE(box->value(), typed.last());
        link->device()->clearFrameLog();
        window->calls.clear();
        page->save();
        if (write.isEmpty()) {
            const QString name = field == 5 ? "Интервал опроса ФН" : "Порт";
            QCOMPARE(dialogLines(script), QStringList{QString("warning|Внимание|Неверное значение поля \"%1\": \"%2\". "
                                                              "Настройки не записаны").arg(name).arg(typed.last())});
            QVERIFY(!editor()->isOperationActive());
            QTest::qWait(200);
            // No command reaches the register (the host's acknowledgement of
            // the read's last result may arrive after the read has ended).
            const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
            QVERIFY(std::none_of(frames.cbegin(), frames.cend(), [](const EmuFrameRecord &f) { return f.isAddTask(); }));
            QCOMPARE(cell(field), read);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_SAVE), 15000);
        QVERIFY(link->cellCommands().contains(write));
    }

    // The text inputs take any length; their cells hold 64 bytes. A longer
    // server address a register keeps (one of a wider cell) is shown whole;
    // left alone it goes back as read; changed by the user, the save is
    // refused with a word naming the cell's limit, nothing written.
    void textsLongerThanTheirCells_data()
    {
        QTest::addColumn<QString>("typed"); // the server address set, empty: left alone
        QTest::addColumn<QString>("refusal"); // empty: written
        const QString held = QString(70, QLatin1Char('s'));
        QTest::newRow("read longer, left alone, the port typed") << QString() << QString();
        QTest::newRow("read longer, the user changes one")
            << held.left(69) + "t"
            << "warning|Внимание|Адрес сервера ОФД: ККТ принимает не больше 64 байт, введено 70. Настройки не записаны";
        QTest::newRow("read longer, the user types one that fits") << QString(64, QLatin1Char('u')) << QString();
    }
    void textsLongerThanTheirCells()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        const QByteArray held(70, 's');
        setCell(1, held);
        link->device()->updateState([](EmuState &s) { s.fieldWidths[qMakePair(quint8(19), quint8(1))] = 80; });
        connectDevice();
        ScriptedDialogs script;
        refreshed();
        auto *server = child<QLineEdit>("leServer");
        QCOMPARE(server->text(), QString::fromLatin1(held));
        QCOMPARE(child<QLineEdit>("lePrefix")->maxLength(), 32767);
        if (!typed.isEmpty())
            server->setText(typed);
        QCOMPARE(server->text(), typed.isEmpty() ? QString::fromLatin1(held) : typed);
        child<QSpinBox>("sbPort")->setValue(7778);
        link->device()->clearFrameLog();
        window->calls.clear();
        page->save();
        if (!refusal.isEmpty()) {
            QCOMPARE(dialogLines(script), QStringList{refusal});
            QVERIFY(!editor()->isOperationActive());
            QCOMPARE(link->controller()->queuedTaskCount(), 0);
            QCOMPARE(link->cellCommands(), QStringList());
            QCOMPARE(cell(1), held);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_SAVE), 15000);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(cell(1), typed.isEmpty() ? held : typed.toLatin1());
        QCOMPARE(cell(2), be16(7778));
    }

    // A text typed or pasted is what the register gets, or the save is
    // refused with a word and nothing goes out: in the register's code
    // page, within its cell's 64 bytes.
    void textsAsEntered_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("refusal"); // empty: written
        const QString tail = " Настройки не записаны";
        const struct {
            const char *name;
            const char *input;
            QString text;
            QString refusal;
        } rows[] = {
            {"server with a dash", "leServer", "ofd—1.example.ru",
             "Адрес сервера ОФД: в кодовой странице ККТ (CP866) нет символов —. Замените их." + tail},
            {"server of 64 bytes", "leServer", QString(60, 'a') + ".com", ""},
            {"prefix with guillemets", "lePrefix", "https://check.example.ru/«q»",
             "Начальное значение URL ссылки: в кодовой странице ККТ (CP866) нет символов «, ». Замените их."
                 + tail},
            {"prefix of 64 bytes", "lePrefix", "https://check.example.ru/" + QString(39, 'p'), ""},
            {"prefix of 70 bytes", "lePrefix", "https://check.example.ru/" + QString(45, 'p'),
             "Начальное значение URL ссылки: ККТ принимает не больше 64 байт, введено 70." + tail},
        };
        for (const auto &row : rows) {
            for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted})
                QTest::addRow("%s, %s", row.name, UserEntry::name(how))
                    << QString::fromLatin1(row.input) << row.text << int(how)
                    << (row.refusal.isEmpty() ? QString() : "warning|Внимание|" + row.refusal);
        }
    }
    void textsAsEntered()
    {
        QFETCH(QString, input);
        QFETCH(QString, text);
        QFETCH(int, how);
        QFETCH(QString, refusal);
        connectDevice();
        ScriptedDialogs script;
        refreshed();
        const QByteArray before = cell(input == "leServer" ? 1 : 6);
        UserEntry::enter(child<QLineEdit>(input.toLatin1().constData()), text, UserEntry::How(how));
        link->device()->clearFrameLog();
        window->calls.clear();
        page->save();
        const int field = input == "leServer" ? 1 : 6;
        if (!refusal.isEmpty()) {
            QCOMPARE(dialogLines(script), QStringList{refusal});
            QVERIFY(!editor()->isOperationActive());
            QCOMPARE(link->controller()->queuedTaskCount(), 0);
            QCOMPARE(link->cellCommands(), QStringList());
            QCOMPARE(cell(field), before);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(overlayDone(WAIT_SAVE), 15000);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(cell(field), text.toLatin1());
    }

    // The port's write dropped and refused on its resend
    // (SettingsPageCases::droppedWriteRefusedOnResend).
    void droppedWriteRefusedOnResend()
    {
        connectDevice();
        SettingsPageCases::droppedWriteRefusedOnResend(*link, *editor(), cases());
    }

    // The version request on each kind of register: one that works on it
    // slowly, or long, and says so is waited for and the version shown; one
    // stuck saying that it runs it past the work limit is given up without a
    // word (the box keeps what it showed, the register's buffer is cleared
    // for it). Either way the read goes on and the queue answers the tasks
    // that follow; nothing is sent twice.
    void versionOnEachRegister_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("slow") << "slow" << "3.0.5829";
        QTest::newRow("long, says running") << "long" << "3.0.5829";
        QTest::newRow("stuck running") << "stuck" << "";
    }
    void versionOnEachRegister()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shown);
        constexpr int silenceMs = 500;
        // A read that prints nothing.
        QCOMPARE(page->stepWorkLimit(), WaitCommandWidget::DeviceWorkLimitMs);
        connectDevice();
        link->controller()->setPollInterval(100);
        link->controller()->setSilenceLimit(silenceMs);
        const EmuFaultTarget version = EmuFaultTarget::command(0x9D);
        if (kind == "stuck") {
            page->setStepWorkLimit(2 * silenceMs);
            link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, version));
        } else {
            link->device()->addAimedFault(EmuAimedFault::slow(version, (kind == "slow" ? 3 : 6) * silenceMs));
        }
        editor()->setModeWorkLimit(10 * silenceMs);
        ScriptedDialogs script;
        refreshed();
        QCOMPARE(dialogLines(script), QStringList());
        QVERIFY(editor()->isReadComplete());
        QCOMPARE(child<QLineEdit>("leVersion")->text(), shown);
        QCOMPARE(link->receivedCommands(0x9D), 1);
        QCOMPARE(link->cellCommands(), READS);
        QCOMPARE(link->receivedClears(), kind == "stuck" ? 2 : 1);
    }

    // The OFD server's read and save on each kind of register
    // (SettingsPageCases::onEachRegister), the port's cell the one the
    // register is slow on, runs, or goes mute on; the page free for the next
    // read after each.
    void ofdOnEachRegister_data()
    {
        SettingsPageCases::registerKindRows(cases());
    }
    void ofdOnEachRegister()
    {
        connectDevice();
        SettingsPageCases::onEachRegister(*link, *window, *editor(), cases());
        QVERIFY(!page->isOperationActive());
    }

    // Sweep: nothing an operation sends can be changed while it runs. For a
    // save, each of the five inputs is changed by key or mouse during the
    // mode change and after the first answer; for the connection test, the
    // server and the port while it runs. The input is locked, what goes out
    // is what was pressed, and the input is free again after.
    void nothingItSendsChangesWhileItRuns_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");
        for (const char *input : {"leServer", "sbPort", "cbChannel", "sbInterval", "lePrefix"})
            QTest::addRow("save, %s", input) << "save" << input;
        for (const char *input : {"leServer", "sbPort"})
            QTest::addRow("connection test, %s", input) << "test" << input;
    }

    void nothingItSendsChangesWhileItRuns()
    {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        using namespace SettingsStepEnds;
        connectDevice();
        ScriptedDialogs script;
        QWidget *changed = child<QWidget>(qPrintable(input));
        if (operation == "test") {
            editor()->setTestTimeout(1000);
            startTest("127.0.0.1", closedPort());
            QVERIFY(editor()->isTestRunning());
            const QString pressed = inputValue(changed);
            userChange(changed);
            QCOMPARE(inputValue(changed), pressed);
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{TEST_FAILED}, 10000);
            QVERIFY(changed->isEnabled());
            return;
        }
        refreshed();
        // What the press sends: every field set.
        child<QLineEdit>("leServer")->setText("ofd.example");
        child<QSpinBox>("sbPort")->setValue(7001);
        child<QComboBox>("cbChannel")->setCurrentIndex(2);
        child<QSpinBox>("sbInterval")->setValue(500);
        child<QLineEdit>("lePrefix")->setText("https://p/");
        link->device()->clearFrameLog();
        changeWhileItRuns(*link, *editor(), changed, [&] { page->save(); });
        QTRY_VERIFY(!window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        const auto text = [](const char *bytes) { return QString::fromLatin1(QByteArray(bytes).toHex(' ')); };
        QCOMPARE(link->cellCommands(),
                 (QStringList{"50 13 00 01 01 " + text("ofd.example"), "50 13 00 01 02 1b 59", "50 13 00 01 04 03",
                              "50 13 00 01 05 01 f4", "50 13 00 01 06 " + text("https://p/")}));
        QVERIFY(changed->isEnabled());
    }

    // The version is asked for with the read, in whatever mode the device is.
    void softwareVersion_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("build");
        QTest::addColumn<int>("refusal");  // device error of the version request, 0: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("the register's own") << 3 << 0 << 5829 << 0 << "3.0.5829";
        QTest::newRow("build 0123 without leading zeros") << 3 << 0 << 123 << 0 << "3.0.123";
        QTest::newRow("two-digit numbers") << 12 << 34 << 9999 << 0 << "12.34.9999";
        QTest::newRow("refused by the device") << 3 << 0 << 5829 << 0x7A << "Version get error: " + frErrorText(0x7A);
    }

    void softwareVersion()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, build);
        QFETCH(int, refusal);
        QFETCH(QString, shown);
        link->device()->updateState([=](EmuState &s) {
            s.softwareMajor = quint8(major);
            s.softwareMinor = quint8(minor);
            s.softwareBuild = quint16(build);
        });
        connectDevice();
        if (refusal != 0)
            link->device()->setCommandError(0x9D, quint8(refusal));
        ScriptedDialogs script;
        refreshed();
        QCOMPARE(child<QLineEdit>("leVersion")->text(), shown);
        QCOMPARE(link->receivedCommands(0x9D), 1);
        // Asked for before the mode change's first command, so in mode 0.
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        QList<quint8> codes;
        for (const EmuFrameRecord &f : frames) {
            if (f.isAddTask())
                codes << f.commandCode();
        }
        QCOMPARE(codes.value(0), quint8(0x9D));
        QCOMPARE(codes.value(1), quint8(0x3F));
        QCOMPARE(dialogLines(script), QStringList());
    }

    // Decided: "Записать" before a read is refused with a message; nothing
    // reaches the device and the form's defaults never overwrite its settings.
    void saveBeforeReadRefused()
    {
        connectDevice();
        const QByteArray before = cell(1);
        SettingsPageCases::saveBeforeReadRefused(*link, *window, cases());
        QCOMPARE(cell(1), before);
    }

    // Decided: after a read that did not bring every cell "Записать" is
    // refused too. The read says which cell failed and why.
    void saveAfterFailedReadRefused_data()
    {
        SettingsPageCases::failedReadRows(cases(), "the port");
    }
    void saveAfterFailedReadRefused()
    {
        QFETCH(bool, refused);
        QFETCH(QString, dialog);
        connectDevice();
        // A pass that lost a cell waits for the controller's result request.
        link->controller()->setPollInterval(600);
        SettingsPageCases::saveAfterFailedReadRefused(
            *link, *window, *editor(), cases(), EmuFaultTarget::cellRead(19, 1, 2), refused, dialog, [&] {
                // The cells that came are shown; a refused one is not read again.
                QCOMPARE(child<QLineEdit>("leServer")->text(), QString("localhost"));
                // The port not read: the box keeps its lowest value.
                QCOMPARE(child<QSpinBox>("sbPort")->value(), 1);
                if (refused)
                    QCOMPARE(link->receivedCommands(0x46), 5);
            });
        if (QTest::currentTestFailed())
            return;

        // A complete read lets it write again.
        link->device()->clearAimedFaults();
        refreshed();
        QVERIFY(editor()->isReadComplete());
        saved();
        QCOMPARE(link->receivedCommands(0x50), 5);
    }

    // Decided: every write answer with a non-zero code is a failure. A cell
    // the device refuses is named with its reason; the others are written.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("faultField");  // a refusal aimed at this cell's write; 0: none
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QByteArray>("serverAfter");
        QTest::newRow("a server name longer than this register's field")
            << QString(40, QLatin1Char('a')) << 0 << SAVE_FAILED + "Адрес сервера ОФД: Неверная длина"
            << QByteArray("localhost");
        QTest::newRow("the interval's write refused")
            << "127.0.0.1" << 5 << SAVE_FAILED + "Интервал опроса ФН: Неверный формат"
            << QByteArray("127.0.0.1");
    }

    void refusedWrites()
    {
        QFETCH(QString, server);
        QFETCH(int, faultField);
        QFETCH(QString, dialog);
        QFETCH(QByteArray, serverAfter);
        // This register keeps the address in 32 bytes: a longer one, which
        // the page's input takes, is the register's to refuse.
        link->device()->updateState([](EmuState &s) { s.fieldWidths[qMakePair(quint8(19), quint8(1))] = 32; });
        connectDevice();
        ScriptedDialogs script;
        refreshed();
        child<QLineEdit>("leServer")->setText(server);
        child<QSpinBox>("sbPort")->setValue(8080);
        if (faultField != 0)
            link->device()->addAimedFault(
                EmuAimedFault::error(EmuFaultTarget::cellWrite(19, 1, quint8(faultField)), 0x13));
        link->device()->clearFrameLog();
        saved();
        QCOMPARE(dialogLines(script), QStringList{dialog});
        QCOMPARE(cell(1), serverAfter);
        // The other cells went through, and none was sent twice.
        QCOMPARE(cell(2), be16(8080));
        QCOMPARE(link->receivedCommands(0x50), 5);
    }

    // A cell whose result never comes is read again (after a clear of the
    // device's buffer) and the read completes.
    void lostCellResultReadAgain()
    {
        connectDevice();
        setCell(5, be16(1234));
        SettingsPageCases::lostResultReadAgain(*link, *editor(), cases(), 19, 1, 5,
                                               [&] { QCOMPARE(child<QSpinBox>("sbInterval")->value(), 1234); });
    }

    // A cell that never answers: the read gives up after its passes without
    // progress and names the cell; the page does not stay under the overlay.
    void cellNeverAnsweredGivesUp()
    {
        connectDevice();
        SettingsPageCases::cellNeverAnswered(*link, *editor(), cases(), EmuFaultTarget::cellRead(19, 1, 6),
                                             READ_FAILED + "Начальное значение URL ссылки: нет ответа ККТ");
        // The prefix keeps what it showed: nothing came for it.
        QVERIFY(child<QLineEdit>("lePrefix")->text().isEmpty());
    }

    // "Очистить буфер" while the cells are read: the read is cancelled.
    void forceStopDuringRead()
    {
        connectDevice();
        SettingsPageCases::forceStopDuringRead(*link, *window, *editor(), cases(), QByteArray::fromHex("4613000101"));
    }

    // "Обновить", "Записать" and "Проверка соединения" pressed while a read
    // or a save runs, in its mode change or with a cell under way, and
    // "Обновить" and "Записать" while the connection test runs: refused with
    // the standard word, nothing more reaches the register (no test starts),
    // and the operation under way goes on to its end.
    void pressWhileBusy_data()
    {
        SettingsPageCases::busyRows({"read", "save"}, {"refresh", "save", "test"});
        QTest::newRow("connection test, refresh pressed") << "test" << false << "refresh";
        QTest::newRow("connection test, save pressed") << "test" << false << "save";
    }

    void pressWhileBusy()
    {
        QFETCH(QString, operation);
        QFETCH(bool, inModeChange);
        QFETCH(QString, press);
        using namespace SettingsPageCases;
        connectDevice();
        ScriptedDialogs script;
        const bool saving = operation == "save";
        if (saving) {
            refreshed();
            child<QSpinBox>("sbPort")->setValue(8080);
        }
        if (operation == "test") {
            editor()->setTestTimeout(1500);
            startTest("127.0.0.1", closedPort());
            QVERIFY(editor()->isTestRunning());
        } else {
            holdStep(*link, *window, *editor(),
                     busyStep(inModeChange, QByteArray::fromHex(saving ? "5013000102" : "4613000102")),
                     [&] { saving ? page->save() : page->refresh(); });
        }
        pressRefused(*link, *window, *editor(), script, inModeChange, [&] { return editor()->currentAction(); }, [&] {
            if (press == "refresh")
                page->refresh();
            else if (press == "save")
                page->save();
            else
                child<QPushButton>("pbTestConnection")->click();
        });
        // No test starts.
        QVERIFY(!editor()->isTestRunning() || operation == "test");
        letItEnd(*link, *window, *editor(), inModeChange);
        QCOMPARE(dialogLines(script), operation == "test" ? QStringList({SettingsStepEnds::busyLine(), TEST_FAILED})
                                                          : QStringList{SettingsStepEnds::busyLine()});
        if (operation == "test") {
            QVERIFY(link->device()->receivedFrames().isEmpty());
            return;
        }
        QVERIFY(editor()->isReadComplete());
        QCOMPARE(cell(2), be16(saving ? 8080 : 7777));
        QCOMPARE(SettingsStepEnds::received(*link, QByteArray::fromHex("9d")), saving ? 0 : 1);
    }

    // A read and a save end each way a step can end (SettingsPageCases::
    // stepEndRows). Another page's press while they run is refused
    // (anotherPagesPressRefused). Each time the editor says how it ended,
    // the overlay is gone, it is free, and the next read runs.
    void stepEnds_data()
    {
        SettingsPageCases::stepEndRows(cases());
    }

    void stepEnds()
    {
        connectDevice();
        SettingsPageCases::stepEnd(*link, *window, *editor(), cases());
    }

    // Another page's press (the modem page's read, whose mode change would
    // clear the buffer) while the editor's read or save holds the register
    // with a cell the register works on: refused with the word that names
    // the tab, nothing of it goes out, and the operation completes.
    void anotherPagesPressRefused_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << "read";
        QTest::newRow("save") << "save";
    }
    void anotherPagesPressRefused()
    {
        QFETCH(QString, operation);
        using namespace SettingsStepEnds;
        connectDevice();
        editor()->setPageTitle("Доступ к ОФД");
        const bool saving = operation == "save";
        ScriptedDialogs script;
        if (saving) {
            refreshed();
            child<QSpinBox>("sbPort")->setValue(8080);
        }
        const QByteArray held = QByteArray::fromHex(saving ? "5013000102" : "4613000102");
        editor()->setSettleInterval(1000);
        link->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::prefix(held)));
        link->device()->clearFrameLog();
        Servicemodemsettingswidget other;
        other.setStateReadDelay(20);
        saving ? page->save() : page->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(received(*link, held) == 1, 10000);
        const int clears = link->receivedClears();

        other.readSettings();
        QCOMPARE(dialogLines(script),
                 QStringList{"warning|Внимание|Выполняется операция с ККТ на вкладке «Доступ к ОФД». "
                             "Дождитесь ее окончания или прервите ее"});
        QVERIFY(!other.isOperationActive());
        QVERIFY(!other.isModeChangeActive());
        link->device()->releaseLostResults();
        QTRY_VERIFY_WITH_TIMEOUT(!editor()->isOperationActive(), 15000);
        QTRY_VERIFY(!window->shown);
        QCOMPARE(dialogLines(script).size(), 1);
        QCOMPARE(link->receivedClears(), clears);
        QVERIFY(editor()->isReadComplete());
        QCOMPARE(cell(2), be16(saving ? 8080 : 7777));
    }

    // The programming mode cannot be reached: no cell is read.
    void modeRefused()
    {
        connectDevice();
        SettingsPageCases::modeRefused(*link, *window, *editor(), cases(),
                                       "warning|Warning|Error setting KKT to programming mode");
    }
};

QTEST_MAIN(TestServiceModeCommonWidget)
#include "tst_servicemodecommonwidget.moc"
