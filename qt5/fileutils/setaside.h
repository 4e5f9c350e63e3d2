#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

class OpenFolder;

// What stands at a name the program uses in one of its own folders (the
// settings, log and updates folders) and is not a file the program may take
// as the user's own: another user's file, a FIFO, a device, a socket, a
// folder, a file with a second link. Such an entry may have been planted
// while the folder was open to others; it is never opened (a FIFO would be
// waited on, another user's file read or written through a descriptor its
// owner keeps). It is renamed out of the way in its folder, so that the
// program makes its own file at the name, and the user is told once which.
//
// Nothing here logs (the logger sets entries aside too); callers log what
// they set aside. Thread-safe.
namespace SetAside {

// Why the entry of that lstat() is no file of the user's own to open: empty
// when it is a regular file of the effective user with one link. For the log.
QString problemOf(const struct stat &st);
// The same in the user's language, for the user.
QString problemForUser(const struct stat &st);

// Renames the entry name of the folder to "<name>.set-aside-<yyyyMMdd-hhmmss>"
// (with "-<n>" added when that is taken), never replacing anything, and
// records a notice for the user naming the path, why (what problemForUser
// said of st) and the new name. The new name, or an empty text (errno set)
// when it could not be renamed.
QString entry(const OpenFolder &folder, const QString &name, const struct stat &st);

// A name that entry() gives: the housekeeping of a folder passes such names
// over, so that what was set aside is never set aside again.
bool isSetAsideName(const QString &name);

// The notices recorded since the last call, one line each, oldest first.
QStringList takeNotices();
// Called, in the thread that recorded it and with no lock held, after each
// notice is recorded (null: nobody is called). The shell shows the notices.
void setNotifier(const std::function<void()> &notifier);

} // namespace SetAside
