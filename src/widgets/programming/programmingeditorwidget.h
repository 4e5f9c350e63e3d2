#pragma once

#include "widgets/common/waitcommandwidget.h"

// An editor on the programming page. The page brings the device into
// programming mode before it lets an editor read or write, and a mode change
// clears the device's task buffer: so the page's operation lasts until the
// editor says it is idle, and no button of the page runs before. An editor
// ends every read or write with idle, however it ended (its answers, a
// refusal, a lost link, a clear or stop of the buffer, no answer in time),
// and tells the user how.
class ProgrammingEditorWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    using WaitCommandWidget::WaitCommandWidget;

    // Commands of a read or write are still under way.
    virtual bool isBusy() const = 0;
    // The inputs whose values the editor's write sends (and the apply
    // button that puts them into its entries): the page locks them from its
    // press to the editor's end, so that what goes out is what was pressed.
    // The editor fills them itself during a read; the user cannot.
    virtual QList<QWidget *> operationInputs() const = 0;
    // Why the editor's write cannot go out as its inputs stand (a value its
    // command cannot carry), in words for the user; empty when it can. The
    // page asks at the press, before anything is sent.
    virtual QString writeRefusal() const { return QString(); }

protected:
    // A command the editor awaits has gone out to the device and is not
    // answered: the register may be running it.
    bool awaitsRunningCommand() const
    {
        const FrCommandsController *controller = commandsController();
        if (!controller)
            return false;
        for (auto it = waitTids.cbegin(); it != waitTids.cend(); ++it) {
            if (controller->isInFlight(it.key()))
                return true;
        }
        return false;
    }

signals:
    // The last read or write is over (done, failed or stopped).
    void idle();
};
