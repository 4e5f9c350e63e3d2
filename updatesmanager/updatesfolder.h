#pragma once

#include <QFileDevice>
#include <QString>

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
namespace UpdatesFolder {

// Owner read and write: the document, the change logs, a file being loaded.
constexpr QFileDevice::Permissions FILE_PERMISSIONS = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A verified update file: owner read, write and run.
constexpr QFileDevice::Permissions PROGRAM_PERMISSIONS = FILE_PERMISSIONS | QFileDevice::ExeOwner;

// The folder in native form with a trailing separator.
QString path();
// Creates the folder with its missing parents and takes every permission of
// group and others away from it. False, with *error set, when it is not there
// afterwards, cannot be restricted, or is refused (see above; the reason is
// logged).
bool ensure(QString *error = nullptr);
// The checks of ensure() for reading: nothing is created. True as well when
// the folder is not there.
bool verify(QString *error = nullptr);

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
// Where the change log of that URL is cached: the SHA-1 of the URL's text as
// 40 lower-case hexadecimal digits, inside the folder.
QString changelogPath(const QUrl &url);

} // namespace UpdatesFolder
