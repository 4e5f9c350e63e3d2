#include "support/messagecapture.h"
#include "support/readonlyfile.h"
#include "fileutils/fileutils.h"
#include "settings/abstractsettingsclass.h"
#include "settings/vmpccipher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString GROUP = QStringLiteral("TEST");

class TestSettings : public AbstractSettingsClass
{
public:
    TestSettings()
        : AbstractSettingsClass(applicationName(), scope())
    {
    }
    using AbstractSettingsClass::AbstractSettingsClass;

    static QRecursiveMutex &lock() { return settingsMutex(); }
};

constexpr QFileDevice::Permissions GROUP_OTHER =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

bool ownerOnly(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & GROUP_OTHER)
        && (info.permissions() & QFileDevice::ReadOwner)
        && (info.permissions() & QFileDevice::WriteOwner);
}

} // namespace

class TestSettingsBase : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp;

    QString userDir() const { return tmp->path() + "/user"; }
    QString systemDir() const { return tmp->path() + "/system"; }
    QString userFile() const { return userDir() + "/Veltrano/FrLumira.conf"; }
    QString systemFile() const { return systemDir() + "/Veltrano/FrLumira.conf"; }

private slots:
    void initTestCase()
    {
        // Before the shell sets them: no application name, machine-wide scope.
        QVERIFY(AbstractSettingsClass::applicationName().isEmpty());
        QCOMPARE(AbstractSettingsClass::scope(), QSettings::SystemScope);
        QVERIFY(AbstractSettingsClass::cipherKeyOverride().isEmpty());
    }

    void init()
    {
        // Every test has a store of its own, never the developer's.
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, userDir());
            QSettings::setPath(format, QSettings::SystemScope, systemDir());
        }
        AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
        AbstractSettingsClass::setScope(QSettings::UserScope);
        AbstractSettingsClass::setCipherKeyOverride(QString());
    }

    void storeLocation()
    {
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", 1);
            QCOMPARE(settings.fileName(), userFile());
            QCOMPARE(settings.settingsDir(), userDir() + "/Veltrano/");
        }
        QVERIFY(QFile::exists(userFile()));
    }

    void absentKeyGivesTheDefault_data()
    {
        QTest::addColumn<QVariant>("defaultValue");
        QTest::newRow("number") << QVariant(115200);
        QTest::newRow("text") << QVariant(QStringLiteral("30"));
        QTest::newRow("boolean") << QVariant(false);
        QTest::newRow("none") << QVariant();
    }

    void absentKeyGivesTheDefault()
    {
        QFETCH(QVariant, defaultValue);
        TestSettings settings;
        settings.setValue(GROUP, "present", 7);
        QCOMPARE(settings.value(GROUP, "absent", defaultValue), defaultValue);
        QCOMPARE(settings.value("OTHER", "present", defaultValue), defaultValue);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("number") << QVariant(115200);
        QTest::newRow("negative number") << QVariant(-44);
        QTest::newRow("boolean") << QVariant(true);
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("cyrillic text") << QVariant(QStringLiteral("Центр управления ЛУМИРА"));
        QTest::newRow("compact json") << QVariant(QStringLiteral(R"({"a":[1,2],"b":"x=y; z"})"));
        QTest::newRow("text with line breaks") << QVariant(QStringLiteral("one\ntwo\r\nthree"));
    }

    void roundTrip()
    {
        QFETCH(QVariant, value);
        {
            TestSettings writer;
            writer.setValue(GROUP, "key", value);
        }
        TestSettings reader;
        QVariant read = reader.value(GROUP, "key");
        QVERIFY(read.isValid());
        QVERIFY(read.convert(value.userType()));
        QCOMPARE(read, value);
    }

    void groupsAreSeparate()
    {
        TestSettings settings;
        settings.setValue("FIRST", "key", "one");
        settings.setValue("SECOND", "key", "two");
        QCOMPARE(settings.value("FIRST", "key").toString(), QStringLiteral("one"));
        QCOMPARE(settings.value("SECOND", "key").toString(), QStringLiteral("two"));
        QCOMPARE(settings.value(QString(), "key", "none").toString(), QStringLiteral("none"));
    }

    void scopes_data()
    {
        QTest::addColumn<int>("scope");
        QTest::newRow("user") << int(QSettings::UserScope);
        QTest::newRow("machine-wide") << int(QSettings::SystemScope);
    }

    void scopes()
    {
        QFETCH(int, scope);
        AbstractSettingsClass::setScope(QSettings::Scope(scope));
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "v");
        }
        const bool user = scope == QSettings::UserScope;
        QCOMPARE(QFile::exists(userFile()), user);
        QCOMPARE(QFile::exists(systemFile()), !user);
    }

    void otherApplicationNameIsAnotherStore()
    {
        AbstractSettingsClass::setApplicationName(QStringLiteral("Other"));
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "v");
        }
        QVERIFY(QFile::exists(userDir() + "/Veltrano/Other.conf"));
        QVERIFY(!QFile::exists(userFile()));
    }

    void storeIsReadableByItsOwnerOnly()
    {
        {
            TestSettings settings;
            settings.setValue("FRPORTSETTINGS", "frConnPwd", "30");
        }
        QVERIFY(ownerOnly(userFile()));
        QVERIFY(ownerOnly(userDir() + "/Veltrano"));

        // Later writes replace the file; it stays owner-only.
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", QString(4096, 'x'));
        }
        QVERIFY(ownerOnly(userFile()));
    }

    void openStoreIsRestrictedToItsOwner_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("read only") << false;
        QTest::newRow("written") << true;
    }

    void openStoreIsRestrictedToItsOwner()
    {
        QFETCH(bool, write);
        QVERIFY(FileUtils::makePath(userDir() + "/Veltrano", FileUtils::DIR_PERMISSIONS));
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TEST]\nk=old\n");
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther | QFileDevice::WriteOther));
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("old"));
            if (write)
                settings.setValue(GROUP, "k", "new");
        }
        QVERIFY(ownerOnly(userFile()));
    }

    // The owner's own read-only file is not made writable: only the group's
    // and the others' permissions are taken away.
    void readOnlyStoreStaysReadOnly()
    {
        QVERIFY(FileUtils::makePath(userDir() + "/Veltrano", FileUtils::DIR_PERMISSIONS));
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TEST]\nk=old\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("old"));
        }
        QCOMPARE(QFileInfo(userFile()).permissions() & (GROUP_OTHER | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner),
                 QFileDevice::Permissions(QFileDevice::ReadOwner));
    }

    void storeThatTakesNothingIsSaid_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("callsSave");
        QTest::newRow("saved") << false << true;
        QTest::newRow("left to the destructor") << false << false;
        QTest::newRow("read-only, saved") << true << true;
        QTest::newRow("read-only, left to the destructor") << true << false;
    }

    // What was set and not taken by the store is logged once, whether the
    // caller asked save() (which says why) or left it to the object's end.
    void storeThatTakesNothingIsSaid()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, callsSave);
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "old");
        }
        std::unique_ptr<ReadOnlyFile> locked;
        if (readOnly) {
            locked = std::make_unique<ReadOnlyFile>(userFile());
            QVERIFY(locked->isValid());
        }
        MessageCapture capture;
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "new");
            if (callsSave) {
                QCOMPARE(settings.save(), !readOnly);
                QCOMPARE(settings.saveError(),
                         readOnly ? QStringLiteral("the settings file %1 is read-only").arg(userFile()) : QString());
                // Asked again, the store still does not take it.
                QCOMPARE(settings.save(), !readOnly);
            }
        }
        const QStringList entries = MessageCapture::texts(QtWarningMsg).filter("SETTINGS_NOT_SAVED");
        QCOMPARE(entries.size(), readOnly ? (callsSave ? 2 : 1) : 0);
        if (readOnly)
            QCOMPARE(entries.first(), QStringLiteral("SETTINGS_NOT_SAVED FILE= %1 ERROR= the settings file %1 is read-only")
                                          .arg(userFile()));
        locked.reset();
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(readOnly ? "k=old" : "k=new"));
    }

    void readingCreatesNoStore()
    {
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k", 5).toInt(), 5);
        }
        QVERIFY(!QFile::exists(userFile()));
    }

    void iniFileConstructors()
    {
        const QString nested = tmp->path() + "/a/b/settings.ini";
        {
            TestSettings settings(nested, QSettings::IniFormat);
            settings.setValue(GROUP, "k", "value");
        }
        QVERIFY(ownerOnly(nested));
        QVERIFY(ownerOnly(tmp->path() + "/a"));

        const QString utf8 = tmp->path() + "/c/utf8.ini";
        const QString text = QStringLiteral("Инфо");
        {
            TestSettings settings(utf8, QSettings::IniFormat, QSettings::UserScope);
            settings.setValue(GROUP, "k", text);
        }
        QFile file(utf8);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(text.toUtf8()));
        QVERIFY(ownerOnly(utf8));
        TestSettings reader(utf8, QSettings::IniFormat, QSettings::UserScope);
        QCOMPARE(reader.value(GROUP, "k").toString(), text);
    }

    void namedApplicationInNativeFormat()
    {
        TestSettings settings(QStringLiteral("Named"), QSettings::NativeFormat, QSettings::UserScope);
        QCOMPARE(settings.fileName(), userDir() + "/Veltrano/Named.conf");
    }

    void appDirPath()
    {
        TestSettings settings;
        QCOMPARE(settings.appDirPath(), QCoreApplication::applicationDirPath() + "/");
    }

    void lockExcludesOtherThreads_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("value") << false;
        QTest::newRow("setValue") << true;
    }

    void lockExcludesOtherThreads()
    {
        QFETCH(bool, write);
        std::atomic<bool> done{false};
        QSemaphore constructed;
        QSemaphore proceed;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            TestSettings settings;
            constructed.release();
            proceed.acquire();
            if (write)
                settings.setValue(GROUP, "k", "from thread");
            else
                settings.value(GROUP, "k");
            done = true;
        }));
        thread->start();
        // Whatever fails below, the thread must not outlive this test.
        const auto joinThread = qScopeGuard([&] {
            proceed.release();
            thread->wait();
        });
        QVERIFY(constructed.tryAcquire(1, 10000));
        {
            QMutexLocker locker(&TestSettings::lock());
            proceed.release();
            // The lock is recursive: the holder may read and write meanwhile.
            TestSettings settings;
            settings.setValue(GROUP, "own", 1);
            QCOMPARE(settings.value(GROUP, "own").toInt(), 1);
            QThread::msleep(100);
            QVERIFY(!done);
        }
        QVERIFY(thread->wait(10000));
        QVERIFY(done);
        if (write)
            QCOMPARE(TestSettings().value(GROUP, "k").toString(), QStringLiteral("from thread"));
    }

    void concurrentReadsAndWrites()
    {
        constexpr int rounds = 150;
        std::atomic<int> badReads{0};
        const auto writer = [&](const QString &key) {
            for (int i = 0; i < rounds; ++i) {
                TestSettings settings;
                settings.setValue(GROUP, key, i);
                const int read = settings.value(GROUP, key, -1).toInt();
                if (read < i)
                    ++badReads;
            }
        };
        const auto reader = [&](const QString &key) {
            int last = -1;
            for (int i = 0; i < rounds; ++i) {
                TestSettings settings;
                bool ok = false;
                const int read = settings.value(GROUP, key, -1).toInt(&ok);
                // Only written values, and never an older one than seen before.
                if (!ok || read < last || read >= rounds)
                    ++badReads;
                last = read;
            }
        };
        std::unique_ptr<QThread> linkThread(QThread::create([&] {
            writer("a");
            reader("b");
        }));
        linkThread->start();
        reader("a");
        writer("b");
        QVERIFY(linkThread->wait(60000));

        QCOMPARE(badReads.load(), 0);
        TestSettings settings;
        QCOMPARE(settings.value(GROUP, "a").toInt(), rounds - 1);
        QCOMPARE(settings.value(GROUP, "b").toInt(), rounds - 1);
        QVERIFY(ownerOnly(userFile()));
    }

    void vmpcKeyStream()
    {
        // Published test output of VMPC with its key scheduling algorithm.
        const QByteArray key = QByteArray::fromHex("9661410AB797D8A9EB767C21172DF6C7");
        const QByteArray iv = QByteArray::fromHex("4B5C2F003E67F39557A8D26F3DA2B155");
        const QMap<int, quint8> expected = {
            {0, 0xA8}, {1, 0x24}, {2, 0x79}, {3, 0xF5},
            {252, 0xB8}, {253, 0xFC}, {254, 0x66}, {255, 0xA4},
            {1020, 0xE0}, {1021, 0x56}, {1022, 0x40}, {1023, 0xA5},
            {102396, 0x81}, {102397, 0xCA}, {102398, 0x49}, {102399, 0x9A},
        };
        VmpcCipher cipher(key, iv);
        for (int i = 0; i <= expected.lastKey(); ++i) {
            const quint8 byte = cipher.nextByte();
            if (expected.contains(i))
                QCOMPARE(byte, expected.value(i));
        }
    }

    void vmpcProcessIsItsOwnInverse()
    {
        const QByteArray key("0123456789abcdef");
        const QByteArray iv("fedcba9876543210");
        const QByteArray plain("Чек успешно открыт");
        const QByteArray ciphered = VmpcCipher(key, iv).process(plain);
        QVERIFY(ciphered != plain);
        QCOMPARE(VmpcCipher(key, iv).process(ciphered), plain);
    }

    void cipherRoundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("password") << QStringLiteral("30");
        QTest::newRow("cyrillic") << QStringLiteral("Пароль администратора");
        QTest::newRow("long") << QString(5000, QChar(0x2603));
    }

    void cipherRoundTrip()
    {
        QFETCH(QString, plain);
        TestSettings settings;
        const QString ciphered = settings.encrypt(plain);
        QVERIFY(!ciphered.isEmpty());
        const auto decoded = QByteArray::fromBase64Encoding(ciphered.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(decoded);
        // What follows the vector is not the text itself. (The stored text is
        // Base64 and may hold a short plain text such as "30" by chance.)
        if (!plain.isEmpty())
            QVERIFY(!decoded.decoded.contains(plain.toUtf8()));
        QCOMPARE(settings.decrypt(ciphered), plain);
        // A fresh vector every time: the same text never ciphers alike.
        QVERIFY(settings.encrypt(plain) != ciphered);
    }

    void cipherKeySetting()
    {
        const QString builtIn = AbstractSettingsClass::defaultCipherKey();
        QCOMPARE(builtIn.size(), 28);
        QCOMPARE(QByteArray::fromBase64(builtIn.toLatin1()).toBase64(), builtIn.toLatin1());

        TestSettings settings;
        QCOMPARE(settings.cipherKey(), builtIn);
        const QString plain = QStringLiteral("secret");
        const QString underBuiltIn = settings.encrypt(plain);

        const QString otherKey = QString::fromLatin1(QByteArray(20, '\x5a').toBase64());
        settings.setValue(AbstractSettingsClass::CIPHER_GROUP, AbstractSettingsClass::CIPHER_KEY,
                          otherKey);
        QCOMPARE(TestSettings().cipherKey(), otherKey);
        QVERIFY(settings.decrypt(underBuiltIn) != plain);
        const QString underOther = settings.encrypt(plain);
        QCOMPARE(settings.decrypt(underOther), plain);

        settings.setValue(AbstractSettingsClass::CIPHER_GROUP, AbstractSettingsClass::CIPHER_KEY,
                          builtIn);
        QCOMPARE(settings.decrypt(underBuiltIn), plain);
        QVERIFY(settings.decrypt(underOther) != plain);
    }

    void cipherKeyOverrideComesFirst()
    {
        TestSettings settings;
        const QString plain = QStringLiteral("secret");
        const QString overrideKey = QString::fromLatin1(QByteArray(16, '\x11').toBase64());
        AbstractSettingsClass::setCipherKeyOverride(overrideKey);
        const QString underOverride = settings.encrypt(plain);
        QCOMPARE(settings.decrypt(underOverride), plain);

        AbstractSettingsClass::setCipherKeyOverride(QString());
        QVERIFY(settings.decrypt(underOverride) != plain);
    }

    void decryptRejectsWhatIsNoCipheredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not base64") << QStringLiteral("not base64!");
        QTest::newRow("shorter than the vector") << QStringLiteral("AAAA");
    }

    void decryptRejectsWhatIsNoCipheredText()
    {
        QFETCH(QString, text);
        TestSettings settings;
        QTest::ignoreMessage(QtWarningMsg, "Cannot decrypt a value: it is not a ciphered text");
        QVERIFY(settings.decrypt(text).isEmpty());
    }

    void emptyCipherKeyIsRefused()
    {
        TestSettings settings;
        settings.setValue(AbstractSettingsClass::CIPHER_GROUP, AbstractSettingsClass::CIPHER_KEY,
                          QString());
        QTest::ignoreMessage(QtWarningMsg, "Cannot encrypt a value: the cipher key is empty");
        QVERIFY(settings.encrypt("x").isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "Cannot decrypt a value: the cipher key is empty");
        QVERIFY(settings.decrypt(QString(44, 'A')).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSettingsBase)
#include "tst_settings.moc"
