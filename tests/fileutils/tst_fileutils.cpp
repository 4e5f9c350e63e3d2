/*
 * Checks the file helpers against real temporary folders. FileUtils::makePath creates nested
 * folders with given permissions. FolderSaveFile writes under an OpenFolder handle and gives the
 * name only on commit(). OpenFolder keeps to the folder it opened even after that folder's path is
 * moved and replaced by a link. The anonymous helpers read, write and list entries so each test
 * can see exactly what was left behind; modeOf uses lstat, so a link's own mode is seen.
 */
#include "fileutils/fileutils.h"
#include "fileutils/foldersavefile.h"
#include "fileutils/openfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Returns a fixed marker instead of failing, so a missing or unopenable file compares unequal to
// any expected content; folderSaveFile uses it to see that the name does not exist before
// commit().
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keeps the permission, setuid, setgid and sticky bits (07777) of the entry itself, not of a
// link's target, since lstat does not follow links; gives -1 when the entry is absent.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Lists hidden and system entries too, so leftover temporary files, links and FIFOs all show up
// when a test checks that a folder holds nothing more than expected.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestFileUtils : public QObject
{
    Q_OBJECT

private slots:
    void createsEveryLevelForOwnerOnly()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString nested = tmp.path() + "/a/b/c";
        // makePath must create every missing level with the given permissions, not only the last
        // one.
        QVERIFY(FileUtils::makePath(nested, FileUtils::DIR_PERMISSIONS));
        for (const QString &level : {tmp.path() + "/a", tmp.path() + "/a/b", nested}) {
            const QFileInfo info(level);
            QVERIFY2(info.isDir(), qPrintable(level));
            // The 0x7077 mask keeps the owner, group and other flags of QFileDevice::Permissions
            // and drops the 0x0700 flags, which describe the current user rather than the stored
            // mode.
            QCOMPARE(int(info.permissions() & 0x7077), int(FileUtils::DIR_PERMISSIONS));
        }
    }

    void existingFolderIsLeftAlone()
    {
        QTemporaryDir tmp;
        const auto before = QFileInfo(tmp.path()).permissions();
        // The folder already exists, so makePath must succeed without touching its mode.
        QVERIFY(FileUtils::makePath(tmp.path(), FileUtils::DIR_PERMISSIONS));
        QCOMPARE(QFileInfo(tmp.path()).permissions(), before);
    }

    void failsUnderAFile()
    {
        QTemporaryDir tmp;
        QFile file(tmp.path() + "/plain");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A plain file in the way makes the path impossible, and an empty path is refused as well.
        QVERIFY(!FileUtils::makePath(tmp.path() + "/plain/sub", FileUtils::DIR_PERMISSIONS));
        QVERIFY(!FileUtils::makePath(QString(), FileUtils::DIR_PERMISSIONS));
    }

    // A file saved in an open folder, by what stood at its name before: a
    // file is replaced, a link or a folder is refused and left as it was.
    void folderSaveFile_data()
    {
        QTest::addColumn<QString>("before"); // "", "file", "link", "dangling link", "folder"
        QTest::addColumn<QString>("error");  // of open(); empty: saved
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("an older file") << "file" << "";
        QTest::newRow("a link to a file") << "link" << "the file is a symbolic link";
        QTest::newRow("a dangling link") << "dangling link" << "the file is a symbolic link";
        QTest::newRow("a folder") << "folder" << "the file is not a regular file";
    }
    void folderSaveFile()
    {
        QFETCH(QString, before);
        QFETCH(QString, error);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString folderPath = tmp.path() + "/folder";
        const QString outside = tmp.path() + "/outside";
        const QString name = folderPath + "/saved.txt";
        QVERIFY(QDir().mkpath(folderPath));
        // For "dangling link" the outside file is never written, so the link made below points at
        // nothing.
        if (before == "file")
            QVERIFY(writeFile(name, "older"));
        if (before == "link")
            QVERIFY(writeFile(outside, "outside"));
        if (before.endsWith("link"))
            QVERIFY(QFile::link(outside, name));
        if (before == "folder")
            QVERIFY(QDir().mkpath(name));

        const OpenFolder folder = OpenFolder::open(folderPath);
        QVERIFY(folder.isOpen());
        FolderSaveFile file(folder, "saved.txt");
        QCOMPARE(file.fileName(), name);
        // open() succeeds only when nothing or a regular file stands at the name; the expected
        // error string comes from the data row.
        QCOMPARE(file.open(0600), error.isEmpty());
        QCOMPARE(file.errorString(), error);
        if (error.isEmpty()) {
            QVERIFY(file.write("new "));
            QVERIFY(file.write("bytes"));
            // Only commit() gives the file its name, with exactly its mode.
            QCOMPARE(readFile(name), before == "file" ? QByteArray("older") : QByteArray("<unreadable>"));
            // With a umask of 077 in force, the 0750 asked of commit() must still appear exactly;
            // the previous umask is restored right after.
            const mode_t umask = ::umask(077);
            QVERIFY(file.commit(0750));
            ::umask(umask);
            QCOMPARE(readFile(name), QByteArray("new bytes"));
            QCOMPARE(modeOf(name), 0750);
            // Only the final name remains, so no temporary file is left behind by the commit.
            QCOMPARE(entries(folderPath), QStringList{"saved.txt"});
            return;
        }
        // On refusal the folder still holds just the original entry, a link stays a link, and the
        // outside file is neither created through a dangling link nor overwritten through a live
        // one.
        QCOMPARE(entries(folderPath), QStringList{"saved.txt"});
        QCOMPARE(QFileInfo(name).isSymLink(), before.endsWith("link"));
        QCOMPARE(QFileInfo::exists(outside), before == "link");
        if (before == "link")
            QCOMPARE(readFile(outside), QByteArray("outside"));
    }

    // A file not committed leaves nothing, cancelled or abandoned.
    void folderSaveFileNotCommitted()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const OpenFolder folder = OpenFolder::open(tmp.path());
        {
            // cancel() removes the uncommitted file at once; the file can then be opened again,
            // and leaving the scope without commit() removes that one too.
            FolderSaveFile file(folder, "a.txt");
            QVERIFY(file.open(0600));
            QVERIFY(file.write("a"));
            QCOMPARE(entries(tmp.path()).size(), 1);
            file.cancel();
            QCOMPARE(entries(tmp.path()), QStringList());
            QVERIFY(file.open(0600));
            QVERIFY(file.write("b"));
        }
        QCOMPARE(entries(tmp.path()), QStringList());
    }

    // Files go to the folder opened, wherever its path points afterwards.
    void openFolderStaysWithItsFolder()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        QVERIFY(QDir().mkpath(tmp.path() + "/a/inner"));
        QVERIFY(QDir().mkpath(tmp.path() + "/elsewhere"));
        const OpenFolder top = OpenFolder::open(tmp.path() + "/a");
        QVERIFY(top.isOpen());
        const OpenFolder inner = top.openFolder("inner");
        QVERIFY(inner.isOpen());
        QCOMPARE(inner.path(), tmp.path() + "/a/inner");
        // Moves the opened folder away and puts a link to another folder at its old path; the
        // write through inner must still land in the moved folder.
        QVERIFY(QFile::rename(tmp.path() + "/a", tmp.path() + "/moved"));
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", tmp.path() + "/a"));
        FolderSaveFile file(inner, "kept.txt");
        QVERIFY(file.open(0600) && file.write("kept") && file.commit(0600));
        QCOMPARE(readFile(tmp.path() + "/moved/inner/kept.txt"), QByteArray("kept"));
        QCOMPARE(entries(tmp.path() + "/elsewhere"), QStringList());

        // A link or a file is not opened as a folder in it.
        QVERIFY(QFile::link(tmp.path() + "/elsewhere", tmp.path() + "/moved/link"));
        QVERIFY(writeFile(tmp.path() + "/moved/plain", "x"));
        // openFolder reports the errno of its failure; a symbolic link gives ELOOP instead of
        // being followed.
        QCOMPARE(top.openFolder("link").error(), ELOOP);
        QCOMPARE(top.openFolder("plain").error(), ENOTDIR);
        QCOMPARE(top.openFolder("absent").error(), ENOENT);
        // Nor a file through a link.
        QCOMPARE(top.openFile("link", O_RDONLY), -1);
        QCOMPARE(errno, ELOOP);
    }
};

// No QApplication is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
