#pragma once

#include "settings/settingsfolder.h"

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <functional>

class QRecursiveMutex;

// Base of every settings class. Each instance reads and writes the per-user
// store of organisation "Veltrano": on Linux the INI file "<application
// name>.conf" in the folder "Veltrano" of the user's configuration folder
// (the toolkit's settings folder of the scope, as QSettings would name it).
// Subclasses keep one group and one key constant per setting and go through
// value() and setValue(), which run under one process-wide recursive lock.
// Settings objects are short-lived locals.
//
// The store holds the connection password and the update file the hand-off
// trusts, so its folder and file follow SettingsFolder's rules: the folder
// is the user's own and owner-only (an open one is closed, another user's
// refused), the file is kept readable and writable by its owner only (a
// file its owner made read-only stays so), neither is ever followed as a
// symbolic link, and an entry at the file's name that is no file of the
// user's own is set aside, never read. The file is read and written in the
// toolkit's INI form (IniDocument) by the store itself, through the folder's
// descriptor; no other file is opened (no lock file: one instance of the
// program writes it), and what every object read is one copy for the
// process, read again when the file changed. A refused store is neither read
// nor written: values read as their defaults.
//
// Each value set is written at once, right after the file was looked at: a
// new file in the folder, renamed over the old one once every byte of it is
// on the disk, so that a failed write (a full disk, say) leaves the old file
// whole. What the store did not take stays with the object (its own reads
// see it) and is written again by save() or when the object goes. A page
// that saves what the user typed asks save() and says when it failed;
// whatever the caller does, a store that did not take what was set leaves an
// entry SETTINGS_NOT_SAVED in the log (once, when the object goes, unless
// save() said it).
class AbstractSettingsClass
{
public:
    // Native format, the given scope, organisation "Veltrano". Subclasses pass
    // applicationName() and scope(). The store is the file of the application
    // in the toolkit's settings folder of the scope; the toolkit's fallback
    // files (the organisation's and the machine-wide ones) are not opened.
    // Without an application name there is no store.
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

    // Writes what was set to the store now (again, for what it did not take
    // before). False when the store did not take it: the log then has an
    // entry, and saveError() says why.
    bool save();
    // Why the last save() failed, in Russian; empty after one that
    // succeeded.
    QString saveError() const;
    // Why the store is neither read nor written (its file is a symbolic link
    // or cannot be read, its folder another user's, ...), in Russian; empty
    // while it can be used. The start says it at once.
    QString storeProblem() const;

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
    // Called, with why in the user's language, when an object goes with
    // values its store did not take and nobody asked save() (a page that
    // says nothing of its save): once until a later save succeeds, in the
    // thread of the object, without the settings lock held. Null: nobody.
    static void setUnsaidFailureNotifier(const std::function<void(const QString &)> &notifier);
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
    // Why the store did not take what was set.
    struct Failure
    {
        SettingsFolder::Problem problem = SettingsFolder::Problem::None;
        int error = 0; // errno, 0 when none
    };

    QByteArray activeCipherKey() const;
    // Looks at the store's folder and file; with create the missing folders
    // are made. False when there is no store to read (a refusal is kept in
    // m_refusal).
    bool openStore(bool create) const;
    // Writes what was set and not yet taken; the failure, or a None one.
    Failure writePending();
    // Writes what was set. When the store did not take it, says so in the
    // log and returns why; else a None failure.
    Failure sync();
    // Why, in Russian for the user or in English for the log.
    QString failureText(const Failure &failure, bool forUser) const;

    QString m_fileName;
    bool m_utf8 = false;
    // The access to the store while it is known.
    mutable SettingsFolder::Access m_access;
    // Why the store is refused; None when it is not.
    mutable SettingsFolder::Problem m_refusal = SettingsFolder::Problem::None;
    // What was set and the store did not take, by key: this object's alone.
    QHash<QString, QVariant> m_pending;
    // Values were set that the store did not take, and nobody said so yet.
    bool unsaved = false;
    // Why the last save() failed; None when it did not.
    Failure lastSaveError;
};
