#include "widgets/service/firmwarecomparison.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QThread>

#include <sys/stat.h>

namespace {

using Outcome = FirmwareComparison::Outcome;

constexpr qint64 READ_BLOCK_SIZE = 1024 * 1024;

enum class ReadResult { Ok, Unreadable, Empty, Cancelled };

// The MD5 digest of the whole file as lower-case hexadecimal text, read a
// block at a time; stops early when cancelled is set.
ReadResult md5Of(const QString &path, QByteArray &digest, const std::atomic_bool &cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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
        qWarning().noquote() << "FIRMWARE_FILE_READ_FAILED" << path << file.errorString();
        return ReadResult::Unreadable;
    }
    if (total == 0)
        return ReadResult::Empty;
    digest = hash.result().toHex();
    return ReadResult::Ok;
}

Outcome compareFiles(const QString &reference, const FirmwareComparison::FileStamp &referenceStamp,
                     const QString &downloaded, const std::atomic_bool &cancelled)
{
    const FirmwareComparison::FileStamp before = FirmwareComparison::FileStamp::of(reference);
    if (before != referenceStamp)
        return Outcome::ReferenceChanged;
    // The sizes as the file system reports them, 0 for a file that is not there.
    if (before.size != FirmwareComparison::FileStamp::of(downloaded).size)
        return Outcome::SizesDiffer;

    QByteArray downloadedDigest;
    switch (md5Of(downloaded, downloadedDigest, cancelled)) {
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
    const ReadResult referenceRead = md5Of(reference, referenceDigest, cancelled);
    if (referenceRead == ReadResult::Cancelled)
        return Outcome::TimedOut;
    // Read while it was being rewritten: its digest is of neither state.
    if (FirmwareComparison::FileStamp::of(reference) != referenceStamp)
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

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FirmwareComparison::FileStamp FirmwareComparison::FileStamp::of(const QString &path)
{
    FileStamp stamp;
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(st.st_size);
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.modifiedNs = nanoseconds(st.st_mtim);
    stamp.changedNs = nanoseconds(st.st_ctim);
    return stamp;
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
