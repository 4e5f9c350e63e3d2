#pragma once

#include <QString>

// The last look at a downloaded update file before it is started. The file
// is opened once (a symbolic link is refused) and copied, as its SHA-1 is
// computed from the same bytes, into a folder of the user's own that nothing
// else can change (made new, 0700, in the temporary folder, which must be the
// user's own or sticky, so that nobody can put another folder at its name);
// the copy is what is started, so the program started is the program
// checked, whatever happens to the file's name meanwhile.
namespace UpdateFileCheck {

// The private copy of path, runnable by its owner, when path is a regular
// file whose SHA-1 equals expectedHex (40 hexadecimal digits, either case).
// Otherwise empty, nothing left behind, with *reason set: no digest is
// stored, the file is a link, cannot be read or copied, or its digest
// differs.
QString privateCopy(const QString &path, const QString &expectedHex, QString *reason = nullptr);

// A copy made this recently may be on its way to being started: it is kept.
constexpr int COPY_GRACE_MS = 60000;

// Removes the private copies of earlier hand-offs from the temporary folder
// and returns how many. A folder is taken for one only when it is as
// privateCopy leaves it: named frlumira-update-XXXXXX, a folder of the user's
// own (not a link, never followed) with mode 0700, holding nothing but at
// most one regular file of the user's own with a single link. It is kept
// while a process of the user runs that file or holds it open (the program of
// the start under way, an update still at work; without /proc that cannot be
// known, and every copy is kept), and while it is younger than minAgeMs.
// What is removed is removed through the folder opened and checked.
//
// Only a temporary folder that is the user's own or has its sticky bit is
// cleaned: in another, others could rename folders there. At most the first
// 65536 entries of the folder are read and at most 32 folders of a copy's
// name looked into; one line of the log says what was done
// (UPDATE_COPIES_CLEANED), or why nothing was (UPDATE_COPIES_NOT_CLEANED).
int removeLeftCopies(int minAgeMs = COPY_GRACE_MS);

} // namespace UpdateFileCheck
