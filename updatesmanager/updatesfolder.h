#pragma once

#include <QFileDevice>
#include <QString>

class QUrl;

// The per-user folder of the software updates: the stored update-info
// document, the cached change logs and the downloaded update files. It lies in
// the user's cache folder ("tovik/updates" there), is opened by its owner only
// (0700) and holds files only its owner can read (0600); an update file gets
// its run permission only after its digest matched.
namespace UpdatesFolder {

// Owner read and write: the document, the change logs, a file being loaded.
constexpr QFileDevice::Permissions FILE_PERMISSIONS = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A verified update file: owner read, write and run.
constexpr QFileDevice::Permissions PROGRAM_PERMISSIONS = FILE_PERMISSIONS | QFileDevice::ExeOwner;

// The folder in native form with a trailing separator.
QString path();
// Creates the folder with its missing parents and takes every permission of
// group and others away from it. False, with *error set, when it is not there
// afterwards or cannot be restricted.
bool ensure(QString *error = nullptr);

// The name of the stored update-info document, the name the server publishes.
QString documentName();
QString documentPath();

// The local name of an update file: the last segment of the URL's path,
// percent-decoded. Empty (refused) when that is empty, "." or "..", holds a
// separator, "..", a control character, or is the document's name.
QString fileNameForUrl(const QUrl &url);
// The folder and that name; empty when the name is refused or would not lie
// directly inside the folder.
QString filePathForUrl(const QUrl &url);
// Where the change log of that URL is cached: the SHA-1 of the URL's text as
// 40 lower-case hexadecimal digits, inside the folder.
QString changelogPath(const QUrl &url);

} // namespace UpdatesFolder
