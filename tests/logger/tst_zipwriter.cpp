/*
 * Tests ZipWriter, which packs one source file into a ZIP archive through the calls create,
 * addFile and close, and checks an archive with the static checkEntry. Each test builds its files
 * in a QTemporaryDir, drives the writer, and reads the archive back with QuaZip to compare the
 * entry's bytes, method and packed size. Beyond round trips, the tests fix the rules on disk. The
 * archive is readable by its owner only. A file or symbolic link already at its path is replaced,
 * not followed. No temporary file stays in the folder. Every failing step returns its own status.
 */
#include "zip/zipwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <sys/stat.h>

namespace {

// True only when the file opened and every byte was written. Truncate drops earlier content, so
// the tests can overwrite sources and archives in place.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result of readEntry. The defaults (found false, -1 method and size) stay when the archive or
// the entry could not be opened.
struct Entry
{
    bool found = false;
    QByteArray bytes;
    int method = -1;
    qint64 compressedSize = -1;
};

// Opens the archive, selects the entry by case-sensitive name, takes its header info and then
// reads it whole. Any failed step returns the default Entry.
Entry readEntry(const QString &archive, const QString &name)
{
    Entry entry;
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name, QuaZip::csSensitive))
        return entry;
    QuaZipFileInfo info;
    if (!zip.getCurrentFileInfo(&info))
        return entry;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    entry.bytes = file.readAll();
    file.close();
    // found is decided after the close, so errors reported when the read entry is closed also make
    // it false.
    entry.found = file.getZipError() == UNZ_OK;
    entry.method = info.method;
    entry.compressedSize = info.compressedSize;
    return entry;
}

// Everything in the folder, hidden files too: the writer's temporary files
// must never stay behind.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

} // namespace

class TestZipWriter : public QObject
{
    Q_OBJECT

private slots:
    // Rows cover an empty file, one ASCII line, Cyrillic UTF-8 text, 300 KiB of random bytes, and
    // levels 0 and 42 at and beyond the ends of the scale.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("level");

        // The random content differs on each run; the round trip compares bytes, so any byte value
        // must survive.
        QByteArray random(300 * 1024, Qt::Uninitialized);
        for (char &c : random)
            c = char(QRandomGenerator::global()->bounded(256));

        QTest::newRow("empty file") << QByteArray() << 4;
        QTest::newRow("one line") << QByteArray("[10:00:00.000] INFO IN: x\n") << 4;
        QTest::newRow("cyrillic text") << QString::fromUtf8("Чек успешно открыт\n").toUtf8() << 4;
        QTest::newRow("random bytes beyond one read chunk") << random << 4;
        // Every row, level 0 included, is later expected to give a Z_DEFLATED entry, not a stored
        // one.
        QTest::newRow("stored level 0") << QByteArray("abc") << 0;
        QTest::newRow("level above the scale is clamped") << QByteArray("abc") << 42;
    }

    // The writer must be open after create and closed after close. The entry must read back byte
    // for byte, and checkEntry must accept it against its source. The folder must then hold only
    // the source and the archive.
    void roundTrip()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, level);

        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString source = tmp.filePath("2026-12-10_FrLumira.log");
        const QString archive = source + ".zip";
        QVERIFY(writeFile(source, content));

        ZipWriter zip;
        QCOMPARE(zip.create(archive), ZipWriter::Ok);
        QVERIFY(zip.isOpen());
        QCOMPARE(zip.addFile(source, "2026-12-10_FrLumira.log", level), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::Ok);
        QVERIFY(!zip.isOpen());

        const Entry entry = readEntry(archive, "2026-12-10_FrLumira.log");
        QVERIFY(entry.found);
        QCOMPARE(entry.bytes, content);
        QCOMPARE(entry.method, int(Z_DEFLATED));
        QCOMPARE(ZipWriter::checkEntry(archive, "2026-12-10_FrLumira.log", source), ZipWriter::Ok);
        QCOMPARE(folderEntries(tmp.path()),
                 QStringList({"2026-12-10_FrLumira.log", "2026-12-10_FrLumira.log.zip"}));
    }

    void compressesRepetitiveText()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        // Two thousand copies of one line. The test passes only when the packed size is under a
        // tenth of the input, so level 4 must really compress.
        const QByteArray content = QByteArray("[10:00:00.000] INFO IN:        patol31.cpp\n").repeated(2000);
        QVERIFY(writeFile(source, content));

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log", 4), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::Ok);
        const Entry entry = readEntry(source + ".zip", "a.log");
        QVERIFY(entry.found);
        // QVERIFY2 prints the packed size when the ratio check fails.
        QVERIFY2(entry.compressedSize * 10 < content.size(), qPrintable(QString::number(entry.compressedSize)));
    }

    void archiveIsOwnerOnly()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QVERIFY(writeFile(source, "x"));
        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::Ok);
        // lstat reads the mode of the path itself. Masking with 07777 keeps the permission,
        // setuid, setgid and sticky bits. 0600 means read and write for the owner and nothing
        // else.
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(source + ".zip").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    // A non-ZIP file already at the archive path must give way to the new archive: reading back
    // yields the new entry.
    void replacesAnExistingFile()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QVERIFY(writeFile(source, "new content"));
        QVERIFY(writeFile(source + ".zip", "an old, broken archive"));

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::Ok);
        QCOMPARE(readEntry(source + ".zip", "a.log").bytes, QByteArray("new content"));
    }

    // A symbolic link stands at the archive path and points at another file. After close the link
    // is gone, a regular archive holds the entry, and the file it pointed to still has its old
    // content.
    void symlinkAtArchivePathIsReplacedNotFollowed()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        const QString victim = tmp.filePath("victim.txt");
        QVERIFY(writeFile(source, "log"));
        QVERIFY(writeFile(victim, "precious"));
        QVERIFY(QFile::link(victim, source + ".zip"));

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::Ok);

        QCOMPARE(readFile(victim), QByteArray("precious"));
        QVERIFY(!QFileInfo(source + ".zip").isSymLink());
        QCOMPARE(readEntry(source + ".zip", "a.log").bytes, QByteArray("log"));
    }

    void unusableSourceAbandonsTheArchive_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing file") << "missing";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("folder") << "folder";
    }

    // A source that is absent, a folder, or a symbolic link to a file in another folder makes
    // addFile return SourceOpenFailed and leaves the writer closed, so the later close reports
    // NotOpen. The folder must list exactly what it held before create, so nothing partly written
    // remains.
    void unusableSourceAbandonsTheArchive()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        QTemporaryDir outside;
        const QString source = tmp.filePath("a.log");
        // The link's target holds content in a separate temporary folder; the writer must not read
        // it through the link.
        if (kind == "symlink") {
            QVERIFY(writeFile(outside.filePath("target.log"), "secret"));
            QVERIFY(QFile::link(outside.filePath("target.log"), source));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(source));
        }
        const QStringList before = folderEntries(tmp.path());

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::SourceOpenFailed);
        QVERIFY(!zip.isOpen());
        QCOMPARE(zip.close(), ZipWriter::NotOpen);
        QCOMPARE(folderEntries(tmp.path()), before);
    }

    // addFile and close before create both report NotOpen. A second create while the writer is
    // open reports AlreadyOpen.
    void stepsOutOfOrder()
    {
        QTemporaryDir tmp;
        ZipWriter zip;
        QCOMPARE(zip.addFile(tmp.filePath("a.log"), "a.log"), ZipWriter::NotOpen);
        QCOMPARE(zip.close(), ZipWriter::NotOpen);
        QCOMPARE(zip.create(tmp.filePath("a.zip")), ZipWriter::Ok);
        QCOMPARE(zip.create(tmp.filePath("b.zip")), ZipWriter::AlreadyOpen);
    }

    // Both a path through missing folders and an empty path give CreateFailed, and neither leaves
    // the writer open.
    void createFailsInAMissingFolder()
    {
        QTemporaryDir tmp;
        ZipWriter zip;
        QCOMPARE(zip.create(tmp.filePath("no/such/folder/a.zip")), ZipWriter::CreateFailed);
        QCOMPARE(zip.create(QString()), ZipWriter::CreateFailed);
        QVERIFY(!zip.isOpen());
    }

    // A non-empty folder sits where the archive should land, so close reports CloseFailed. The
    // folder and its content stay, and no temporary file is left beside the source.
    void closeFailsWhenThePathIsTaken()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QVERIFY(writeFile(source, "log"));
        QVERIFY(QDir().mkpath(source + ".zip/inside"));

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        QCOMPARE(zip.close(), ZipWriter::CloseFailed);
        QCOMPARE(folderEntries(tmp.path()), QStringList({"a.log", "a.log.zip"}));
        QVERIFY(QFileInfo(source + ".zip/inside").isDir());
    }

    void sourceChangedBeforeCloseKeepsWhatHasTheName_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("file removed") << "removed";
        QTest::newRow("file grown") << "grown";
        QTest::newRow("file rewritten") << "rewritten";
    }

    // A file that is no longer what was added when the archive is closed
    // (another program's housekeeping zipped and removed it meanwhile, say):
    // the archive does not land, and the file that has its name, another
    // archive of the same file here, stays as it is.
    void sourceChangedBeforeCloseKeepsWhatHasTheName()
    {
        QFETCH(QString, change);
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QVERIFY(writeFile(source, "the log"));
        {
            // The first writer lands a good archive of the original content. Its bytes are kept to
            // prove that the later failed close leaves them unchanged.
            ZipWriter first;
            QCOMPARE(first.create(source + ".zip"), ZipWriter::Ok);
            QCOMPARE(first.addFile(source, "a.log"), ZipWriter::Ok);
            QCOMPARE(first.close(), ZipWriter::Ok);
        }
        const QByteArray landed = readFile(source + ".zip");

        ZipWriter zip;
        QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
        QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        // Each change happens between addFile and close. "another" has the same seven characters'
        // length as "the log", so the rewritten row changes the content but keeps the size.
        if (change == "removed") {
            QVERIFY(QFile::remove(source));
        } else {
            QFile file(source);
            QVERIFY(file.open(change == "grown" ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(file.write("another") > 0);
        }
        // close reports CheckFailed and still leaves the writer closed.
        QCOMPARE(zip.close(), ZipWriter::CheckFailed);
        QVERIFY(!zip.isOpen());

        QCOMPARE(readFile(source + ".zip"), landed);
        QCOMPARE(readEntry(source + ".zip", "a.log").bytes, QByteArray("the log"));
        // After a removal only the older archive is left; otherwise the source stays beside it. In
        // no case is there a temporary file.
        QStringList expected{"a.log.zip"};
        if (change != "removed")
            expected.prepend("a.log");
        QCOMPARE(folderEntries(tmp.path()), expected);
    }

    // A writer destroyed after addFile but before close must drop its work: the folder holds only
    // the source, with no archive and no temporary file.
    void unfinishedArchiveLeavesNothing()
    {
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QVERIFY(writeFile(source, "log"));
        {
            ZipWriter zip;
            QCOMPARE(zip.create(source + ".zip"), ZipWriter::Ok);
            QCOMPARE(zip.addFile(source, "a.log"), ZipWriter::Ok);
        }
        QCOMPARE(folderEntries(tmp.path()), QStringList({"a.log"}));
    }

    void checkEntryFindsBadArchives_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("byte flipped in the packed data") << "flip";
        QTest::newRow("archive truncated") << "truncate";
        QTest::newRow("not a zip file") << "garbage";
        QTest::newRow("entry of another name") << "name";
        QTest::newRow("original changed since") << "original";
        QTest::newRow("original grew since") << "append";
        QTest::newRow("archive is a symbolic link") << "symlink";
        QTest::newRow("archive missing") << "missing";
    }

    // Builds a good archive and confirms that checkEntry accepts it. Each row then breaks one
    // thing and expects CheckFailed. The breaks are: the packed data, the archive's length or its
    // whole content, the entry name asked for, the source's content or length, the archive path
    // turned into a link to the real archive, and the archive removed.
    void checkEntryFindsBadArchives()
    {
        QFETCH(QString, damage);
        QTemporaryDir tmp;
        const QString source = tmp.filePath("a.log");
        QString archive = source + ".zip";
        QByteArray content;
        // Five hundred lines with differing numbers give several kilobytes of content, so the
        // packed data reaches well past the flipped offset.
        for (int i = 0; i < 500; ++i)
            content += QByteArray::number(i * 7919) + " log line\n";
        QVERIFY(writeFile(source, content));
        {
            ZipWriter zip;
            QCOMPARE(zip.create(archive), ZipWriter::Ok);
            QCOMPARE(zip.addFile(source, "a.log", 4), ZipWriter::Ok);
            QCOMPARE(zip.close(), ZipWriter::Ok);
        }
        QCOMPARE(ZipWriter::checkEntry(archive, "a.log", source), ZipWriter::Ok);

        QString entryName = "a.log";
        QByteArray bytes = readFile(archive);
        if (damage == "flip") {
            // The offset skips the 30-byte fixed part of a ZIP local header and the name. For
            // "a.log" that gives 30 + 5 + 40 = 75.
            const int at = 30 + entryName.size() + 40; // inside the deflated data
            bytes[at] = char(bytes[at] ^ 0x5a);
            QVERIFY(writeFile(archive, bytes));
        } else if (damage == "truncate") {
            QVERIFY(writeFile(archive, bytes.left(bytes.size() / 2)));
        } else if (damage == "garbage") {
            QVERIFY(writeFile(archive, "this is no archive"));
        } else if (damage == "name") {
            entryName = "b.log";
        } else if (damage == "original") {
            // One byte changed in place keeps the source's size, so only a comparison of content
            // can catch it.
            content[10] = 'X';
            QVERIFY(writeFile(source, content));
        } else if (damage == "append") {
            QVERIFY(writeFile(source, content + "one more line\n"));
        } else if (damage == "symlink") {
            // The real archive stays intact under another name. Only the path given to checkEntry
            // becomes a link, and checkEntry must refuse it.
            QVERIFY(QFile::rename(archive, tmp.filePath("real.zip")));
            QVERIFY(QFile::link(tmp.filePath("real.zip"), archive));
        } else if (damage == "missing") {
            QVERIFY(QFile::remove(archive));
        }
        QCOMPARE(ZipWriter::checkEntry(archive, entryName, source), ZipWriter::CheckFailed);
    }
};

QTEST_APPLESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
