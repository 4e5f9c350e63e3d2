#pragma once

#include "settings/settingsfolder.h"

#include <QString>

// Why the settings store did not read or take what was asked of it, as one
// sentence naming the file: in English for the log, in Russian for the user
// (whatever translations the program has loaded, so that a box never mixes
// languages). A system error (errno) is said by what it means for a file.
namespace StoreReasons {

// problem: what went wrong; error: its errno, 0 when there is none to say.
QString forLog(SettingsFolder::Problem problem, int error, const QString &fileName);
QString forUser(SettingsFolder::Problem problem, int error, const QString &fileName);

// What a system error means for the settings file.
QString errorForLog(int error);
QString errorForUser(int error);

} // namespace StoreReasons
