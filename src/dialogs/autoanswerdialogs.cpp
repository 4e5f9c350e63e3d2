/*
 * Answers dialogs without a user and writes each one as a single line to the output stream. In the
 * agreeing manner each call first queues a step that fits the dialog; in the closing manner
 * nothing is queued. The inherited scripted respond then answers, after which the script and
 * records are cleared and the line is written. In the agreeing manner, a custom dialog of the
 * chosen open class is instead run modally and logged with an open mark.
 */
#include "dialogs/autoanswerdialogs.h"

#include <QDialog>

AutoAnswerDialogs::AutoAnswerDialogs(std::FILE *output, Manner manner, const QString &file)
    : m_output(output)
    , m_manner(manner)
    , m_file(file)
{
    // The program runs headless: nobody reads the boxes.
    setReadingTime(ReadAtOnce);
}

DialogAnswer AutoAnswerDialogs::respond(const DialogRequest &request, QDialog *dialog)
{
    // Runs the dialog itself rather than answering it. The line is written and flushed first so it
    // shows while the dialog is open, and no step or record is made.
    if (m_manner == Manner::Agreeing && dialog && request.kind == DialogKind::Custom
        && !m_openDialogClass.isEmpty() && request.dialogClass == m_openDialogClass) {
        if (m_output) {
            const QByteArray line = describe(request).toUtf8() + " (open)\n";
            std::fwrite(line.constData(), 1, size_t(line.size()), m_output);
            std::fflush(m_output);
        }
        DialogAnswer answer;
        answer.result = dialog->exec();
        answer.accepted = answer.result == QDialog::Accepted;
        return answer;
    }
    // The closing manner queues nothing, so the inherited respond finds an empty script and
    // answers with a default step.
    if (m_manner == Manner::Agreeing) {
        const bool fileDialog = request.kind == DialogKind::OpenFile || request.kind == DialogKind::SaveFile
                                || request.kind == DialogKind::Directory;
        if (!fileDialog)
            accept();
        else if (!m_file.isEmpty())
            answerFile(m_file);
        else
            reject();
        // A question offering Yes gets Yes even when another default is set. With Yes|No and
        // default No, accept would pick No, so the queued accept is cleared and replaced.
        if (request.kind == DialogKind::Question && request.buttons.testFlag(QMessageBox::Yes)) {
            clear();
            answer(QMessageBox::Yes);
        }
    }
    const DialogAnswer answer = ScriptedDialogs::respond(request, dialog);
    // Nothing is kept: the program may run for long.
    clear();
    if (m_output) {
        const QByteArray line = describe(request).toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), m_output);
        std::fflush(m_output);
    }
    return answer;
}

QString AutoAnswerDialogs::describe(const DialogRequest &request)
{
    QString text = request.text;
    // Newlines in the text become a backslash and n, so the text cannot break the dialog's line.
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return QStringLiteral("DIALOG %1 \"%2\": %3").arg(kindName(request.kind), request.title, text);
}

QString AutoAnswerDialogs::kindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return QStringLiteral("Information");
    case DialogKind::Warning: return QStringLiteral("Warning");
    case DialogKind::Critical: return QStringLiteral("Critical");
    case DialogKind::Question: return QStringLiteral("Question");
    case DialogKind::TextInput: return QStringLiteral("TextInput");
    case DialogKind::IntInput: return QStringLiteral("IntInput");
    case DialogKind::ItemInput: return QStringLiteral("ItemInput");
    case DialogKind::OpenFile: return QStringLiteral("OpenFile");
    case DialogKind::SaveFile: return QStringLiteral("SaveFile");
    case DialogKind::Directory: return QStringLiteral("Directory");
    case DialogKind::Custom: return QStringLiteral("Custom");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("Unknown");
}

bool AutoAnswerDialogs::requested()
{
    // An unset or non-numeric variable reads as 0, so only the value 1 turns it on.
    return qEnvironmentVariableIntValue(ENVIRONMENT_SWITCH) == 1;
}
