#pragma once

#include <QString>

// The folder of a settings file, opened from its parent and checked on its
// descriptor as PrivateFolder does (its own, owner-only, no symbolic link;
// its parent closed to others), and then held open for the rest of the
// process. The store reads and writes the file by a path through that
// descriptor (/proc/self/fd/<n>/<name>): what it writes, through a temporary
// file renamed into place, lands in the folder that was checked, whatever
// the folder's own path names meanwhile. A folder that cannot be reached so
// (without /proc) is refused.
//
// The file itself is looked at on the folder's descriptor before the store
// is made: a symbolic link (or anything but a regular file) is refused,
// neither read nor written; the file is made owner-only (0600), and an
// existing one loses the permissions of group and others on its own
// descriptor.
//
// A refusal is logged (SETTINGS_FOLDER_REFUSED, SETTINGS_FILE_REFUSED) when
// it is first met for a file, a folder closed to others when that was done
// (SETTINGS_FOLDER_CLOSED). Thread-safe.
namespace SettingsFolder {

enum class Problem {
    None,
    Missing,          // the folder or the file is not there and nothing was to be made
    FolderLink,       // the settings folder is a symbolic link
    FolderOfOtherUser,
    FolderUnusable,   // it cannot be made, opened or closed to others
    FileLink,         // the settings file is a symbolic link
    FileNotRegular,
    FileReadOnly,
    FileNotWritten,
};

struct Access
{
    Problem problem = Problem::None;
    // The path by which the store reads and writes the file: its name in the
    // held folder's descriptor. Empty unless the problem is None.
    QString storePath;
};

// The access to the settings file filePath (absolute). With create, the
// missing folders and the file (empty) are made; without, a missing one
// gives Problem::Missing.
Access open(const QString &filePath, bool create);

// Takes the permissions of group and others away from the file, on its own
// descriptor in the held folder (a link there is left alone).
void restrictFile(const QString &filePath);

// Why the store could not write the file: FileLink, FileReadOnly (it may not
// be written) or FileNotWritten.
Problem writeProblem(const QString &filePath);

} // namespace SettingsFolder
