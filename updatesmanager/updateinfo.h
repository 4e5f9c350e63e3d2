#pragma once

#include <QMetaType>

// One entry of the update-info document, passed by value between the update
// loader's thread and the update dialogs. Registered with the meta-type system
// under the name "UpdateInfo" at start-up, so that it can travel through
// queued signals. Its fields belong to the update check.
class UpdateInfo
{
public:
    UpdateInfo() = default;
};

Q_DECLARE_METATYPE(UpdateInfo)
