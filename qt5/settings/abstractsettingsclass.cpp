#include "settings/abstractsettingsclass.h"

#include "settings/settingsfolder.h"
#include "settings/vmpccipher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRecursiveMutex>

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

// The file the toolkit keeps the application's settings of the scope in. Its
// folder is found through the organisation's own file (which the toolkit
// looks for, and reads when it is there), so that the application's file is
// not touched before its folder and the file itself have been checked.
QString storeFileName(QSettings::Format format, QSettings::Scope scope, const QString &application)
{
    const QString organisationFile =
        QSettings(format, scope, AbstractSettingsClass::ORGANIZATION_NAME).fileName();
    const QString base = QFileInfo(organisationFile).absolutePath();
    if (application.isEmpty())
        return QDir::cleanPath(organisationFile);
    return QDir::cleanPath(base + QLatin1Char('/') + AbstractSettingsClass::ORGANIZATION_NAME + QLatin1Char('/')
                           + application + QLatin1String(".conf"));
}

QString absoluteFileName(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

QString refusedKey(const QString &group, const QString &key)
{
    return group + QLatin1Char('/') + key;
}

// Why a store with that problem did not take what was set (untranslated,
// with %1 for the file).
const char *problemText(SettingsFolder::Problem problem)
{
    switch (problem) {
    case SettingsFolder::Problem::FileReadOnly:
        return QT_TRANSLATE_NOOP("AbstractSettingsClass", "the settings file %1 is read-only");
    case SettingsFolder::Problem::FileLink:
        return QT_TRANSLATE_NOOP("AbstractSettingsClass", "the settings file %1 is a symbolic link");
    case SettingsFolder::Problem::FolderLink:
        return QT_TRANSLATE_NOOP("AbstractSettingsClass", "the folder of the settings file %1 is a symbolic link");
    case SettingsFolder::Problem::FolderOfOtherUser:
        return QT_TRANSLATE_NOOP("AbstractSettingsClass",
                                 "the folder of the settings file %1 belongs to another user");
    default:
        return QT_TRANSLATE_NOOP("AbstractSettingsClass", "the settings file %1 cannot be written");
    }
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
    : m_format(format)
{
    QMutexLocker locker(&settingsMutex());
    m_fileName = absoluteFileName(fileName);
    openStore(false);
}

AbstractSettingsClass::AbstractSettingsClass(const QString &name, QSettings::Format format,
                                             QSettings::Scope scope)
    : m_format(format)
    , m_utf8(format == QSettings::IniFormat)
{
    QMutexLocker locker(&settingsMutex());
    m_fileName = format == QSettings::IniFormat ? absoluteFileName(name) : storeFileName(format, scope, name);
    openStore(false);
}

AbstractSettingsClass::~AbstractSettingsClass()
{
    QMutexLocker locker(&settingsMutex());
    // Write pending values now, so that the permissions can be checked on the
    // file as it stands. A failed save() was logged already.
    if (unsaved)
        sync();
    else if (settings)
        settings->sync();
    if (settings) {
        settings.reset();
        SettingsFolder::restrictFile(m_fileName);
    }
}

bool AbstractSettingsClass::openStore(bool create) const
{
    if (m_refusal != SettingsFolder::Problem::None)
        return false;
    if (settings && !create)
        return true;
    // Looked at again before each write: the file must exist owner-only
    // before the store first writes it (the store keeps the permissions of
    // an existing file), and what stands at its name now is what is written.
    const SettingsFolder::Access access = SettingsFolder::open(m_fileName, create);
    switch (access.problem) {
    case SettingsFolder::Problem::None:
        break;
    case SettingsFolder::Problem::Missing:
        return bool(settings);
    default:
        m_refusal = access.problem;
        return false;
    }
    if (!settings) {
        settings = std::make_unique<QSettings>(access.storePath, m_format);
        if (m_utf8)
            settings->setIniCodec("UTF-8");
    }
    return true;
}

bool AbstractSettingsClass::save()
{
    QMutexLocker locker(&settingsMutex());
    lastSaveError = sync();
    return !lastSaveError;
}

QString AbstractSettingsClass::saveError() const
{
    if (!lastSaveError)
        return QString();
    return QCoreApplication::translate("AbstractSettingsClass", lastSaveError).arg(fileName());
}

const char *AbstractSettingsClass::sync()
{
    unsaved = false;
    SettingsFolder::Problem problem = m_refusal;
    if (problem == SettingsFolder::Problem::None) {
        // Nothing was set while there is no store.
        if (!settings)
            return nullptr;
        settings->sync();
        // A format error is of the lines the store could not read: it writes
        // the file all the same.
        if (settings->status() != QSettings::AccessError)
            return nullptr;
        problem = SettingsFolder::writeProblem(m_fileName);
    }
    const char *reason = problemText(problem);
    qWarning().noquote() << "SETTINGS_NOT_SAVED FILE=" << fileName()
                         << "ERROR=" << QString::fromLatin1(reason).arg(fileName());
    return reason;
}

QString AbstractSettingsClass::appDirPath() const
{
    return withTrailingSlash(QCoreApplication::applicationDirPath());
}

QVariant AbstractSettingsClass::value(const QString &group, const QString &key,
                                      const QVariant &defaultValue) const
{
    QMutexLocker locker(&settingsMutex());
    // A store made meanwhile (by another object) is read as well.
    if (!openStore(false))
        return m_refusedValues.value(refusedKey(group, key), defaultValue);
    settings->beginGroup(group);
    const QVariant result = settings->value(key, defaultValue);
    settings->endGroup();
    return result;
}

void AbstractSettingsClass::setValue(const QString &group, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&settingsMutex());
    if (!openStore(true)) {
        m_refusedValues.insert(refusedKey(group, key), value);
        unsaved = true;
        return;
    }
    settings->beginGroup(group);
    settings->setValue(key, value);
    settings->endGroup();
    // Written at once, right after the file was looked at: the store never
    // keeps a value for later, when its name may stand for something else.
    // What it did not take is said by save() or at the object's end.
    settings->sync();
    unsaved = settings->status() == QSettings::AccessError;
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
