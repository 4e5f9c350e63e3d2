#include "settings/abstractsettingsclass.h"

#include "fileutils/fileutils.h"
#include "settings/vmpccipher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRecursiveMutex>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

const QString AbstractSettingsClass::ORGANIZATION_NAME = QStringLiteral("Veltrano");
const QString AbstractSettingsClass::CIPHER_GROUP = QStringLiteral("CIPHER");
const QString AbstractSettingsClass::CIPHER_KEY = QStringLiteral("cipherKey");

namespace {

// The built-in cipher key is kept in two halves and joined at run time.
const char CIPHER_KEY_HEAD[] = "hfi3LKxSqEMZ9J";
const char CIPHER_KEY_TAIL[] = "9mwen441PVGeY=";

constexpr int CIPHER_IV_SIZE = 16;

constexpr QFileDevice::Permissions OWNER_PERMISSIONS =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions GROUP_OTHER_PERMISSIONS =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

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

bool createOwnerOnlyFile(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return QFileInfo::exists(path);
    ::close(fd);
    return true;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(path);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

QString withTrailingSlash(const QString &path)
{
    QString result = QDir::fromNativeSeparators(path);
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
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
    settings = std::make_unique<QSettings>(QSettings::NativeFormat, scope, ORGANIZATION_NAME,
                                           applicationName);
    restrictFileToOwner(false);
}

AbstractSettingsClass::AbstractSettingsClass(const QString &fileName, QSettings::Format format)
{
    QMutexLocker locker(&settingsMutex());
    if (format == QSettings::IniFormat)
        FileUtils::makePath(QFileInfo(fileName).absolutePath(), FileUtils::DIR_PERMISSIONS);
    settings = std::make_unique<QSettings>(fileName, format);
    restrictFileToOwner(false);
}

AbstractSettingsClass::AbstractSettingsClass(const QString &name, QSettings::Format format,
                                             QSettings::Scope scope)
{
    QMutexLocker locker(&settingsMutex());
    if (format == QSettings::IniFormat) {
        FileUtils::makePath(QFileInfo(name).absolutePath(), FileUtils::DIR_PERMISSIONS);
        settings = std::make_unique<QSettings>(name, format);
        settings->setIniCodec("UTF-8");
    } else {
        settings = std::make_unique<QSettings>(format, scope, ORGANIZATION_NAME, name);
    }
    restrictFileToOwner(false);
}

AbstractSettingsClass::~AbstractSettingsClass()
{
    QMutexLocker locker(&settingsMutex());
    // Write pending values now, so that the permissions can be checked on the
    // file as it stands. A failed save() was logged already.
    if (unsaved)
        sync();
    else
        settings->sync();
    restrictFileToOwner(false);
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
    settings->sync();
    // A format error is of the lines the store could not read: it writes
    // the file all the same.
    if (settings->status() != QSettings::AccessError)
        return nullptr;
    const QFileInfo file(fileName());
    const char *reason = file.exists() && !file.isWritable()
        ? QT_TRANSLATE_NOOP("AbstractSettingsClass", "the settings file %1 is read-only")
        : QT_TRANSLATE_NOOP("AbstractSettingsClass", "the settings file %1 cannot be written");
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
    settings->beginGroup(group);
    const QVariant result = settings->value(key, defaultValue);
    settings->endGroup();
    return result;
}

void AbstractSettingsClass::setValue(const QString &group, const QString &key, const QVariant &value)
{
    QMutexLocker locker(&settingsMutex());
    // The file must exist owner-only before the store first writes it: the
    // store keeps the permissions of an existing file.
    restrictFileToOwner(true);
    settings->beginGroup(group);
    settings->setValue(key, value);
    settings->endGroup();
    unsaved = true;
}

QString AbstractSettingsClass::cipherKey() const
{
    return value(CIPHER_GROUP, CIPHER_KEY, defaultCipherKey()).toString();
}

QString AbstractSettingsClass::settingsDir() const
{
    return withTrailingSlash(QFileInfo(settings->fileName()).absolutePath());
}

QString AbstractSettingsClass::fileName() const
{
    return settings->fileName();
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

void AbstractSettingsClass::restrictFileToOwner(bool create) const
{
    const QString path = settings->fileName();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!create)
            return;
        if (!FileUtils::makePath(info.absolutePath(), FileUtils::DIR_PERMISSIONS)
            || !createOwnerOnlyFile(path)) {
            qWarning() << "Cannot create the settings file" << path;
        }
        return;
    }
    // Only taken away: a file its owner made read-only stays read-only.
    const QFileDevice::Permissions permissions = info.permissions();
    if (info.isFile() && (permissions & GROUP_OTHER_PERMISSIONS)) {
        if (!QFile::setPermissions(path, permissions & OWNER_PERMISSIONS))
            qWarning() << "Cannot restrict the permissions of the settings file" << path;
    }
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
