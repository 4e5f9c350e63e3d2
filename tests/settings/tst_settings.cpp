/*
 * Tests the settings store base class and the helpers around it: where the store file lives,
 * default and round-tripped values, owner-only modes, and the refusal of links, foreign folders
 * and FIFOs. They also cover full disks, setting aside entries found at the file's name, removal
 * of copies left by interrupted saves, the shared lock, the Russian reasons shown to the user, and
 * the VMPC cipher behind encrypt and decrypt. QtTest calls init() before each test function, and
 * each data row, to make a fresh temporary directory, point the toolkit's user and machine-wide
 * paths into it, and reset the class's static name, scope and key override. Tests that need
 * another user, a private mount or a time limit run their checks in a child through ChildRun,
 * collect them with ChildChecks, and skip when no test users are available. MessageCapture gathers
 * log messages, which tests filter by their leading tag.
 */
#include "support/childrun.h"
#include "support/messagecapture.h"
#include "support/pathswapper.h"
#include "support/readonlyfile.h"
#include "support/testfiles.h"
#include "fileutils/fileutils.h"
#include "fileutils/setaside.h"
#include "settings/abstractsettingsclass.h"
#include "settings/storereasons.h"
#include "settings/vmpccipher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRecursiveMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using namespace TestFiles;

// Group under which most tests store their keys.
const QString GROUP = QStringLiteral("TEST");

// Concrete store for the tests. Its default constructor reads the static application name and
// scope each time, so whatever init() or a test set last picks the file.
class TestSettings : public AbstractSettingsClass
{
public:
    // Takes the statics at construction, so a later setApplicationName or setScope does not move
    // an object that already exists.
    TestSettings()
        : AbstractSettingsClass(applicationName(), scope())
    {
    }
    using AbstractSettingsClass::AbstractSettingsClass;

    // Exposes the store's recursive mutex so that a test can hold the very lock that value() and
    // setValue() wait on.
    static QRecursiveMutex &lock() { return settingsMutex(); }
};

// Every group and other bit; any one of them set means a path is not the owner's alone.
constexpr QFileDevice::Permissions GROUP_OTHER =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;


// Lists hidden entries and, through QDir::System, FIFOs, devices and dangling links too, so
// nothing planted or left behind in a folder goes unseen.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// True only for an existing path with no group or other bit that its owner can both read and
// write. The owner's execute bit is ignored, so a 0700 folder passes as well as a 0600 file.
bool ownerOnly(const QString &path)
{
    // QFileInfo follows a symbolic link, so for a link this judges the target's mode.
    const QFileInfo info(path);
    return info.exists() && !(info.permissions() & GROUP_OTHER)
        && (info.permissions() & QFileDevice::ReadOwner)
        && (info.permissions() & QFileDevice::WriteOwner);
}

} // namespace

// Test object: QtTest runs its private slots in declaration order, with init() before each one.
class TestSettingsBase : public QObject
{
    Q_OBJECT

private:
    // Replaced in each init(); replacing it destroys the previous QTemporaryDir, which removes the
    // previous test's files.
    std::unique_ptr<QTemporaryDir> tmp;

    // Redirected per-user settings root; the store adds the organisation folder below it.
    QString userDir() const { return tmp->path() + "/user"; }
    // Redirected machine-wide settings root, used when the scope is SystemScope.
    QString systemDir() const { return tmp->path() + "/system"; }
    // The file a default TestSettings uses in user scope: the application name with ".conf" inside
    // the organisation folder.
    QString userFile() const { return userDir() + "/Veltrano/FrLumira.conf"; }
    // Same file under the machine-wide root.
    QString systemFile() const { return systemDir() + "/Veltrano/FrLumira.conf"; }

private slots:
    // Runs once, before the first init() changes the statics, so it sees their values as the
    // program starts with them.
    void initTestCase()
    {
        // Before the shell sets them: no application name, machine-wide scope.
        QVERIFY(AbstractSettingsClass::applicationName().isEmpty());
        // Machine-wide is the starting scope; init() switches to UserScope for every test.
        QCOMPARE(AbstractSettingsClass::scope(), QSettings::SystemScope);
        // An empty override means the stored or built-in key is used.
        QVERIFY(AbstractSettingsClass::cipherKeyOverride().isEmpty());
    }

    // Without this every test would share one file, and values, modes or links left by one test
    // would change the next one's result.
    void init()
    {
        // Every test has a store of its own, never the developer's.
        tmp = std::make_unique<QTemporaryDir>();
        // An invalid temporary folder would send every path below to an unusable location.
        QVERIFY(tmp->isValid());
        // Both formats are redirected so the file lands under the temporary folder whichever
        // format the store opens it with.
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            // QSettings keeps these paths process-wide, so each init() resets them to the new
            // folder.
            QSettings::setPath(format, QSettings::UserScope, userDir());
            QSettings::setPath(format, QSettings::SystemScope, systemDir());
        }
        // Resets the application name, which otherApplicationNameIsAnotherStore changes.
        AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
        // scopes() sets SystemScope in one row; this puts it back for the tests after it.
        AbstractSettingsClass::setScope(QSettings::UserScope);
        // cipherKeyOverrideComesFirst sets an override; clearing it here keeps it from reaching
        // later tests.
        AbstractSettingsClass::setCipherKeyOverride(QString());
    }

    // fileName() is the full path of the file, and settingsDir() is its folder with a trailing
    // slash.
    void storeLocation()
    {
        {
            // Scoped so the object is destroyed before the file is checked: the value is on disk
            // by then even though save() is never called.
            TestSettings settings;
            settings.setValue(GROUP, "k", 1);
            QCOMPARE(settings.fileName(), userFile());
            QCOMPARE(settings.settingsDir(), userDir() + "/Veltrano/");
        }
        // Checked after destruction to show that setting a value alone is enough for the file to
        // be written.
        QVERIFY(QFile::exists(userFile()));
    }

    // Rows include an invalid QVariant, so "no default" must come back as invalid too.
    void absentKeyGivesTheDefault_data()
    {
        QTest::addColumn<QVariant>("defaultValue");
        QTest::newRow("number") << QVariant(115200);
        QTest::newRow("text") << QVariant(QStringLiteral("30"));
        QTest::newRow("boolean") << QVariant(false);
        QTest::newRow("none") << QVariant();
    }

    // Two ways to miss: an absent key in a group that has keys, and a present key looked up under
    // another group.
    void absentKeyGivesTheDefault()
    {
        QFETCH(QVariant, defaultValue);
        TestSettings settings;
        // Makes the store and the group exist, so the default is not just the result of an empty
        // file.
        settings.setValue(GROUP, "present", 7);
        QCOMPARE(settings.value(GROUP, "absent", defaultValue), defaultValue);
        QCOMPARE(settings.value("OTHER", "present", defaultValue), defaultValue);
    }

    // Values that need quoting or escaping in an INI file: Cyrillic, JSON with "=" and ";", and
    // line breaks.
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

    // The writer is destroyed before the reader is built, so the value has to pass through the
    // file, not through one object's memory.
    void roundTrip()
    {
        QFETCH(QVariant, value);
        {
            TestSettings writer;
            writer.setValue(GROUP, "key", value);
        }
        TestSettings reader;
        // A value read from the file may come back as text, e.g. 115200 as "115200".
        QVariant read = reader.value(GROUP, "key");
        QVERIFY(read.isValid());
        // Converting to the written value's type lets "115200" compare equal to the integer
        // 115200; a text that will not convert fails here.
        QVERIFY(read.convert(value.userType()));
        QCOMPARE(read, value);
    }

    // Equal key names in different groups do not overwrite each other.
    void groupsAreSeparate()
    {
        TestSettings settings;
        settings.setValue("FIRST", "key", "one");
        settings.setValue("SECOND", "key", "two");
        QCOMPARE(settings.value("FIRST", "key").toString(), QStringLiteral("one"));
        QCOMPARE(settings.value("SECOND", "key").toString(), QStringLiteral("two"));
        // An empty group means keys at the top level, where "key" was never set, so the default
        // comes back.
        QCOMPARE(settings.value(QString(), "key", "none").toString(), QStringLiteral("none"));
    }

    // The scope goes through as an int because QSettings::Scope has no test metatype registration
    // here.
    void scopes_data()
    {
        QTest::addColumn<int>("scope");
        QTest::newRow("user") << int(QSettings::UserScope);
        QTest::newRow("machine-wide") << int(QSettings::SystemScope);
    }

    // Exactly one of the two files exists: the one under the root chosen by the static scope.
    void scopes()
    {
        QFETCH(int, scope);
        // Set before the object is built, since the object takes the scope when it is constructed.
        AbstractSettingsClass::setScope(QSettings::Scope(scope));
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "v");
        }
        const bool user = scope == QSettings::UserScope;
        QCOMPARE(QFile::exists(userFile()), user);
        QCOMPARE(QFile::exists(systemFile()), !user);
    }

    // The application name chooses the file name inside the same organisation folder.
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

    // A first write creates both the folder and the file without any group or other permission.
    void storeIsReadableByItsOwnerOnly()
    {
        {
            TestSettings settings;
            // A password-like key gets the same file mode as any other.
            settings.setValue("FRPORTSETTINGS", "frConnPwd", "30");
        }
        QVERIFY(ownerOnly(userFile()));
        QVERIFY(ownerOnly(userDir() + "/Veltrano"));

        // Later writes replace the file; it stays owner-only.
        {
            TestSettings settings;
            // 4096 characters make the second file much larger than the first, so the file is
            // really rewritten.
            settings.setValue(GROUP, "k", QString(4096, 'x'));
        }
        QVERIFY(ownerOnly(userFile()));
    }

    // The two rows share one expectation: the mode is narrowed whether the object only reads or
    // also writes.
    void openStoreIsRestrictedToItsOwner_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("read only") << false;
        QTest::newRow("written") << true;
    }

    // A file that already exists with group and other bits set loses them as soon as a settings
    // object opens it.
    void openStoreIsRestrictedToItsOwner()
    {
        QFETCH(bool, write);
        // The folder gets the store's own folder mode so that only the file's mode is under test.
        QVERIFY(FileUtils::makePath(userDir() + "/Veltrano", FileUtils::DIR_PERMISSIONS));
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TEST]\nk=old\n");
        file.close();
        // Group read, other read and other write are added to whatever mode the new file had.
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ReadGroup
                                    | QFileDevice::ReadOther | QFileDevice::WriteOther));
        {
            TestSettings settings;
            // The old value is still read, so narrowing the mode does not stop the store from
            // using the file.
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("old"));
            if (write)
                settings.setValue(GROUP, "k", "new");
        }
        // In the read-only row nothing is written, so the narrowing cannot come from a rewrite.
        QVERIFY(ownerOnly(userFile()));
    }

    // The owner's own read-only file is not made writable: only the group's
    // and the others' permissions are taken away.
    void readOnlyStoreStaysReadOnly()
    {
        // The same layout as above, but the file is made 0444.
        QVERIFY(FileUtils::makePath(userDir() + "/Veltrano", FileUtils::DIR_PERMISSIONS));
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[TEST]\nk=old\n");
        file.close();
        // Owner, group and others can read; nobody can write.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("old"));
        }
        // Of the owner's bits, plus all group and other bits, only owner read may remain: 0444
        // must become 0400, not 0600.
        QCOMPARE(QFileInfo(userFile()).permissions() & (GROUP_OTHER | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                         | QFileDevice::ExeOwner),
                 QFileDevice::Permissions(QFileDevice::ReadOwner));
    }

    // Rows cross a read-only file with whether the caller calls save() or leaves the work to the
    // destructor.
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
        // readOnly makes the file unwritable for the second object; callsSave decides who tries to
        // write.
        QFETCH(bool, readOnly);
        QFETCH(bool, callsSave);
        {
            TestSettings settings;
            // A first object writes "old" so that the file exists before it is locked.
            settings.setValue(GROUP, "k", "old");
        }
        std::unique_ptr<ReadOnlyFile> locked;
        if (readOnly) {
            // ReadOnlyFile holds the file read-only until the pointer is reset below.
            locked = std::make_unique<ReadOnlyFile>(userFile());
            QVERIFY(locked->isValid());
        }
        // Started after the first write, so only the second object's messages are counted.
        MessageCapture capture;
        {
            TestSettings settings;
            settings.setValue(GROUP, "k", "new");
            if (callsSave) {
                // save() returns false when the file is read-only, and saveError() gives the
                // Russian reason; both are empty or true otherwise.
                QCOMPARE(settings.save(), !readOnly);
                QCOMPARE(settings.saveError(),
                         readOnly ? QStringLiteral("файл настроек %1 доступен только для чтения").arg(userFile()) : QString());
                // Asked again, the store still does not take it.
                QCOMPARE(settings.save(), !readOnly);
            }
        }
        // Each failed save() logs one SETTINGS_NOT_SAVED entry, and the destructor logs only when
        // no save was asked for; that gives 2 with two saves, 1 without any, and 0 when writable.
        const QStringList entries = MessageCapture::texts(QtWarningMsg).filter("SETTINGS_NOT_SAVED");
        QCOMPARE(entries.size(), readOnly ? (callsSave ? 2 : 1) : 0);
        if (readOnly)
            QCOMPARE(entries.first(), QStringLiteral("SETTINGS_NOT_SAVED FILE= %1 ERROR= the settings file %1 is read-only")
                                          .arg(userFile()));
        // Released before the file is read, so the read below sees the file as the failed saves
        // left it.
        locked.reset();
        QFile file(userFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With a read-only file the "new" value never reached the disk; otherwise the destructor
        // or save() wrote it.
        QVERIFY(file.readAll().contains(readOnly ? "k=old" : "k=new"));
    }

    // A read that finds no file returns the default and does not create the file or its folder.
    void readingCreatesNoStore()
    {
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k", 5).toInt(), 5);
        }
        QVERIFY(!QFile::exists(userFile()));
    }

    // A symbolic link at the settings file's name is neither read nor
    // written nor given a mode: values read as their defaults, what is set
    // stays with the object, a save is refused with the reason, and the file
    // it points to stays as it was.
    void fileLinkIsRefused_data()
    {
        // One row links to a real file outside, the other to a name that does not exist.
        QTest::addColumn<bool>("dangling");
        QTest::newRow("link to a file") << false;
        QTest::newRow("dangling link") << true;
    }
    // Refusing a link covers both reading through it and writing to it.
    void fileLinkIsRefused()
    {
        QFETCH(bool, dangling);
        // The link target sits outside the settings tree so that any change to it is plain to see.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString target = outside.path() + "/elsewhere.conf";
        const QByteArray bytes("[TEST]\nk=outside\n");
        if (!dangling) {
            QVERIFY(writeFile(target, bytes));
            // A known mode lets the test show that the store did not narrow the target's mode
            // through the link.
            QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        }
        QVERIFY(FileUtils::makePath(userDir() + "/Veltrano", FileUtils::DIR_PERMISSIONS));
        // The settings file's name becomes a symbolic link to the outside file.
        QVERIFY(QFile::link(target, userFile()));

        MessageCapture capture;
        {
            TestSettings settings;
            // The target holds "k=outside", yet the default comes back: the link is not read.
            QCOMPARE(settings.value(GROUP, "k", "default").toString(), QStringLiteral("default"));
            settings.setValue(GROUP, "k", "new");
            // What was set is kept in the object and read back from it even though it cannot be
            // saved.
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("new"));
            QVERIFY(!settings.save());
            QCOMPARE(settings.saveError(), QStringLiteral("файл настроек %1 является символической ссылкой").arg(userFile()));
        }
        // A second object also reads the default, so the first one wrote nothing through the link.
        QCOMPARE(TestSettings().value(GROUP, "k", "default").toString(), QStringLiteral("default"));
        // The refusal is logged once in all, even though two objects looked at the link.
        QCOMPARE(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_FILE_REFUSED"),
                 QStringList{QStringLiteral("SETTINGS_FILE_REFUSED %1 is a symbolic link - it is neither read nor written")
                                 .arg(userFile())});
        // One failed save() gives one entry; the destructor adds none after it.
        QCOMPARE(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_NOT_SAVED").size(), 1);
        QVERIFY(QFileInfo(userFile()).isSymLink());
        // Only the link stands in the folder: no temporary copy and no set-aside entry was left.
        QCOMPARE(entries(userDir() + "/Veltrano"), QStringList{"FrLumira.conf"});
        if (dangling) {
            // For a dangling link, no file was created at the link's target.
            QCOMPARE(entries(outside.path()), QStringList());
        } else {
            QCOMPARE(entries(outside.path()), QStringList{"elsewhere.conf"});
            QCOMPARE(readFile(target), bytes);
            QCOMPARE(modeOf(target), 0644);
        }
    }

    // The settings folder is the user's own and closed to others: one open
    // to them is made owner-only as soon as a settings object looks at it,
    // and a parent folder of the user's loses the write permissions of
    // others (a sticky one, as /tmp is, is left as it is).
    void openFoldersAreClosed_data()
    {
        // parent chooses whether the settings folder or its parent gets the mode "before"; "after"
        // is that folder's expected mode.
        QTest::addColumn<bool>("parent");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The settings folder always ends 0700, whatever it had.
        QTest::newRow("settings folder open to all") << false << 0777 << 0700;
        QTest::newRow("settings folder readable by all") << false << 0755 << 0700;
        // A parent only loses group and other write bits; e.g. 0777 becomes 0755 and 0770 becomes
        // 0750.
        QTest::newRow("parent writable by all") << true << 0777 << 0755;
        QTest::newRow("parent writable by its group") << true << 0770 << 0750;
        // The sticky bit leaves an 01777 parent as it was.
        QTest::newRow("sticky parent writable by all") << true << 01777 << 01777;
    }
    // Reading alone is enough for the modes to change.
    void openFoldersAreClosed()
    {
        QFETCH(bool, parent);
        QFETCH(int, before);
        QFETCH(int, after);
        const QString folder = userDir() + "/Veltrano";
        QVERIFY(FileUtils::makePath(folder, FileUtils::DIR_PERMISSIONS));
        QVERIFY(writeFile(userFile(), "[TEST]\nk=old\n"));
        // The folder whose mode this row changes.
        const QString changed = parent ? userDir() : folder;
        QVERIFY(::chmod(QFile::encodeName(changed).constData(), mode_t(before)) == 0);
        MessageCapture capture;
        {
            TestSettings settings;
            QCOMPARE(settings.value(GROUP, "k").toString(), QStringLiteral("old"));
        }
        // Checked after the object is destroyed; one read did the narrowing.
        QCOMPARE(modeOf(changed), after);
        // In the parent rows the settings folder came from makePath with the store's folder mode
        // and stays 0700.
        QCOMPARE(modeOf(folder), 0700);
        // A log entry is expected only when group or others could write and the folder is not
        // sticky: 0777 and 0770 log, 0755 and 01777 do not.
        const bool writableByOthers = (before & 022) && !(before & 01000);
        // The mode appears in the message as four octal digits, e.g. 0777 as "0777" and 0770 as
        // "0770".
        QCOMPARE(MessageCapture::texts(QtInfoMsg).filter("SETTINGS_FOLDER_CLOSED"),
                 writableByOthers ? QStringList{QStringLiteral("SETTINGS_FOLDER_CLOSED %1 was writable by other "
                                                               "users (mode %2)")
                                                    .arg(changed)
                                                    .arg(before, 4, 8, QLatin1Char('0'))}
                                  : QStringList());
    }

    // A settings folder that is a symbolic link or another user's, and a
    // parent folder of another user that others may write: the store is
    // neither read nor written, nothing in those folders changes, and a
    // save says why.
    void refusedFolders_data()
    {
        // layout names the arrangement to build; reason is the Russian text saveError() must
        // return, with the file's path put in.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("reason");
        QTest::newRow("settings folder is a link")
            << "folder link" << "папка файла настроек %1 является символической ссылкой";
        QTest::newRow("settings folder of another user")
            << "folder foreign" << "папка файла настроек %1 принадлежит другому пользователю";
        QTest::newRow("parent of another user writable by all")
            << "parent foreign" << "папка файла настроек %1 принадлежит другому пользователю";
    }
    // Unlike openFoldersAreClosed, here nothing is narrowed: each layout is refused outright.
    void refusedFolders()
    {
        QFETCH(QString, layout);
        QFETCH(QString, reason);
        // Changing a folder's owner needs root, so the two foreign rows skip for ordinary users;
        // the link row runs for anyone.
        if (layout.endsWith("foreign") && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QByteArray bytes("[TEST]\nk=theirs\n");
        const QString folder = userDir() + "/Veltrano";
        // The folder whose settings file is not ours to read or write.
        const QString theirs = layout == "folder link" ? outside.path() + "/Veltrano" : folder;
        QVERIFY(QDir().mkpath(userDir()));
        QVERIFY(QDir().mkpath(theirs));
        QVERIFY(writeFile(theirs + "/FrLumira.conf", bytes));
        // Known modes, checked at the end to show nothing was changed.
        QVERIFY(::chmod(QFile::encodeName(theirs + "/FrLumira.conf").constData(), 0644) == 0);
        QVERIFY(::chmod(QFile::encodeName(theirs).constData(), 0755) == 0);
        if (layout == "folder link") {
            // The settings folder's name becomes a link to the folder outside.
            QVERIFY(QFile::link(theirs, folder));
        } else if (layout == "folder foreign") {
            // The file and the folder both belong to another user.
            QVERIFY(giveToOtherUser(theirs + "/FrLumira.conf"));
            QVERIFY(giveToOtherUser(theirs));
        } else {
            // Another user's parent that anyone can write is refused, while openFoldersAreClosed
            // shows the user's own parent being narrowed instead.
            QVERIFY(giveToOtherUser(userDir()));
            QVERIFY(::chmod(QFile::encodeName(userDir()).constData(), 0777) == 0);
        }

        MessageCapture capture;
        {
            TestSettings settings;
            // The file says "theirs", but the default comes back because the store is not read.
            QCOMPARE(settings.value(GROUP, "k", "default").toString(), QStringLiteral("default"));
            settings.setValue(GROUP, "k", "new");
            QVERIFY(!settings.save());
            // Both foreign rows give the same reason, whether the settings folder or its parent
            // belongs to the other user.
            QCOMPARE(settings.saveError(), reason.arg(userFile()));
        }
        // One refusal entry, from the one object.
        QCOMPARE(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_FOLDER_REFUSED").size(), 1);
        QCOMPARE(readFile(theirs + "/FrLumira.conf"), bytes);
        QCOMPARE(modeOf(theirs + "/FrLumira.conf"), 0644);
        QCOMPARE(modeOf(theirs), 0755);
        // No temporary copy and no set-aside entry appears in the refused folder.
        QCOMPARE(entries(theirs), QStringList{"FrLumira.conf"});
        if (layout == "parent foreign")
            QCOMPARE(modeOf(userDir()), 0777);
    }

    // A FIFO where the settings folder would be is not waited on: the store
    // is refused, nothing is made, and a save says so.
    void fifoAtTheSettingsFolder()
    {
        // The parent is made so that only the FIFO stands in for the settings folder.
        QVERIFY(QDir().mkpath(userDir()));
        // A FIFO at the folder's name: opening it for reading would block until a writer appears.
        QVERIFY(::mkfifo(QFile::encodeName(userDir() + "/Veltrano").constData(), 0666) == 0);
        ChildRun child;
        // The store runs in a child with a 20000 ms limit, so if it blocks on the FIFO the run
        // ends as a failed result.
        child.timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            TestSettings settings;
            checks.equal(settings.value(GROUP, "k", "default").toString(), QString("default"), "the value read");
            settings.setValue(GROUP, "k", "new");
            checks.that(!settings.save(), "the save");
            // The reason is the "cannot be written" one, not the one for a folder link or another
            // user's folder.
            checks.equal(settings.saveError(), QString("файл настроек %1 не удаётся записать").arg(userFile()), "why");
            struct stat st {};
            // lstat examines the entry itself, so this shows the FIFO was neither followed nor
            // replaced.
            checks.that(::lstat(QFile::encodeName(userDir() + "/Veltrano").constData(), &st) == 0 && S_ISFIFO(st.st_mode),
                        "the FIFO stays");
            return checks.report();
        });
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // The settings folder swapped for a symbolic link to another folder, and
    // back, over and over while values are saved: nothing is ever made or
    // written in the folder the link points to, and the value saved last is
    // in the settings folder.
    void saveLandsInTheCheckedFolder()
    {
        // The real settings folder, which PathSwapper trades places with a link to the folder
        // elsewhere.
        const QString folder = userDir() + "/Veltrano";
        {
            TestSettings settings;
            // The first save creates the folder and file before any swapping starts.
            settings.setValue(GROUP, "k", -1);
        }
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString target = elsewhere.path() + "/Veltrano";
        QVERIFY(QDir().mkpath(target));
        // A known mode for the target, checked at the end to show the store did not narrow it
        // through the link.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
        const QString link = userDir() + "/Veltrano-link";
        // The link is prepared next to the folder, so the swapper only has to exchange the two
        // names.
        QVERIFY(QFile::link(target, link));

        MessageCapture capture;
        // Swapping runs between start() and stop(); exchanges() counts how often the names traded
        // places.
        PathSwapper swapper(folder, link);
        QVERIFY(swapper.start());
        int saved = 0;
        int last = -1;
        QDeadlineTimer deadline(20000);
        // Stops after 400 saves, after 20 s, or as soon as anything appears in the target, which
        // already fails the test.
        for (int i = 0; i < 400 && !deadline.hasExpired() && entries(target).isEmpty(); ++i) {
            TestSettings settings;
            settings.setValue(GROUP, "k", i);
            // A save that meets the link is refused and returns false; only accepted saves count.
            if (settings.save()) {
                ++saved;
                last = i;
            }
        }
        swapper.stop();
        // The message gives the saves, swaps and stray names, so a rare race can be looked into
        // afterwards.
        QVERIFY2(entries(target).isEmpty(), qPrintable(QStringLiteral("after %1 saves and %2 swaps: %3")
                                                           .arg(saved)
                                                           .arg(swapper.exchanges())
                                                           .arg(entries(target).join(' '))));
        // At least one save must have got through, or the test would show nothing about where
        // saves land.
        QVERIFY(saved > 0);
        QCOMPARE(modeOf(target), 0755);
        // After stop() the real folder is back at its name, not the link.
        QVERIFY(!QFileInfo(folder).isSymLink());
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(entries(folder), QStringList{"FrLumira.conf"});
        // The value of the last accepted save is the one on disk; a refused save leaves the
        // previous one.
        QCOMPARE(TestSettings().value(GROUP, "k").toInt(), last);
        QVERIFY(ownerOnly(userFile()));
    }


    // ---- as an ordinary user, on a small file system, among planted entries

    // A save on a full disk: the old file stays whole, nothing is left
    // beside it, and the save says why; with room again the same object
    // saves what it holds. One page free is room enough for a small file.
    void fullDiskKeepsTheOldFile_data()
    {
        // oldBytes is the size of a value already in the file; freeBytes is the room left on the
        // filled disk; saved is the expected result.
        QTest::addColumn<int>("oldBytes");
        QTest::addColumn<int>("freeBytes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("small file, no room") << 200 << 0 << false;
        QTest::newRow("small file, one page free") << 200 << 4096 << true;
        // 1200 KiB of old data against 864 KiB free: the new file cannot be written whole next to
        // the old one.
        QTest::newRow("large file, less room than it takes") << 1200 * 1024 << 864 * 1024 << false;
    }
    // The old file must stay intact when the new one does not fit.
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(int, oldBytes);
        QFETCH(int, freeBytes);
        QFETCH(bool, saved);
        // Needs the ordinary test user; without one the whole test skips with the reason.
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString folder = userDir() + "/Veltrano";
        ChildRun child;
        // In private mounts, a 4 MiB tmpfs is mounted over the user folder as root, the folders
        // are handed to the user, and then the child runs as that user.
        child.privateMounts()
            .asRootFirst([&] { return ChildRun::mountTmpfs(userDir(), 4 * 1024 * 1024); })
            .asRootFirst([&] { return TestUsers::give(tmp->path(), user) && TestUsers::give(userDir(), user)
                                   ? QString() : QStringLiteral("the folders cannot be given to the user"); })
            .asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            {
                TestSettings settings;
                // The large value sets the file's size; "k" is the value the later save changes.
                settings.setValue(GROUP, "big", QString(oldBytes, 'o'));
                settings.setValue(GROUP, "k", "old");
                checks.that(settings.save(), "the first save: " + settings.saveError());
            }
            // The exact bytes before the failed save, for comparison afterwards.
            const QByteArray before = readFile(userFile());
            // The disk is filled so that about freeBytes stay free; the filler is the file removed
            // below.
            checks.that(ChildRun::fillUp(userDir(), freeBytes).isEmpty(), "the disk is filled");
            MessageCapture capture;
            {
                TestSettings settings;
                settings.setValue(GROUP, "k", "new");
                checks.equal(settings.save(), saved, "saved");
                // A refused save keeps the new value in the object.
                checks.equal(settings.value(GROUP, "k").toString(), QString("new"), "what the object holds");
                if (!saved) {
                    checks.equal(settings.saveError(),
                                 QString("файл настроек %1 не удаётся записать: на диске не осталось места")
                                     .arg(userFile()),
                                 "the reason");
                    checks.equal(readFile(userFile()), before, "the file after the failed save");
                    checks.equal(TestSettings().value(GROUP, "k").toString(), QString("old"), "another object reads");
                    // One refused save gives exactly one log entry.
                    checks.equal(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_NOT_SAVED").size(), 1,
                                 "SETTINGS_NOT_SAVED entries");
                    // Room again: the object's value goes in.
                    QFile::remove(userDir() + "/filler");
                    // The same object, with room again, saves what it still holds without the
                    // value being set again.
                    checks.that(settings.save(), "the save with room again: " + settings.saveError());
                }
            }
            // Neither the failed save nor the later one left a temporary copy in the folder.
            checks.equal(entries(folder), QStringList{"FrLumira.conf"}, "the settings folder");
            checks.equal(TestSettings().value(GROUP, "k").toString(), QString("new"), "the value in the end");
            // The large value survived both saves at its full length.
            checks.equal(TestSettings().value(GROUP, "big").toString().size(), oldBytes, "the other value");
            // The rewritten file is 0600 like a newly made one.
            checks.equal(modeOf(userFile()), 0600, "the file's mode");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // What stands at the settings file's name as another user, or an older
    // mistake, could have left it while the folder was open: it is never
    // opened (nothing of it is read, a FIFO is not waited on), it is set
    // aside, untouched, the user is told once, and the store starts a file
    // of its own.
    void plantedEntriesAreSetAside_data()
    {
        // Each kind is a different entry at the settings file's name that the store must not open
        // or use.
        QTest::addColumn<QString>("kind");
        QTest::newRow("another user's file") << "foreign";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a device") << "device";
        QTest::newRow("a second link of the user's file") << "hard link";
    }
    // The store moves the entry aside under a new name and then writes a fresh file of its own.
    void plantedEntriesAreSetAside()
    {
        QFETCH(QString, kind);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString folder = userDir() + "/Veltrano";
        // Only used by the hard-link row, as the other name of the planted file.
        const QString elsewhere = tmp->path() + "/elsewhere.conf";
        const QByteArray theirs("[TEST]\nk=theirs\n");
        QVERIFY(QDir().mkpath(folder));
        // Path in the file system's encoding, for the POSIX calls below.
        const QByteArray native = QFile::encodeName(userFile());
        if (kind == "foreign") {
            QVERIFY(writeFile(userFile(), theirs));
            // Mode 0666 and another owner: a file that anyone could have written.
            QVERIFY(::chmod(native.constData(), 0666) == 0);
            QVERIFY(TestUsers::give(userFile(), TestUsers::neighbour()));
        } else if (kind == "fifo") {
            // A FIFO that belongs to the neighbour; opening it would block.
            QVERIFY(::mkfifo(native.constData(), 0666) == 0);
            QVERIFY(TestUsers::give(userFile(), TestUsers::neighbour()));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(userFile()));
        } else if (kind == "device") {
            // A character device node at the file's name.
            QVERIFY(::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0);
        } else {
            QVERIFY(writeFile(elsewhere, theirs));
            // A second hard link, owned by the user: the user's own file, but with a link count of
            // 2.
            QVERIFY(::link(QFile::encodeName(elsewhere).constData(), native.constData()) == 0);
            // Ownership is given through the other name; both names share the inode, so the
            // settings entry belongs to the user too.
            QVERIFY(TestUsers::give(elsewhere, user));
        }
        // The planted entry's inode, mode and owner, used below to recognise it under its new
        // name.
        struct stat planted {};
        QVERIFY(::lstat(native.constData(), &planted) == 0);
        // The user owns the tree, and the folder becomes 0700, so only the entry at the file's
        // name is out of place.
        QVERIFY(TestUsers::give(tmp->path(), user) && TestUsers::give(userDir(), user) && TestUsers::give(folder, user));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);

        ChildRun child;
        child.asUser(user).timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            MessageCapture capture;
            {
                TestSettings settings;
                // Nothing of the planted entry is read, so the default comes back.
                checks.equal(settings.value(GROUP, "k", "default").toString(), QString("default"), "the value read");
                settings.setValue(GROUP, "k", "mine");
                checks.that(settings.save(), "the save: " + settings.saveError());
            }
            const QStringList names = entries(folder);
            // The new name is the file's name plus ".set-aside-", eight digits, a dash and six
            // digits.
            const QStringList setAside = names.filter(QRegularExpression("^FrLumira\\.conf\\.set-aside-\\d{8}-\\d{6}$"));
            // Exactly two entries: the new settings file and the one set aside.
            checks.equal(names.size(), 2, "the entries of the folder: " + names.join(' '));
            checks.equal(setAside.size(), 1, "the entries set aside");
            struct stat st {};
            const QString asidePath = folder + '/' + setAside.value(0);
            // Same inode, mode and owner: the entry was renamed, not copied or changed.
            checks.that(::lstat(QFile::encodeName(asidePath).constData(), &st) == 0 && st.st_ino == planted.st_ino
                            && st.st_mode == planted.st_mode && st.st_uid == planted.st_uid,
                        "what was set aside is what was planted, as it was");
            // For the two regular files, the contents were left as they were.
            if (kind == "foreign" || kind == "hard link")
                checks.equal(readFile(asidePath), theirs, "the planted file's bytes");
            // The other name of the hard link still has its bytes, so its file was not changed.
            if (kind == "hard link")
                checks.equal(readFile(elsewhere), theirs, "the file of the other link");
            // The new file is regular, owned by the user, has a single link and mode 0600.
            checks.that(::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user
                            && st.st_nlink == 1 && (st.st_mode & 07777) == 0600,
                        "the settings file is the user's own");
            checks.equal(TestSettings().value(GROUP, "k").toString(), QString("mine"), "the value saved");
            // One log entry for the one entry set aside.
            checks.equal(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_FILE_SET_ASIDE").size(), 1,
                         "SETTINGS_FILE_SET_ASIDE entries");
            // Notices for the user are queued by SetAside and taken here; each names the old path,
            // a dash and the new name.
            const QStringList notices = SetAside::takeNotices();
            checks.equal(notices.size(), 1, "the notices for the user");
            checks.that(notices.value(0).startsWith(userFile() + " — ") && notices.value(0).endsWith(setAside.value(0)),
                        "the notice names the file and its new name: " + notices.value(0));
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // Nothing of the toolkit's own files is opened: not the organisation's
    // file, not the machine-wide ones, not its lock file beside the settings
    // file. FIFOs there (and another user's day-old lock file) would hang
    // the program at its start or at its next write; they are left alone.
    void toolkitFilesAreNotOpened_data()
    {
        // Each row puts FIFOs, or a stale lock file of another user, where the toolkit's own
        // settings code would look.
        QTest::addColumn<QString>("planted");
        QTest::newRow("FIFOs at the organisation's and the machine-wide files") << "organisation";
        QTest::newRow("a FIFO at the lock file's name") << "fifo";
        QTest::newRow("another user's day-old lock file") << "foreign";
    }
    // The store has to read and save normally next to all of these.
    void toolkitFilesAreNotOpened()
    {
        QFETCH(QString, planted);
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        const uid_t user = TestUsers::user();
        const QString folder = userDir() + "/Veltrano";
        QVERIFY(QDir().mkpath(folder));
        // The machine-wide organisation folder exists so that FIFOs can be made inside it.
        QVERIFY(QDir().mkpath(systemDir() + "/Veltrano"));
        QVERIFY(writeFile(userFile(), "[TEST]\nk=old\n"));
        // The lock file's name is the settings file's path with ".lock" added.
        const QString lockFile = userFile() + ".lock";
        QStringList fifos;
        if (planted == "organisation")
            fifos << userDir() + "/Veltrano.conf" << systemDir() + "/Veltrano.conf" << systemFile();
        else if (planted == "fifo")
            fifos << lockFile;
        for (const QString &path : qAsConst(fifos))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0666) == 0);
        if (planted == "foreign") {
            // A lock file with content, 0644, owned below by the neighbour.
            QVERIFY(writeFile(lockFile, "4242\nFrLumira\nhost\n"));
            QVERIFY(::chmod(QFile::encodeName(lockFile).constData(), 0644) == 0);
            // Access and modification times set one day back.
            const struct timespec dayOld[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), dayOld, 0) == 0);
        }
        // The whole tree goes to the user first; after that, the lock file is handed to the
        // neighbour in the other two rows.
        QVERIFY(TestUsers::giveTree(tmp->path(), user));
        if (planted != "organisation")
            QVERIFY(TestUsers::give(lockFile, TestUsers::neighbour()));
        // The settings folder itself stays acceptable to the store.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);

        ChildRun child;
        // The limit turns any block on a FIFO into a failed result instead of a hang.
        child.asUser(user).timeout(20000);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            TestSettings settings;
            checks.equal(settings.value(GROUP, "k").toString(), QString("old"), "the value read");
            settings.setValue(GROUP, "k", "new");
            checks.that(settings.save(), "the save: " + settings.saveError());
            checks.equal(TestSettings().value(GROUP, "k").toString(), QString("new"), "the value saved");
            // Each FIFO is still a FIFO after the read and the save.
            for (const QString &path : fifos) {
                struct stat st {};
                checks.that(::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode),
                            path + " is left as it was");
            }
            if (planted == "foreign")
                checks.equal(readFile(lockFile), QByteArray("4242\nFrLumira\nhost\n"), "the lock file");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // Without /proc (a chroot without it) the settings are read and saved
    // as ever.
    void settingsWithoutProc()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        // The child drops to this user after /proc has been hidden as root.
        const uid_t user = TestUsers::user();
        QVERIFY(QDir().mkpath(userDir()));
        QVERIFY(TestUsers::giveTree(tmp->path(), user));
        ChildRun child;
        // hideProc runs as root inside the child's private mounts, and only then does the child
        // switch to the user.
        child.privateMounts().asRootFirst(&ChildRun::hideProc).asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            // Proves the hiding worked before the store is exercised.
            checks.that(!QFileInfo::exists("/proc/self"), "/proc is gone");
            {
                TestSettings settings;
                settings.setValue(GROUP, "k", "without proc");
                checks.that(settings.save(), "the save: " + settings.saveError());
            }
            checks.equal(TestSettings().value(GROUP, "k").toString(), QString("without proc"), "the value saved");
            // The file holds only this group and key, in exactly this form.
            checks.equal(readFile(userFile()), QByteArray("[TEST]\nk=without proc\n"), "the file");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
    }

    // Why a store is not used is there to be said before any save.
    void storeProblemIsKnownAtOnce_data()
    {
        // An empty problem means storeProblem() must return an empty text.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("problem");
        QTest::newRow("usable") << "usable" << QString();
        QTest::newRow("no file yet") << "none" << QString();
        // The file is a link to a regular file of the user's own, and it is still refused.
        QTest::newRow("file is a link to the user's file") << "link" << "файл настроек %1 является символической ссылкой";
        QTest::newRow("folder is a link") << "folder link" << "папка файла настроек %1 является символической ссылкой";
    }
    // Each layout is built with no value read or set first.
    void storeProblemIsKnownAtOnce()
    {
        QFETCH(QString, layout);
        QFETCH(QString, problem);
        const QString folder = userDir() + "/Veltrano";
        // A folder outside holding a good file, which the link rows point to.
        const QString target = tmp->path() + "/mine";
        QVERIFY(QDir().mkpath(target));
        QVERIFY(writeFile(target + "/FrLumira.conf", "[TEST]\nk=mine\n"));
        // The "none" and "folder link" rows leave the settings folder absent at its real name.
        if (layout == "usable" || layout == "link")
            QVERIFY(QDir().mkpath(folder));
        if (layout == "usable")
            QVERIFY(writeFile(userFile(), "[TEST]\nk=mine\n"));
        else if (layout == "link")
            QVERIFY(QFile::link(target + "/FrLumira.conf", userFile()));
        else if (layout == "folder link")
            QVERIFY(QDir().mkpath(userDir()) && QFile::link(target, folder));
        // Const, and without any read, write or save: storeProblem() is known from construction.
        const TestSettings settings;
        // The expected text has the settings file's path in it, even in the "folder link" row.
        QCOMPARE(settings.storeProblem(), problem.isEmpty() ? QString() : problem.arg(userFile()));
    }

    // As an ordinary user: the temporary copies a save killed part way left
    // beside the settings file are removed when the store is first used
    // and at each save; only the user's own regular files of that name with
    // one link, and only those nobody writes now. Everything else of that
    // name or near it stays as it is.
    void copiesLeftBySavesAreRemoved()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        // The child runs as this user, and all entries below belong to it unless handed away.
        const uid_t user = TestUsers::user();
        const QString folder = userDir() + "/Veltrano";
        const QString outside = tmp->path() + "/outside.txt";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(userFile(), "[TEST]\nk=old\n"));
        QVERIFY(writeFile(outside, "outside"));
        // A copy's name is the file's name, a dot and six letters or digits; this one is 64 KiB
        // and three days old.
        const QString left = userFile() + ".AbC123";
        QVERIFY(writeFile(left, QByteArray(64 * 1024, 'x')));
        QFile old(left);
        QVERIFY(old.open(QIODevice::ReadWrite)
                && old.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        old.close();
        // Each name differs from a removable copy in one respect: another owner, a link, a folder,
        // a second hard link, a lock held, or a name not of six letters or digits, or of another
        // file.
        const QStringList kept = {"FrLumira.conf.Xyz789", "FrLumira.conf.Lnk001", "FrLumira.conf.Dir001",
                                  "FrLumira.conf.Hrd001", "FrLumira.conf.Lck001", "FrLumira.conf.bak",
                                  "FrLumira.conf.abc12", "FrLumira.conf.abc1234", "FrLumira.conf.ab-123",
                                  "Other.conf.AbC123"};
        for (const QString &name : kept) {
            const QString path = folder + '/' + name;
            // The symbolic link points at the outside file, which must stay unchanged.
            if (name.contains("Lnk"))
                QVERIFY(QFile::link(outside, path));
            else if (name.contains("Dir"))
                QVERIFY(QDir().mkpath(path + "/inside"));
            else if (name.contains("Hrd"))
                QVERIFY(::link(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()) == 0);
            else
                QVERIFY(writeFile(path, "kept"));
        }
        QVERIFY(TestUsers::giveTree(tmp->path(), user));
        // After the tree is given to the user, this one copy goes to the neighbour.
        QVERIFY(TestUsers::give(folder + "/FrLumira.conf.Xyz789", TestUsers::neighbour()));
        // The folder must be acceptable to the store, or no cleanup would run.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        // A save of another process writes this one now.
        QFile writing(folder + "/FrLumira.conf.Lck001");
        QVERIFY(writing.open(QIODevice::ReadWrite));
        // A non-blocking exclusive flock held by this process while the child runs; the child's
        // check for writers must see it.
        QVERIFY(::flock(writing.handle(), LOCK_EX | LOCK_NB) == 0);

        ChildRun child;
        child.asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            const MessageCapture capture;
            {
                // Only constructing and reading: the cleanup happens the first time the store is
                // used.
                TestSettings settings;
                checks.equal(settings.value(GROUP, "k").toString(), QString("old"), "the value read");
            }
            checks.that(!QFileInfo::exists(left), "the copy left before the start is removed");
            // Message naming the removed copy, logged at info level.
            checks.that(capture.texts(QtInfoMsg).contains("SETTINGS_COPY_REMOVED " + left + " - left by a save that did not end"),
                        "the log says it: " + capture.texts().join('\n'));
            // A copy made after the first use is not removed until a later save runs.
            const QString later = userFile() + ".Zz9999";
            checks.that(writeFile(later, "half a file"), "a copy left while the program runs");
            TestSettings settings;
            settings.setValue(GROUP, "k", "new");
            checks.that(settings.save(), "the save: " + settings.saveError());
            checks.that(!QFileInfo::exists(later), "the copy is removed by the next save");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
        QVERIFY(readFile(userFile()).contains("k=new"));
        for (const QString &name : kept)
            QVERIFY2(QFileInfo(folder + '/' + name).exists() || QFileInfo(folder + '/' + name).isSymLink(), qPrintable(name));
        QCOMPARE(readFile(outside), QByteArray("outside"));
        // The neighbour's copy keeps its content.
        QCOMPARE(readFile(folder + "/FrLumira.conf.Xyz789"), QByteArray("kept"));
        const QStringList copies = QDir(folder).entryList({"FrLumira.conf.*"}, QDir::AllEntries | QDir::System);
        // All kept names but the other file's match the pattern; one fewer means no copy of the
        // saves and neither removed copy is left.
        QCOMPARE(copies.size(), kept.size() - 1);
    }

    // As an ordinary user (root reads any file): a settings file that is
    // there and cannot be read is said as such, at once and by a save, and
    // neither read nor written over.
    void unreadableFileIsSaid()
    {
        if (!TestUsers::unavailable().isEmpty())
            QSKIP(qPrintable(TestUsers::unavailable()));
        // Run as an ordinary user, because root reads a 0200 file anyway.
        const uid_t user = TestUsers::user();
        QVERIFY(QDir().mkpath(userDir() + "/Veltrano"));
        QVERIFY(writeFile(userFile(), "[TEST]\nk=mine\n"));
        QVERIFY(TestUsers::giveTree(tmp->path(), user));
        QVERIFY(::chmod(QFile::encodeName(userDir() + "/Veltrano").constData(), 0700) == 0);
        // Write-only for the owner: the file is there but cannot be read.
        QVERIFY(::chmod(QFile::encodeName(userFile()).constData(), 0200) == 0);
        ChildRun child;
        child.asUser(user);
        const ChildRun::Result result = child.run([&] {
            ChildChecks checks;
            // The same reason is expected from storeProblem() and from the failed save.
            const QString why = QStringLiteral("файл настроек %1 не удаётся прочитать: нет прав доступа").arg(userFile());
            TestSettings settings;
            checks.equal(settings.storeProblem(), why, "the store's problem");
            checks.equal(settings.value(GROUP, "k", "default").toString(), QString("default"), "the value read");
            settings.setValue(GROUP, "k", "new");
            // The file is not written over, since its contents could not be read first.
            checks.that(!settings.save(), "the save fails");
            checks.equal(settings.saveError(), why, "why the save failed");
            return checks.report();
        });
        if (!result.skipped.isEmpty())
            QSKIP(qPrintable(result.skipped));
        QVERIFY2(result.ok(), qPrintable(result.report));
        // The contents are unchanged after the child ends.
        QCOMPARE(readFile(userFile()), QByteArray("[TEST]\nk=mine\n"));
    }

    // Every reason the store gives the user is Russian whatever the
    // translations loaded: each problem, with each system error a file can
    // meet, says nothing in another language but the file's name.
    void reasonsForTheUserAreRussian()
    {
        // A sample path; only its Latin letters are ignored below.
        const QString file = QStringLiteral("/home/user/.config/Veltrano/FrLumira.conf");
        // Every problem kind is combined with every error code.
        const QList<SettingsFolder::Problem> problems = {
            SettingsFolder::Problem::Missing,      SettingsFolder::Problem::FolderLink,
            SettingsFolder::Problem::FolderOfOtherUser, SettingsFolder::Problem::FolderUnusable,
            SettingsFolder::Problem::FileLink,     SettingsFolder::Problem::FileNotOwn,
            SettingsFolder::Problem::FileNotRead,  SettingsFolder::Problem::FileReadOnly,
            SettingsFolder::Problem::FileNotWritten};
        // 0 stands for no system error, and 4242 for a code outside the listed ones; each
        // combination must still give a text.
        const QList<int> errors = {0,      ENOSPC, EDQUOT, EIO,    EROFS,  EFBIG,  EACCES, EPERM,
                                   ELOOP,  EINVAL, EMLINK, ENOENT, ENOTDIR, EISDIR, EMFILE, ENFILE,
                                   ENAMETOOLONG, ENOMEM, EBUSY, ETXTBSY, EAGAIN, ESTALE, EEXIST, EBADF,
                                   EINTR,  ENXIO,  4242};
        // Any Latin letter left once the file's path is removed counts as another language.
        const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        QStringList mixed;
        for (const SettingsFolder::Problem problem : problems) {
            for (const int error : errors) {
                const QString text = StoreReasons::forUser(problem, error, file);
                QVERIFY(text.contains(file));
                // The path is removed first because it is Latin itself.
                if (QString(text).remove(file).contains(latin))
                    mixed << text;
            }
        }
        QVERIFY2(mixed.isEmpty(), qPrintable(mixed.join('\n')));
        // A full disk while writing gives the specific Russian phrase after the general one.
        QCOMPARE(StoreReasons::forUser(SettingsFolder::Problem::FileNotWritten, ENOSPC, file),
                 "файл настроек " + file + " не удаётся записать: на диске не осталось места");
        // The log gets the English counterpart of the same reason.
        QCOMPARE(StoreReasons::forLog(SettingsFolder::Problem::FileNotWritten, ENOSPC, file),
                 "the settings file " + file + " cannot be written: no space is left on the disk");
    }

    void iniFileConstructors()
    {
        // Two missing parent folders stand between the temporary folder and the file.
        const QString nested = tmp->path() + "/a/b/settings.ini";
        {
            // The path constructor creates the missing folders and the file, both owner-only.
            TestSettings settings(nested, QSettings::IniFormat);
            settings.setValue(GROUP, "k", "value");
        }
        QVERIFY(ownerOnly(nested));
        // The created parent is owner-only as well as the file.
        QVERIFY(ownerOnly(tmp->path() + "/a"));

        const QString utf8 = tmp->path() + "/c/utf8.ini";
        const QString text = QStringLiteral("Инфо");
        {
            // The three-argument constructor with an explicit scope; a Cyrillic value ends up in
            // the file as UTF-8.
            TestSettings settings(utf8, QSettings::IniFormat, QSettings::UserScope);
            settings.setValue(GROUP, "k", text);
        }
        QFile file(utf8);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes contain the UTF-8 encoding of the text, not an escaped form.
        QVERIFY(file.readAll().contains(text.toUtf8()));
        QVERIFY(ownerOnly(utf8));
        // A second object built the same way reads the text back.
        TestSettings reader(utf8, QSettings::IniFormat, QSettings::UserScope);
        QCOMPARE(reader.value(GROUP, "k").toString(), text);
    }

    void namedApplicationInNativeFormat()
    {
        // With NativeFormat, the first argument is an application name, and the file lands under
        // the user root's organisation folder.
        TestSettings settings(QStringLiteral("Named"), QSettings::NativeFormat, QSettings::UserScope);
        QCOMPARE(settings.fileName(), userDir() + "/Veltrano/Named.conf");
    }

    void appDirPath()
    {
        TestSettings settings;
        // appDirPath() is the executable's folder with a trailing slash.
        QCOMPARE(settings.appDirPath(), QCoreApplication::applicationDirPath() + "/");
    }

    void lockExcludesOtherThreads_data()
    {
        // One row calls value(), the other setValue(); both must wait for the lock.
        QTest::addColumn<bool>("write");
        QTest::newRow("value") << false;
        QTest::newRow("setValue") << true;
    }

    // The thread builds its object before the lock is taken, so construction cannot block it; it
    // then waits for proceed and makes its call while this thread holds the lock.
    void lockExcludesOtherThreads()
    {
        QFETCH(bool, write);
        std::atomic<bool> done{false};
        QSemaphore constructed;
        QSemaphore proceed;
        // done is atomic because it is written in the thread and read here.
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
        // Ten seconds for the thread to construct its object; otherwise the test fails, and the
        // guard still joins it.
        QVERIFY(constructed.tryAcquire(1, 10000));
        {
            QMutexLocker locker(&TestSettings::lock());
            // Released after the lock is held, so the thread's call is bound to meet the held
            // lock.
            proceed.release();
            // The lock is recursive: the holder may read and write meanwhile.
            TestSettings settings;
            settings.setValue(GROUP, "own", 1);
            QCOMPARE(settings.value(GROUP, "own").toInt(), 1);
            // 100 ms in which the thread could finish if the lock did not stop it.
            QThread::msleep(100);
            QVERIFY(!done);
        }
        // Once the locker is gone the thread gets the lock and finishes.
        QVERIFY(thread->wait(10000));
        QVERIFY(done);
        if (write)
            QCOMPARE(TestSettings().value(GROUP, "k").toString(), QStringLiteral("from thread"));
    }

    void concurrentReadsAndWrites()
    {
        // Each side writes 150 values, 0 to 149, to its own key.
        constexpr int rounds = 150;
        std::atomic<int> badReads{0};
        // A writer must read back at least what it just wrote; a lower value means another
        // object's older write won.
        const auto writer = [&](const QString &key) {
            for (int i = 0; i < rounds; ++i) {
                TestSettings settings;
                settings.setValue(GROUP, key, i);
                const int read = settings.value(GROUP, key, -1).toInt();
                if (read < i)
                    ++badReads;
            }
        };
        // The default -1 is accepted until the first write is seen, because last starts at -1;
        // after that reads may only stay or rise and must stay below rounds.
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
        // The thread writes "a" while this thread reads it, then the roles swap for "b".
        std::unique_ptr<QThread> linkThread(QThread::create([&] {
            writer("a");
            reader("b");
        }));
        linkThread->start();
        reader("a");
        writer("b");
        // A generous limit: 150 rounds per side, each building a store.
        QVERIFY(linkThread->wait(60000));

        QCOMPARE(badReads.load(), 0);
        TestSettings settings;
        // The last write of each key, 149, is what stays in the file.
        QCOMPARE(settings.value(GROUP, "a").toInt(), rounds - 1);
        QCOMPARE(settings.value(GROUP, "b").toInt(), rounds - 1);
        // Hundreds of rewrites leave the file owner-only.
        QVERIFY(ownerOnly(userFile()));
    }

    void vmpcKeyStream()
    {
        // Published test output of VMPC with its key scheduling algorithm.
        const QByteArray key = QByteArray::fromHex("9661410AB797D8A9EB767C21172DF6C7");
        // A 16-byte initialisation vector next to a 16-byte key.
        const QByteArray iv = QByteArray::fromHex("4B5C2F003E67F39557A8D26F3DA2B155");
        const QMap<int, quint8> expected = {
            {0, 0xA8}, {1, 0x24}, {2, 0x79}, {3, 0xF5},
            {252, 0xB8}, {253, 0xFC}, {254, 0x66}, {255, 0xA4},
            {1020, 0xE0}, {1021, 0x56}, {1022, 0x40}, {1023, 0xA5},
            {102396, 0x81}, {102397, 0xCA}, {102398, 0x49}, {102399, 0x9A},
        };
        VmpcCipher cipher(key, iv);
        // Draws every byte up to 102399 but compares only at the listed positions.
        for (int i = 0; i <= expected.lastKey(); ++i) {
            const quint8 byte = cipher.nextByte();
            if (expected.contains(i))
                QCOMPARE(byte, expected.value(i));
        }
    }

    void vmpcProcessIsItsOwnInverse()
    {
        // Key and vector are 16 ASCII bytes each.
        const QByteArray key("0123456789abcdef");
        const QByteArray iv("fedcba9876543210");
        const QByteArray plain("Чек успешно открыт");
        // A fresh cipher with the same key and vector starts the same key stream, so processing
        // the ciphered bytes gives the plain ones back.
        const QByteArray ciphered = VmpcCipher(key, iv).process(plain);
        // The output differs from the input.
        QVERIFY(ciphered != plain);
        QCOMPARE(VmpcCipher(key, iv).process(ciphered), plain);
    }

    void cipherRoundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << QString();
        QTest::newRow("password") << QStringLiteral("30");
        QTest::newRow("cyrillic") << QStringLiteral("Пароль администратора");
        // 5000 copies of one non-Latin character, several UTF-8 bytes each.
        QTest::newRow("long") << QString(5000, QChar(0x2603));
    }

    void cipherRoundTrip()
    {
        QFETCH(QString, plain);
        TestSettings settings;
        const QString ciphered = settings.encrypt(plain);
        QVERIFY(!ciphered.isEmpty());
        // The stored text must be strict Base64; an invalid character makes decoding fail instead
        // of being skipped.
        const auto decoded = QByteArray::fromBase64Encoding(ciphered.toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // The decoding result is true only on success.
        QVERIFY(decoded);
        // What follows the vector is not the text itself. (The stored text is
        // Base64 and may hold a short plain text such as "30" by chance.)
        if (!plain.isEmpty())
            QVERIFY(!decoded.decoded.contains(plain.toUtf8()));
        // decrypt() undoes encrypt() with the same key.
        QCOMPARE(settings.decrypt(ciphered), plain);
        // A fresh vector every time: the same text never ciphers alike.
        QVERIFY(settings.encrypt(plain) != ciphered);
    }

    void cipherKeySetting()
    {
        // The key the class has built in.
        const QString builtIn = AbstractSettingsClass::defaultCipherKey();
        QCOMPARE(builtIn.size(), 28);
        // Decoding and encoding again gives back the same text, so the built-in key is canonical
        // Base64.
        QCOMPARE(QByteArray::fromBase64(builtIn.toLatin1()).toBase64(), builtIn.toLatin1());

        TestSettings settings;
        // With nothing stored and no override, the built-in key is used.
        QCOMPARE(settings.cipherKey(), builtIn);
        const QString plain = QStringLiteral("secret");
        const QString underBuiltIn = settings.encrypt(plain);

        // 20 bytes encode to 28 Base64 characters, like the built-in key.
        const QString otherKey = QString::fromLatin1(QByteArray(20, '\x5a').toBase64());
        // A key stored in the cipher group replaces the built-in one.
        settings.setValue(AbstractSettingsClass::CIPHER_GROUP, AbstractSettingsClass::CIPHER_KEY,
                          otherKey);
        // A new object reads the stored key from the file.
        QCOMPARE(TestSettings().cipherKey(), otherKey);
        // The same object also switches keys, so text ciphered under the built-in key no longer
        // deciphers.
        QVERIFY(settings.decrypt(underBuiltIn) != plain);
        const QString underOther = settings.encrypt(plain);
        QCOMPARE(settings.decrypt(underOther), plain);

        // Storing the built-in key again brings back what was ciphered under it.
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
        // Set after the object is constructed, yet it affects this object's next encrypt.
        AbstractSettingsClass::setCipherKeyOverride(overrideKey);
        const QString underOverride = settings.encrypt(plain);
        // The override key deciphers what it ciphered.
        QCOMPARE(settings.decrypt(underOverride), plain);

        AbstractSettingsClass::setCipherKeyOverride(QString());
        // Without the override the object's key is different, so the text no longer deciphers.
        QVERIFY(settings.decrypt(underOverride) != plain);
    }

    void decryptRejectsWhatIsNoCipheredText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not base64") << QStringLiteral("not base64!");
        // Four Base64 characters decode to 3 bytes, fewer than the vector needs.
        QTest::newRow("shorter than the vector") << QStringLiteral("AAAA");
    }

    void decryptRejectsWhatIsNoCipheredText()
    {
        QFETCH(QString, text);
        TestSettings settings;
        // QtTest fails the test if this warning does not appear, so rejecting quietly is not
        // enough.
        QTest::ignoreMessage(QtWarningMsg, "Cannot decrypt a value: it is not a ciphered text");
        // Each rejected text gives an empty result.
        QVERIFY(settings.decrypt(text).isEmpty());
    }

    void emptyCipherKeyIsRefused()
    {
        TestSettings settings;
        // An empty key stored in the cipher group is taken as the key, not replaced by the
        // built-in one.
        settings.setValue(AbstractSettingsClass::CIPHER_GROUP, AbstractSettingsClass::CIPHER_KEY,
                          QString());
        QTest::ignoreMessage(QtWarningMsg, "Cannot encrypt a value: the cipher key is empty");
        QVERIFY(settings.encrypt("x").isEmpty());
        QTest::ignoreMessage(QtWarningMsg, "Cannot decrypt a value: the cipher key is empty");
        // 44 Base64 characters decode to 33 bytes, enough for the vector, so only the key can be
        // why decryption is refused.
        QVERIFY(settings.decrypt(QString(44, 'A')).isEmpty());
    }
};

// Builds a QCoreApplication without a GUI, which appDirPath's expected value needs.
QTEST_GUILESS_MAIN(TestSettingsBase)
#include "tst_settings.moc"
