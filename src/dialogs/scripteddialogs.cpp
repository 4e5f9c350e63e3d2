#include "dialogs/scripteddialogs.h"

#include <QDebug>
#include <QDialog>

#include <initializer_list>

namespace {

QMessageBox::StandardButton firstOf(QMessageBox::StandardButtons buttons,
                                    std::initializer_list<QMessageBox::StandardButton> wanted)
{
    for (const QMessageBox::StandardButton button : wanted) {
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton lowestButton(QMessageBox::StandardButtons buttons)
{
    for (uint bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

bool isMessageBox(DialogKind kind)
{
    return kind == DialogKind::Information || kind == DialogKind::Warning
        || kind == DialogKind::Critical || kind == DialogKind::Question;
}

bool isInput(DialogKind kind)
{
    return kind == DialogKind::TextInput || kind == DialogKind::IntInput
        || kind == DialogKind::ItemInput;
}

bool isFile(DialogKind kind)
{
    return kind == DialogKind::OpenFile || kind == DialogKind::SaveFile || kind == DialogKind::Directory;
}

// What a cancelled input dialog returns, as the toolkit's dialogs do.
QVariant cancelledValue(const DialogRequest &request)
{
    return request.kind == DialogKind::TextInput ? QVariant(QString()) : request.initialValue;
}

} // namespace

ScriptedDialogs::ScriptedDialogs()
    : m_previous(DialogService::setResponder(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    DialogService::setResponder(m_previous);
}

ScriptedDialogs &ScriptedDialogs::answer(QMessageBox::StandardButton button)
{
    Step step;
    step.type = Step::Button;
    step.button = button;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::answerText(const QString &text)
{
    Step step;
    step.type = Step::Text;
    step.value = text;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::answerInt(int value)
{
    Step step;
    step.type = Step::Int;
    step.value = value;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::answerItem(const QString &item)
{
    Step step;
    step.type = Step::Item;
    step.value = item;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::answerFile(const QString &path)
{
    Step step;
    step.type = Step::File;
    step.value = path;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::accept()
{
    Step step;
    step.type = Step::Accept;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::reject()
{
    Step step;
    step.type = Step::Reject;
    return push(step);
}

ScriptedDialogs &ScriptedDialogs::answerWith(const DialogAction &action)
{
    Step step;
    step.type = Step::Action;
    step.action = action;
    return push(step);
}

void ScriptedDialogs::clear()
{
    m_script.clear();
    m_records.clear();
}

ScriptedDialogs &ScriptedDialogs::push(Step step)
{
    m_script.enqueue(step);
    return *this;
}

DialogAnswer ScriptedDialogs::respond(const DialogRequest &request, QDialog *dialog)
{
    DialogRecord record;
    static_cast<DialogRequest &>(record) = request;
    record.scripted = !m_script.isEmpty();
    const Step step = record.scripted ? m_script.dequeue() : Step();
    record.matched = answerStep(step, request, dialog, record.answer);
    if (!record.matched) {
        qWarning() << "SCRIPTED_DIALOG_MISMATCH: answer" << int(step.type) << "does not fit dialog"
                   << int(request.kind) << request.title << request.text
                   << "- answered as if closed";
        answerStep(Step(), request, dialog, record.answer);
    }
    m_records.append(record);
    return record.answer;
}

bool ScriptedDialogs::answerStep(const Step &step, const DialogRequest &request, QDialog *dialog,
                                 DialogAnswer &answer)
{
    answer = DialogAnswer();
    const bool accepting = step.type == Step::Accept;
    const bool rejecting = step.type == Step::Reject;

    if (isMessageBox(request.kind)) {
        if (step.type == Step::Button) {
            answer.button = step.button;
            if (!request.buttons.testFlag(step.button))
                qWarning() << "SCRIPTED_DIALOG: button" << step.button << "is not offered by"
                           << request.title << request.text;
        } else if (accepting) {
            answer.button = acceptButton(request.buttons, request.defaultButton);
        } else if (rejecting) {
            answer.button = escapeButton(request.buttons);
        } else {
            return false;
        }
        return true;
    }

    if (isInput(request.kind)) {
        const bool valueFits = (step.type == Step::Text && request.kind == DialogKind::TextInput)
            || (step.type == Step::Int && request.kind == DialogKind::IntInput)
            || (step.type == Step::Item && request.kind == DialogKind::ItemInput);
        if (valueFits) {
            answer.accepted = true;
            answer.value = step.value;
            if (request.kind == DialogKind::IntInput)
                answer.value = qBound(request.minimum, step.value.toInt(), request.maximum);
            if (request.kind == DialogKind::ItemInput && !request.editable
                && !request.items.contains(step.value.toString()))
                qWarning() << "SCRIPTED_DIALOG: item" << step.value.toString()
                           << "is not in the list of" << request.title;
        } else if (accepting) {
            answer.accepted = true;
            answer.value = request.initialValue;
        } else if (rejecting) {
            answer.value = cancelledValue(request);
        } else {
            return false;
        }
        return true;
    }

    if (isFile(request.kind)) {
        if (step.type == Step::File) {
            answer.value = step.value.toString();
            answer.accepted = !answer.value.toString().isEmpty();
        } else if (rejecting) {
            answer.value = QString();
        } else {
            return false;
        }
        return true;
    }

    // A custom dialog.
    if (step.type == Step::Action) {
        answer.result = step.action ? step.action(dialog) : int(QDialog::Rejected);
    } else if (accepting) {
        dialog->accept();
        answer.result = dialog->result();
    } else if (rejecting) {
        dialog->reject();
        answer.result = dialog->result();
    } else {
        return false;
    }
    answer.accepted = answer.result == QDialog::Accepted;
    return true;
}

QMessageBox::StandardButton ScriptedDialogs::escapeButton(QMessageBox::StandardButtons buttons)
{
    const QMessageBox::StandardButton lowest = lowestButton(buttons);
    if (buttons == QMessageBox::StandardButtons(lowest))
        return lowest;
    const QMessageBox::StandardButton escape = firstOf(
        buttons, {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort, QMessageBox::No,
                  QMessageBox::NoToAll, QMessageBox::Ignore});
    return escape != QMessageBox::NoButton ? escape : lowest;
}

QMessageBox::StandardButton ScriptedDialogs::acceptButton(QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    const QMessageBox::StandardButton accepting = firstOf(
        buttons, {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Save, QMessageBox::Open,
                  QMessageBox::Retry, QMessageBox::YesToAll, QMessageBox::SaveAll,
                  QMessageBox::Apply});
    return accepting != QMessageBox::NoButton ? accepting : lowestButton(buttons);
}
