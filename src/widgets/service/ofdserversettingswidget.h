#pragma once

#include "widgets/common/readbackcells.h"
#include "widgets/common/tablecellexchange.h"
#include "widgets/common/waitcommandwidget.h"

#include <QPointer>
#include <QTimer>

class QTcpSocket;

namespace Ui {
class OfdServerSettingsWidget;
}

// The editor of the OFD server settings the register keeps in row 1 of its
// table 19: the server's address and port, the exchange channel, the interval
// at which the register polls its fiscal storage for messages to the OFD, and
// the initial value of the URL link. The OFD access page starts its read and
// its save; both run in the programming mode. "Проверка соединения" opens a
// TCP connection from this computer to the entered server and port, without
// the register, and sends nothing over it.
//
// A read, a save or a connection test is the editor's operation, one at a
// time: a press of another while one runs, the test's own included, is
// refused with the standard word. The test given up ("Прервать", the forced
// stop) stops its socket and its timer at once and says the standard word. The steps of a
// read or a save end as on the network pages (NetworkSettingsPage): a clear
// that drops cells the run awaits has them sent again, but for a write that
// had gone out; the forced stop says "Чтение таблицы отменено. Буффер
// остановлен" or "Запись таблицы отменена. Буффер остановлен" (the standard
// word when a write had gone out); a lost link or a clear during the mode
// change, the standard word; cells that never answer are given up after the
// run's idle passes and named. A save cut short names the cells whose writes
// were not confirmed, and so does a save whose write had gone out when it was
// dropped and was not answered since. While an operation runs the five
// inputs are locked: what goes out is what was pressed.
class OfdServerSettingsWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // What the next programming-mode result serves.
    enum Action { NoAction = 0, ReadAction = 1, SaveAction = 2 };

    // The connection test gives up after this time.
    static constexpr int DefaultTestTimeoutMs = 5000;

    explicit OfdServerSettingsWidget(QWidget *parent = nullptr);
    ~OfdServerSettingsWidget() override;

    // Reads the five cells from the register; false when refused (an
    // operation of the editor runs).
    bool startRead();
    // Writes the five cells back. Refused with a message until a read has
    // brought every cell: the form's defaults never reach the register, and
    // while a number the user typed is out of its input's own range. A cell
    // whose input the user left alone since the read is written as it was
    // read, also one the form cannot show so (a cell of another width); one
    // the user set (its input's change signal) is written as the form holds
    // it, whatever it equals. A number read out of its input's range widens
    // the input so that it shows what the register holds.
    void startSave();

    int currentAction() const { return action; }
    // The last read brought every cell, and none has been read since.
    bool isReadComplete() const { return readComplete; }
    // A connection test runs.
    bool isTestRunning() const { return !testSocket.isNull(); }

    int testTimeout() const { return m_testTimeout; }
    void setTestTimeout(int ms);
    // How long the register may work on one cell of the reads and writes
    // while it says that it runs it (TableCellExchange::DefaultWorkLimitMs).
    void setCellWorkLimit(int ms);
    // The pause before cells dropped by another clear go out again (1500 ms).
    int settleInterval() const { return readCells.settleInterval(); }
    void setSettleInterval(int ms);

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void forceStopped() override;
    void frStepCut(const CutStep &cut) override;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private slots:
    void on_pbTestConnection_clicked();
    void clearTestSocket();
    void testSocketConnectHandler();

private:
    void fillChannels();
    void beginRead();
    void save();
    void applyCell(const TableCell &cell, const QByteArray &value);
    // The bytes the form writes for a field.
    QByteArray formValue(int field) const;
    // Why the form cannot be written now (a number typed out of its
    // input's own range); empty when it can.
    QString saveRefusal() const;
    // Chooses the channel of the value; one the list lacks gets an item of
    // its own, named with the number read.
    void showChannel(int value, quint64 shown);
    void readFinished();
    void saveFinished();
    // Ends the operation cut short by cut: the runs and the waits given up,
    // the editor idle, and the word said (none for NoLink).
    void endCut(const CutStep &cut);
    // Ends the running connection test and its operation; the socket goes
    // later.
    void endTest();
    // Stops the socket and the timer of the test, if one runs, without a word.
    void stopTest();

    Ui::OfdServerSettingsWidget *ui;
    TableCellExchange readCells;
    TableCellExchange saveCells;
    ReadBackCells readBack;
    // The own ranges of the port and the interval (a read widens a box to
    // show a number out of it).
    QPair<int, int> portRange;
    QPair<int, int> intervalRange;
    int action = NoAction;
    bool readComplete = false;
    // The item added for a channel the list lacks; -1 when none.
    int ownChannelIndex = -1;
    QPointer<QTcpSocket> testSocket;
    QTimer testTimer;
    int m_testTimeout = DefaultTestTimeoutMs;
};
