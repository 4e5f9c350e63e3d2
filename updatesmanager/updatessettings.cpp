#include "updatesmanager/updatessettings.h"

const QString UpdatesSettings::GROUP = QStringLiteral("UPDATES");
const QString UpdatesSettings::KEY_FILENAME = QStringLiteral("filename");

UpdatesSettings::UpdatesSettings()
    : AbstractSettingsClass(AbstractSettingsClass::applicationName(), AbstractSettingsClass::scope())
{
}

UpdatesSettings::~UpdatesSettings() = default;

QString UpdatesSettings::filename() const
{
    return value(GROUP, KEY_FILENAME, QString()).toString();
}
