#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// The inputs of a page that feed its operations: the fields whose values an
// operation sends and the choices (a tab bar, a list, a combo) that pick its
// target. While an operation runs they are locked, disabled, so that what
// goes out is what the user pressed for; when it ends each gets back the
// enabled state the page wants for it. The page says what it wants through
// setEnabled of this class, which, while the lock holds, only records it.
// An input that goes away is forgotten. GUI thread only.
class OperationInputLock
{
public:
    OperationInputLock() = default;
    OperationInputLock(const OperationInputLock &) = delete;
    OperationInputLock &operator=(const OperationInputLock &) = delete;

    // Adds inputs; one added twice counts once. An input added while the
    // lock holds is locked at once.
    void add(const QList<QWidget *> &inputs);
    bool contains(const QWidget *input) const;

    // Disables every input; the enabled state each had is what the page
    // wants for it until it says otherwise. Nothing when already locked.
    void lock();
    // Gives every input the state the page wants. Nothing when not locked.
    void unlock();
    bool isLocked() const { return m_locked; }

    // The page wants input enabled or not: applied at once unless the lock
    // holds and input is one of the locked inputs, then when it is lifted.
    void setEnabled(QWidget *input, bool enabled);
    // The enabled state the page wants for input (its own state when it is
    // not one of the inputs or the lock does not hold).
    bool wantsEnabled(const QWidget *input) const;

private:
    struct Input
    {
        QPointer<QWidget> widget;
        // The page's wish, kept while the lock holds.
        bool wanted = true;
    };

    Input *find(const QWidget *input);
    const Input *find(const QWidget *input) const;

    QList<Input> m_inputs;
    bool m_locked = false;
};
