/*
 * Checks whether the firmware image the register serves matches a reference file. doTest checks
 * the chosen paths, removes a stale part file, records the test's files and asks for programming
 * mode. frModeChanged then requests the address list, and the answer handler fills ipList for
 * downloadNextFirmware, which tries the addresses in turn through HttpFileLoader.
 * fileDownloadHandler starts FirmwareComparison, and comparisonFinished ends the operation and
 * shows the outcome. testStep, ipList with ipIndex, downloadThread and testFiles carry the test
 * between these calls. Errors and step cuts return testStep to Idle, so late answers are ignored.
 */
#include "widgets/service/testfirmwarewidget.h"

#include "ui_testfirmwarewidget.h"

#include "dialogs/dialogservice.h"
#include "httpfileloader/httpfileloader.h"

#include "protocol/frcommandcodes.h"
#include "protocol/franswers.h"
#include "protocol/frtexts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

// Appended to the folder picked by either chooser to give the download target.
const QString TestFirmwareWidget::DEVICE_FIRMWARE_FILE_NAME = QStringLiteral("zalmet_device.bin");

namespace {

// The numbers match what currentStep reports, since testStep is stored as a plain int.
enum TestStep {
    Idle = 0,
    WaitProgrammingMode = 1,
    AddressListRequested = 2,
};

// Each address from the list replaces %1 in turn.
const QString URL_FORM = QStringLiteral("http://%1/zalmet");

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString RESULT_TITLE = QStringLiteral("Результат проверки");

const QString SELECT_FILE_TITLE = QStringLiteral("Выберите файл прошивки");
const QString SELECT_FILE_FILTER = QStringLiteral("Файлы прошивок (*.bin);;Все файлы (*)");
const QString SELECT_FOLDER_TITLE = QStringLiteral("Выберите каталог для скачивания прошивки с устройства");

const QString NO_REFERENCE = QStringLiteral("Выберите файл эталонной прошивки");
const QString NO_SAVE_PATH = QStringLiteral("Укажите путь для сохранения прошивки с ККТ");
const QString REFERENCE_IS_TARGET = QStringLiteral(
    "Эталонная прошивка находится там, куда скачивается прошивка с ККТ, и была бы заменена. "
    "Выберите другой каталог для скачивания прошивки с ККТ");
const QString TEST_RUNNING = QStringLiteral("Прошивка с ККТ еще скачивается, дождитесь окончания проверки");
const QString LINK_REFUSED = QStringLiteral(
    "Файл %1 — символическая ссылка, прошивка с ККТ через ссылки не скачивается. "
    "Выберите другой каталог для скачивания прошивки с ККТ");

const QString WRONG_ADDRESS_LIST = QStringLiteral("Список IP адресов ККТ не получен: ответ ККТ не распознан");

const QString STATUS_MODE = QStringLiteral("Перевод ККТ в режим программирования");
const QString STATUS_ADDRESSES = QStringLiteral("Получение списка IP адресов");
const QString STATUS_DOWNLOADING = QStringLiteral("Скачиваю файл: %1");
const QString STATUS_DONE = QStringLiteral("Проверка завершена");

const QString NO_FIRMWARE = QStringLiteral("Не удалось получить файл прошивки с устройства");
const QString SIZES_DIFFER = QStringLiteral("Размеры прошивок не совпадают");
const QString DOWNLOADED_UNREADABLE = QStringLiteral("Не удалось прочитать скачанный файл прошивки");
const QString DOWNLOADED_REFUSED = QStringLiteral(
    "Скачанный файл прошивки %1 отклонен: он заменен ссылкой или файлом другого пользователя. "
    "Выберите другой каталог для скачивания прошивки с ККТ");
const QString DOWNLOADED_EMPTY = QStringLiteral("Не удалось прочитать скачанный файл прошивки. Код 2");
const QString REFERENCE_UNREADABLE = QStringLiteral("Не удалось прочитать эталонный файл прошивки");
const QString REFERENCE_EMPTY = QStringLiteral("Не удалось прочитать эталонный файл прошивки. Код 2");
const QString DIGESTS_DIFFER = QStringLiteral("Контрольные суммы прошивок не совпадают");
const QString IDENTICAL = QStringLiteral("Эталонная и скачанная прошивки идентичны");
const QString REFERENCE_CHANGED = QStringLiteral(
    "Эталонная прошивка изменилась во время проверки. Повторите проверку");
const QString COMPARISON_TIMED_OUT = QStringLiteral("Операция прервана: файлы прошивок не прочитаны за %1 с.");

// One file, whichever path names it.
QString samePathKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

TestFirmwareWidget::TestFirmwareWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::TestFirmwareWidget)
{
    ui->setupUi(this);
    // The address list is a read that prints nothing.
    setStepWorkLimit(DeviceWorkLimitMs);
    // The choosers pick the files of the test.
    addOperationInputs({ui->pbSelectFile, ui->pbSavePath});
    // The comparison reports its outcome here, after the download.
    connect(&comparison, &FirmwareComparison::finished, this, &TestFirmwareWidget::comparisonFinished);
}

TestFirmwareWidget::~TestFirmwareWidget()
{
    // The dialog closes: nothing of the test is left in the queue. A download
    // under way goes on by itself.
    if (isOperationActive())
        qDebug() << "FIRMWARE_TEST_CLOSED STEP=" << testStep;
    // Drops this page's queued tasks before the form is deleted, so no late answer reaches a
    // destroyed ui.
    cancelSteps();
    delete ui;
}

// downloadThread is a QPointer, so it reads as null once the loader's thread object is destroyed
// or is cleared in fileDownloadHandler.
bool TestFirmwareWidget::refusedWhileTesting()
{
    // Two downloads into one part file would mix their bytes.
    return refusedWhileBusy(downloadThread ? TEST_RUNNING : QString());
}

bool TestFirmwareWidget::refusedWhileOwnTest()
{
    // Choosing a file asks nothing of the register: another page's
    // operation does not stand in its way.
    return isOperationActive() && refusedWhileTesting();
}

// ---- choosing the files -----------------------------------------------------

void TestFirmwareWidget::on_pbSelectFile_clicked()
{
    // The files of a test stay as they are until it ends.
    if (refusedWhileOwnTest())
        return;
    const QString path = DialogService::getOpenFileName(this, SELECT_FILE_TITLE, QString(), SELECT_FILE_FILTER);
    // An empty path is a cancelled dialog; a folder or a missing path fails isFile.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    ui->leFileName->setText(path);
    // The target defaults to the reference's folder. For example, with reference /fw/a.bin the
    // target is /fw/ plus DEVICE_FIRMWARE_FILE_NAME. A reference that already has that name would
    // become its own target, which doTest refuses.
    ui->leSavePath->setText(QFileInfo(path).absolutePath() + QDir::separator() + DEVICE_FIRMWARE_FILE_NAME);
}

void TestFirmwareWidget::on_pbSavePath_clicked()
{
    if (refusedWhileOwnTest())
        return;
    const QString folder = DialogService::getExistingDirectory(this, SELECT_FOLDER_TITLE, QString());
    if (folder.isEmpty())
        return;
    ui->leSavePath->setText(folder + QDir::separator() + DEVICE_FIRMWARE_FILE_NAME);
}

bool TestFirmwareWidget::referenceIsDownloadTarget() const
{
    const QString reference = samePathKey(ui->leFileName->text());
    const QString target = ui->leSavePath->text();
    // Both the final file and the loader's part file are checked, each through samePathKey, so a
    // link or another spelling of the reference also counts.
    return reference == samePathKey(target) || reference == samePathKey(HttpFileLoader::partFileName(target));
}

// ---- the test -----------------------------------------------------------------

void TestFirmwareWidget::doTest()
{
    // The refusals come before anything touches the disk; the part file is removed only after
    // every check has passed.
    if (refusedWhileTesting())
        return;
    if (ui->leFileName->text().isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, NO_REFERENCE);
        return;
    }
    if (ui->leSavePath->text().isEmpty()) {
        DialogService::warning(this, WARNING_TITLE, NO_SAVE_PATH);
        return;
    }
    // The download would replace the reference and then compare it with itself.
    if (referenceIsDownloadTarget()) {
        qWarning().noquote() << "FIRMWARE_TEST_REFUSED reference is the download target" << ui->leFileName->text();
        DialogService::warning(this, WARNING_TITLE, REFERENCE_IS_TARGET);
        return;
    }
    // Nothing is written through a link, nor is a link taken for a stale
    // part file and removed.
    const QString target = ui->leSavePath->text();
    // Both the target and its part file are checked, since the loader writes the part file first.
    for (const QString &file : {target, HttpFileLoader::partFileName(target)}) {
        if (QFileInfo(file).isSymLink()) {
            qWarning().noquote() << "FIRMWARE_TEST_REFUSED symbolic link" << file;
            DialogService::warning(this, WARNING_TITLE, LINK_REFUSED.arg(file));
            return;
        }
    }
    // A part file of an earlier test may hold another image's bytes.
    const QString stalePart = HttpFileLoader::partFileName(target);
    if (QFile::exists(stalePart)) {
        qDebug().noquote() << "FIRMWARE_TEST_STALE_PART_REMOVED" << stalePart;
        QFile::remove(stalePart);
    }
    testFiles.reference = ui->leFileName->text();
    // The stamp is taken at the press, so that the comparison can notice a reference rewritten
    // during the download.
    testFiles.referenceStamp = FirmwareComparison::FileStamp::of(testFiles.reference);
    testFiles.target = target;
    // Set before requestMode, so that frModeChanged finds the test waiting for programming mode.
    testStep = WaitProgrammingMode;
    beginOperation(QStringLiteral("FIRMWARE_TEST"));
    ui->lbStatus->setText(STATUS_MODE);
    showWait(STATUS_MODE);
    requestMode(FrMode::Programming);
}

void TestFirmwareWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    // The base handles the mode change first; the status line is cleared for whatever comes next.
    WaitCommandWidget::frModeChanged(mode, error, code);
    ui->lbStatus->setText(QString());
    // A mode change the register refused reads the list all the same.
    if (mode == FrMode::Programming && testStep == WaitProgrammingMode) {
        ui->lbStatus->setText(STATUS_ADDRESSES);
        showWait(STATUS_ADDRESSES);
        testStep = AddressListRequested;
        // The request has no payload. Its tid is registered so that the step's silence and work
        // limits apply to it.
        addTimedWaitTid(commandsController()->sendRegisterReadCommand(FrRegister::Addresses, QByteArray()));
        return;
    }
    // Any other mode, or a mode change when no test waits for one, ends the operation.
    qDebug() << "FIRMWARE_TEST_NOTHING_TO_SEND STEP=" << testStep << "MODE=" << int(mode);
    endOperation();
}

void TestFirmwareWidget::frStepCut(const CutStep &step)
{
    // The step goes to Idle before the base handles the cut, so an answer still arriving is
    // dropped by the answer handler's step check.
    if (isOperationActive()) {
        testStep = Idle;
        ui->lbStatus->setText(QString());
    }
    WaitCommandWidget::frStepCut(step);
}

void TestFirmwareWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(tid)
    if (cmdCode != FrCommandCode::RegisterRead || testStep != AddressListRequested)
        return;
    ui->lbStatus->setText(QString());
    const FrAddressListAnswer answer(ba);
    qDebug().noquote() << "FIRMWARE_TEST_ADDRESS_ANSWER" << ba.toHex(' ');
    // A non-zero code means the answer was not recognised as an address list; the test ends with a
    // word.
    if (answer.code() != 0) {
        endOperation();
        DialogService::warning(this, WARNING_TITLE, WRONG_ADDRESS_LIST);
        return;
    }
    ui->leIpList->setText(answer.text());
    ipList = answer.addresses();
    // The addresses are tried in the order the register listed them.
    ipIndex = 0;
    downloadNextFirmware();
}

void TestFirmwareWidget::frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(cmdCode)
    Q_UNUSED(tid)
    ui->lbStatus->setText(QString());
    // Any command error ends the test, whatever the command was.
    testStep = Idle;
    const ResultCodeAnswer answer(ba, 3);
    // Cleared while the page still holds the register, and before the word:
    // what waited for the register runs once the operation has ended, and
    // what is queued while the user reads the word is not dropped.
    commandsController()->sendClearBufferCommand();
    endOperation();
    DialogService::warning(this, WARNING_TITLE, frErrorText(answer.code()));
}

void TestFirmwareWidget::downloadNextFirmware()
{
    // Nothing is asked of the register from here on: the dialog's status
    // line says what runs.
    hideWait();
    ui->lbStatus->setText(QString());
    // Example: with two addresses that both fail, ipIndex goes 0, 1, 2, and 2 >= 2 gives
    // NO_FIRMWARE. An empty list gives it at once.
    if (ipIndex >= ipList.size()) {
        endOperation();
        DialogService::warning(this, WARNING_TITLE, NO_FIRMWARE);
        return;
    }
    const QString url = URL_FORM.arg(ipList.at(ipIndex));
    ui->lbStatus->setText(STATUS_DOWNLOADING.arg(url));
    // The result arrives through the slot named by string, so its signature must match
    // fileDownloadHandler(QString).
    downloadThread = HttpFileLoader::download(url, testFiles.target, this, SLOT(fileDownloadHandler(QString)),
                                              DOWNLOAD_BLOCK_SIZE);
    if (!downloadThread) {
        // Nothing started, so no result will come: the next address.
        ++ipIndex;
        // The recursion stops because ipIndex grows until it reaches ipList.size().
        downloadNextFirmware();
    }
}

void TestFirmwareWidget::fileDownloadHandler(QString fileName)
{
    // Cleared first, so a new press is no longer refused once a download has ended.
    downloadThread.clear();
    // An empty name means the download from this address failed; the next address is tried.
    if (fileName.isEmpty()) {
        ++ipIndex;
        downloadNextFirmware();
        return;
    }
    ui->lbStatus->setText(STATUS_DONE);
    emit firmwareDownloaded(fileName);
    // The comparison uses the stamp taken at the press and the time limit current now, so
    // setComparisonTimeout changes only comparisons started later.
    comparison.start(testFiles.reference, testFiles.referenceStamp, fileName, m_comparisonTimeout);
}

void TestFirmwareWidget::comparisonFinished(FirmwareComparison::Outcome outcome)
{
    qDebug() << "FIRMWARE_TEST_COMPARED" << outcome;
    using Outcome = FirmwareComparison::Outcome;
    // These two outcomes say nothing about the images, so "Проверка завершена" is taken off; every
    // other outcome leaves it in place.
    if (outcome == Outcome::TimedOut || outcome == Outcome::ReferenceChanged)
        ui->lbStatus->setText(QString());
    // The operation ends before the message box, so the page is free again while the user reads
    // it.
    endOperation();
    switch (outcome) {
    case Outcome::Identical:
        DialogService::information(this, RESULT_TITLE, IDENTICAL);
        return;
    case Outcome::SizesDiffer:
        DialogService::warning(this, WARNING_TITLE, SIZES_DIFFER);
        return;
    case Outcome::DownloadedUnreadable:
        DialogService::warning(this, WARNING_TITLE, DOWNLOADED_UNREADABLE);
        return;
    case Outcome::DownloadedRefused:
        DialogService::warning(this, WARNING_TITLE, DOWNLOADED_REFUSED.arg(testFiles.target));
        return;
    case Outcome::DownloadedEmpty:
        DialogService::warning(this, WARNING_TITLE, DOWNLOADED_EMPTY);
        return;
    case Outcome::ReferenceUnreadable:
        DialogService::warning(this, WARNING_TITLE, REFERENCE_UNREADABLE);
        return;
    case Outcome::ReferenceEmpty:
        DialogService::warning(this, WARNING_TITLE, REFERENCE_EMPTY);
        return;
    case Outcome::DigestsDiffer:
        DialogService::warning(this, WARNING_TITLE, DIGESTS_DIFFER);
        return;
    case Outcome::ReferenceChanged:
        DialogService::warning(this, WARNING_TITLE, REFERENCE_CHANGED);
        return;
    case Outcome::TimedOut:
        // Whole seconds, rounded up, as every time-out is shown.
        DialogService::warning(this, WARNING_TITLE,
                               COMPARISON_TIMED_OUT.arg((qMax(comparison.limitMs(), 0) + 999) / 1000));
        return;
    }
}
