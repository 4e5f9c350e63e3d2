/*
 * Opens a folder below a base folder one level at a time, each level relative to the descriptor of
 * the one above, and checks each on its own descriptor. When create is set, a missing base is made
 * with its parents and a missing level is made owner-only; otherwise a missing folder is reported
 * as missing, not refused. folderProblem() decides for each descriptor whether it may be used, and
 * it clears group and other write on a folder of the user's that had them, noting the change in
 * Opened::closed. Any failure goes through refused(), which drops the folder and records the path,
 * the kind of refusal and a text. On success the last level is forced to mode 0700 and returned
 * open.
 */
#include "fileutils/privatefolder.h"

#include "fileutils/fileutils.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mode for levels that are made, and the mode the last level is forced to.
constexpr mode_t OWNER_ONLY = 0700;

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

PrivateFolder::Opened refused(PrivateFolder::Opened opened, const QString &path, PrivateFolder::Refusal refusal,
                              const QString &problem)
{
    // Any folder already held is dropped, so that a refused result is never open.
    opened.folder = OpenFolder();
    opened.refusal = refusal;
    opened.refusedPath = path;
    opened.problem = problem;
    return opened;
}

// A folder that cannot be opened: missing (when nothing is to be made), or
// refused for why.
PrivateFolder::Opened notOpened(PrivateFolder::Opened opened, const OpenFolder &folder, bool create)
{
    // Only ENOENT without create counts as missing. With create, a folder that should have been
    // made and is still absent is a refusal.
    switch (folder.error()) {
    case ENOENT:
        if (!create) {
            opened.folder = OpenFolder();
            opened.missing = true;
            return opened;
        }
        return refused(std::move(opened), folder.path(), PrivateFolder::Refusal::Other, systemText(ENOENT));
    case ELOOP:
        return refused(std::move(opened), folder.path(), PrivateFolder::Refusal::Link,
                       QStringLiteral("is a symbolic link"));
    case ENOTDIR:
        return refused(std::move(opened), folder.path(), PrivateFolder::Refusal::Other,
                       QStringLiteral("is not a folder"));
    default:
        return refused(std::move(opened), folder.path(), PrivateFolder::Refusal::Other, systemText(folder.error()));
    }
}

// Why the open folder cannot be used, or Refusal::None. own: a level below
// the base, which must be the user's. A folder of the user's that others may
// write is closed to them (and noted in closed).
PrivateFolder::Refusal folderProblem(const OpenFolder &folder, bool own, QString *problem, QStringList *closed)
{
    struct stat st {};
    // Checked on the descriptor, not the path, so the folder examined is the one that will be
    // used.
    if (::fstat(folder.descriptor(), &st) != 0) {
        *problem = systemText(errno);
        return PrivateFolder::Refusal::Other;
    }
    const bool ours = st.st_uid == ::geteuid();
    if (own && !ours) {
        *problem = QStringLiteral("belongs to another user");
        return PrivateFolder::Refusal::OtherUser;
    }
    // Others may not write here, or only remove what is theirs (sticky).
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0)
        return PrivateFolder::Refusal::None;
    // Another user's folder that others may write cannot be closed by this user, so it is refused,
    // base or not.
    if (!ours) {
        *problem = QStringLiteral("is writable by other users and belongs to another user");
        return PrivateFolder::Refusal::OtherUser;
    }
    // Only group and other write are cleared; every other bit, setuid, setgid and sticky included,
    // is kept. Example: 0777 becomes 0755, and 0775 becomes 0755.
    const mode_t closedMode = st.st_mode & 07777 & ~mode_t(S_IWGRP | S_IWOTH);
    if (::fchmod(folder.descriptor(), closedMode) != 0) {
        *problem = QStringLiteral("is writable by other users and cannot be closed to them: %1").arg(systemText(errno));
        return PrivateFolder::Refusal::Other;
    }
    // The old mode is noted in four octal digits, for example "(mode 0777)".
    closed->append(QStringLiteral("%1 was writable by other users (mode %2)")
                       .arg(folder.path())
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return PrivateFolder::Refusal::None;
}

} // namespace

namespace PrivateFolder {

Opened open(const QString &base, const QStringList &levels, bool create)
{
    Opened opened;
    // Only the base is made through makePath, with every missing parent. The levels below it are
    // made one at a time in the loop.
    if (create && !QFileInfo::exists(base) && !FileUtils::makePath(base, FileUtils::DIR_PERMISSIONS))
        return refused(std::move(opened), base, Refusal::Other, QStringLiteral("cannot be created"));
    OpenFolder folder = OpenFolder::open(base);
    if (!folder.isOpen())
        return notOpened(std::move(opened), folder, create);
    QString problem;
    // The base is checked with own false: it may belong to another user, so long as others cannot
    // write it or it is sticky.
    Refusal refusal = folderProblem(folder, false, &problem, &opened.closed);
    if (refusal != Refusal::None)
        return refused(std::move(opened), base, refusal, problem);

    for (const QString &name : levels) {
        OpenFolder next = folder.openFolder(name);
        if (!next.isOpen() && next.error() == ENOENT && create) {
            // EEXIST is accepted because another process may have made the level in between.
            // Either way the level is opened again and checked like any other.
            if (!folder.makeFolder(name, OWNER_ONLY) && errno != EEXIST)
                return refused(std::move(opened), next.path(), Refusal::Other,
                               QStringLiteral("cannot be created: %1").arg(systemText(errno)));
            next = folder.openFolder(name);
        }
        if (!next.isOpen())
            return notOpened(std::move(opened), next, create);
        refusal = folderProblem(next, true, &problem, &opened.closed);
        if (refusal != Refusal::None)
            return refused(std::move(opened), next.path(), refusal, problem);
        // The move assignment closes the parent's descriptor, so only the current level stays
        // open.
        folder = std::move(next);
    }

    // An older folder of ours may have been made open to others.
    if (!levels.isEmpty()) {
        struct stat st {};
        if (::fstat(folder.descriptor(), &st) != 0
            || ((st.st_mode & 07777) != OWNER_ONLY && ::fchmod(folder.descriptor(), OWNER_ONLY) != 0))
            return refused(std::move(opened), folder.path(), Refusal::Other,
                           QStringLiteral("cannot be made owner-only"));
    }
    opened.folder = std::move(folder);
    return opened;
}

} // namespace PrivateFolder
