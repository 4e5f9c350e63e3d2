/*
 * Answers dialogs from a queue of scripted steps filled by the answer, accept, reject and
 * answerWith builders. Construction installs the object with DialogService and keeps the previous
 * responder, which destruction restores. Each respond takes the next step, records the request,
 * waits in a local event loop for the reading time and any readUntil condition, then maps the step
 * onto the dialog kind. A step that does not fit draws a warning and is replaced by the default
 * step. Records stay until clear, which also stops calls still waiting from writing theirs back.
 */
#include "dialogs/scripteddialogs.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <initializer_list>

namespace {

// Returns the first entry of wanted that buttons contains, so the list's order is the preference,
// not the bit order.
QMessageBox::StandardButton firstOf(QMessageBox::StandardButtons buttons,
                                    std::initializer_list<QMessageBox::StandardButton> wanted)
{
    for (const QMessageBox::StandardButton button : wanted) {
        if (buttons.testFlag(button))
            return button;
    }
    return QMessageBox::NoButton;
}

// Walks single bits upward from FirstButton, so the lowest-valued offered button wins; an empty
// set gives NoButton.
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

// How often a condition a dialog's answer waits for is looked at when no
// event comes.
constexpr int ConditionIntervalMs = 2;

// A process-wide default that each new instance copies at construction; changing it later leaves
// existing instances as they are.
int defaultReading = ScriptedDialogs::DefaultReadingTimeMs;

} // namespace

ScriptedDialogs::ScriptedDialogs()
    : m_readingTime(defaultReading)
    , m_previous(DialogService::setResponder(this))
{
}

int ScriptedDialogs::defaultReadingTime()
{
    return defaultReading;
}

int ScriptedDialogs::setDefaultReadingTime(int ms)
{
    const int previous = defaultReading;
    // Any negative value is stored as ReadAtOnce.
    defaultReading = ms < 0 ? ReadAtOnce : ms;
    return previous;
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

ScriptedDialogs &ScriptedDialogs::readUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (m_script.isEmpty()) {
        qWarning() << "SCRIPTED_DIALOG: readUntil without a scripted answer";
        return *this;
    }
    // Attaches to the most recently queued step, replacing any condition it already had; the
    // dialog that takes that step waits for it.
    m_script.last().readUntil = done;
    m_script.last().readUntilTimeoutMs = timeoutMs;
    return *this;
}

void ScriptedDialogs::clear()
{
    m_script.clear();
    m_records.clear();
    // Counting clears lets a respond still inside its read loop see that its record index may now
    // belong to another dialog.
    ++m_clears;
}

ScriptedDialogs &ScriptedDialogs::push(Step step)
{
    m_script.enqueue(step);
    return *this;
}

DialogAnswer ScriptedDialogs::respond(const DialogRequest &request, QDialog *dialog)
{
    DialogRecord record;
    // Copies the request part of the record by assigning through its base.
    static_cast<DialogRequest &>(record) = request;
    record.scripted = !m_script.isEmpty();
    // Dequeued before reading, so dialogs opened by events during the wait take the following
    // steps.
    const Step step = record.scripted ? m_script.dequeue() : Step();
    // Recorded when asked for, answered when read.
    const int index = m_records.size();
    const quint64 clears = m_clears;
    m_records.append(record);

    // The read loop runs events that may delete the dialog. The guard then turns null and
    // answerStep is skipped, so the deleted dialog is never touched.
    const QPointer<QDialog> guard(dialog);
    read(step, request);
    if (dialog && !guard) {
        qWarning() << "SCRIPTED_DIALOG: dialog" << request.title << "deleted while open - rejected";
        record.answer.result = int(QDialog::Rejected);
    } else {
        record.matched = answerStep(step, request, dialog, record.answer);
        if (!record.matched) {
            qWarning() << "SCRIPTED_DIALOG_MISMATCH: answer" << int(step.type) << "does not fit dialog"
                       << int(request.kind) << request.title << request.text
                       << "- answered as if closed";
            // The retry answers as if the dialog was closed, and its result replaces the partial
            // answer because answerStep resets it first.
            answerStep(Step(), request, dialog, record.answer);
        }
    }
    // Written back only if no clear happened meanwhile and the slot still exists; otherwise the
    // answer is returned but not recorded.
    if (clears == m_clears && index < m_records.size())
        m_records[index] = record;
    return record.answer;
}

void ScriptedDialogs::read(const Step &step, const DialogRequest &request)
{
    // There is no wait with ReadAtOnce and no condition. There is none at all without an
    // application object, which the loop needs.
    if ((m_readingTime == ReadAtOnce && !step.readUntil) || !QCoreApplication::instance())
        return;
    QEventLoop loop;
    bool readingOver = false;
    // Quits only once the reading time is over and the condition, if any, holds. Both the reading
    // timer and each condition poll call it.
    auto tryAnswer = [&] {
        if (readingOver && (!step.readUntil || step.readUntil()))
            loop.quit();
    };

    // The reading time counts from the first moment the loop has nothing to
    // do: the events posted before the dialog opened are handled first.
    QTimer reading;
    reading.setSingleShot(true);
    reading.setTimerType(Qt::PreciseTimer);
    QObject::connect(&reading, &QTimer::timeout, &loop, [&] {
        readingOver = true;
        tryAnswer();
    });
    // Negative reading times count as zero.
    const int readingMs = qMax(0, m_readingTime);
    // At the latest: a loop that is never idle.
    reading.start(readingMs);
    bool idleSeen = false;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) {
        // The first time the dispatcher is about to sleep, the timer restarts so the reading time
        // runs from then; later idles are ignored.
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
            if (idleSeen || readingOver)
                return;
            idleSeen = true;
            reading.start(readingMs);
        });
    }

    QTimer condition;
    QTimer limit;
    if (step.readUntil) {
        condition.setTimerType(Qt::PreciseTimer);
        QObject::connect(&condition, &QTimer::timeout, &loop, tryAnswer);
        condition.start(ConditionIntervalMs);
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
            qWarning() << "SCRIPTED_DIALOG: what" << request.title << request.text
                       << "waits for did not happen within" << step.readUntilTimeoutMs
                       << "ms - answered all the same";
            loop.quit();
        });
        // The limit is never shorter than the reading time: reading 500 ms with a timeout of 200
        // gives a limit of 500.
        limit.start(qMax(readingMs, step.readUntilTimeoutMs));
    }
    // DialogExec runs the loop as a modal dialog's loop runs.
    loop.exec(QEventLoop::DialogExec);
}

bool ScriptedDialogs::answerStep(const Step &step, const DialogRequest &request, QDialog *dialog,
                                 DialogAnswer &answer)
{
    // Reset first, so the fallback call after a mismatch starts from an empty answer.
    answer = DialogAnswer();
    const bool accepting = step.type == Step::Accept;
    const bool rejecting = step.type == Step::Reject;

    if (isMessageBox(request.kind)) {
        if (step.type == Step::Button) {
            answer.button = step.button;
            // A scripted button is returned even when it is not offered; only a warning marks it.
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
            // Numbers are clamped: a range of 0 to 10 and a scripted 15 give 10.
            if (request.kind == DialogKind::IntInput)
                answer.value = qBound(request.minimum, step.value.toInt(), request.maximum);
            // An item outside a fixed list is still returned, with a warning.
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
            // An empty scripted path counts as cancelled.
            answer.accepted = !answer.value.toString().isEmpty();
        } else if (rejecting) {
            answer.value = QString();
        } else {
            // Accept and any other step type count as a mismatch for a file dialog.
            return false;
        }
        return true;
    }

    // A custom dialog.
    if (step.type == Step::Action) {
        // An empty action rejects without touching the dialog.
        answer.result = step.action ? step.action(dialog) : int(QDialog::Rejected);
    } else if (accepting) {
        // Going through QDialog's accept and reject sets the result and emits its signals as a
        // user's choice would.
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
    // A box with a single button has that button as its escape: Ok alone gives Ok.
    if (buttons == QMessageBox::StandardButtons(lowest))
        return lowest;
    // Otherwise the first offered entry of this list is used, for example No for Yes|No, falling
    // back to the lowest offered button.
    const QMessageBox::StandardButton escape = firstOf(
        buttons, {QMessageBox::Cancel, QMessageBox::Close, QMessageBox::Abort, QMessageBox::No,
                  QMessageBox::NoToAll, QMessageBox::Ignore});
    return escape != QMessageBox::NoButton ? escape : lowest;
}

QMessageBox::StandardButton ScriptedDialogs::acceptButton(QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton)
{
    // An explicit default button is taken as it is.
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // Otherwise the first offered entry of this list is used, giving Yes for Yes|No and Ok for
    // Ok|Cancel, with the lowest offered button as the last resort.
    const QMessageBox::StandardButton accepting = firstOf(
        buttons, {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Save, QMessageBox::Open,
                  QMessageBox::Retry, QMessageBox::YesToAll, QMessageBox::SaveAll,
                  QMessageBox::Apply});
    return accepting != QMessageBox::NoButton ? accepting : lowestButton(buttons);
}
