#pragma once

#include "settings/abstractsettingsclass.h"

#include <QSettings>
#include <QTemporaryDir>

// A settings store of the test's own: both scopes and both formats point into a
// temporary folder, and settings objects use the program's name in user scope.
class TestSettingsFolder
{
public:
    TestSettingsFolder()
    {
        if (!m_dir.isValid())
            return;
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, userPath());
            QSettings::setPath(format, QSettings::SystemScope, systemPath());
        }
        AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
        AbstractSettingsClass::setScope(QSettings::UserScope);
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString userPath() const { return m_dir.path() + QStringLiteral("/user"); }
    QString systemPath() const { return m_dir.path() + QStringLiteral("/system"); }

private:
    QTemporaryDir m_dir;
};
