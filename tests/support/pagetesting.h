#pragma once

#include "dialogs/scripteddialogs.h"
#include "korvoroot.h"

#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QWidget>

// Helpers of the device-page tests.

// The main window as far as the root is concerned: it records every show and
// hide of the wait overlay, and whether the overlay is up.
class RecordingWindow : public QWidget, public WaitMessageHost
{
public:
    QStringList calls;
    bool shown = false;

    void showWaitMessage(const QString &text) override
    {
        calls.append(QStringLiteral("show:") + text);
        shown = true;
    }
    void hideWaitMessage() override
    {
        calls.append(QStringLiteral("hide"));
        shown = false;
    }
    // The overlay's status lines, as set.
    QStringList statuses;
    void setWaitStatus(const QString &text) override { statuses.append(text); }
};

// A dialog kind as the tests write it.
inline QString dialogKindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Information: return QStringLiteral("info");
    case DialogKind::Warning: return QStringLiteral("warning");
    case DialogKind::Critical: return QStringLiteral("critical");
    case DialogKind::Question: return QStringLiteral("question");
    case DialogKind::TextInput: return QStringLiteral("text");
    default: return QStringLiteral("other");
    }
}

// Every dialog the script answered, as "kind|title|text".
inline QStringList dialogLines(const ScriptedDialogs &dialogs)
{
    QStringList lines;
    const QList<DialogRecord> records = dialogs.records();
    for (const DialogRecord &r : records)
        lines << dialogKindName(r.kind) + QLatin1Char('|') + r.title + QLatin1Char('|') + r.text;
    return lines;
}

// What the user does in the next dialog: "yes", "no", "cancel" or
// "text:<input>".
inline void scriptAnswer(ScriptedDialogs &dialogs, const QString &answer)
{
    if (answer == QLatin1String("yes"))
        dialogs.answer(QMessageBox::Yes);
    else if (answer == QLatin1String("no"))
        dialogs.answer(QMessageBox::No);
    else if (answer == QLatin1String("cancel"))
        dialogs.reject();
    else if (answer.startsWith(QLatin1String("text:")))
        dialogs.answerText(answer.mid(5));
}
