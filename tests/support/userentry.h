#pragma once

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

// What a user puts into a line edit: the text typed key by key over what the
// input shows (each key through the input's own rules, so that a length limit
// or a validator drops what it refuses, as it does for a user), or pasted
// from the clipboard over it.
namespace UserEntry {

enum class How { Typed, Pasted };

inline const char *name(How how)
{
    return how == How::Typed ? "typed" : "pasted";
}

inline void sendKey(QLineEdit *input, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(input, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(input, &release);
}

inline void type(QLineEdit *input, const QString &text)
{
    input->selectAll();
    if (text.isEmpty()) {
        sendKey(input, Qt::Key_Backspace, QString());
        return;
    }
    for (int i = 0; i < text.size();) {
        // A character outside the basic plane is one key.
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        sendKey(input, 0, text.mid(i, units));
        i += units;
    }
}

inline void paste(QLineEdit *input, const QString &text)
{
    QApplication::clipboard()->setText(text);
    input->selectAll();
    input->paste();
}

inline void enter(QLineEdit *input, const QString &text, How how)
{
    if (how == How::Typed)
        type(input, text);
    else
        paste(input, text);
}

} // namespace UserEntry
