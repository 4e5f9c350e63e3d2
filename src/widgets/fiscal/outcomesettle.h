#pragma once

#include "protocol/tlvrecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the register did with a command cut short after it went out to it
// (its result lost with the link, by a clear of the task buffer, by its time
// limit): such a command stays pending until the register's reports tell
// whether it ran, so that nothing is repeated or closed blind.
//
// The page keeps here what the register last showed (its picture): each
// state it reads (its mode change reads one right before each command), the
// cash in the drawer and the fiscal storage's registrations it reads, moved
// by the results of its own commands where they move it exactly. A command
// cut short is kept with the picture of just before it. Before anything else
// goes out the page reads what settleReads() names, and settle() compares:
// - shift opening and closing: the shift flag;
// - check opening, cancel and close, a correction check: whether a check is
//   open, its kind and sum, the number of the last check;
// - a position or its cancellation, a commission line or its cancellation:
//   the open check's sum, moved by the line or not;
// - a payment: the register reports none of a check's payments, so it is
//   never told;
// - cash in and out: the cash in the drawer, read right before the command
//   (baselineReads) and after;
// - an activation: the registrations the fiscal storage counts, read right
//   before it and after;
// - the factory number: the one the state gives.
//
// A step of the open check that cannot be told, a correction check left
// open, or a position whose requisites the register has not taken while it
// was the check's last line, stops the close and the payment of the check
// (checkBlock) until the check is cancelled or closed, or the register
// reports none open. A position the register has whose requisites it has not
// taken keeps them here (outstandingRequisites): they go out before the
// check gets another line, a payment or its close.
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
        // is no longer the check's last line, or whose requisites the user
        // gave up.
        LineWithoutRequisites,
        // A correction check the register holds open.
        CorrectionOpen,
    };

    // What the register showed.
    struct Picture
    {
        // A state answer with the check under way was read.
        bool stateKnown = false;
        bool shiftOpen = false;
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
        // The line's name, for a line.
        QByteArray name;
        // The sum of cash in or out, the line's price (a commission line),
        // the check kind of an opening.
        qint64 amount = 0;
    };

    // A position's requisites the register has not taken.
    struct LineRequisites
    {
        QByteArray name;
        QList<RekvItem> items;
        // The check's sum with the line the last one; not known: taken as it
        // is.
        bool sumKnown = false;
        qint64 sum = 0;
    };

    // ---- the register's reports ----------------------------------------------------

    // A state answer (0x3F). One that reports no open check lifts the
    // check's block and drops its requisites.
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
    // the picture of now (just before it). amount as for confirmed(); name
    // and the requisites chosen for a position (outstanding if it ran).
    void cut(Command command, qint64 amount = 0, const QByteArray &name = QByteArray(),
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
    QByteArray blockedLine() const { return m_blockedLine; }
    void block(Block block, const QByteArray &line = QByteArray());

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
    // The user gave them up: the check is blocked until the line is
    // cancelled (positionCancelled) or the check goes.
    void requisitesGivenUp();
    // The register cancelled a position of this name: a block for that line
    // goes.
    void positionCancelled(const QByteArray &name);

    // A step of the open check: the check's cancel makes it moot.
    static bool isCheckStep(Command command);

    // For the log.
    QString describe() const;
    static const char *commandName(Command command);

private:
    struct Pending
    {
        Command command = Command::None;
        Picture before;
        qint64 amount = 0;
        QByteArray name;
        QList<RekvItem> requisites;
    };

    // The check is gone (or a new one opened): nothing of it stands.
    void checkGone();
    Verdict settleCheckStep(const Pending &pending, const Picture &after);

    Picture m_picture;
    Pending m_pending;
    Block m_block = Block::None;
    QByteArray m_blockedLine;
    struct
    {
        bool has = false;
        LineRequisites requisites;
    } m_outstanding;
};
