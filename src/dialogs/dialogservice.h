#pragma once

#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDialog;
class QWidget;

// Which dialog a page asks for.
enum class DialogKind {
    Information,
    Warning,
    Critical,
    Question,
    TextInput,
    IntInput,
    ItemInput,
    OpenFile,
    SaveFile,
    Directory,
    Custom,
};

// One dialog as a page asks for it.
struct DialogRequest
{
    DialogKind kind = DialogKind::Information;
    // The window title; for file dialogs their caption; for custom dialogs the
    // dialog's window title.
    QString title;
    // The message text; for input dialogs their label; for file dialogs the
    // folder or file they start in.
    QString text;
    // Message boxes: the buttons offered (never NoButton: a box shows Ok then)
    // and the default button (NoButton when the caller left it to the box).
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Input dialogs: the initial text, number or item text.
    QVariant initialValue;
    // Text input: how the typed text is shown.
    QLineEdit::EchoMode echoMode = QLineEdit::Normal;
    // Int input: the range.
    int minimum = 0;
    int maximum = 0;
    // Item input: the items and whether another text may be typed.
    QStringList items;
    bool editable = false;
    // File dialogs: the file-name filter.
    QString filter;
    // Custom dialogs: the class name of the dialog.
    QString dialogClass;
};

// What the dialog gave back.
struct DialogAnswer
{
    // Input, file and custom dialogs: the user confirmed (a file was chosen).
    bool accepted = false;
    // Message boxes: the button pressed.
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    // Input dialogs: the text, number or item text returned; file dialogs: the
    // path, empty when none was chosen.
    QVariant value;
    // Custom dialogs: what QDialog::exec returned.
    int result = 0;
};

// Answers dialogs instead of the real ones (tests). It must not block; it may
// run the event loop until it answers, as a modal dialog does.
class DialogResponder
{
public:
    virtual ~DialogResponder() = default;
    // dialog is the dialog to run for DialogKind::Custom, else null.
    virtual DialogAnswer respond(const DialogRequest &request, QDialog *dialog) = 0;
};

// Every dialog a page opens goes through here: message boxes, input dialogs,
// file dialogs and the program's own modal dialogs. By default these are the
// real, modal dialogs of the toolkit; while a responder is installed (tests,
// see ScriptedDialogs) it answers them instead and nothing is shown.
// GUI thread only.
class DialogService
{
public:
    DialogService() = delete;

    // The button pressed. A box with one OK button unless told otherwise.
    static QMessageBox::StandardButton information(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // Yes and No unless told otherwise.
    static QMessageBox::StandardButton question(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // As QInputDialog: *ok (when given) tells whether the user confirmed; a
    // cancelled text input returns an empty text, a cancelled number the
    // initial value, a cancelled item the initial item.
    static QString getText(QWidget *parent, const QString &title, const QString &label,
                           QLineEdit::EchoMode echoMode = QLineEdit::Normal,
                           const QString &text = QString(), bool *ok = nullptr);
    static int getInt(QWidget *parent, const QString &title, const QString &label, int value = 0,
                      int minimum = -2147483647, int maximum = 2147483647, int step = 1,
                      bool *ok = nullptr);
    static QString getItem(QWidget *parent, const QString &title, const QString &label,
                           const QStringList &items, int current = 0, bool editable = true,
                           bool *ok = nullptr);

    // The chosen path, or an empty text when the user cancelled.
    static QString getOpenFileName(QWidget *parent, const QString &caption = QString(),
                                   const QString &dir = QString(),
                                   const QString &filter = QString());
    static QString getSaveFileName(QWidget *parent, const QString &caption = QString(),
                                   const QString &dir = QString(),
                                   const QString &filter = QString());
    // The chosen folder (folders only are shown), or an empty text when the
    // user cancelled. A responder answers it as a file dialog.
    static QString getExistingDirectory(QWidget *parent, const QString &caption = QString(),
                                        const QString &dir = QString());

    // Runs the dialog modally and returns QDialog::exec's result
    // (QDialog::Accepted or QDialog::Rejected, or the code given to done()).
    static int exec(QDialog *dialog);

    // The installed responder; null while the real dialogs are shown.
    static DialogResponder *responder();
    // Installs a responder (null: the real dialogs again); returns the one
    // installed before.
    static DialogResponder *setResponder(DialogResponder *responder);

private:
    static QMessageBox::StandardButton messageBox(DialogKind kind, QWidget *parent,
                                                  const QString &title, const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton);
    static QString fileName(DialogKind kind, QWidget *parent, const QString &caption,
                            const QString &dir, const QString &filter);
};
