#pragma once

#include "fileutils/openfolder.h"

#include <QString>

#include <sys/types.h>

class QUrl;

// The per-user folder of the software updates: the stored update-info
// document, the cached change logs and the downloaded update files. It lies in
// the user's cache folder ("tovik/updates" there), is opened by its owner only
// (0700) and holds files only its owner can read (0600); an update file gets
// its run permission only after its digest matched.
//
// Neither "tovik" nor "updates" may be a symbolic link: such a folder is
// refused, never followed. None of the folders from the cache folder down may
// be writable by others (unless sticky, as /tmp is): one of ours is closed to
// them, one of another user is refused.
//
// The folder is opened once, level by level from the cache folder, and each
// level is checked on its own descriptor; every file is then made, read,
// renamed and given its mode through the folder's descriptor, so that what is
// written lands in the folder that was checked, whatever its path names
// meanwhile.
namespace UpdatesFolder {

// Owner read and write: the document, the change logs, a file being loaded.
constexpr mode_t FILE_MODE = 0600;
// A verified update file: owner read, write and run.
constexpr mode_t PROGRAM_MODE = 0700;

// The folder in native form with a trailing separator.
QString path();
// The folder, checked and opened; its missing levels are created, and every
// permission of group and others is taken away from it. Not open, with
// *error set, when a level cannot be created, opened or restricted, or is
// refused (see above; the reason is logged).
OpenFolder openForWriting(QString *error = nullptr);
// The same checks for reading: nothing is created. Not open, with *error
// left empty, when the folder is not there.
OpenFolder openForReading(QString *error = nullptr);

// Readies name in the open updates folder for a file of the program's own:
// what stands there and is no regular file of the user's own with one link
// (another user's file, a FIFO, a folder, a link, a second link: it may have
// been left while the folder was open to others) is never opened but set
// aside (SetAside, UPDATES_FILE_SET_ASIDE in the log) and the user told.
// False, with errno set, when it cannot be set aside.
bool clearName(const OpenFolder &folder, const QString &name);
// The file name of the open updates folder opened for reading, when it is a
// regular file of the user's own with one link. What else stands there is
// set aside as clearName() does: -1 with errno ENOENT then, as for a file
// that is not there.
int openOwnFile(const OpenFolder &folder, const QString &name);

// Removes the temporary copies of name that a write killed part way left in
// the folder (FolderSaveFile::removeLeftCopies), and logs each.
void removeLeftCopies(const OpenFolder &folder, const QString &name);

// The name of the stored update-info document, the name the server publishes.
QString documentName();
QString documentPath();

// The local name of an update file: the last segment of the URL's path,
// percent-decoded. Empty (refused) when that is blank, "." or "..", holds a
// separator, "..", a control character, or is the document's name or a
// change log's cache name (40 hexadecimal digits).
QString fileNameForUrl(const QUrl &url);
// The folder and that name; empty when the name is refused or would not lie
// directly inside the folder.
QString filePathForUrl(const QUrl &url);
// The name under which the change log of that URL is cached in the folder:
// the SHA-1 of the URL's text as 40 lower-case hexadecimal digits.
QString changelogName(const QUrl &url);
// The folder and that name.
QString changelogPath(const QUrl &url);

} // namespace UpdatesFolder
