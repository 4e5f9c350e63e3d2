#pragma once

#include <QString>

#include <memory>

// Writes one zip archive: create it at a path, add files to it, close it.
//
// The archive is written into a private temporary file beside its path and is
// moved onto the path only when it has been finished, flushed to disk and
// read back: every entry checked against the file it was added from, as that
// file stands then. So an existing file of that name is replaced whole or not
// at all, and only by an archive that holds its files; a symbolic link at the
// path is replaced itself rather than followed. A writer destroyed before
// close(), or a step that fails, leaves nothing behind.
class ZipWriter
{
public:
    enum ErrorCode {
        Ok = 0,
        NotOpen,          // no archive is being written
        AlreadyOpen,      // create() on a writer that is writing an archive
        CreateFailed,     // the archive file cannot be created beside its path
        SourceOpenFailed, // the file to add is missing, a symbolic link or not a regular file
        ReadFailed,       // the file to add cannot be read
        WriteFailed,      // the entry cannot be written into the archive
        CloseFailed,      // the archive cannot be finished, flushed or moved onto its path
        CheckFailed,      // the archive does not hold the expected entry with the expected bytes
    };

    static constexpr int MinLevel = 0;
    static constexpr int MaxLevel = 9;
    static constexpr int DefaultLevel = 6;

    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // Starts an archive that close() puts at archivePath.
    ErrorCode create(const QString &archivePath);
    // Adds filePath under entryName, deflated at level (0 to 9). A failure
    // abandons the whole archive.
    ErrorCode addFile(const QString &filePath, const QString &entryName, int level = DefaultLevel);
    // Finishes the archive, checks every entry against its file
    // (CheckFailed when one differs or its file has gone) and moves it onto
    // its path.
    ErrorCode close();

    bool isOpen() const;

    // Reads entryName back from the archive at archivePath (checking its CRC)
    // and compares it byte for byte with originalPath. Neither path may be a
    // symbolic link.
    static ErrorCode checkEntry(const QString &archivePath, const QString &entryName,
                                const QString &originalPath);

    static QString errorText(ErrorCode code);

private:
    struct Archive;

    ErrorCode abandon(ErrorCode code);

    std::unique_ptr<Archive> m_archive;
};
