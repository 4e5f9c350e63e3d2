/*
 * Routes message boxes, input dialogs, file dialogs and custom modal dialogs through one
 * process-wide responder pointer. While a responder is installed, each call packs its arguments
 * into a DialogRequest, hands it over and unpacks the DialogAnswer into the toolkit's return form;
 * otherwise it calls the matching toolkit static or QDialog::exec. Only exec passes a dialog
 * object; every other request goes with null. setResponder swaps the pointer and returns the old
 * one, so responders nest by restoring it.
 */
#include "dialogs/dialogservice.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace {

// Null means the real dialogs are shown. It is set only through setResponder, which hands back the
// old value so nested responders restore it in reverse order of installation.
DialogResponder *installedResponder = nullptr;

} // namespace

QMessageBox::StandardButton DialogService::information(QWidget *parent, const QString &title,
                                                       const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return messageBox(DialogKind::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::warning(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return messageBox(DialogKind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::critical(QWidget *parent, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return messageBox(DialogKind::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::question(QWidget *parent, const QString &title,
                                                    const QString &text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return messageBox(DialogKind::Question, parent, title, text, buttons, defaultButton);
}

// Shared by the four message-box entry points; the kind selects both the request kind and which
// toolkit static runs.
QMessageBox::StandardButton DialogService::messageBox(DialogKind kind, QWidget *parent,
                                                      const QString &title, const QString &text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    if (installedResponder) {
        DialogRequest request;
        request.kind = kind;
        request.title = title;
        request.text = text;
        // A box asked for without buttons shows an OK button.
        request.buttons = buttons == QMessageBox::NoButton ? QMessageBox::Ok : buttons;
        request.defaultButton = defaultButton;
        // Only the button field of the answer is used; a responder that leaves it unset yields
        // NoButton.
        return installedResponder->respond(request, nullptr).button;
    }
    // The real path passes the buttons unchanged, NoButton included.
    switch (kind) {
    case DialogKind::Warning:
        return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    case DialogKind::Critical:
        return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case DialogKind::Question:
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    // Information, and any kind that is not a message box, ends here.
    default:
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    }
}

QString DialogService::getText(QWidget *parent, const QString &title, const QString &label,
                               QLineEdit::EchoMode echoMode, const QString &text, bool *ok)
{
    if (installedResponder) {
        DialogRequest request;
        request.kind = DialogKind::TextInput;
        request.title = title;
        request.text = label;
        request.initialValue = text;
        request.echoMode = echoMode;
        const DialogAnswer answer = installedResponder->respond(request, nullptr);
        if (ok)
            *ok = answer.accepted;
        // An answer whose value was never set converts to an empty text.
        return answer.value.toString();
    }
    return QInputDialog::getText(parent, title, label, echoMode, text, ok);
}

int DialogService::getInt(QWidget *parent, const QString &title, const QString &label, int value,
                          int minimum, int maximum, int step, bool *ok)
{
    if (installedResponder) {
        DialogRequest request;
        request.kind = DialogKind::IntInput;
        request.title = title;
        request.text = label;
        // The range is passed so a responder can bound its number; step is not part of the
        // request.
        request.initialValue = value;
        request.minimum = minimum;
        request.maximum = maximum;
        const DialogAnswer answer = installedResponder->respond(request, nullptr);
        if (ok)
            *ok = answer.accepted;
        // An unset value converts to 0, not to the initial value.
        return answer.value.toInt();
    }
    return QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, ok);
}

QString DialogService::getItem(QWidget *parent, const QString &title, const QString &label,
                               const QStringList &items, int current, bool editable, bool *ok)
{
    if (installedResponder) {
        DialogRequest request;
        request.kind = DialogKind::ItemInput;
        request.title = title;
        request.text = label;
        // items.value gives an empty text when current is out of range, for example -1 or past the
        // end, where indexing would be undefined.
        request.initialValue = items.value(current);
        request.items = items;
        request.editable = editable;
        const DialogAnswer answer = installedResponder->respond(request, nullptr);
        if (ok)
            *ok = answer.accepted;
        return answer.value.toString();
    }
    return QInputDialog::getItem(parent, title, label, items, current, editable, ok);
}

QString DialogService::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter)
{
    return fileName(DialogKind::OpenFile, parent, caption, dir, filter);
}

QString DialogService::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                       const QString &filter)
{
    return fileName(DialogKind::SaveFile, parent, caption, dir, filter);
}

QString DialogService::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return fileName(DialogKind::Directory, parent, caption, dir, QString());
}

QString DialogService::fileName(DialogKind kind, QWidget *parent, const QString &caption,
                                const QString &dir, const QString &filter)
{
    if (installedResponder) {
        DialogRequest request;
        request.kind = kind;
        request.title = caption;
        // The start folder or file travels in the text field.
        request.text = dir;
        request.filter = filter;
        // Only the path is returned and the answer's accepted flag is dropped, so callers see an
        // empty path as cancelled.
        return installedResponder->respond(request, nullptr).value.toString();
    }
    if (kind == DialogKind::SaveFile)
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    // Directory passes no filter and shows folders only.
    if (kind == DialogKind::Directory)
        return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

int DialogService::exec(QDialog *dialog)
{
    // A null dialog is rejected without asking a responder, so custom requests from here always
    // carry a dialog.
    if (!dialog)
        return QDialog::Rejected;
    if (installedResponder) {
        DialogRequest request;
        request.kind = DialogKind::Custom;
        request.title = dialog->windowTitle();
        // metaObject gives the name of the nearest class in the hierarchy that declares Q_OBJECT.
        // AutoAnswerDialogs compares this name with its open-dialog class.
        request.dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        // The dialog is handed over so the responder can act on it or run it.
        return installedResponder->respond(request, dialog).result;
    }
    return dialog->exec();
}

DialogResponder *DialogService::responder()
{
    return installedResponder;
}

DialogResponder *DialogService::setResponder(DialogResponder *responder)
{
    DialogResponder *previous = installedResponder;
    installedResponder = responder;
    return previous;
}
