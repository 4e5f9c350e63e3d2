#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

// The last step of the firmware test: whether the image downloaded from the
// register and the reference file are the same. The sizes are compared
// first, then the MD5 digests of the two files, downloaded file first. Each
// file is opened once, and its stamp and size are taken from the open file
// that is read. The downloaded file is opened in its folder as the download
// made it: a symbolic link there, anything but a regular file, a file with
// more than one link or one of another user is refused (DownloadedRefused),
// since it is not what was downloaded; the
// files are read block by block in a thread of its own, so that a large file,
// or one on a slow disk, holds up neither the window nor anything else.
//
// The comparison has a limit: when it has not ended within it, it ends with
// TimedOut and its thread stops at its next block. It also tells when the
// reference file is not the one the test was started with (its stamp then,
// see FileStamp): a test never reports on a reference changed meanwhile.
//
// Destroying the object, or cancel(), ends a comparison under way without a
// result. GUI thread (the thread that made it).
class FirmwareComparison : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Identical,
        SizesDiffer,
        DownloadedUnreadable, // cannot be opened
        DownloadedRefused,    // a link, not a regular file, or not the user's own alone
        DownloadedEmpty,      // nothing could be read of it
        ReferenceUnreadable,
        ReferenceEmpty,
        DigestsDiffer,
        ReferenceChanged, // not the file of the stamp given
        TimedOut,
    };
    Q_ENUM(Outcome)

    // What tells one state of a file from another: whether it is there, its
    // size, its inode and its change and modification times (to the
    // nanosecond the file system keeps). A file rewritten or replaced gets
    // another stamp.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;

        static FileStamp of(const QString &path);
        bool operator==(const FileStamp &other) const;
        bool operator!=(const FileStamp &other) const { return !(*this == other); }
    };

    explicit FirmwareComparison(QObject *parent = nullptr);
    ~FirmwareComparison() override;

    // Compares downloaded with reference, which must still be as stamped;
    // the outcome comes once through finished(), at the latest timeoutMs
    // from now (TimedOut). A comparison under way is cancelled first.
    void start(const QString &reference, const FileStamp &referenceStamp, const QString &downloaded,
               int timeoutMs);
    // Ends the comparison under way without an outcome.
    void cancel();
    bool isRunning() const { return m_job != nullptr; }
    // The limit of the last comparison started.
    int limitMs() const { return m_limit.interval(); }

signals:
    void finished(FirmwareComparison::Outcome outcome);

private:
    // One comparison, shared with its thread.
    struct Job
    {
        std::atomic_bool cancelled{false};
        std::atomic_int outcome{int(Outcome::TimedOut)};
    };

    void end(Outcome outcome);

    QTimer m_limit;
    std::shared_ptr<Job> m_job;
};
