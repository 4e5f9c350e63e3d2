#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class OpenFolder;
class QCryptographicHash;
class QIODevice;

// A file written whole under a temporary name in an open folder and given
// its own name only by commit(), as QSaveFile does; but no name is ever
// followed as a symbolic link. A link (or anything but a regular file) at the
// file's name is refused, the temporary file is always a new one, and the
// file gets its mode from its own descriptor. An uncommitted file is removed;
// one a killed process left is removed by removeLeftCopies(), since the
// temporary file is locked (flock) while it is written.
//
//     FolderSaveFile file(folder, "a.json");
//     if (!file.open(0600) || !file.write(bytes) || !file.commit(0600))
//         report(file.errorString());
class FolderSaveFile
{
public:
    FolderSaveFile(const OpenFolder &folder, const QString &name);
    ~FolderSaveFile();
    FolderSaveFile(const FolderSaveFile &) = delete;
    FolderSaveFile &operator=(const FolderSaveFile &) = delete;

    // Makes the temporary file with mode (less the umask).
    bool open(mode_t mode);
    bool isOpen() const { return m_fd >= 0; }
    // Writes all of bytes, or fails.
    bool write(const QByteArray &bytes);
    // Writes all that source has left, each piece added to hash when given.
    bool writeFrom(QIODevice &source, QCryptographicHash *hash = nullptr);
    // Gives the file mode (exactly), puts its bytes on the disk and renames
    // it to its name, and then puts the folder's new entry on the disk too.
    // False, the temporary file removed, when that fails.
    bool commit(mode_t mode);
    // Removes the temporary file.
    void cancel();

    // Removes the temporary files of name that earlier runs left in the
    // folder ("<name>.<six letters or digits>"): only regular files of the
    // user's own with one link, and only those nobody writes now (their
    // lock is free; on a file system without locks none is removed). Their
    // paths, for the log.
    static QStringList removeLeftCopies(const OpenFolder &folder, const QString &name);

    // The path of the file under its own name.
    QString fileName() const { return m_path; }
    QString errorString() const { return m_error; }
    // The errno of the last failure; 0 when there was none or it was no
    // system error.
    int error() const { return m_errno; }

private:
    bool fail(int error);
    void closeAndRemove();

    int m_folder = -1; // a descriptor of its own for the folder
    QString m_name;
    QString m_path;
    QByteArray m_tempName;
    int m_fd = -1;
    QString m_error;
    int m_errno = 0;
};
