#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

class QRecursiveMutex;

// Base of every settings class. Each instance owns one QSettings object bound
// to the per-user store of organisation "Veltrano" (on Linux an INI file in the
// user's configuration folder). Subclasses keep one group and one key
// constant per setting and go through value() and setValue(), which run under
// one process-wide recursive lock. Settings objects are short-lived locals.
//
// The store holds the connection password, so its file is kept readable and
// writable by its owner only (a file its owner made read-only stays so).
//
// The store takes what was set when the object saves or goes. A page that
// saves what the user typed asks save() and says when it failed; whatever the
// caller does, a store that did not take what was set (its file read-only,
// say) leaves an entry SETTINGS_NOT_SAVED in the log.
class AbstractSettingsClass
{
public:
    // Native format, the given scope, organisation "Veltrano". Subclasses pass
    // applicationName() and scope().
    AbstractSettingsClass(const QString &applicationName, QSettings::Scope scope);
    // A settings file of the given format; for INI its folder is created.
    AbstractSettingsClass(const QString &fileName, QSettings::Format format);
    // INI: name is a file (folder created, UTF-8 codec); any other format: the
    // named application's settings of the organisation in that scope.
    AbstractSettingsClass(const QString &name, QSettings::Format format, QSettings::Scope scope);
    virtual ~AbstractSettingsClass();

    AbstractSettingsClass(const AbstractSettingsClass &) = delete;
    AbstractSettingsClass &operator=(const AbstractSettingsClass &) = delete;

    // The application's folder with forward slashes and a trailing "/".
    virtual QString appDirPath() const;
    // The value under group/key, or defaultValue when there is none.
    virtual QVariant value(const QString &group, const QString &key,
                           const QVariant &defaultValue = QVariant()) const;
    virtual void setValue(const QString &group, const QString &key, const QVariant &value);
    // The cipher key in Base64 form: the setting CIPHER_GROUP/CIPHER_KEY, whose
    // default is defaultCipherKey().
    virtual QString cipherKey() const;

    // Writes what was set to the store now. False when the store did not
    // take it: the log then has an entry, and saveError() says why.
    bool save();
    // Why the last save() failed, in the user's language; empty after one
    // that succeeded.
    QString saveError() const;

    // The folder of the settings file with forward slashes and a trailing "/".
    QString settingsDir() const;
    QString fileName() const;

    // VMPC over the UTF-8 text with a random initialisation vector, carried as
    // Base64 text. Both give an empty text (and log a warning) on failure.
    QString encrypt(const QString &plainText) const;
    QString decrypt(const QString &cipherText) const;

    static QString applicationName();
    static void setApplicationName(const QString &name);
    static QSettings::Scope scope();
    static void setScope(QSettings::Scope scope);
    // When set, used instead of cipherKey().
    static QString cipherKeyOverride();
    static void setCipherKeyOverride(const QString &key);
    // The built-in default of the cipher key setting.
    static QString defaultCipherKey();

    static const QString ORGANIZATION_NAME;
    static const QString CIPHER_GROUP;
    static const QString CIPHER_KEY;

protected:
    static QRecursiveMutex &settingsMutex();

private:
    QByteArray activeCipherKey() const;
    // Creates the file owner-only when it is missing (create == true), and
    // takes group and other permissions away from an existing one.
    void restrictFileToOwner(bool create) const;
    // Writes what was set. When the store did not take it, says so in the
    // log and returns why (untranslated); else null.
    const char *sync();

    std::unique_ptr<QSettings> settings;
    // Values were set since the store was last asked to take them.
    bool unsaved = false;
    // Why the last save() failed; null when it did not.
    const char *lastSaveError = nullptr;
};
