#pragma once

#include "protocol/franswers.h"
#include "protocol/taskwatch.h"
#include "widgets/common/waitcommandwidget.h"

#include <QPointer>
#include <QStandardItemModel>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QTableView;
class QVBoxLayout;

// The device state page of the service mode. "Запросить состояние" gathers the
// state of the device and of its fiscal storage through a chain of seven
// commands, switching the device into the fiscal-storage access mode on the
// way, and shows it as a table of parameters and values. "Очистить буфер"
// stops every device page and clears the device's task buffer;
// "Переключить в режим выбора" leaves the device's current mode.
//
// One operation at a time: while the chain or the leave-mode command runs,
// the other device buttons are refused with a word, and so are they while
// another page's operation holds the register. "Очистить буфер" never is: it
// is the way out, and it ends the page's own operation as it ends every
// other page's. With no link the device buttons are refused with "Нет
// соединения с ККТ" and nothing is queued. While a step waits the overlay
// says what runs ("Запрос состояния ККТ", "Перевод ККТ в режим доступа ФН",
// "Перевод ККТ в режим выбора"), and its "Прервать" gives the operation up.
// A step ends when the register says nothing about it for the queue's
// silence limit or works on it for longer than DeviceWorkLimitMs (the mode
// change's steps as long); the hidden state-only request, which is no
// operation, is watched the same way and given up without a word. A step
// cut short by "Очистить буфер", by a clear of the buffer, by a lost link,
// by the register's silence or work, or by "Прервать" ends the operation
// with the word that says so; a mode change cut short fills the table with
// what is known, as a failed one does.
class ServiceFrStateWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // The position in the state chain.
    enum Step {
        Idle = 0,
        ModeRequested = 1,
        FnStateRequested = 2,
        FnDateRequested = 3,
        FnVersionRequested = 4,
        AddressRequested = 5,
        SoftwareVersionRequested = 6,
        DeviceTypeRequested = 7,
        StateOnlyRequested = 8
    };

    explicit ServiceFrStateWidget(QWidget *parent = nullptr);
    ~ServiceFrStateWidget() override;

    int currentStep() const { return step; }
    QTableView *stateTable() const { return tableView; }
    QStandardItemModel *model() const { return stateModel; }

protected slots:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;

protected:
    void frStepCut(const CutStep &cut) override;

private slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba) override;

    void on_pbGetState_clicked();
    void on_pbClearFrBuffer_clicked();
    void on_pbSetSelectMode_clicked();
    void on_pbOnlyState_clicked();

private:
    void buildForm();
    // Gives the hidden state-only request tid up when it is still queued:
    // the register said nothing about it, or worked on it, for ms (why).
    void giveUpStateOnly(quint8 tid, const char *why, int ms);
    void startChain(const QByteArray &stateAnswer);
    void sendStep(int nextStep, CommandSendInfo info);
    void fillStateTable();
    void appendRow(const QString &label, const QString &value);

    // The form.
    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QPushButton *pbGetState = nullptr;
    QPushButton *pbClearFrBuffer = nullptr;
    QPushButton *pbSetSelectMode = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *pbOnlyState = nullptr;
    QTableView *tableView = nullptr;

    QPointer<QStandardItemModel> stateModel;
    FrState frState;
    FnStateAnswer fnState;
    FrTypeAnswer frType;
    FnDateAnswer fnDate;
    QString softwareVersion;
    QString fnVersion;
    QString fnSoftwareType;
    QString deviceAddress;
    int step = Idle;
    // The hidden state-only request, watched for the register's silence and
    // its work past stepWorkLimit().
    TaskWatch stateOnlyWatch;
};
