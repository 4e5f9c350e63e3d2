#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <cstdio>

// A group of the program's settings file as it stands on disk, read and
// written with the toolkit's own INI code (QSettings), past the store under
// test.
//
// QSettings keeps each file it read in a process-wide cache and trusts it
// while the file's size and time stamp stay as they were: a file that the
// store replaced with one of the same size within the same tick of the file
// system's clock would read as it was before. So every read here goes through
// a copy of the file under a name never used before, and every write is made
// on such a copy and renamed over the file.
class RawSettings
{
private:
    // A name beside the file that was never used before.
    QString copyName() const
    {
        static std::atomic<int> count{0};
        return QStringLiteral("%1.raw-%2-%3").arg(m_fileName).arg(QCoreApplication::applicationPid()).arg(++count);
    }

    // What read gives of a copy of the file, which is removed afterwards.
    template <class Read>
    auto onCopy(Read read) const
    {
        const QString copy = copyName();
        QFile::copy(m_fileName, copy);
        const auto result = [&] {
            QSettings settings(copy, QSettings::IniFormat);
            settings.beginGroup(m_group);
            return read(settings);
        }();
        QFile::remove(copy);
        return result;
    }

public:
    // The group of the user-scope file of organisation "Veltrano",
    // application "FrLumira", wherever QSettings::setPath puts it.
    explicit RawSettings(const QString &group = QString())
        : RawSettings(QSettings(QSettings::NativeFormat, QSettings::UserScope, "Veltrano", "FrLumira").fileName(),
                      group)
    {
    }
    RawSettings(const QString &fileName, const QString &group)
        : m_fileName(fileName)
        , m_group(group)
    {
    }

    QString fileName() const { return m_fileName; }
    QVariant value(const QString &key) const
    {
        return onCopy([&](QSettings &settings) { return settings.value(key); });
    }
    QStringList keys() const
    {
        return onCopy([](QSettings &settings) { return settings.childKeys(); });
    }
    void setValue(const QString &key, const QVariant &value) { setValues({{key, value}}); }
    void setValues(const QVariantMap &values)
    {
        const QString copy = copyName();
        QFile::copy(m_fileName, copy);
        {
            QSettings settings(copy, QSettings::IniFormat);
            settings.beginGroup(m_group);
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                settings.setValue(it.key(), it.value());
        }
        std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(m_fileName).constData());
    }

private:
    QString m_fileName;
    QString m_group;
};
