#pragma once

#include "widgets/fiscal/checkcommission.h"
#include "widgets/fiscal/recordobserver.h"

#include "protocol/tlvrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// What the register did with a command whose result went missing after it
// went out to it (its result lost with the link, by a clear of the task
// buffer, by its time limit, a register that no longer knows the task, a
// printer fault after a document, the program left or ended): such a
// command stays pending until the register's reports tell whether it ran,
// so that nothing is repeated or closed blind.
//
// The page keeps here what the register last showed (its picture): each
// state it reads (its mode change reads one right before each command), the
// cash in the drawer and the fiscal storage's registrations it reads, moved
// by the results of its own commands where they move it exactly. A command
// cut short is kept with the picture of just before it. Before anything else
// goes out the page reads what settleReads() names, and settle() compares.
// A verdict ("ran", "did not run") comes only from a figure of the register
// that the command's run must move, and did or did not:
// - shift opening: the shift number (the next one, or the same);
// - shift closing: the shift flag of the same shift number, or a later
//   shift number (the shift was closed);
// - check opening: whether a check is open, of its kind;
// - check cancel and close: the open check gone with the same check number
//   (cancelled), or the next one as the register counts it, 9999 followed
//   by 1 (closed); the same check still open: not run;
// - a position or its cancellation, a commission line or its cancellation:
//   the open check's sum, moved by the line's sum or not at all; a line of
//   0.00 (or one the register may round to 0.00) moves no figure and is not
//   told;
// - a payment: the register reports none of a check's payments, so it is
//   never told;
// - cash in and out: the cash in the drawer, read right before the command
//   (baselineReads) and after;
// - an activation: the registrations the fiscal storage counts, read right
//   before it and after;
// - the factory number: the one the state gives.
// A register whose factory number is not the one of the picture before is
// another register: nothing of it is told.
//
// A step of the open check that cannot be told, a correction check left
// open, or a position whose requisites the register has not taken while it
// was the check's last line, stops the close and the payment of the check
// (checkBlock) until the check is cancelled or closed, the register reports
// none open, or (for a line without its requisites) that very line is
// cancelled. A position the register has whose requisites it has not taken
// keeps them here (outstandingRequisites): they go out before the check gets
// another line, a payment or its close.
//
// The record (what is pending, the block, the outstanding requisites) is a
// plain value (record(), restore()) that the page keeps in the settings, so
// that it outlives the program: the observer hears of every change to it.
//
// A plain model: no widgets, no device; GUI thread only.
class OutcomeSettle
{
public:
    // The commands that may change the register and are settled.
    enum class Command {
        None,
        ShiftOpen,
        ShiftClose,
        CheckOpen,
        CheckCancel,
        CheckClose,
        Position,
        PositionCancel,
        CommissionLine,
        CommissionCancel,
        Payment,
        CashIn,
        CashOut,
        // Any step of a correction check: its opening, position, requisites
        // or close.
        Correction,
        Activation,
        FactoryNumber,
    };

    enum class Verdict { Ran, NotRun, Unknown };

    // The reads that settle a command, or give its baseline.
    enum class Read {
        State,         // 0x3F
        Cash,          // 0x4D, the cash in the drawer
        Registrations, // the fiscal storage's validity 0xA4 0x32
    };

    // What stops the close and the payment of the open check.
    enum class Block {
        None,
        // A position, a position's cancellation, a commission line, a
        // payment, a check's opening, cancel or close not told.
        PositionUnknown,
        PositionCancelUnknown,
        CommissionUnknown,
        PaymentUnknown,
        CheckUnknown,
        // A position whose requisites the register has not taken and that
        // is no longer the check's last line, whose requisites the user
        // gave up, or one of which the register refused.
        LineWithoutRequisites,
        // A correction check the register holds open.
        CorrectionOpen,
    };

    // A line as the register-position command gave it (name, price,
    // quantity, and the commission it brings).
    using Line = CheckCommission::Line;

    // What the register showed.
    struct Picture
    {
        // A state answer with the check under way was read.
        bool stateKnown = false;
        bool shiftOpen = false;
        quint16 shiftNumber = 0;
        quint32 factoryNumber = 0;
        // 0 while no check is open.
        quint8 checkKind = 0;
        // The open check's sum, kopecks; not known after a line of a size the
        // register works out (a discount).
        bool sumKnown = false;
        qint64 sum = 0;
        quint16 checkNumber = 0;
        bool cashKnown = false;
        qint64 cash = 0;
        bool registrationsKnown = false;
        int registrationsDone = 0;
        int registrationsLeft = 0;

        bool checkOpen() const { return checkKind != 0; }
    };

    // A command settled.
    struct Outcome
    {
        Command command = Command::None;
        Verdict verdict = Verdict::Unknown;
        // The register before the command and now.
        Picture before;
        Picture after;
        // The line, for a line step.
        Line line;
        // The sum of cash in or out, the line's price (a commission line),
        // the check kind of an opening, the factory number set.
        qint64 amount = 0;
        // The register read is not the one the command went to.
        bool otherRegister = false;
    };

    // A position's requisites the register has not taken.
    struct LineRequisites
    {
        Line line;
        QList<RekvItem> items;
        // The check's sum with the line the last one; not known: taken as it
        // is.
        bool sumKnown = false;
        qint64 sum = 0;
    };

    // ---- the register's reports ----------------------------------------------------

    // A state answer (0x3F). One that reports no open check lifts the
    // check's block and drops its requisites; one of another register than
    // the record's drops the block and the requisites too.
    void stateReported(const QByteArray &stateAnswer);
    // The cash in the drawer (0x4D) and the fiscal storage's validity
    // (0xA4 0x32); an answer that is not one leaves that part not known.
    void cashReported(const QByteArray &answer);
    void registrationsReported(const QByteArray &answer);
    // The register may have changed since (an operation starts): its state
    // and counters are read anew before they count.
    void forgetPicture();
    const Picture &picture() const { return m_picture; }

    // A command's result came: the picture moves as far as the command tells
    // (amount: the sum of cash in or out, the price of a commission line;
    // kind: the kind of a check opened; for the factory number, the number).
    void confirmed(Command command, qint64 amount = 0);

    // The reads a command needs right before it, so that it can be settled:
    // the cash before cash in or out, the registrations before an
    // activation; none for the others (the mode change reads the state).
    static QList<Read> baselineReads(Command command);

    // ---- a command cut short -------------------------------------------------------------

    // The command went out and its outcome is not known: it is pending, with
    // the picture of now (just before it). amount as for confirmed(); the
    // line and the requisites chosen for a position (outstanding if it ran).
    void cut(Command command, qint64 amount = 0, const Line &line = Line(),
             const QList<RekvItem> &requisites = QList<RekvItem>());
    bool hasPending() const { return m_pending.command != Command::None; }
    Command pendingCommand() const { return m_pending.command; }
    // What settles it: the state always, and the counter its command moves.
    QList<Read> settleReads() const;
    // The settle's reads begin: the picture is read anew.
    void beginSettle();
    // The reads have come (or failed): what the register did. The command is
    // no longer pending; a step of the open check not told blocks the check,
    // and a position that ran keeps its requisites outstanding.
    Outcome settle();

    // ---- the open check ----------------------------------------------------------------

    Block checkBlock() const { return m_block; }
    // The line the block names (a position's), empty for the others.
    QByteArray blockedLine() const { return m_blockedLine.name; }
    void block(Block block, const Line &line = Line());

    // The position's requisites went out, or are about to, and are not yet
    // taken.
    void requisitesOutstanding(const LineRequisites &requisites);
    bool hasOutstandingRequisites() const { return m_outstanding.has; }
    const LineRequisites &outstandingRequisites() const { return m_outstanding.requisites; }
    // Before another line, a payment or the close: the check still ends with
    // the line (the state read just now shows the sum it had with it), so its
    // requisites can go out. Otherwise the check is blocked
    // (LineWithoutRequisites) and they are dropped.
    bool outstandingLineIsLast();
    // The register took them all.
    void requisitesTaken();
    // The user gave them up, or the register refused one of them: the check
    // is blocked until that line is cancelled (positionCancelled) or the
    // check goes.
    void requisitesGivenUp();
    // The register cancelled this line (name, price and quantity): a block
    // for that very line goes; one for another line, or for the same name
    // at another price or quantity, stays.
    void positionCancelled(const Line &line);

    // A step of the open check: the check's cancel makes it moot.
    static bool isCheckStep(Command command);
    // A printer code (0x67 no paper, 0x68 no link to the printer, 0x69 its
    // mechanism): for a command that makes a document the document may be
    // made with only its print missing, or refused; the figures tell which.
    static bool isPrinterFault(quint8 code) { return code == 0x67 || code == 0x68 || code == 0x69; }

    // ---- the record ------------------------------------------------------------------

    // What is pending, the block and the outstanding requisites, with the
    // factory number of the register they belong to; an empty map when
    // there is none of them.
    QVariantMap record() const;
    // Takes a record back (the picture stays not known); one that does not
    // read is taken as none, and logged.
    void restore(const QVariantMap &record);
    // Called with the record after every change to it.
    void setRecordObserver(const std::function<void(const QVariantMap &)> &observer);

    // ---- the words of the pages ------------------------------------------------------

    // The settle ran in place of a press (button: its text): nothing of the
    // press went out. The word of what the register did follows it.
    static QString pressNotSentText(const QString &button);
    // The register read is not the one the command went to: nothing is told.
    static QString otherRegisterText(const Outcome &outcome);

    // For the log.
    QString describe() const;
    static const char *commandName(Command command);

private:
    struct Pending
    {
        Command command = Command::None;
        Picture before;
        qint64 amount = 0;
        Line line;
        QList<RekvItem> requisites;
    };

    // The check is gone (or a new one opened): nothing of it stands.
    void checkGone();
    Verdict settleCheckStep(const Pending &pending, const Picture &after);
    // Tells the observer when the record changed.
    void recordChanged();

    Picture m_picture;
    Pending m_pending;
    Block m_block = Block::None;
    Line m_blockedLine;
    struct
    {
        bool has = false;
        LineRequisites requisites;
    } m_outstanding;
    // The register the block and the outstanding requisites belong to (its
    // factory number, 0: not known).
    quint32 m_recordRegister = 0;
    RecordObserver m_recordObserver;
};
