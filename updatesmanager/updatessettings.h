#pragma once

#include "settings/abstractsettingsclass.h"

#include <QString>

// The update settings, group "UPDATES": the update file that the updates
// dialog downloaded and verified before it asked the shell to start it at exit.
// Keeps no state: make one as a local for each operation.
class UpdatesSettings : public AbstractSettingsClass
{
public:
    UpdatesSettings();
    ~UpdatesSettings() override;

    // The full path of the downloaded update file; empty when none is stored.
    QString filename() const;

    static const QString GROUP;
    static const QString KEY_FILENAME;
};
