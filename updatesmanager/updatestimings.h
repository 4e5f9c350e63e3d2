#pragma once

#include "httpfileloader/replytimelimits.h"

// The timer values of the software updates. The program uses them as they
// stand; tests shorten them by handing a changed copy to the panel, the
// dialog or the loader.
struct UpdatesTimings
{
    // The panel asks its loader for the document this long after it opened.
    int panelFirstCheckMs = 2000;
    // The panel's count-down tick and its number of ticks.
    int panelTickMs = 1000;
    int panelMaxTicks = 60;
    // A loader fetches the document this long after its thread started ...
    int loaderFirstCheckMs = 60000;
    // ... and, when periodic, again at this interval.
    int loaderPeriodMs = 3600000;
    // A request that receives nothing for this long is given up.
    int transferTimeoutMs = ReplyTimeLimits::IDLE_MS;
    // The document or a change log not received whole in this long is given up.
    int transferTotalMs = 120000;
    // An update file not received whole in this long is given up: the floor,
    // or this much for every MiB its entry declares when that is longer.
    int fileTotalFloorMs = ReplyTimeLimits::TOTAL_FLOOR_MS;
    int fileTotalMsPerMiB = ReplyTimeLimits::TOTAL_MS_PER_MIB;
};
