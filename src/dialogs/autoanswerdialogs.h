#pragma once

#include "dialogs/scripteddialogs.h"

#include <cstdio>

// Answers every dialog as a user who closes it at once (a message box its
// escape button, an input or file dialog cancelled, a custom dialog rejected)
// and writes one line per dialog to a stream, standard error by default:
//
//     DIALOG Information "Warning": The application is already running!
//
// The program installs it when started with FRLUMIRA_DIALOG_AUTOANSWER=1, so
// that it runs headless (process tests, scripted demos) without blocking on a
// box. The previous responder comes back when it is destroyed.
//
// Agreeing instead, it answers as a user who goes along with everything: a
// message box its Yes, OK or default button, an input dialog accepted with its
// initial value, a file dialog with the given file (cancelled without one), a
// custom dialog accepted as it stands (scripted screenshots).
class AutoAnswerDialogs : public ScriptedDialogs
{
public:
    // The environment variable that turns it on with the value 1.
    static constexpr const char *ENVIRONMENT_SWITCH = "FRLUMIRA_DIALOG_AUTOANSWER";

    enum class Manner { Closing, Agreeing };

    explicit AutoAnswerDialogs(std::FILE *output = stderr, Manner manner = Manner::Closing,
                               const QString &file = QString());

    DialogAnswer respond(const DialogRequest &request, QDialog *dialog) override;

    // Agreeing: a custom dialog of this class is not answered but run for
    // real (modally), so that what follows acts in it while it is open.
    void setOpenDialogClass(const QString &className) { m_openDialogClass = className; }

    // The line written for a dialog, without its line end.
    static QString describe(const DialogRequest &request);
    static QString kindName(DialogKind kind);
    // The environment asks for it.
    static bool requested();

private:
    std::FILE *m_output;
    Manner m_manner;
    QString m_file;
    QString m_openDialogClass;
};
