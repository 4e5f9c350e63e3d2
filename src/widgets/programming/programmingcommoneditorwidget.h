#pragma once

#include "widgets/programming/programmingeditorwidget.h"

#include <QDate>
#include <QStringList>
#include <QTime>

namespace Ui {
class ProgrammingCommonEditorWidget;
}

// The "Общие" editor of the programming page: the device's date and time and
// its time zone (a whole-hour offset from UTC). refresh reads them with the
// state request and the time-zone query; save writes only what the user set
// since the last read or write. While writes are outstanding the wait message
// names them; when the last one is answered the failures are reported
// together.
//
// An item is marked changed by the user's edit of its input (the input's
// change signal outside the editor's own filling), whatever value it ends
// with; what a read fills in marks nothing. A zone the register holds that
// the list has not is shown as an item of its own ("Часовой пояс ККТ: UTC+1"),
// written only when the user chooses it again after another. A write's answer clears the mark
// of its item only when the register took it and the item was not edited
// again after the write took its value: an edit made while the write goes
// out is sent by the next save, and so is an item the register refused (its
// word gives the register's text for the code).
//
// The inputs hold what the commands carry: the date input the years 2000 to
// 2099 (the date command's year is two BCD digits). A zone the register holds
// outside UTC+0 to UTC+12 is shown as read, but a write of it is refused at
// the press (writeRefusal) with a word naming the range; nothing goes out.
//
// A read or write is an operation of its own within the page's (the page
// holds the register): its overlay is up, with what the register does, from
// its first command to its last answer, and "Прервать" on it stops it. Each
// command is watched (addTimedWaitTid): a register that keeps saying that it
// runs it is waited for up to the work limit (stepWorkLimit), one that says
// nothing about it for the queue's silence limit is given up. Every read or
// write ends with idle and a word. A command given up (silence, work past the
// limit, "Прервать"), a lost link, a clear of the task buffer or its forced
// stop end it at once, and what it still had queued leaves the queue. A zone read
// that brought no zone (no answer, a refusal, an answer not understood, a cut)
// leaves the zone field empty and, but for a cut, which has its own word,
// says so. A write cut short says so with the standard word (its outcome not
// known when a set had gone out) and keeps the marks of every item not
// confirmed, so the next save writes them again.
class ProgrammingCommonEditorWidget : public ProgrammingEditorWidget
{
    Q_OBJECT

public:
    explicit ProgrammingCommonEditorWidget(QWidget *parent = nullptr);
    ~ProgrammingCommonEditorWidget() override;

    // Reads date, time and time zone; the device is in mode 4.
    void refresh();
    // Writes the items that changed; the device is in mode 4.
    void save();

    // A read or write is under way.
    bool isBusy() const override { return running; }
    QList<QWidget *> operationInputs() const override;
    // A changed date outside the years the date command carries, or a
    // changed zone outside what the zone command and the register take.
    QString writeRefusal() const override;
    // Answers still awaited.
    int pendingAnswers() const { return waitTids.size(); }

    bool isDateChanged() const { return dateChanged; }
    bool isTimeChanged() const { return timeChanged; }
    bool isZoneChanged() const { return zoneChanged; }

    // The offset byte of the time-zone answer as hours: the device may give
    // 10 to 12 as plain numbers (0x0A-0x0C) or as packed BCD (0x10-0x12).
    static int zoneOffsetFromByte(quint8 byte);

protected slots:
    void frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba) override;

protected:
    // A read or write under way ends at once, its tasks gone with the buffer.
    void forceStopped() override;
    // A command given up, a lost link or a clear of the buffer ends a read
    // or write under way.
    void frStepCut(const CutStep &step) override;

private slots:
    void on_dateTimeEdit_dateChanged(QDate date);
    void on_dateTimeEdit_timeChanged(QTime time);
    void on_cbTimezones_currentIndexChanged(int index);

private:
    void handleCommandResult(quint8 cmd, quint8 tid, const QByteArray &ba);
    QStringList changedItemNames() const;
    void showSavingMessage();
    // A refusal of the item's write is noted with the register's words;
    // true when the register refused it (or its answer was not understood).
    bool addResultError(const QByteArray &ba, const QString &item);
    // The zone field shows none, and that is no change of the user's.
    void clearZone();
    // The item of the zone offset; one not in the list is added after the
    // list's own, as the register holds it (a later read drops it again).
    int zoneIndex(int offset);
    void dropZoneAsRead();
    // The editor sets its inputs: no mark of the user's.
    void fillDateTime(const QDateTime &dateTime);
    void fillZoneIndex(int index);
    // The read or write is over: the waits and the wait message go, idle,
    // then word (when not empty) in a warning box.
    void finishRun(const QString &word);
    // The read or write ended by step: its word; an empty zone field for a
    // zone not read. Marks stay.
    QString cutWord(const CutStep &step);
    void endCut(const CutStep &step);
    // The commands whose answers are awaited, for the log.
    QList<int> awaitedCommands() const;
    // A read or write starts: its operation and its wait message.
    void beginRun(const QString &name, const QString &waitText);
    // No answer is awaited any more: the waits go (their tasks leave the
    // queue), and so do the operation and its wait message.
    void endWait();

    Ui::ProgrammingCommonEditorWidget *ui;
    bool dateChanged = false;
    bool timeChanged = false;
    bool zoneChanged = false;
    // The user's edits of each item so far, and the count each write of the
    // save under way took its value at.
    quint32 dateEdits = 0;
    quint32 timeEdits = 0;
    quint32 zoneEdits = 0;
    quint32 dateEditsSent = 0;
    quint32 timeEditsSent = 0;
    quint32 zoneEditsSent = 0;
    // The editor fills its inputs.
    bool filling = false;
    QStringList errors;
    // A read waits for the state, a write for its items.
    bool stateAwaited = false;
    bool zoneAwaited = false;
    bool saving = false;
    // A read or write runs: its operation, and its wait message is up.
    bool running = false;
    // A zone read that brought no zone, reported with the read's end.
    QString zoneWord;
};
