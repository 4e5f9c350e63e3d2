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
// records each dialog; nothing is shown and nothing blocks. When the queue is
// empty a dialog gets the answer of a user who closes it: a message box its
// escape button, an input or file dialog is cancelled, a custom dialog is
// rejected. The previous responder comes back when it is destroyed.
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
    };

    ScriptedDialogs &push(Step step);
    // The answer of a step (or of the default, cancelling step) to the request;
    // false when the step does not fit the dialog.
    static bool answerStep(const Step &step, const DialogRequest &request, QDialog *dialog,
                           DialogAnswer &answer);

    QQueue<Step> m_script;
    QList<DialogRecord> m_records;
    DialogResponder *m_previous = nullptr;
};
