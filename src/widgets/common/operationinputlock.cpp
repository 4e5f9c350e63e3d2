/*
 * Keeps a list of guarded widgets, each paired with the enabled state the page wants for it. lock
 * disables them all and records that wish from each widget's own WA_ForceDisabled flag; unlock
 * gives it back; while locked, setEnabled only updates the record. Widgets are held through
 * QPointer, so a destroyed one reads as null: lock drops such entries and unlock skips them.
 */
#include "widgets/common/operationinputlock.h"

#include <algorithm>

void OperationInputLock::add(const QList<QWidget *> &inputs)
{
    for (QWidget *widget : inputs) {
        if (!widget || contains(widget))
            continue;
        Input input;
        input.widget = widget;
        // The wish comes from the widget's own disabled flag, so a widget whose parent is disabled
        // still counts as wanted enabled.
        input.wanted = !widget->testAttribute(Qt::WA_ForceDisabled);
        if (m_locked)
            widget->setEnabled(false);
        m_inputs.append(input);
    }
}

bool OperationInputLock::contains(const QWidget *input) const
{
    return find(input) != nullptr;
}

void OperationInputLock::lock()
{
    if (m_locked)
        return;
    m_locked = true;
    // Entries whose widget was destroyed are dropped first, so the loop below can dereference
    // every remaining pointer.
    m_inputs.erase(std::remove_if(m_inputs.begin(), m_inputs.end(),
                                  [](const Input &input) { return input.widget.isNull(); }),
                   m_inputs.end());
    for (Input &input : m_inputs) {
        // Its own flag, not isEnabled(): a parent disabled for a while is
        // not the page's wish for the input.
        input.wanted = !input.widget->testAttribute(Qt::WA_ForceDisabled);
        input.widget->setEnabled(false);
    }
}

void OperationInputLock::unlock()
{
    if (!m_locked)
        return;
    m_locked = false;
    for (const Input &input : qAsConst(m_inputs)) {
        if (input.widget)
            input.widget->setEnabled(input.wanted);
    }
}

void OperationInputLock::setEnabled(QWidget *input, bool enabled)
{
    if (!input)
        return;
    Input *known = find(input);
    // A widget not in the list, or any widget while unlocked, takes the new state at once.
    if (known && m_locked) {
        known->wanted = enabled;
        return;
    }
    input->setEnabled(enabled);
}

bool OperationInputLock::wantsEnabled(const QWidget *input) const
{
    const Input *known = find(input);
    if (known && m_locked)
        return known->wanted;
    return input && !input->testAttribute(Qt::WA_ForceDisabled);
}

OperationInputLock::Input *OperationInputLock::find(const QWidget *input)
{
    if (!input)
        return nullptr;
    for (Input &known : m_inputs) {
        if (known.widget == input)
            return &known;
    }
    return nullptr;
}

const OperationInputLock::Input *OperationInputLock::find(const QWidget *input) const
{
    if (!input)
        return nullptr;
    for (const Input &known : m_inputs) {
        if (known.widget == input)
            return &known;
    }
    return nullptr;
}
