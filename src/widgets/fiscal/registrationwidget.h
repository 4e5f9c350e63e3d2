#pragma once

#include "widgets/common/requisitesetsender.h"
#include "widgets/common/waitcommandwidget.h"
#include "widgets/fiscal/outcomesettle.h"

#include "protocol/tlvrecord.h"

#include <QByteArray>
#include <QCheckBox>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>


class QAbstractButton;

namespace Ui {
class RegistrationWidget;
}

// The registration (fiscalisation) page. It shows the fiscal storage's number
// and the register's factory number, takes the factory number once when the
// register has none, reads the requisites of the last registration back into
// its form, and registers or re-registers the register: it checks the form,
// brings the device into fiscal-storage access (mode 6), sends the requisites
// and then the activation 0xA6, for real or as a preview print of the
// registration report.
//
// One pending step (RegistrationAction) tells every handler what an answer
// means. The page runs one operation at a time (a refresh, the factory
// number, a registration or a preview), from its press to its last answer;
// a device button pressed meanwhile is refused with a word, but for a
// registration or preview pressed during a refresh, which is sent once the
// refresh is over.
//
// What an operation sends is what was pressed: the factory number and the
// requisites are checked and taken at the press, before the activation
// question, and the inputs that feed them are locked from the press to the
// end of the operation (the page base's input lock), a refresh's included;
// the operation holds the page from its press, its questions included. A
// read-back still under way when a registration is pressed fills the form
// no further: what the registration sends is the form of its press.
//
// A repeat is never blind: an activation or a factory number whose result
// went missing after it went out (the link lost, a clear, its limit,
// "Прервать", a register that no longer knows the task, the program left),
// whose outcome is therefore not known, is settled by the next registration
// (once its question is answered), preview or factory number pressed
// (OutcomeSettle): that press only reads the register (the fiscal storage's
// registrations, read right before each activation too, and the state's
// factory number), says that the press was not sent, what the register did
// or that it cannot be told, and sends nothing of its own. What is pending
// is kept in the settings: the first such press after the program starts
// again settles it. A printer code for the activation is settled at once by
// the same reads: the report made and only its print missing, or no
// registration made.
//
// Every step ends when the register goes silent about it (the queue's
// silence limit) or works on it past its work limit: the mode change by the
// page base's, each command, every read-tag command of the read-back
// included, by printingWorkLimit() for the activation, after which the
// register prints, deviceWorkLimit() for any other; the requisites by the
// requisite sender. While an operation waits the overlay says what it waits
// for. The refresh when the tab is shown is an automatic read: while another
// page's operation holds the register it waits for its end, and only then
// reads (and clears the register's buffer). GUI thread only.
class RegistrationWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    // The pending step (4 is not used).
    enum RegistrationAction {
        Idle = 0,
        StateRequest = 1,          // the device state after the FN number or a new factory number
        FnNumberMode = 2,          // FN number: waiting for mode 6
        FnNumberAnswer = 3,        // FN number: waiting for the FN read 0x31
        RegistrationMode = 5,      // registration: waiting for mode 6
        RequisitesSent = 6,        // registration: requisites outstanding
        FactoryNumberMode = 7,     // factory number: waiting for mode 5
        FactoryNumberAnswer = 8,   // factory number: waiting for 0x61
        ActivationAnswer = 9,      // registration: waiting for the activation 0xA6
        ReadBackMode = 10,         // read-back: waiting for mode 6
        LastRegistrationAnswer = 11, // read-back: waiting for the FN read 0x43
        RegReportAnswer = 12,      // read-back: waiting for 0xDC
        TagsOutstanding = 13,      // read-back: read-tag commands outstanding
        ActivationBaseline = 14,   // registration: the FN's registrations read before the activation
        SettleRead = 15,           // the reads that settle a step cut short
    };

    explicit RegistrationWidget(QWidget *parent = nullptr);
    ~RegistrationWidget() override;

    // Reads the FN number, the device state when it is not known yet, and the
    // last registration back into the form. The main window calls it when the
    // registration tab is shown with the link up; while an operation of the
    // page runs it does nothing. While another page's operation holds the
    // register it reads once that has ended (if the link is still up), and
    // nothing is sent meanwhile.
    void refresh();
    // A refresh waits for another page's operation to end.
    bool isRefreshDeferred() const { return refreshDeferred; }

    int pendingAction() const { return action; }
    // The number of the last registration's fiscal document, from the last
    // read-back (0 before one).
    quint32 lastRegistrationFdNumber() const { return lastRegFdNumber; }
    // The change-reason mask sent as requisite 1205; nothing sets it but 0.
    quint32 changeReasons() const { return changeReasonMask; }

    // The requisites a registration sends, in sending order, from the form
    // as it stands.
    QList<RekvItem> registrationRequisites() const;

    RequisiteSetSender *requisiteSender() const { return rekvSender; }

    // How long the register may work on a command while it says that it
    // runs it: printingWorkLimit() for the activation (the register prints
    // the registration report or its preview), deviceWorkLimit() for any
    // other command (the FN reads, the state, the registration report
    // query, each read-tag command, the factory number). A register silent
    // about a command for the queue's silence limit ends it whatever these.
    int printingWorkLimit() const { return m_printingWorkLimit; }
    void setPrintingWorkLimit(int ms) { m_printingWorkLimit = ms; }
    int deviceWorkLimit() const { return m_deviceWorkLimit; }
    void setDeviceWorkLimit(int ms) { m_deviceWorkLimit = ms; }
    int workLimitFor(quint8 cmdCode) const;

    // The user has changed requisites of the form since the last read-back
    // (or the last registration).
    bool hasFormEdits() const { return formEdited; }
    // An activation or a factory number cut short waits to be settled by the
    // next press.
    bool outcomePending() const { return outcome.hasPending(); }

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void frStepCut(const CutStep &step) override;

private slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

    void on_pbDoRegistration_clicked();
    void on_pbPreviewPrint_clicked();
    void sendFrStateRequest();
    void on_pbRefresh_clicked();
    void on_pbSetFactoryNumber_clicked();
    void checkFiscalCheckBoxes();
    void checkAgentCheckBoxes();
    void checkEmptyCheckBoxes(QList<QCheckBox *> cbList);
    void on_pushButton_clicked();
    void on_cbSeparateMode_clicked();
    void on_cbAutomatMode_clicked();
    void on_tabWidget_currentChanged(int index);
    void on_cbRegReasonCode_currentIndexChanged(int index);
    void on_cbOfdName_currentIndexChanged(int);
    void on_pbGenerateRegNumber_clicked();
    void on_pbSendRegRekvs_clicked();
    void on_pbClearFn_clicked();

    // The requisite set's course.
    void rekvSetSending(bool resend);
    void rekvSetResending(int attempt);
    void rekvSetCompleted();
    void rekvSetFailed(quint16 tag, QByteArray answer);
    void rekvSetExhausted(QList<quint16> tags);
    void rekvSetAbandoned(RequisiteSetSender::AbandonReason reason);

    void linkStateChanged(bool connected);
    void formEditedByUser();

private:
    // The pending step reads the last registration back into the form.
    bool isReadingBack() const;
    // The pending step is one of a refresh: the FN number, the state or the
    // read-back.
    bool isRefreshing() const;
    // For a registration or preview pressed now: refused with a word while
    // an operation runs, but for a refresh that the registration may wait for.
    bool registrationRefused();
    // The refresh itself, with the register free: the operation begun and
    // its mode change asked for.
    void startRefresh();
    void continueRefresh();
    bool checkRegistrationData();
    // For a registration or preview pressed: the link and the form checked,
    // the form taken (pressedRequisites), and the operation begun, or, during
    // a refresh, the registration left waiting for its end; false when
    // refused (with a word).
    bool takePressedForm();
    // Begins the operation of the registration or preview pressed
    // (previewPrint) and sends it.
    void beginRegistration();
    void runRegistration();
    // The refresh a registration waited for stopped short: said now, or once
    // the activation question open is answered.
    void sayReadBackInterrupted();
    void sendRegRekvs();
    // Waits for the result of a command the page sent, within its work limit.
    // mark: the tag a read-tag command asks for (the wait's mark), 0 else.
    void waitForResult(quint8 tid, quint8 cmdCode, quint32 mark = 0);
    void waitForResult(CommandSendInfo info, quint32 mark = 0);
    void fnNumberAnswer(const QByteArray &ba);
    void stateAnswer(const QByteArray &ba);
    void factoryNumberAnswer();
    void sendActivation();
    void activationAnswer();
    // Why the settle's reads go out: a press found a step pending, or the
    // register answered a printer code for the activation.
    enum class SettleCause { Press, PrinterFault };
    // A press finds a step cut short still to be settled: the settle's reads
    // go out instead (or, without a link, the press is refused).
    bool settledFirst();
    // The settle's reads go out now, within the operation (begun when none
    // runs).
    void startSettle(SettleCause cause);
    // What the register did, as the settle's box says it.
    static QString settleWord(const OutcomeSettle::Outcome &settled);
    // A button's text as the words name it.
    static QString buttonText(const QAbstractButton *button);
    void settleReadDone();
    void finishSettle();
    // The register's factory number as the form shows it.
    void showFactoryNumber(quint32 factoryNumber);
    void readLastRegistration();
    void lastRegistrationAnswer(const QByteArray &ba);
    void readRegistrationTags();
    // The refresh is over (read, refused, given up): the operation ends,
    // word (if any) is shown, and a registration asked for meanwhile goes out.
    void refreshEnded(const QString &word = QString());
    void sendWaitingRegistration();
    // A registration asked for during a refresh that stopped short is not
    // sent; true when there was one.
    bool dropWaitingRegistration();
    // The answer or error of the read of tag.
    void tagAnswer(quint16 tag, const QByteArray &ba, bool absent);
    // The tags whose reads are still awaited, with cut (0: none), in the
    // order they are read.
    QList<quint16> tagsNotRead(quint16 cut = 0) const;
    // Every read-tag command has been answered: the read-back is over.
    void tagsRead();
    // A read-tag command cut by the register's silence or its work past the
    // limit after others were answered: the read-back ends, naming the
    // requisites not read. False for any other cut.
    bool readBackCut(const CutStep &step);
    void applyRegistrationTag(quint16 tag, const QByteArray &ba);
    // The widgets of a tag the device does not hold are emptied.
    void clearRegistrationTag(quint16 tag);
    void warn(const QString &text);
    // Forgets what was read of the register: its factory and FN numbers.
    void forgetDevice();

    Ui::RegistrationWidget *ui;
    RequisiteSetSender *rekvSender;
    // What the register did with a step cut short.
    OutcomeSettle outcome;
    // The text of the device button last pressed, as the words name it.
    QString pressedButton;
    // Why the settle under way reads the register, and the printer code.
    SettleCause settleCause = SettleCause::Press;
    quint8 settleFault = 0;
    bool stateRead = false;
    int action = Idle;
    QList<QCheckBox *> fiscalCheckBoxes;
    QList<QCheckBox *> agentCheckBoxes;
    bool agentTabVisited = false;
    bool taxTabVisited = false;
    bool previewPrint = false;
    // Edits of the user since the last read-back.
    bool formEdited = false;
    // The refresh under way reads the last registration back into the form.
    bool readBackWanted = true;
    // A registration pressed during a refresh, sent when it ends.
    bool registrationWaiting = false;
    // A registration pressed during the refresh under way holds the form:
    // its read-back fills it no further.
    bool formHeld = false;
    // The activation question is open.
    bool activationAsked = false;
    // The refresh stopped short while it was open.
    bool readBackInterruptedWhileAsked = false;
    // What the registration or preview pressed sends, taken at the press.
    QList<RekvItem> pressedRequisites;
    // The factory number pressed for, taken at the press.
    QString pressedFactoryNumber;
    quint32 changeReasonMask = 0;
    quint32 lastRegFdNumber = 0;
    // The refresh waits for the register (refresh()).
    bool refreshDeferred = false;
    int m_printingWorkLimit = PrintingWorkLimitMs;
    int m_deviceWorkLimit = DeviceWorkLimitMs;
};
