#include "widgets/common/testconnectionbutton.h"
#include "widgets/service/testfirmvaredialog.h"
#include "widgets/service/testfirmwarewidget.h"

#include "dialogs/scripteddialogs.h"
#include "emulator/emuhttp.h"
#include "httpfileloader/httpfileloader.h"
#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"
#include "support/pagetest.h"
#include "support/scriptedhttpserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <cstdio>

#include <unistd.h>

namespace {

const QString WARNING = QStringLiteral("warning|Внимание|");
const QString IDENTICAL = QStringLiteral("info|Результат проверки|Эталонная и скачанная прошивки идентичны");
const QString DIGESTS_DIFFER = WARNING + QStringLiteral("Контрольные суммы прошивок не совпадают");
const QString SIZES_DIFFER = WARNING + QStringLiteral("Размеры прошивок не совпадают");
const QString NO_FIRMWARE = WARNING + QStringLiteral("Не удалось получить файл прошивки с устройства");
const QString REFUSED_TARGET = WARNING + QStringLiteral(
    "Эталонная прошивка находится там, куда скачивается прошивка с ККТ, и была бы заменена. "
    "Выберите другой каталог для скачивания прошивки с ККТ");
const QString DONE = QStringLiteral("Проверка завершена");
const QString LINK_REFUSED = WARNING + QStringLiteral(
    "Файл %1 — символическая ссылка, прошивка с ККТ через ссылки не скачивается. "
    "Выберите другой каталог для скачивания прошивки с ККТ");
const QString DOWNLOAD_REFUSED = WARNING + QStringLiteral(
    "Скачанный файл прошивки %1 отклонен: он заменен ссылкой или файлом другого пользователя. "
    "Выберите другой каталог для скачивания прошивки с ККТ");
const QString BUSY = WARNING + QStringLiteral("Выполняется операция с ККТ. Дождитесь ее окончания");
const QString DOWNLOADING = WARNING + QStringLiteral("Прошивка с ККТ еще скачивается, дождитесь окончания проверки");
const QString WRONG_LIST = WARNING + QStringLiteral("Список IP адресов ККТ не получен: ответ ККТ не распознан");
const QString CUT = WARNING + QStringLiteral("Операция прервана: ");
const QString LINK_LOST = CUT + QStringLiteral("потеряна связь с ККТ.");
const QString CLEARED = CUT + QStringLiteral("очищен буфер заданий ККТ.");
const QString TIMED_OUT = CUT + QStringLiteral("ККТ не ответила за 1 с.");
const QString OVERWORKED = CUT + QStringLiteral("ККТ не завершила команду за 1 с.");
const QString BY_USER = WARNING + QStringLiteral("Операция прервана пользователем.");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
    "прежде чем повторять операцию.");
const QString HELD_BY_TEST = WARNING + QStringLiteral(
    "Выполняется операция с ККТ на вкладке «Тестирование прошивки». Дождитесь ее окончания или прервите ее");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

class TestTestFirmwareWidget : public QObject, public PageTest<TestFirmvareDialog>
{
    Q_OBJECT

private:
    std::unique_ptr<EmuFirmwareServer> firmware;
    std::unique_ptr<ScriptedHttpServer> failing;
    std::unique_ptr<QTemporaryDir> dir;
    quint16 closedPort = 0;

    TestFirmwareWidget *testWidget() const { return page->testWidget(); }

    QString text(const char *lineEdit) const { return child<QLineEdit>(lineEdit)->text(); }
    QString status() const { return child<QLabel>("lbStatus")->text(); }
    QString path(const QString &name) const { return dir->path() + QLatin1Char('/') + name; }

    // "{refused}", "{404}" and "{emulator}" in a register text become those addresses.
    QString addresses(QString text) const
    {
        return text.replace("{refused}", QStringLiteral("127.0.0.1:%1").arg(closedPort))
            .replace("{404}", failing->address())
            .replace("{emulator}", firmware->address());
    }

    // Chooses the reference file, then (when given) the download folder,
    // through the page's buttons.
    void choose(const QString &reference, const QString &folder = QString())
    {
        ScriptedDialogs script;
        script.answerFile(reference);
        child<QPushButton>("pbSelectFile")->click();
        if (!folder.isEmpty()) {
            script.answerFile(folder);
            child<QPushButton>("pbSavePath")->click();
        }
    }

    // A test that can run: a reference identical to the image of the
    // emulator's web server, the download folder, and the register's address
    // list naming that server (or list when given).
    void prepareTest(const QString &list = QString())
    {
        QVERIFY(writeFile(path("etalon/etalon.bin"), firmware->image()));
        QVERIFY(QDir().mkpath(path("downloads")));
        const QByteArray addresses = (list.isEmpty() ? firmware->address() : list).toLatin1();
        link->device()->updateState([&](EmuState &s) { s.networkAddresses = addresses; });
        choose(path("etalon/etalon.bin"), path("downloads"));
    }

    // The page is free again: a test with nothing in the way ends identical.
    void nextTestRuns()
    {
        link->device()->clearAimedFaults();
        link->device()->updateState([&](EmuState &s) { s.networkAddresses = firmware->address().toLatin1(); });
        ScriptedDialogs next;
        child<QPushButton>("pbDoTest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(next), QStringList{IDENTICAL}, 30000);
        QCOMPARE(status(), DONE);
        QVERIFY(!testWidget()->isOperationActive());
    }

private slots:
    void initTestCase()
    {
        HttpFileLoader::Timings t;
        t.failedRetryMs = 20;
        t.timeoutRetryMs = 20;
        t.requestTimeoutMs = 30000;
        HttpFileLoader::setDefaultTimings(t);
    }

    void init()
    {
        QVERIFY(openShell(true));
        firmware = std::make_unique<EmuFirmwareServer>();
        QVERIFY(firmware->listen());
        failing = std::make_unique<ScriptedHttpServer>();
        failing->setDefaultReply(ScriptedHttpServer::NotFound);
        QVERIFY(failing->listen());
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        page = std::make_unique<TestFirmvareDialog>();
        testWidget()->setStateReadDelay(20);
    }

    void cleanup()
    {
        closeShell();
        firmware.reset();
        failing.reset();
        dir.reset();
    }

    void form()
    {
        QCOMPARE(page->windowTitle(), QString("Тестирование прошивки"));
        QCOMPARE(child<QPushButton>("pushButton")->text(), QString("Закрыть"));
        QCOMPARE(child<QPushButton>("pbDoTest")->text(), QString("Выполнить проверку"));
        QCOMPARE(testWidget()->objectName(), QString("wgtTest"));
        QCOMPARE(child<QLabel>("label")->text(), QString("IP адрес"));
        QCOMPARE(child<QLabel>("label_2")->text(), QString("Эталонная прошивка"));
        QCOMPARE(child<QLabel>("label_3")->text(), QString("Скачать прошивку с ККТ в"));
        QCOMPARE(child<QLineEdit>("leIpList")->placeholderText(), QString("Будет определен автоматически"));
        for (const char *name : {"leIpList", "leFileName", "leSavePath"}) {
            QVERIFY(child<QLineEdit>(name)->isReadOnly());
            QVERIFY(child<QLineEdit>(name)->text().isEmpty());
        }
        QCOMPARE(child<QPushButton>("pbSelectFile")->text(), QString("Выбрать"));
        QCOMPARE(child<QPushButton>("pbSavePath")->text(), QString("Выбрать"));
        QCOMPARE(status(), QString("..."));
        QCOMPARE(testWidget()->currentStep(), 0);

        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        child<QPushButton>("pushButton")->click();
        QVERIFY(!page->isVisible());
        QCOMPARE(page->result(), int(QDialog::Rejected));
    }

    // A path longer than its field shows its end, the file's name, with an
    // ellipsis where the beginning is left out; the whole path is in the
    // field's tooltip. One that fits is shown whole.
    void longPathsShowTheirEnd_data()
    {
        QTest::addColumn<int>("fieldWidth"); // of the fields, about
        QTest::addColumn<bool>("cut");
        QTest::newRow("fields of 300 pixels") << 300 << true;
        QTest::newRow("fields wider than the paths") << 4000 << false;
    }
    void longPathsShowTheirEnd()
    {
        QFETCH(int, fieldWidth);
        QFETCH(bool, cut);
        const QString folder = path("a-rather-long-folder-of-firmware-images/of-the-register-in-the-shop/2024");
        QVERIFY(QDir().mkpath(folder));
        const QString reference = folder + "/etalon-3.0.8.bin";
        QVERIFY(writeFile(reference, "image"));
        ScriptedDialogs script;
        script.answerFile(reference);
        child<QPushButton>("pbSelectFile")->click();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // The dialog widened or narrowed by what brings its fields to the width.
        auto *first = child<QLineEdit>("leFileName");
        page->resize(page->width() + fieldWidth - first->width(), page->height());
        QTRY_VERIFY(qAbs(first->width() - fieldWidth) < 20);
        const QStringList paths{reference, folder + "/zalmet_device.bin"};
        const QStringList names{"leFileName", "leSavePath"};
        for (int i = 0; i < names.size(); ++i) {
            auto *field = child<QLineEdit>(qPrintable(names.at(i)));
            QCOMPARE(field->text(), paths.at(i));
            QCOMPARE(field->toolTip(), paths.at(i));
            const QString shown = field->property("shownText").toString();
            if (!cut) {
                QCOMPARE(shown, paths.at(i));
                continue;
            }
            const QString name = paths.at(i).section('/', -1);
            QVERIFY2(shown.startsWith(QChar(0x2026)) && shown.endsWith("/" + name), qPrintable(shown));
            QVERIFY2(field->fontMetrics().horizontalAdvance(shown) < field->width(), qPrintable(shown));
        }
    }

    // The two choosers and what they ask.
    void choosingFiles()
    {
        const QString reference = path("ref/etalon.bin");
        QVERIFY(writeFile(reference, "image"));
        QVERIFY(QDir().mkpath(path("downloads")));
        ScriptedDialogs script;

        script.answerFile(path("ref/missing.bin"));
        child<QPushButton>("pbSelectFile")->click();
        QCOMPARE(text("leFileName"), QString());
        script.reject();
        child<QPushButton>("pbSelectFile")->click();
        QCOMPARE(text("leFileName"), QString());

        script.answerFile(reference);
        child<QPushButton>("pbSelectFile")->click();
        QCOMPARE(text("leFileName"), reference);
        QCOMPARE(text("leSavePath"), path("ref/zalmet_device.bin"));

        script.answerFile(path("downloads"));
        child<QPushButton>("pbSavePath")->click();
        QCOMPARE(text("leFileName"), reference);
        QCOMPARE(text("leSavePath"), path("downloads/zalmet_device.bin"));
        script.reject();
        child<QPushButton>("pbSavePath")->click();
        QCOMPARE(text("leSavePath"), path("downloads/zalmet_device.bin"));

        // A reference chosen afterwards sets the save path again.
        script.answerFile(reference);
        child<QPushButton>("pbSelectFile")->click();
        QCOMPARE(text("leSavePath"), path("ref/zalmet_device.bin"));

        const QList<DialogRecord> records = script.records();
        QCOMPARE(records.size(), 6);
        QCOMPARE(records.at(0).kind, DialogKind::OpenFile);
        QCOMPARE(records.at(0).title, QString("Выберите файл прошивки"));
        QCOMPARE(records.at(0).filter, QString("Файлы прошивок (*.bin);;Все файлы (*)"));
        QCOMPARE(records.at(0).text, QString());
        QCOMPARE(records.at(3).kind, DialogKind::Directory);
        QCOMPARE(records.at(3).title, QString("Выберите каталог для скачивания прошивки с устройства"));
        QCOMPARE(records.at(3).text, QString());
    }

    // Tests refused before anything goes to the device.
    void refused_data()
    {
        QTest::addColumn<QString>("reference"); // relative to the test folder; empty: none chosen
        QTest::addColumn<QString>("folder");    // the download folder chosen; empty: the reference's
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("linkPath"); // a symbolic link in the download folder, to outside it
        QTest::addColumn<bool>("dangling"); // the link points at nothing

        QTest::newRow("no reference") << "" << "" << WARNING + "Выберите файл эталонной прошивки" << "" << false;
        QTest::newRow("reference is the download target")
            << "a/zalmet_device.bin" << "" << REFUSED_TARGET << "" << false;
        QTest::newRow("reference is the target, through another folder name")
            << "a/zalmet_device.bin" << "a/../a" << REFUSED_TARGET << "" << false;
        QTest::newRow("reference is the download's part file")
            << "a/zalmet_device.bin.part" << "" << REFUSED_TARGET << "" << false;
        QTest::newRow("the part file is a dangling link")
            << "etalon.bin" << "d" << LINK_REFUSED << "d/zalmet_device.bin.part" << true;
        QTest::newRow("the part file is a link to an existing file")
            << "etalon.bin" << "d" << LINK_REFUSED << "d/zalmet_device.bin.part" << false;
        QTest::newRow("the target is a dangling link")
            << "etalon.bin" << "d" << LINK_REFUSED << "d/zalmet_device.bin" << true;
        QTest::newRow("the target is a link to an existing file")
            << "etalon.bin" << "d" << LINK_REFUSED << "d/zalmet_device.bin" << false;
    }

    void refused()
    {
        QFETCH(QString, reference);
        QFETCH(QString, folder);
        QFETCH(QString, dialog);
        QFETCH(QString, linkPath);
        QFETCH(bool, dangling);

        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString linked = outside.path() + "/elsewhere.bin";
        if (!linkPath.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(path(linkPath)).absolutePath()));
            if (!dangling)
                QVERIFY(writeFile(linked, QByteArray(100, 'e')));
            QVERIFY(QFile::link(linked, path(linkPath)));
            dialog = dialog.arg(path(linkPath));
        }
        QVERIFY(link->connectLink());
        if (!reference.isEmpty()) {
            QVERIFY(writeFile(path(reference), "the reference image"));
            choose(path(reference), folder.isEmpty() ? QString() : path(folder));
        }
        if (reference.endsWith(".part")) // the chooser proposes another name: type the clash in
            QVERIFY(QMetaObject::invokeMethod(child<QLineEdit>("leSavePath"), "setText",
                                              Q_ARG(QString, path("a/zalmet_device.bin"))));
        link->device()->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        QCOMPARE(dialogLines(script), QStringList{dialog});
        QTest::qWait(100);
        QVERIFY(link->device()->receivedFrames().isEmpty());
        QCOMPARE(testWidget()->currentStep(), 0);
        if (!reference.isEmpty())
            QCOMPARE(readFile(path(reference)), QByteArray("the reference image"));
        if (!linkPath.isEmpty()) {
            // Left as it was, and nothing written through it.
            QVERIFY(QFileInfo(path(linkPath)).isSymLink());
            if (dangling)
                QVERIFY(!QFileInfo::exists(linked));
            else
                QCOMPARE(readFile(linked), QByteArray(100, 'e'));
        }
    }

    // The whole test: the register's address list, its web server and the
    // reference file, against the boxes shown and what was fetched.
    void endToEnd_data()
    {
        QTest::addColumn<QString>("registerText");  // see addresses()
        QTest::addColumn<QString>("reference");     // "same", "one byte", "longer", "shorter"
        QTest::addColumn<bool>("stalePart");        // a part file of other bytes waits
        QTest::addColumn<int>("faultCommand");      // a device error for this command; 0: none
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("finalStatus");
        QTest::addColumn<int>("imageRequests");     // to the emulator's web server
        QTest::addColumn<int>("failingRequests");   // to the failing server

        QTest::newRow("one address, identical")
            << "{emulator}" << "same" << false << 0 << QStringList{IDENTICAL} << DONE << 2 << 0;
        QTest::newRow("two addresses, the first refused, identical")
            << "{refused},{emulator}" << "same" << false << 0 << QStringList{IDENTICAL} << DONE << 2 << 0;
        QTest::newRow("two addresses, the first refused, one byte differs")
            << "{refused},{emulator}" << "one byte" << false << 0 << QStringList{DIGESTS_DIFFER} << DONE << 2 << 0;
        QTest::newRow("two addresses, the first refused, the reference longer")
            << "{refused},{emulator}" << "longer" << false << 0 << QStringList{SIZES_DIFFER} << DONE << 2 << 0;
        QTest::newRow("two addresses, the first refused, the reference shorter")
            << "{refused},{emulator}" << "shorter" << false << 0 << QStringList{SIZES_DIFFER} << DONE << 2 << 0;
        QTest::newRow("the first answers 404")
            << "{404},{emulator}" << "same" << false << 0 << QStringList{IDENTICAL} << DONE << 2 << 1;
        QTest::newRow("a stale part file is not resumed")
            << "{emulator}" << "same" << true << 0 << QStringList{IDENTICAL} << DONE << 2 << 0;
        QTest::newRow("every address fails")
            << "{404},{refused}" << "same" << false << 0 << QStringList{NO_FIRMWARE} << "" << 0 << 1;
        QTest::newRow("a trailing comma: the empty entry fails too")
            << "{404}," << "same" << false << 0 << QStringList{NO_FIRMWARE} << "" << 0 << 1;
        QTest::newRow("programming mode refused: the list is read all the same")
            << "{emulator}" << "same" << false << 0x56
            << QStringList{WARNING + "При смене режима произошла ошибка. %1", IDENTICAL}
            << DONE << 2 << 0;
        QTest::newRow("the address list refused")
            << "{emulator}" << "same" << false << 0x91
            << QStringList{WARNING + "%1"} << "" << 0 << 0;
    }

    void endToEnd()
    {
        QFETCH(QString, registerText);
        QFETCH(QString, reference);
        QFETCH(bool, stalePart);
        QFETCH(int, faultCommand);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, finalStatus);
        QFETCH(int, imageRequests);
        QFETCH(int, failingRequests);

        const QByteArray image = firmware->image();
        QByteArray referenceBytes = image;
        if (reference == "one byte")
            referenceBytes[100000] = char(referenceBytes.at(100000) ^ 0x01);
        else if (reference == "longer")
            referenceBytes += '\0';
        else if (reference == "shorter")
            referenceBytes.chop(1);
        QVERIFY(writeFile(path("etalon/etalon.bin"), referenceBytes));
        QVERIFY(QDir().mkpath(path("downloads")));
        const QString target = path("downloads/zalmet_device.bin");
        if (stalePart)
            QVERIFY(writeFile(HttpFileLoader::partFileName(target), QByteArray(200000, 'x')));

        const QString listText = addresses(registerText);
        link->device()->updateState([&](EmuState &s) { s.networkAddresses = listText.toLatin1(); });
        QVERIFY(link->connectLink());
        choose(path("etalon/etalon.bin"), path("downloads"));
        QCOMPARE(text("leSavePath"), target);
        if (faultCommand != 0) {
            link->device()->setCommandError(quint8(faultCommand), 0x7A);
            for (QString &line : dialogs) {
                if (line.contains("%1"))
                    line = line.arg(frErrorText(0x7A));
            }
        }
        link->device()->clearFrameLog();

        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        QCOMPARE(status(), QString("Перевод ККТ в режим программирования"));
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 60000);

        QCOMPARE(status(), finalStatus);
        QCOMPARE(link->pageCommands().value(0), QString("91 31"));
        QCOMPARE(firmware->requestCount(), imageRequests);
        QCOMPARE(failing->requestCount(), failingRequests);
        if (faultCommand == 0x91) {
            QCOMPARE(testWidget()->currentStep(), 0);
            // The device's task buffer is cleared after the box.
            QTRY_VERIFY(link->device()->receivedFrames().constLast().transportCode() == 0xC4);
            QVERIFY(text("leIpList").isEmpty());
            return;
        }
        QCOMPARE(text("leIpList"), listText);
        QCOMPARE(testWidget()->currentStep(), 2);
        if (imageRequests > 0) {
            QCOMPARE(firmware->requestedRanges(), (QList<QByteArray>{"bytes=0-262144", "bytes=262145-524289"}));
            QVERIFY(readFile(target) == image);
            QVERIFY(!QFile::exists(HttpFileLoader::partFileName(target)));
        }
        // The reference is never touched.
        QVERIFY(readFile(path("etalon/etalon.bin")) == referenceBytes);
    }

    // An address list of the wrong form ends the test with a word.
    void wrongAddressAnswer()
    {
        QVERIFY(writeFile(path("etalon.bin"), "x"));
        QVERIFY(link->connectLink());
        choose(path("etalon.bin"));
        link->device()->setCommandAnswer(QByteArray::fromHex("9131"), QByteArray("U\0", 2));
        link->device()->clearFrameLog();
        ScriptedDialogs script;
        testWidget()->doTest();
        QTRY_COMPARE_WITH_TIMEOUT(link->pageCommands(), QStringList{"91 31"}, 15000);
        QTRY_COMPARE(dialogLines(script), QStringList{WRONG_LIST});
        QCOMPARE(status(), QString());
        QCOMPARE(firmware->requestCount(), 0);
        QVERIFY(!testWidget()->isOperationActive());
        QCOMPARE(testWidget()->currentStep(), 2);
    }

    // "Выполнить проверку" and the two choosers pressed while a test runs, in
    // its mode change, while the address list is read, or while the image is
    // downloaded: the test's press is refused with a word, the choosers are
    // locked and open nothing; nothing more goes to the register, the fields
    // stay, and the test under way goes on as it was.
    void pressWhileBusy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("held"); // "mode change", "address list", "download"
        QTest::addColumn<QString>("dialog"); // empty: none
        for (const char *button : {"pbDoTest", "pbSelectFile", "pbSavePath"}) {
            const bool chooser = QString(button) != "pbDoTest";
            for (const char *held : {"mode change", "address list", "download"}) {
                const QString row = QString("%1, %2").arg(button, held);
                QTest::newRow(qPrintable(row))
                    << QString(button) << QString(held)
                    << (chooser ? QString() : QString(held) == "download" ? DOWNLOADING : BUSY);
            }
        }
    }
    void pressWhileBusy()
    {
        QFETCH(QString, button);
        QFETCH(QString, held);
        QFETCH(QString, dialog);
        FrEmulator *device = link->device();
        // The first request of the image stalls until its time-out, then it comes.
        ScriptedHttpServer stalling;
        stalling.setBody(firmware->image());
        stalling.script(ScriptedHttpServer::Stall);
        QVERIFY(stalling.listen());
        HttpFileLoader::Timings shortRequests = HttpFileLoader::defaultTimings();
        shortRequests.requestTimeoutMs = 1000;
        HttpFileLoader::setDefaultTimings(shortRequests);
        prepareTest(held == "download" ? stalling.address() : QString());
        QVERIFY(link->connectLink());
        testWidget()->setModeRestartInterval(60000);
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        if (held != "download") {
            const quint8 code = held == "mode change" ? 0x3F : 0x91;
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(code)));
        }
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        if (held == "mode change")
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x3F) == 1, 10000);
        else if (held == "address list")
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x91) == 1, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(stalling.requestCount() == 1, 10000);
        const QStringList commands = link->pageCommands();
        const int clears = link->receivedClears();
        const int step = testWidget()->currentStep();
        const QString shown = status();
        const QString reference = text("leFileName");
        const QString target = text("leSavePath");

        const QStringList dialogs = dialog.isEmpty() ? QStringList() : QStringList{dialog};
        if (button != "pbDoTest") {
            QVERIFY(!child<QPushButton>(qPrintable(button))->isEnabled());
            script.answerFile(path("elsewhere"));
        }
        child<QPushButton>(qPrintable(button))->click();
        QCOMPARE(dialogLines(script), dialogs);
        QTest::qWait(100);
        QCOMPARE(link->pageCommands(), commands);
        QCOMPARE(link->receivedClears(), clears);
        QCOMPARE(testWidget()->currentStep(), step);
        QCOMPARE(status(), shown);
        QCOMPARE(text("leFileName"), reference);
        QCOMPARE(text("leSavePath"), target);
        QVERIFY(testWidget()->isOperationActive());
        if (held == "download") {
            // The stalled download goes on and its test ends as it would have.
            QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs + QStringList{IDENTICAL}, 30000);
            QVERIFY(!testWidget()->isOperationActive());
        }
        HttpFileLoader::Timings restored = shortRequests;
        restored.requestTimeoutMs = 30000;
        HttpFileLoader::setDefaultTimings(restored);
    }

    // What feeds a test, changed while it runs: during its mode change (at
    // once after the press) and after its first answer (the address list, as
    // the download starts). The choosers are locked; a path set into a field
    // anyway does not count: the image goes into the folder of the press and
    // is compared with the reference of the press. A reference file rewritten
    // or replaced on the disk meanwhile is not compared: the test says so.
    void filesFixedAtPress_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("dialogs");
        const QString changed = WARNING + "Эталонная прошивка изменилась во время проверки. Повторите проверку";
        for (const char *phase : {"mode change", "address list answered"}) {
            const auto row = [phase](const char *name) { return QString("%1, %2").arg(name, phase).toUtf8(); };
            QTest::newRow(row("another reference chosen").constData()) << "reference" << QStringList{IDENTICAL};
            QTest::newRow(row("another download folder chosen").constData()) << "folder" << QStringList{IDENTICAL};
            QTest::newRow(row("the reference rewritten").constData()) << "rewritten" << QStringList{changed};
            QTest::newRow(row("the reference replaced").constData()) << "replaced" << QStringList{changed};
        }
    }
    void filesFixedAtPress()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, dialogs);
        const bool afterFirstAnswer = QString(QTest::currentDataTag()).endsWith("address list answered");
        prepareTest();
        const QString reference = path("etalon/etalon.bin");
        const QString target = path("downloads/zalmet_device.bin");
        // Another reference, of the image's size, one byte off.
        QByteArray otherBytes = firmware->image();
        otherBytes[1000] = char(otherBytes.at(1000) ^ 0x01);
        QVERIFY(writeFile(path("other/other.bin"), otherBytes));
        QVERIFY(QDir().mkpath(path("elsewhere")));
        QVERIFY(link->connectLink());
        link->device()->clearFrameLog();

        ScriptedDialogs script;
        bool editedInTime = false;
        bool choosersLocked = false;
        const auto edit = [&] {
            // The comparison has not begun.
            editedInTime = testWidget()->isOperationActive() && !QFile::exists(target);
            choosersLocked = !child<QPushButton>("pbSelectFile")->isEnabled()
                && !child<QPushButton>("pbSavePath")->isEnabled();
            if (change == "reference") {
                script.answerFile(path("other/other.bin"));
                child<QPushButton>("pbSelectFile")->click();
                QMetaObject::invokeMethod(child<QLineEdit>("leFileName"), "setText",
                                          Q_ARG(QString, path("other/other.bin")));
            } else if (change == "folder") {
                script.answerFile(path("elsewhere"));
                child<QPushButton>("pbSavePath")->click();
                QMetaObject::invokeMethod(child<QLineEdit>("leSavePath"), "setText",
                                          Q_ARG(QString, path("elsewhere/zalmet_device.bin")));
            } else if (change == "rewritten") {
                QVERIFY(writeFile(reference, firmware->image() + "x"));
            } else if (change == "replaced") {
                // Another file moved over it: of the same size, but not the same file.
                QVERIFY(QFile::copy(path("other/other.bin"), path("etalon/new.bin")));
                QCOMPARE(::rename(QFile::encodeName(path("etalon/new.bin")).constData(),
                                  QFile::encodeName(reference).constData()),
                         0);
            }
        };
        QMetaObject::Connection listAnswered;
        if (afterFirstAnswer) {
            listAnswered = connect(child<QLineEdit>("leIpList"), &QLineEdit::textChanged, this,
                                   [&] {
                                       disconnect(listAnswered);
                                       edit();
                                   },
                                   Qt::QueuedConnection);
        }
        child<QPushButton>("pbDoTest")->click();
        if (!afterFirstAnswer)
            edit();

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 30000);
        disconnect(listAnswered);
        QVERIFY(editedInTime);
        QVERIFY(choosersLocked);
        QVERIFY(!testWidget()->isOperationActive());
        QCOMPARE(status(), dialogs.value(0) == IDENTICAL ? DONE : QString());
        // The image went into the folder of the press, and nowhere else.
        QVERIFY(readFile(target) == firmware->image());
        QVERIFY(QDir(path("elsewhere")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        QCOMPARE(firmware->requestCount(), 2);
        // Free again, the choosers with it.
        QVERIFY(child<QPushButton>("pbSelectFile")->isEnabled());
        QVERIFY(child<QPushButton>("pbSavePath")->isEnabled());
    }

    // The downloaded image is swapped, between the download's end and the
    // comparison, for a file of the image's bytes that was not downloaded:
    // the comparison refuses it as the download would have, and never says
    // it is identical.
    void swappedDownload_data()
    {
        QTest::addColumn<QString>("swap");
        QTest::newRow("a symbolic link to a copy elsewhere") << "symlink";
        QTest::newRow("a hard link to a copy elsewhere") << "hardlink";
        QTest::newRow("a copy of another user") << "owner";
    }

    void swappedDownload()
    {
        QFETCH(QString, swap);
        if (swap == "owner" && ::geteuid() != 0)
            QSKIP("making a file of another user needs root");
        prepareTest();
        const QString target = path("downloads/zalmet_device.bin");
        const QString copy = path("elsewhere/copy.bin");
        QVERIFY(writeFile(copy, firmware->image()));
        QVERIFY(link->connectLink());

        bool swapped = false;
        connect(testWidget(), &TestFirmwareWidget::firmwareDownloaded, this, [&](const QString &file) {
            QCOMPARE(file, target);
            QVERIFY(QFile::remove(target));
            if (swap == "symlink") {
                QVERIFY(QFile::link(copy, target));
            } else if (swap == "hardlink") {
                QCOMPARE(::link(QFile::encodeName(copy).constData(), QFile::encodeName(target).constData()), 0);
            } else {
                QVERIFY(QFile::copy(copy, target));
                QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
            }
            swapped = true;
        });
        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{DOWNLOAD_REFUSED.arg(target)}, 30000);
        QVERIFY(swapped);
        QVERIFY(!testWidget()->isOperationActive());
        // Nothing written through what was planted.
        QVERIFY(readFile(copy) == firmware->image());
    }

    // Each step of the test ends each way it can, on a register that pushes
    // its results and on one that gives them on request: the mode change and
    // the address list by their answer, the register's refusal, the register
    // going away, a clear of its buffer (another page's, or another page's
    // mode change), the forced stop, or no result within the time-out (the
    // register's buffer is cleared and the queue goes on); the download by
    // its file or by no address giving it. Each time the page says how it
    // ended, its status line is cleared, and the next test runs.
    void testStepEnds_data()
    {
        QTest::addColumn<QString>("held"); // the step cut short: "3f", "91", or "" for none
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("poll");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("the list answered") << "" << "answer" << false << QStringList{IDENTICAL};
        QTest::newRow("the list answered, on request") << "" << "answer" << true << QStringList{IDENTICAL};
        QTest::newRow("the list refused") << "" << "refusal" << false << QStringList{WARNING + frErrorText(0x7A)};
        QTest::newRow("the list of a wrong form") << "" << "wrong form" << false << QStringList{WRONG_LIST};
        QTest::newRow("no address gives the image") << "" << "no image" << false << QStringList{NO_FIRMWARE};
        QTest::newRow("the list: the register goes away") << "91" << "link" << false << QStringList{LINK_LOST};
        QTest::newRow("the list: the register goes away, on request") << "91" << "link" << true << QStringList{LINK_LOST};
        QTest::newRow("the list: a clear of the buffer") << "91" << "clear" << true << QStringList{CLEARED};
        QTest::newRow("the list: another page's press")
            << "91" << "other page" << false << QStringList({HELD_BY_TEST, IDENTICAL});
        QTest::newRow("the list: forced stop") << "91" << "forced stop" << true << QStringList{CLEARED};
        QTest::newRow("the list: running past its limit") << "91" << "timeout" << false << QStringList{OVERWORKED};
        QTest::newRow("the list: running past its limit, on request")
            << "91" << "timeout" << true << QStringList{OVERWORKED};
        QTest::newRow("the mode change: the register goes away") << "3f" << "link" << true << QStringList{LINK_LOST};
        QTest::newRow("the mode change: forced stop") << "3f" << "forced stop" << true << QStringList{CLEARED};
        QTest::newRow("the mode change: another page's press")
            << "3f" << "other page" << false << QStringList({HELD_BY_TEST, IDENTICAL});
    }
    void testStepEnds()
    {
        QFETCH(QString, held);
        QFETCH(QString, end);
        QFETCH(bool, poll);
        QFETCH(QStringList, dialogs);
        FrEmulator *device = link->device();
        const quint16 port = device->tcpPort();
        prepareTest(end == "no image" ? failing->address() : QString());
        QVERIFY(link->connectLink());
        device->setPushResults(!poll);
        link->controller()->setPollInterval(poll ? 50 : FrCommandsController::DefaultPollIntervalMs);
        testWidget()->setModeRestartInterval(60000);
        if (!held.isEmpty()) {
            const quint8 code = quint8(held.toInt(nullptr, 16));
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(code)));
        }
        if (end == "refusal")
            device->setCommandError(0x91, 0x7A, EmuCommandFault::Form::ThreeBytes, 1);
        else if (end == "wrong form")
            device->setCommandAnswer(QByteArray::fromHex("9131"), QByteArray("U\0", 2), 1);
        else if (end == "timeout")
            testWidget()->setStepWorkLimit(300);
        device->clearFrameLog();
        ScriptedDialogs script;
        TestConnectionButton other;
        other.setStateReadDelay(20);

        child<QPushButton>("pbDoTest")->click();
        if (held == "91")
            QTRY_VERIFY_WITH_TIMEOUT(link->pageCommands() == QStringList{"91 31"}, 10000);
        else if (held == "3f")
            QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(0x3F) == 1, 10000);
        if (end == "other page") {
            // Refused: the test goes on once the register lets its step go.
            other.button()->click();
            QCOMPARE(dialogLines(script), dialogs.mid(0, 1));
            QVERIFY(!other.isOperationActive());
            device->releaseLostResults();
        }
        link->cutStep(end);

        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 30000);
        QVERIFY(!testWidget()->isOperationActive());
        QVERIFY(!testWidget()->isModeChangeActive());
        QCOMPARE(status(), end == "answer" || end == "other page" ? DONE : QString());
        QVERIFY(link->pageCommands().count("91 31") <= 1);
        if (end == "timeout") {
            // Given up: the register's buffer is cleared after it, and the queue is empty.
            QTRY_VERIFY(link->receivedClears() >= 2);
            QTRY_COMPARE(link->controller()->queuedTaskCount(), 0);
            // The next test runs with the whole time-out.
            testWidget()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        }

        if (end == "link")
            QVERIFY(link->reopenLink(port));
        QTRY_VERIFY(!other.isOperationActive());
        nextTestRuns();
        QCOMPARE(script.records().size(), dialogs.size());
    }

    // Every step of the test ends by its limit when nothing finishes it: each
    // step of the mode change (the state read, leaving the register's mode,
    // entering programming mode) by the mode change's work limit, the
    // address list by its work limit (given up, the queue goes on), both on
    // a register that keeps saying that it runs them; the
    // download by the loader's request time-out at every address, the
    // comparison by its own. Each time the page says so, the status line is
    // cleared, the page is free and the next test runs.
    void stepLimits_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("the mode change: the state read") << "3f" << QStringList{OVERWORKED};
        QTest::newRow("the mode change: leaving the register's mode")
            << "48" << QStringList{OVERWORKED + OUTCOME_UNKNOWN};
        QTest::newRow("the mode change: entering programming mode")
            << "56" << QStringList{OVERWORKED + OUTCOME_UNKNOWN};
        QTest::newRow("the address list") << "address list" << QStringList{OVERWORKED};
        QTest::newRow("the download") << "download" << QStringList{NO_FIRMWARE};
        QTest::newRow("the comparison")
            << "comparison" << QStringList{CUT + "файлы прошивок не прочитаны за 1 с."};
    }
    void stepLimits()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, dialogs);
        FrEmulator *device = link->device();
        // It starts every answer and never ends one.
        ScriptedHttpServer silent;
        silent.setBody(firmware->image());
        silent.setDefaultReply(ScriptedHttpServer::Stall);
        QVERIFY(silent.listen());
        const HttpFileLoader::Timings timings = HttpFileLoader::defaultTimings();
        int limitMs = 0;
        if (step == "3f" || step == "48" || step == "56") {
            limitMs = 300;
            testWidget()->setModeWorkLimit(limitMs);
            device->updateState([&](EmuState &s) { s.mode = step == "48" ? 1 : 0; });
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult,
                                                    EmuFaultTarget::command(quint8(step.toInt(nullptr, 16)))));
        } else if (step == "address list") {
            limitMs = 300;
            testWidget()->setStepWorkLimit(limitMs);
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x91)));
        } else if (step == "download") {
            HttpFileLoader::Timings quick = timings;
            quick.requestTimeoutMs = 200;
            limitMs = HttpFileLoader::MAX_ATTEMPTS * quick.requestTimeoutMs;
            HttpFileLoader::setDefaultTimings(quick);
        } else if (step == "comparison") {
            // Large enough that its reading takes far longer than its limit.
            QByteArray image(16 * 1024 * 1024, '\0');
            for (int i = 0; i < image.size(); i += 4096)
                image[i] = char(i / 4096);
            firmware->setImage(image);
            limitMs = 1;
            testWidget()->setComparisonTimeout(limitMs);
        }
        prepareTest(step == "download" ? silent.address() : QString());
        QVERIFY(link->connectLink());
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        device->clearFrameLog();

        ScriptedDialogs script;
        QElapsedTimer elapsed;
        elapsed.start();
        child<QPushButton>("pbDoTest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), dialogs, 30000);
        // Not before its limit (a coarse timer may fire 5 % early).
        QVERIFY2(elapsed.elapsed() >= limitMs * 95 / 100, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!testWidget()->isOperationActive());
        QVERIFY(!testWidget()->isModeChangeActive());
        QCOMPARE(status(), QString());
        if (step == "download")
            QCOMPARE(silent.requestCount(), HttpFileLoader::MAX_ATTEMPTS);
        // The queue answers the next task.
        QTRY_COMPARE(link->controller()->queuedTaskCount(), 0);
        QSignalSpy answers(link->controller(), &FrCommandsController::assyncAnswer);
        link->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);

        // The next test has the whole time.
        HttpFileLoader::setDefaultTimings(timings);
        testWidget()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        testWidget()->setComparisonTimeout(TestFirmwareWidget::DefaultComparisonTimeoutMs);
        testWidget()->setModeWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        nextTestRuns();
        QCOMPARE(script.records().size(), dialogs.size());
    }

    // The test on each kind of register, its address list aimed at: one
    // that works slowly and says so, one that gives its result only on
    // request (the product's own result requests), one that works long but
    // says so within the work limit: the test ends identical, nothing is
    // cleared under the list and nothing is sent twice, and the overlay says
    // what runs. One stuck saying that it runs the list past the work limit,
    // or silent about it for the silence limit: the standard word.
    // "Прервать" on the overlay while the register works: the user's word,
    // the queue empty, the late answer ignored. Each time the page is free
    // again and the next test runs.
    void registerKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("word"); // empty: the test ends identical
        QTest::newRow("slow") << "slow" << QString();
        QTest::newRow("on request") << "on request" << QString();
        QTest::newRow("long, says running") << "long" << QString();
        QTest::newRow("stuck running") << "stuck" << OVERWORKED;
        QTest::newRow("silent") << "silent" << TIMED_OUT;
        QTest::newRow("Прервать") << "abort" << BY_USER;
    }
    void registerKinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, word);
        constexpr int silenceMs = 500;
        FrEmulator *device = link->device();
        FrCommandsController *controller = link->controller();
        prepareTest();
        // Already in programming mode: the mode change only reads the state.
        device->updateState([](EmuState &s) { s.mode = 4; });
        QVERIFY(link->connectLink());
        const EmuFaultTarget list = EmuFaultTarget::command(0x91);
        if (kind == "on request") {
            // The product's own result requests.
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::OnRequest, list));
            QCOMPARE(controller->pollInterval(), int(FrCommandsController::DefaultPollIntervalMs));
        } else {
            controller->setPollInterval(100);
            controller->setSilenceLimit(silenceMs);
        }
        if (kind == "slow" || kind == "abort")
            device->addAimedFault(EmuAimedFault::slow(list, 3 * silenceMs));
        else if (kind == "long")
            device->addAimedFault(EmuAimedFault::slow(list, 6 * silenceMs));
        else if (kind == "stuck" || kind == "silent")
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, list));
        testWidget()->setStepWorkLimit(kind == "stuck" ? 2 * silenceMs : 10 * silenceMs);
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        QTRY_COMPARE_WITH_TIMEOUT(link->receivedCommands(0x91), 1, 10000);
        // The overlay is up while the register has the list.
        QVERIFY(window->shown);
        QVERIFY(window->calls.contains("show:Получение списка IP адресов"));
        if (kind == "silent")
            device->setMuted(true);
        if (kind == "abort") {
            link->root()->abortWait();
            QCOMPARE(controller->queuedTaskCount(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{word.isEmpty() ? IDENTICAL : word}, 15000);
        QVERIFY(!testWidget()->isOperationActive());
        QVERIFY(!window->shown);
        QCOMPARE(status(), word.isEmpty() ? DONE : QString());
        QCOMPARE(link->receivedCommands(0x91), 1);
        QTRY_COMPARE(link->receivedClears(), word.isEmpty() ? 1 : 2);
        if (kind == "long" || kind == "on request")
            QVERIFY2(!window->statuses.filter("ККТ выполняет команду: ").isEmpty(),
                     qPrintable(window->statuses.join('|')));
        if (kind == "abort") {
            // The register's late answer, had it kept the task, is ignored.
            QTest::qWait(3 * silenceMs);
            QCOMPARE(script.records().size(), 1);
            QCOMPARE(testWidget()->currentStep(), 0);
        }

        device->setMuted(false);
        device->setPushResults(true);
        controller->setSilenceLimit(FrCommandsController::DefaultSilenceLimitMs);
        testWidget()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        nextTestRuns();
        QCOMPARE(script.records().size(), 1);
    }

    // The dialog closed while the register does not finish a step of the
    // test (its mode change's state read, or the address list): the test's
    // steps leave the queue with it, so the register's other work goes on.
    void closingGivesUpTheTest_data()
    {
        QTest::addColumn<int>("held");
        QTest::newRow("in the mode change") << 0x3F;
        QTest::newRow("reading the address list") << 0x91;
    }
    void closingGivesUpTheTest()
    {
        QFETCH(int, held);
        FrEmulator *device = link->device();
        prepareTest();
        QVERIFY(link->connectLink());
        testWidget()->setModeRestartInterval(60000);
        device->setPushResults(false);
        link->controller()->setPollInterval(50);
        device->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(held))));
        device->clearFrameLog();
        ScriptedDialogs script;
        child<QPushButton>("pbDoTest")->click();
        QTRY_VERIFY_WITH_TIMEOUT(link->receivedCommands(quint8(held)) == 1, 10000);
        QVERIFY(testWidget()->isOperationActive());
        const int clears = link->receivedClears();

        page.reset();
        QCOMPARE(link->controller()->queuedTaskCount(), 0);
        QTRY_VERIFY(link->receivedClears() > clears);
        QVERIFY(script.records().isEmpty());
        QSignalSpy answers(link->controller(), &FrCommandsController::assyncAnswer);
        link->controller()->sendGetFrVersionCommand();
        QTRY_COMPARE(answers.count(), 1);
    }
};

QTEST_MAIN(TestTestFirmwareWidget)
#include "tst_testfirmwarewidget.moc"
