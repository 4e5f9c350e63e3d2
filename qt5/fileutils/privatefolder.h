#pragma once

#include "fileutils/openfolder.h"

#include <QString>
#include <QStringList>

// A folder of the program's own below a folder of the user's (the cache or
// the configuration folder, say), opened level by level from that base
// folder and checked on each level's descriptor, so that what is then made
// in it through the descriptor lands in the folder that was checked.
//
// The base folder may be a symbolic link; the levels below it may not (such
// a level is refused, never followed) and must be the user's own. None of
// the folders may be writable by others (unless sticky, as /tmp is): one of
// the user's is closed to them, one of another user is refused. The last
// level is made owner-only (0700).
namespace PrivateFolder {

enum class Refusal {
    None,
    Link,         // a level is a symbolic link
    OtherUser,    // a level belongs to another user, or the base is open to
                  // others and belongs to another user
    Other,        // it cannot be opened, made or closed to others
};

struct Opened
{
    // Open when it can be used.
    OpenFolder folder;
    // Not open, and not refused: a level is missing and nothing was to be made.
    bool missing = false;
    Refusal refusal = Refusal::None;
    // The folder refused and why (untranslated, for the log).
    QString refusedPath;
    QString problem;
    // The folders closed to others on the way, each with its former mode,
    // for the log.
    QStringList closed;
};

// The folder base/levels[0]/levels[1]/...; the missing levels are made
// (owner-only) when create is set, the base folder with every missing parent.
Opened open(const QString &base, const QStringList &levels, bool create);

} // namespace PrivateFolder
