#include "settings/abstractsettingsclass.h"

#include "fileutils/openfolder.h"
#include "settings/inidocument.h"
#include "settings/settingsfolder.h"
#include "settings/storereasons.h"
#include "settings/vmpccipher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRecursiveMutex>
#include <QSettings>

#include <cerrno>

const QString AbstractSettingsClass::ORGANIZATION_NAME = QStringLiteral("Veltrano");
const QString AbstractSettingsClass::CIPHER_GROUP = QStringLiteral("CIPHER");
const QString AbstractSettingsClass::CIPHER_KEY = QStringLiteral("cipherKey");

namespace {

// The built-in cipher key is kept in two halves and joined at run time.
const char CIPHER_KEY_HEAD[] = "hfi3LKxSqEMZ9J";
const char CIPHER_KEY_TAIL[] = "9mwen441PVGeY=";

constexpr int CIPHER_IV_SIZE = 16;

QString &staticApplicationName()
{
    static QString name;
    return name;
}

QSettings::Scope &staticScope()
{
    static QSettings::Scope scope = QSettings::SystemScope;
    return scope;
}

// Who hears of failures no page said, and whether the last one was told.
struct UnsaidFailures
{
    std::function<void(const QString &)> notifier;
    bool told = false;
};

UnsaidFailures &unsaidFailures()
{
    static UnsaidFailures failures;
    return failures;
}

QString &staticCipherKeyOverride()
{
    static QString key;
    return key;
}

QString withTrailingSlash(const QString &path)
{
    QString result = QDir::fromNativeSeparators(path);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

// The folder in which the toolkit keeps the settings of the scope: its own
// default, or what QSettings::setPath made it. It is asked of a settings
// object of a made-up organisation that has no file anywhere, so that
// nothing of the organisation's own files (nor of the machine-wide ones the
// toolkit falls back on) is opened: a FIFO there would be waited on, another
// user's file read.
QString toolkitFolder(QSettings::Format format, QSettings::Scope scope)
{
    static const QString probe = QStringLiteral("lumira-probe-%1")
                                     .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    const QSettings settings(format, scope, probe);
    return QFileInfo(settings.fileName()).absolutePath();
}

// The file the toolkit would keep the application's settings of the scope
// in; empty without an application.
QString storeFileName(QSettings::Format format, QSettings::Scope scope, const QString &application)
{
    if (application.isEmpty())
        return QString();
    return QDir::cleanPath(toolkitFolder(format, scope) + QLatin1Char('/') + AbstractSettingsClass::ORGANIZATION_NAME
                           + QLatin1Char('/') + application + QLatin1String(".conf"));
}

QString absoluteFileName(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

// One settings file as the process last read it.
struct StoreFile
{
    bool loaded = false;
    SettingsFolder::Stamp stamp;
    IniDocument document;
    // Why it could not be read (errno): nothing is written over it then.
    int readError = 0;
};

// Every settings file read, by name and text form. Under the settings lock.
QHash<QString, StoreFile> &storeFiles()
{
    static QHash<QString, StoreFile> files;
    return files;
}

// The file's entries as it stands now: read again when it changed since.
StoreFile &currentFile(const QString &fileName, const SettingsFolder::Access &access, bool utf8)
{
    StoreFile &file = storeFiles()[utf8 ? fileName + QLatin1String("\nutf8") : fileName];
    SettingsFolder::Stamp now;
    int error = 0;
    if (SettingsFolder::stamp(access, &now, &error) && file.loaded && now == file.stamp)
        return file;
    QByteArray bytes;
    if (error == 0 && !now.exists) {
        file.document = IniDocument();
    } else if (error != 0 || !SettingsFolder::read(access, &bytes, &now, &error)) {
        if (file.readError != error)
            qWarning().noquote() << "SETTINGS_FILE_NOT_READ" << fileName << OpenFolder::errorText(error)
                                 << "- the values read as their defaults, and nothing is written over it";
        file.loaded = false;
        file.readError = error;
        file.document = IniDocument();
        return file;
    } else {
        file.document = IniDocument::parse(bytes, utf8);
    }
    file.loaded = true;
    file.readError = 0;
    file.stamp = now;
    return file;
}

} // namespace

QRecursiveMutex &AbstractSettingsClass::settingsMutex()
{
    static QRecursiveMutex mutex;
    return mutex;
}

AbstractSettingsClass::AbstractSettingsClass(const QString &applicationName, QSettings::Scope scope)
{
    QMutexLocker locker(&settingsMutex());
    m_fileName = storeFileName(QSettings::NativeFormat, scope, applicationName);
    openStore(false);
}

AbstractSettingsClass::AbstractSettingsClass(const QString &fileName, QSettings::Format format)
{
    Q_UNUSED(format)
    QMutexLocker locker(&settingsMutex());
    m_fileName = absoluteFileName(fileName);
    openStore(false);
}

AbstractSettingsClass::AbstractSettingsClass(const QString &name, QSettings::Format format,
                                             QSettings::Scope scope)
    : m_utf8(format == QSettings::IniFormat)
{
    QMutexLocker locker(&settingsMutex());
    m_fileName = format == QSettings::IniFormat ? absoluteFileName(name) : storeFileName(format, scope, name);
    openStore(false);
}

AbstractSettingsClass::~AbstractSettingsClass()
{
    QMutexLocker locker(&settingsMutex());
    // What the store did not take is tried once more. A failed save() was
    // logged already, and said by the page that asked it.
    if (!unsaved)
        return;
    const Failure failure = sync();
    UnsaidFailures &unsaid = unsaidFailures();
    if (failure.problem == SettingsFolder::Problem::None || unsaid.told || !unsaid.notifier)
        return;
    unsaid.told = true;
    const std::function<void(const QString &)> notifier = unsaid.notifier;
    const QString why = failureText(failure, true);
    locker.unlock();
    notifier(why);
}

void AbstractSettingsClass::setUnsaidFailureNotifier(const std::function<void(const QString &)> &notifier)
{
    QMutexLocker locker(&settingsMutex());
    unsaidFailures().notifier = notifier;
    unsaidFailures().told = false;
}

bool AbstractSettingsClass::openStore(bool create) const
{
    if (m_refusal != SettingsFolder::Problem::None)
        return false;
    if (m_fileName.isEmpty()) {
        m_refusal = SettingsFolder::Problem::FolderUnusable;
        return false;
    }
    if (m_access.folder && !create)
        return true;
    // Looked at again before each write: what stands at the file's name now
    // is what is replaced.
    const SettingsFolder::Access access = SettingsFolder::open(m_fileName, create);
    switch (access.problem) {
    case SettingsFolder::Problem::None:
        m_access = access;
        return true;
    case SettingsFolder::Problem::Missing:
        return m_access.folder != nullptr;
    default:
        m_refusal = access.problem;
        m_access = SettingsFolder::Access();
        return false;
    }
}

AbstractSettingsClass::Failure AbstractSettingsClass::writePending()
{
    if (m_pending.isEmpty())
        return Failure();
    if (!openStore(true))
        return Failure{m_refusal == SettingsFolder::Problem::None ? SettingsFolder::Problem::FolderUnusable : m_refusal,
                       0};
    StoreFile &file = currentFile(m_fileName, m_access, m_utf8);
    if (!file.loaded)
        return Failure{SettingsFolder::Problem::FileNotRead, file.readError};
    IniDocument document = file.document;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        document.setValue(it.key(), it.value());
    SettingsFolder::Stamp stamp;
    Failure failure;
    if (!SettingsFolder::write(m_access, document.toBytes(m_utf8), &stamp, &failure.problem, &failure.error))
        return failure;
    file.document = document;
    file.stamp = stamp;
    file.loaded = stamp.exists;
    m_pending.clear();
    // A later failure is told again.
    unsaidFailures().told = false;
    return Failure();
}

bool AbstractSettingsClass::save()
{
    QMutexLocker locker(&settingsMutex());
    lastSaveError = sync();
    return lastSaveError.problem == SettingsFolder::Problem::None;
}

QString AbstractSettingsClass::saveError() const
{
    QMutexLocker locker(&settingsMutex());
    return lastSaveError.problem == SettingsFolder::Problem::None ? QString() : failureText(lastSaveError, true);
}

QString AbstractSettingsClass::storeProblem() const
{
    QMutexLocker locker(&settingsMutex());
    if (!openStore(false))
        return m_refusal == SettingsFolder::Problem::None ? QString() : failureText(Failure{m_refusal, 0}, true);
    // A file that is there and cannot be read is neither read nor written
    // over either.
    const StoreFile &file = currentFile(m_fileName, m_access, m_utf8);
    return file.readError == 0 ? QString() : failureText(Failure{SettingsFolder::Problem::FileNotRead, file.readError}, true);
}

QString AbstractSettingsClass::failureText(const Failure &failure, bool forUser) const
{
    return forUser ? StoreReasons::forUser(failure.problem, failure.error, fileName())
                   : StoreReasons::forLog(failure.problem, failure.error, fileName());
}

AbstractSettingsClass::Failure AbstractSettingsClass::sync()
{
    unsaved = false;
    const Failure failure = m_refusal != SettingsFolder::Problem::None ? Failure{m_refusal, 0} : writePending();
    if (failure.problem == SettingsFolder::Problem::None)
        return failure;
    qWarning().noquote() << "SETTINGS_NOT_SAVED FILE=" << fileName() << "ERROR=" << failureText(failure, false);
    return failure;
}

QString AbstractSettingsClass::appDirPath() const
{
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QVariant AbstractSettingsClass::value(const QString &group, const QString &key,
                                      const QVariant &defaultValue) const
{
    QMutexLocker locker(&settingsMutex());
    const QString name = IniDocument::joinedKey(group, key);
    const auto pending = m_pending.constFind(name);
    if (pending != m_pending.constEnd())
        return *pending;
    // A store made meanwhile (by another object) is read as well.
    if (!openStore(false))
        return defaultValue;
    return currentFile(m_fileName, m_access, m_utf8).document.value(name, defaultValue);
}

void AbstractSettingsClass::setValue(const QString &group, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&settingsMutex());
    const QString name = IniDocument::joinedKey(group, key);
    if (name.isEmpty())
        return;
    m_pending.insert(name, value);
    // Written at once, right after the file was looked at: the store never
    // keeps a value for later, when its name may stand for something else.
    // What it did not take is said by save() or at the object's end.
    unsaved = writePending().problem != SettingsFolder::Problem::None;
}

QString AbstractSettingsClass::cipherKey() const
{
    return value(CIPHER_GROUP, CIPHER_KEY, defaultCipherKey()).toString();
}

QString AbstractSettingsClass::settingsDir() const
{
    return withTrailingSlash(QFileInfo(m_fileName).absolutePath());
}

QString AbstractSettingsClass::fileName() const
{
    return m_fileName;
}

QString AbstractSettingsClass::encrypt(const QString &plainText) const
{
    const QByteArray key = activeCipherKey();
    if (key.isEmpty()) {
        qWarning() << "Cannot encrypt a value: the cipher key is empty";
        return QString();
    }
    QByteArray iv(CIPHER_IV_SIZE, Qt::Uninitialized);
    QRandomGenerator::system()->generate(iv.begin(), iv.end());
    VmpcCipher cipher(key, iv);
    return QString::fromLatin1((iv + cipher.process(plainText.toUtf8())).toBase64());
}

QString AbstractSettingsClass::decrypt(const QString &cipherText) const
{
    const QByteArray key = activeCipherKey();
    if (key.isEmpty()) {
        qWarning() << "Cannot decrypt a value: the cipher key is empty";
        return QString();
    }
    const auto decoded = QByteArray::fromBase64Encoding(cipherText.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < CIPHER_IV_SIZE) {
        qWarning() << "Cannot decrypt a value: it is not a ciphered text";
        return QString();
    }
    VmpcCipher cipher(key, decoded.decoded.left(CIPHER_IV_SIZE));
    return QString::fromUtf8(cipher.process(decoded.decoded.mid(CIPHER_IV_SIZE)));
}

QByteArray AbstractSettingsClass::activeCipherKey() const
{
    const QString overrideKey = cipherKeyOverride();
    const QString key = overrideKey.isEmpty() ? cipherKey() : overrideKey;
    return QByteArray::fromBase64(key.toLatin1());
}

QString AbstractSettingsClass::applicationName()
{
    QMutexLocker locker(&settingsMutex());
    return staticApplicationName();
}

void AbstractSettingsClass::setApplicationName(const QString &name)
{
    QMutexLocker locker(&settingsMutex());
    staticApplicationName() = name;
}

QSettings::Scope AbstractSettingsClass::scope()
{
    QMutexLocker locker(&settingsMutex());
    return staticScope();
}

void AbstractSettingsClass::setScope(QSettings::Scope scope)
{
    QMutexLocker locker(&settingsMutex());
    staticScope() = scope;
}

QString AbstractSettingsClass::cipherKeyOverride()
{
    QMutexLocker locker(&settingsMutex());
    return staticCipherKeyOverride();
}

void AbstractSettingsClass::setCipherKeyOverride(const QString &key)
{
    QMutexLocker locker(&settingsMutex());
    staticCipherKeyOverride() = key;
}

QString AbstractSettingsClass::defaultCipherKey()
{
    return QString::fromLatin1(CIPHER_KEY_HEAD) + QString::fromLatin1(CIPHER_KEY_TAIL);
}
