#include "widgets/service/firmwarecomparison.h"

#include "fileutils/openfolder.h"
#include "zip/regularfile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Outcome = FirmwareComparison::Outcome;

constexpr qint64 READ_BLOCK_SIZE = 1024 * 1024;

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FirmwareComparison::FileStamp stampFrom(const struct stat &st)
{
    FirmwareComparison::FileStamp stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    stamp.changedNs = nanoseconds(st.st_ctim);
    return stamp;
}

// The stamp of the file open at fd; one that does not exist when fd is not
// open.
FirmwareComparison::FileStamp stampOf(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FirmwareComparison::FileStamp();
    return stampFrom(st);
}

enum class ReadResult { Ok, Unreadable, Empty, Cancelled };

// The MD5 digest of the whole file open at fd as lower-case hexadecimal
// text, read a block at a time from its start; stops early when cancelled is
// set. name is for the log.
ReadResult md5Of(int fd, const QString &name, QByteArray &digest, const std::atomic_bool &cancelled)
{
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ReadResult::Unreadable;
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 total = 0;
    while (!cancelled) {
        const QByteArray block = file.read(READ_BLOCK_SIZE);
        if (block.isEmpty())
            break;
        total += block.size();
        hash.addData(block);
    }
    if (cancelled)
        return ReadResult::Cancelled;
    if (file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "FIRMWARE_FILE_READ_FAILED" << name << file.errorString();
        return ReadResult::Unreadable;
    }
    if (total == 0)
        return ReadResult::Empty;
    digest = hash.result().toHex();
    return ReadResult::Ok;
}

// Opens the downloaded image in its folder as the download made it there:
// never through a link, only a regular file of the user's own with one
// link. -1 with the errno in error when it cannot be opened.
int openDownloaded(const QString &downloaded, int &error)
{
    const QFileInfo info(downloaded);
    const OpenFolder folder = OpenFolder::open(info.absolutePath());
    if (!folder.isOpen()) {
        error = folder.error();
        return -1;
    }
    const int fd = folder.openOwnFile(info.fileName(), O_RDONLY);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool isRefusal(int error)
{
    return error == ELOOP || error == EINVAL || error == EMLINK || error == EPERM;
}

Outcome compareFiles(const QString &reference, const FirmwareComparison::FileStamp &referenceStamp,
                     const QString &downloaded, const std::atomic_bool &cancelled)
{
    // Each file is opened once; what is checked of it (its stamp, its size)
    // is checked on the open file, which is the one read.
    const RegularFile::Descriptor referenceFile(
        reference.isEmpty() ? -1 : ::open(QFile::encodeName(reference).constData(), O_RDONLY | O_CLOEXEC));
    // A reference that cannot be opened is still told by its stamp from one
    // that changed.
    const FirmwareComparison::FileStamp before = referenceFile.isValid()
        ? stampOf(referenceFile.get())
        : FirmwareComparison::FileStamp::of(reference);
    if (before != referenceStamp)
        return Outcome::ReferenceChanged;

    int openError = 0;
    const RegularFile::Descriptor downloadedFile(openDownloaded(downloaded, openError));
    if (!downloadedFile.isValid() && isRefusal(openError)) {
        qWarning().noquote() << "FIRMWARE_DOWNLOADED_FILE_REFUSED" << downloaded << OpenFolder::errorText(openError);
        return Outcome::DownloadedRefused;
    }
    // The sizes of the open files, 0 for a file that is not there.
    if (before.size != stampOf(downloadedFile.get()).size)
        return Outcome::SizesDiffer;

    QByteArray downloadedDigest;
    switch (md5Of(downloadedFile.get(), downloaded, downloadedDigest, cancelled)) {
    case ReadResult::Unreadable:
        return Outcome::DownloadedUnreadable;
    case ReadResult::Empty:
        return Outcome::DownloadedEmpty;
    case ReadResult::Cancelled:
        return Outcome::TimedOut;
    case ReadResult::Ok:
        break;
    }
    QByteArray referenceDigest;
    const ReadResult referenceRead = md5Of(referenceFile.get(), reference, referenceDigest, cancelled);
    if (referenceRead == ReadResult::Cancelled)
        return Outcome::TimedOut;
    // Read while it was being rewritten: its digest is of neither state.
    if (referenceFile.isValid() && stampOf(referenceFile.get()) != referenceStamp)
        return Outcome::ReferenceChanged;
    switch (referenceRead) {
    case ReadResult::Unreadable:
        return Outcome::ReferenceUnreadable;
    case ReadResult::Empty:
        return Outcome::ReferenceEmpty;
    default:
        break;
    }
    qDebug().noquote() << "FIRMWARE_TEST_DIGESTS" << downloadedDigest << referenceDigest;
    return downloadedDigest == referenceDigest ? Outcome::Identical : Outcome::DigestsDiffer;
}

} // namespace

FirmwareComparison::FileStamp FirmwareComparison::FileStamp::of(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileStamp();
    return stampFrom(st);
}

bool FirmwareComparison::FileStamp::operator==(const FileStamp &other) const
{
    return exists == other.exists && size == other.size && device == other.device && inode == other.inode
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

FirmwareComparison::FirmwareComparison(QObject *parent)
    : QObject(parent)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        qWarning() << "FIRMWARE_COMPARISON_TIMED_OUT MS=" << m_limit.interval();
        end(Outcome::TimedOut);
    });
}

FirmwareComparison::~FirmwareComparison()
{
    cancel();
}

void FirmwareComparison::start(const QString &reference, const FileStamp &referenceStamp,
                               const QString &downloaded, int timeoutMs)
{
    cancel();
    auto job = std::make_shared<Job>();
    m_job = job;
    QThread *thread = QThread::create([job, reference, referenceStamp, downloaded] {
        job->outcome = int(compareFiles(reference, referenceStamp, downloaded, job->cancelled));
    });
    thread->setObjectName(QStringLiteral("firmware-comparison"));
    // Emitted in the comparison's thread: queued to this one, and gone with this object.
    connect(thread, &QThread::finished, this, [this, job] {
        if (job == m_job)
            end(Outcome(job->outcome.load()));
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_limit.start(qMax(timeoutMs, 0));
    thread->start();
}

void FirmwareComparison::cancel()
{
    m_limit.stop();
    if (m_job)
        m_job->cancelled = true;
    m_job.reset();
}

void FirmwareComparison::end(Outcome outcome)
{
    if (!m_job)
        return;
    cancel();
    emit finished(outcome);
}
