#pragma once

#include "dialogs/dialogservice.h"

#include <QList>
#include <QQueue>

#include <functional>

// One dialog that a ScriptedDialogs answered: what was asked and what it gave.
struct DialogRecord : DialogRequest
{
    DialogAnswer answer;
    // The answer came from the script (false: the script was empty and the
    // default answer was given).
    bool scripted = false;
    // False when the scripted answer did not fit the dialog (a button for an
    // input dialog, say); the default answer was given instead.
    bool matched = true;
};

// The dialog responder of tests. While it lives it answers every dialog that
// goes through DialogService from a queue of scripted answers, in order, and
// records each dialog; nothing is shown. When the queue is empty a dialog
// gets the answer of a user who closes it: a message box its escape button,
// an input or file dialog is cancelled, a custom dialog is rejected. The
// previous responder comes back when it is destroyed.
//
// A dialog is answered as a user answers a modal one: after reading it. Until
// it answers, a nested event loop runs, as a modal dialog's does: the events
// already posted are handled, then the dialog stays open for its reading time
// (readingTime()), during which the register's answers come in and timers
// fire, and any condition its answer waits for (readUntil) must hold. A
// custom dialog's action runs at the end of that time. A dialog asked for
// while another is open takes the next answer and is answered first. With
// ReadAtOnce the dialog is answered without running the event loop.
//
//     ScriptedDialogs script;
//     script.answer(QMessageBox::Yes).answerText("12345");
//     page.doSomething();
//     QCOMPARE(script.records().at(0).title, QString("Внимание"));
class ScriptedDialogs : public DialogResponder
{
public:
    // Runs a custom dialog in place of exec: set its fields, press its buttons,
    // and return what exec is to return (dialog->result(), say).
    using DialogAction = std::function<int(QDialog *dialog)>;

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    // The reading time new responders start with, DefaultReadingTimeMs
    // unless a test program sets another (setDefaultReadingTime): short, so
    // that a suite of many boxes runs quickly; a test whose point needs a
    // user who reads longer sets it (setReadingTime).
    static constexpr int DefaultReadingTimeMs = 20;
    // A reading time: answered at once, the event loop not run.
    static constexpr int ReadAtOnce = -1;
    // How long a dialog stays open, in ms, after the events pending when it
    // opened are handled; ReadAtOnce or a time of 0 or more.
    int readingTime() const { return m_readingTime; }
    void setReadingTime(int ms) { m_readingTime = ms < 0 ? ReadAtOnce : ms; }
    static int defaultReadingTime();
    // For the responders made from now on; gives the one set before.
    static int setDefaultReadingTime(int ms);

    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // A message box returns this button.
    ScriptedDialogs &answer(QMessageBox::StandardButton button);
    // A text input returns this text, confirmed.
    ScriptedDialogs &answerText(const QString &text);
    // An int input returns this number (held to its range), confirmed.
    ScriptedDialogs &answerInt(int value);
    // An item input returns this item text, confirmed.
    ScriptedDialogs &answerItem(const QString &item);
    // A file or folder dialog returns this path.
    ScriptedDialogs &answerFile(const QString &path);
    // Confirms: a message box gives its default button (when none is set its
    // first accepting one: Ok, Yes, Save, Open, ...), an input dialog its
    // initial value, a custom dialog has accept() called and returns its result.
    ScriptedDialogs &accept();
    // Cancels: a message box gives its escape button, an input or file dialog
    // is cancelled, a custom dialog has reject() called.
    ScriptedDialogs &reject();
    // A custom dialog is run by the action.
    ScriptedDialogs &answerWith(const DialogAction &action);
    // The answer scripted last is given no earlier than when done() holds
    // (looked at after every event and every few ms), the reading time being
    // over: a user who reads the box until something has happened behind
    // it. After timeoutMs it is given all the same, with a warning in the
    // log. Nothing without a scripted answer.
    ScriptedDialogs &readUntil(const std::function<bool()> &done, int timeoutMs = 10000);

    QList<DialogRecord> records() const { return m_records; }
    // The last record; a default one when there is none.
    DialogRecord lastRecord() const { return m_records.value(m_records.size() - 1); }
    // Scripted answers not used yet.
    int pendingAnswers() const { return m_script.size(); }
    // Forgets the records and the unused answers.
    void clear();

    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override;

    // The button a user gets by closing the box: the only button, else the
    // first of Cancel, Close, Abort, No, NoToAll, Ignore offered, else the
    // lowest button offered.
    static QMessageBox::StandardButton escapeButton(QMessageBox::StandardButtons buttons);
    // The default button when one is set, else the first of Ok, Yes, Save,
    // Open, Retry, YesToAll, SaveAll, Apply offered, else the lowest button.
    static QMessageBox::StandardButton acceptButton(QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton);

private:
    struct Step
    {
        enum Type { Button, Text, Int, Item, File, Accept, Reject, Action };
        Type type = Reject;
        QMessageBox::StandardButton button = QMessageBox::NoButton;
        QVariant value;
        DialogAction action;
        std::function<bool()> readUntil;
        int readUntilTimeoutMs = 0;
    };

    ScriptedDialogs &push(Step step);
    // The answer of a step (or of the default, cancelling step) to the request;
    // false when the step does not fit the dialog.
    static bool answerStep(const Step &step, const DialogRequest &request, QDialog *dialog,
                           DialogAnswer &answer);
    // The dialog is open: the event loop runs for the reading time and until
    // the step's condition holds.
    void read(const Step &step, const DialogRequest &request);

    QQueue<Step> m_script;
    QList<DialogRecord> m_records;
    // Counts the clears: a record reserved before one is gone.
    quint64 m_clears = 0;
    int m_readingTime;
    DialogResponder *m_previous = nullptr;
};
