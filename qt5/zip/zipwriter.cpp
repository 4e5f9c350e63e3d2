/*
 * Builds a zip archive in a hidden temporary file beside its target and moves it onto the target
 * only after it has been finished, synced to disk and checked. create() makes the temporary with
 * mkostemp and wraps its descriptor in a QFile that a QuaZip writes through. addFile() opens each
 * source through RegularFile::open, copies it into a new deflated entry and records its name and
 * path. close() finishes the zip, flushes and fsyncs it, reads every recorded entry back with
 * checkEntry, then renames and syncs the folder. Calls run create, then addFile any number of
 * times, then close; once the temporary exists, each failure goes through abandon(), which drops
 * the Archive and unlinks the temporary.
 */
#include "zip/zipwriter.h"

#include "zip/regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Size of each read and write in the copy, and of each of the two buffers checkEntry compares: 64
// KiB.
constexpr qint64 CHUNK_SIZE = 64 * 1024;

// One read(2), restarted when a signal interrupts it; returns the count, 0 at end of file, or -1
// with errno set for any other error.
qint64 readSome(int fd, char *buffer, qint64 size)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, size_t(size));
    } while (n < 0 && errno == EINTR);
    return n;
}

// Reads until the buffer is full or the file ends.
qint64 readFull(int fd, char *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 n = readSome(fd, buffer + total, size - total);
        if (n < 0)
            return -1;
        // The loop ends early only at end of file, so every chunk but the last is full: a
        // 100000-byte file gives 65536, then 34464, then 0.
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// The same loop over a QIODevice, used on the decompressed entry so that its chunks line up with
// the file's chunks whatever sizes the decoder hands out.
qint64 readFull(QIODevice &device, char *buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 n = device.read(buffer + total, size - total);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// Writes one entry; the entry is closed again before this returns, so that a
// failing archive can be dropped afterwards.
ZipWriter::ErrorCode copyIntoArchive(QuaZip *zip, int sourceFd, const QuaZipNewInfo &info, int level)
{
    // The entry writes through the archive's open QuaZip; it is opened with no password, deflate
    // and the given level.
    QuaZipFile entry(zip);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, level))
        return ZipWriter::WriteFailed;

    std::vector<char> buffer(CHUNK_SIZE);
    for (;;) {
        // Reads straight to end of file, one chunk at a time, so a file that grows or shrinks
        // meanwhile is stored as read and caught later by checkEntry.
        const qint64 n = readSome(sourceFd, buffer.data(), CHUNK_SIZE);
        if (n < 0)
            return ZipWriter::ReadFailed;
        if (n == 0)
            break;
        if (entry.write(buffer.data(), n) != n)
            return ZipWriter::WriteFailed;
    }
    entry.close();
    // Errors from finishing the entry only show in getZipError, so the entry counts as written
    // only when that is ZIP_OK.
    return entry.getZipError() == ZIP_OK ? ZipWriter::Ok : ZipWriter::WriteFailed;
}

// Makes the rename durable: fsync on the folder commits its new directory entry. A failure to open
// or sync is ignored, since the archive is already in place.
void syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

// State of the one archive being written: the final absolute path, the temporary path, the entries
// to check, and a chain of zip, QFile device and descriptor, each resting on the next.
struct ZipWriter::Archive
{
    struct Entry
    {
        QString name;
        QString sourcePath;
    };

    QString path;
    QString tempPath;
    std::vector<Entry> entries;
    // Declared before device and zip, so it is destroyed after them; the QFile is opened with
    // DontCloseHandle, so only this closes the descriptor.
    RegularFile::Descriptor fd;
    QFile device;
    std::unique_ptr<QuaZip> zip;

    ~Archive()
    {
        // The zip object refers to the device, the device to the descriptor.
        zip.reset();
        device.close();
    }
};

ZipWriter::ZipWriter() = default;

ZipWriter::~ZipWriter()
{
    // A writer dropped before close() discards its temporary; the code passed is ignored.
    if (m_archive)
        abandon(NotOpen);
}

bool ZipWriter::isOpen() const
{
    return m_archive != nullptr;
}

ZipWriter::ErrorCode ZipWriter::create(const QString &archivePath)
{
    if (m_archive)
        return AlreadyOpen;
    // An empty path has no folder to place the temporary in.
    if (archivePath.isEmpty())
        return CreateFailed;

    const QFileInfo info(archivePath);
    auto archive = std::make_unique<Archive>();
    // Made absolute now, so a later change of working folder does not move where close() renames
    // to.
    archive->path = info.absoluteFilePath();

    // A hidden name that begins with a dot: no pattern of the log housekeeping
    // matches it, should a crash ever leave one behind.
    QByteArray pattern = QFile::encodeName(info.absolutePath() + QLatin1String("/.")
                                           + info.fileName() + QLatin1String(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // mode 0600, never an existing file
    if (fd < 0)
        return CreateFailed;
    archive->fd.reset(fd);
    // mkostemp rewrote the six X's in pattern in place, so the real name is read back from it:
    // /logs/a.zip gives /logs/.a.zip. followed by six random characters.
    archive->tempPath = QFile::decodeName(pattern);
    // From here m_archive exists, so each failure goes through abandon and the temporary is
    // unlinked.
    m_archive = std::move(archive);

    if (!m_archive->device.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return abandon(CreateFailed);
    // QuaZip writes through the already open QFile rather than opening a name, so the archive is
    // never reached through a path.
    m_archive->zip = std::make_unique<QuaZip>(&m_archive->device);
    m_archive->zip->setUtf8Enabled(true);
    if (!m_archive->zip->open(QuaZip::mdCreate))
        return abandon(CreateFailed);
    return Ok;
}

ZipWriter::ErrorCode ZipWriter::addFile(const QString &filePath, const QString &entryName, int level)
{
    if (!m_archive)
        return NotOpen;

    // A source that is missing, a symbolic link or not a regular file abandons the whole archive,
    // not just this entry.
    RegularFile::Descriptor source(RegularFile::open(filePath, O_RDONLY));
    if (!source.isValid())
        return abandon(SourceOpenFailed);
    struct stat st;
    // fstat on the open descriptor, not stat on the name, so the time stored is that of the file
    // actually read.
    if (::fstat(source.get(), &st) != 0)
        return abandon(ReadFailed);

    QuaZipNewInfo info(entryName);
    info.dateTime = QDateTime::fromSecsSinceEpoch(st.st_mtime);
    // Every entry gets owner read and write only, whatever the source's mode.
    info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const ErrorCode code = copyIntoArchive(m_archive->zip.get(), source.get(), info,
                                           qBound(MinLevel, level, MaxLevel));
    if (code != Ok)
        return abandon(code);
    // Recorded only after a full copy, so close() checks exactly the entries written.
    m_archive->entries.push_back({entryName, filePath});
    return Ok;
}

ZipWriter::ErrorCode ZipWriter::close()
{
    if (!m_archive)
        return NotOpen;

    // Closing QuaZip writes the archive's central directory; the object is then dropped before the
    // device it writes to.
    m_archive->zip->close();
    if (m_archive->zip->getZipError() != ZIP_OK)
        return abandon(CloseFailed);
    m_archive->zip.reset();
    // QFile buffers writes: flush pushes them to the descriptor, and closing the device leaves the
    // descriptor open (DontCloseHandle) for the fsync.
    if (!m_archive->device.flush())
        return abandon(CloseFailed);
    m_archive->device.close();
    if (::fsync(m_archive->fd.get()) != 0)
        return abandon(CloseFailed);
    // Read back before it lands: an archive that does not hold its files (a
    // file that changed or went meanwhile, a bad write) never replaces what
    // has the name.
    for (const Archive::Entry &entry : m_archive->entries) {
        // Each check reopens the temporary by name and reopens the source, comparing against the
        // source as it stands now.
        if (checkEntry(m_archive->tempPath, entry.name, entry.sourcePath) != Ok)
            return abandon(CheckFailed);
    }

    // rename(2) replaces whatever has the name, a symbolic link included, and
    // never writes through it.
    if (::rename(QFile::encodeName(m_archive->tempPath).constData(),
                 QFile::encodeName(m_archive->path).constData()) != 0)
        return abandon(CloseFailed);
    syncFolderOf(m_archive->path);
    // Dropping the archive closes the descriptor; the temporary name is gone after the rename, so
    // nothing is unlinked.
    m_archive.reset();
    return Ok;
}

ZipWriter::ErrorCode ZipWriter::abandon(ErrorCode code)
{
    if (m_archive) {
        // The name is saved first because resetting destroys tempPath along with zip, device and
        // descriptor. An unlink error is not reported; the given code is returned.
        const QByteArray temp = QFile::encodeName(m_archive->tempPath);
        m_archive.reset();
        ::unlink(temp.constData());
    }
    return code;
}

ZipWriter::ErrorCode ZipWriter::checkEntry(const QString &archivePath, const QString &entryName,
                                           const QString &originalPath)
{
    // Both files are opened without following a final symbolic link and must be regular files;
    // either failing fails the check.
    RegularFile::Descriptor archiveFd(RegularFile::open(archivePath, O_RDONLY));
    RegularFile::Descriptor originalFd(RegularFile::open(originalPath, O_RDONLY));
    if (!archiveFd.isValid() || !originalFd.isValid())
        return CheckFailed;

    QFile device;
    if (!device.open(archiveFd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return CheckFailed;
    QuaZip zip(&device);
    // csSensitive: a name that differs only in case does not match.
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entryName, QuaZip::csSensitive))
        return CheckFailed;

    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return CheckFailed;

    std::vector<char> packed(CHUNK_SIZE);
    std::vector<char> plain(CHUNK_SIZE);
    bool same = true;
    for (;;) {
        // Both sides read whole chunks, so they stay aligned. A 70000-byte file gives 65536 on
        // each side, then 4464 on each side, then 0 and 0, which ends the loop with same still
        // true; an original of another length makes a and b differ.
        const qint64 a = readFull(entry, packed.data(), CHUNK_SIZE);
        const qint64 b = readFull(originalFd.get(), plain.data(), CHUNK_SIZE);
        if (a < 0 || b < 0 || a != b
            || ::memcmp(packed.data(), plain.data(), size_t(a)) != 0) {
            same = false;
            break;
        }
        if (a == 0)
            break;
    }
    // Closing an entry read to its end verifies its CRC.
    entry.close();
    // A mismatch breaks off before the entry is read to its end, but same is already false then.
    if (!same || entry.getZipError() != UNZ_OK)
        return CheckFailed;
    zip.close();
    return Ok;
}

QString ZipWriter::errorText(ErrorCode code)
{
    // Every enumerator has a text; the line after the switch covers a value cast from outside the
    // enum.
    switch (code) {
    case Ok:
        return QStringLiteral("no error");
    case NotOpen:
        return QStringLiteral("no archive is open");
    case AlreadyOpen:
        return QStringLiteral("an archive is already open");
    case CreateFailed:
        return QStringLiteral("the archive cannot be created");
    case SourceOpenFailed:
        return QStringLiteral("the file cannot be opened (missing, a symbolic link or not a regular file)");
    case ReadFailed:
        return QStringLiteral("the file cannot be read");
    case WriteFailed:
        return QStringLiteral("the file cannot be written into the archive");
    case CloseFailed:
        return QStringLiteral("the archive cannot be finished");
    case CheckFailed:
        return QStringLiteral("the archive does not hold the file's bytes");
    }
    return QStringLiteral("unknown error %1").arg(int(code));
}
