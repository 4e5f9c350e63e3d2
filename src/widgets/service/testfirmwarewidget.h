#pragma once

#include "widgets/common/waitcommandwidget.h"
#include "widgets/service/firmwarecomparison.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class QThread;

namespace Ui {
class TestFirmwareWidget;
}

// The firmware test page: whether the firmware image that the cash register
// serves over HTTP is the same as a reference file on this computer. A test
// brings the device into programming mode, reads its address list (register
// 0x31), downloads "http://<address>/zalmet" from the first address and from
// the next one whenever a download fails, then compares the sizes and the
// MD5 digests of the downloaded file and the reference file. A download
// target or part file that is a symbolic link is refused before the test
// starts; a downloaded file found replaced by a link, by a file with more
// than one link or by another user's file when it is compared is refused
// with a word instead of an outcome. The status label tells what runs; the outcome comes in a message
// box. The two paths show their end, the file's name, when the field is too
// narrow for the whole (PathLineEdit), and the whole in their tooltips.
//
// One test at a time: from "Выполнить проверку" to its outcome a press of it
// is refused with a word, and the two choosers are locked. A test works on
// the files of its press: the reference file and the download target are
// taken then, and a reference file that is not the same file by the
// comparison (rewritten or replaced meanwhile) ends the test with a word
// instead of an outcome.
//
// Every step ends with a word: the mode change and the address list by their
// answer, the register's refusal, a lost link, a clear of the register's
// buffer, the forced stop or the user's "Прервать" on the overlay, and when
// the register says nothing about the step for the queue's silence limit or
// works on it for longer than its work limit (stepWorkLimit(),
// DeviceWorkLimitMs: a read that prints nothing; the task is then given up
// and the queue goes on); the download by the file or by the failure of
// every address (the loader's own limits); the comparison by its outcome or
// by its limit, which is about the files, not the register. While the
// register is asked, the overlay shows the step ("Перевод ККТ в режим
// программирования", "Получение списка IP адресов"); the download and the
// comparison show in the status label only. The status label is cleared
// when a test ends without its outcome. Closing the dialog gives up what the
// test still waits for. A press of the test while another page's operation
// holds the register is refused with the word that names it.
class TestFirmwareWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // The name of the downloaded image in the folder chosen for it.
    static const QString DEVICE_FIRMWARE_FILE_NAME;
    // Bytes asked for per request.
    static constexpr qint32 DOWNLOAD_BLOCK_SIZE = 262144;
    // Reading and comparing the two files: a firmware image is read in well
    // under a second, so this is for a file on a disk that does not answer.
    static constexpr int DefaultComparisonTimeoutMs = 30000;

    explicit TestFirmwareWidget(QWidget *parent = nullptr);
    ~TestFirmwareWidget() override;

    // Starts a test with the files chosen.
    void doTest();

    // 0 idle, 1 waiting for programming mode, 2 the address list asked for
    // (and after it).
    int currentStep() const { return testStep; }

    int comparisonTimeout() const { return m_comparisonTimeout; }
    void setComparisonTimeout(int ms) { m_comparisonTimeout = ms; }

signals:
    // The image is downloaded to fileName and its comparison starts right
    // after this signal.
    void firmwareDownloaded(const QString &fileName);

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void frStepCut(const CutStep &step) override;

private slots:
    void on_pbSelectFile_clicked();
    void fileDownloadHandler(QString fileName);
    void on_pbSavePath_clicked();

private:
    // For the test's press, first of all: while a test runs, or another
    // page's operation holds the register, it says so and returns true.
    bool refusedWhileTesting();
    // For the choosers: the same while this page's test runs only.
    bool refusedWhileOwnTest();
    void downloadNextFirmware();
    // The outcome of comparing the downloaded file with the reference file.
    void comparisonFinished(FirmwareComparison::Outcome outcome);
    // The reference file would be overwritten by the download or its part file.
    bool referenceIsDownloadTarget() const;

    // The files of the test under way, as they were at its press.
    struct TestFiles
    {
        QString reference;
        FirmwareComparison::FileStamp referenceStamp;
        QString target;
    };

    Ui::TestFirmwareWidget *ui;
    int testStep = 0;
    QStringList ipList;
    int ipIndex = 0;
    QPointer<QThread> downloadThread;
    TestFiles testFiles;
    FirmwareComparison comparison;
    int m_comparisonTimeout = DefaultComparisonTimeoutMs;
};
