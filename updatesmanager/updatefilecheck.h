#pragma once

#include <QString>

// The last look at a downloaded update file before it is started. The file
// is opened once (a symbolic link is refused) and copied, as its SHA-1 is
// computed from the same bytes, into a folder of the user's own that nothing
// else can change (made new, 0700, in the temporary folder); the copy is
// what is started, so the program started is the program checked, whatever
// happens to the file's name meanwhile.
namespace UpdateFileCheck {

// The private copy of path, runnable by its owner, when path is a regular
// file whose SHA-1 equals expectedHex (40 hexadecimal digits, either case).
// Otherwise empty, nothing left behind, with *reason set: no digest is
// stored, the file is a link, cannot be read or copied, or its digest
// differs.
QString privateCopy(const QString &path, const QString &expectedHex, QString *reason = nullptr);

} // namespace UpdateFileCheck
