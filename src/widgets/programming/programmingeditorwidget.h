#pragma once

#include "widgets/common/waitcommandwidget.h"

// An editor on the programming page. The page brings the device into
// programming mode before it lets an editor read or write, and a mode change
// clears the device's task buffer: so it waits while an editor is busy and
// goes on when the editor says it is idle.
class ProgrammingEditorWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    using WaitCommandWidget::WaitCommandWidget;

    // Commands of a read or write are still under way.
    virtual bool isBusy() const = 0;

signals:
    // The last read or write is over (done, failed or stopped).
    void idle();
};
