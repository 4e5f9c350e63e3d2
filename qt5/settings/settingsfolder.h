#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class OpenFolder;

// The folder of a settings file, opened from its parent and checked on its
// descriptor as PrivateFolder does (its own, owner-only, no symbolic link;
// its parent closed to others), and then held open for the rest of the
// process. The file is read, written and renamed relative to that
// descriptor alone: what is written lands in the folder that was checked,
// whatever the folder's own path names meanwhile, and nothing else of the
// toolkit's (its lock files, the organisation's and the machine-wide files)
// is ever opened.
//
// What stands at the file's name is looked at before each use, never
// followed: a symbolic link is refused (neither read nor written); anything
// else that is not a regular file of the user's own with one link (another
// user's file, a FIFO, a device, a folder, a second link) may have been
// planted while the folder was open to others, so it is never opened but set
// aside (SetAside) and the user told; the store then starts a file of its
// own. An existing file of the user's loses the permissions of group and
// others on its own descriptor.
//
// A save writes a new file beside the old one, every byte of it, puts it on
// the disk and renames it over the old file only then: a full disk, an
// input or output error or a short write leaves the old file whole.
//
// A refusal is logged (SETTINGS_FOLDER_REFUSED, SETTINGS_FILE_REFUSED) when
// it is first met for a file, an entry set aside (SETTINGS_FILE_SET_ASIDE), a
// folder closed to others when that was done (SETTINGS_FOLDER_CLOSED).
// Thread-safe.
namespace SettingsFolder {

enum class Problem {
    None,
    Missing,          // the folder is not there and nothing was to be made
    FolderLink,       // the settings folder is a symbolic link
    FolderOfOtherUser,
    FolderUnusable,   // it cannot be made, opened or closed to others
    FileLink,         // the settings file is a symbolic link
    FileNotOwn,       // another user's entry, or no regular file, that cannot be set aside
    FileNotRead,
    FileReadOnly,
    FileNotWritten,
};

struct Access
{
    Problem problem = Problem::None;
    // The held folder, valid for the rest of the process; null unless the
    // problem is None.
    const OpenFolder *folder = nullptr;
    // The file's name in it.
    QString name;
};

// What identifies one state of the file: another file at the name, or the
// file written, gives another stamp.
struct Stamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;

    bool operator==(const Stamp &other) const;
    bool operator!=(const Stamp &other) const { return !(*this == other); }
};

// The access to the settings file filePath (absolute). With create, the
// missing folders are made; without, a missing folder gives
// Problem::Missing. A missing file is no problem: it reads as empty.
Access open(const QString &filePath, bool create);

// The stamp of what stands at the file's name now; false (*error set) when
// it cannot be looked at.
bool stamp(const Access &access, Stamp *stamp, int *error);

// The bytes of the file and its stamp (a missing file: empty, and a stamp
// that says so); false with *error set when it cannot be read whole.
bool read(const Access &access, QByteArray *bytes, Stamp *stamp, int *error);

// Replaces the file by one holding bytes, as said above, with the
// permissions of the file it replaces (less those of group and others; 0600
// for a new one). False, the old file as it was, with *problem
// (FileReadOnly: the old file may not be written; else FileNotWritten) and
// *error (0 when there is no system error) set.
bool write(const Access &access, const QByteArray &bytes, Stamp *stamp, Problem *problem, int *error);

} // namespace SettingsFolder
