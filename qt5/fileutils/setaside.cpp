/*
 * Moves an entry that the program must not open out of the way, by renaming it within its folder
 * through the folder's descriptor and never over an existing name. problemOf() and
 * problemForUser() give the same reason, once for the log and once for the user, and entry() puts
 * the user text into a notice. Notices and the notifier live in one process-wide State behind a
 * mutex. takeNotices() hands over and clears what has been recorded. The notifier is copied under
 * the lock and called after the lock is released.
 */
#include "fileutils/setaside.h"

#include "fileutils/openfolder.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

// isSetAsideName() looks for this mark anywhere in a name, not only at its end.
const QString SET_ASIDE_MARK = QStringLiteral(".set-aside-");
// Names tried for one entry before giving up.
constexpr int NAME_TRIES = 100;

struct State
{
    QMutex mutex;
    QStringList notices;
    std::function<void()> notifier;
};

State &state()
{
    // A function-local static is built on first use, so it is ready before any thread records a
    // notice.
    static State s;
    return s;
}

QString kindOf(mode_t mode, bool forUser)
{
    // forUser selects the text shown to the user; otherwise the English text for the log is
    // returned.
    if (S_ISLNK(mode))
        return forUser ? QStringLiteral("символическая ссылка") : QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return forUser ? QStringLiteral("канал (FIFO), а не файл") : QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return forUser ? QStringLiteral("папка, а не файл") : QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return forUser ? QStringLiteral("устройство, а не файл") : QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return forUser ? QStringLiteral("сокет, а не файл") : QStringLiteral("a socket");
    return forUser ? QStringLiteral("не обычный файл") : QStringLiteral("not a regular file");
}

QString problem(const struct stat &st, bool forUser)
{
    // Order of the checks: the kind of entry, then the owner against the effective uid, then the
    // link count. Only the first problem found is given, and a clean file gives an empty text.
    if (!S_ISREG(st.st_mode))
        return kindOf(st.st_mode, forUser);
    if (st.st_uid != ::geteuid())
        return forUser ? QStringLiteral("файл другого пользователя (uid %1)").arg(st.st_uid)
                       : QStringLiteral("a file of another user (uid %1)").arg(st.st_uid);
    if (st.st_nlink != 1)
        return forUser ? QStringLiteral("у файла есть другие имена (ссылок: %1)").arg(st.st_nlink)
                       : QStringLiteral("a file with %1 links").arg(st.st_nlink);
    return QString();
}

} // namespace

namespace SetAside {

QString problemOf(const struct stat &st)
{
    return problem(st, false);
}

QString problemForUser(const struct stat &st)
{
    return problem(st, true);
}

bool isSetAsideName(const QString &name)
{
    return name.contains(SET_ASIDE_MARK);
}

QString entry(const OpenFolder &folder, const QString &name, const struct stat &st)
{
    if (!folder.isOpen()) {
        errno = EBADF;
        return QString();
    }
    // The name gets the mark and the local time to the second; repeats within one second are told
    // apart by the "-1", "-2"... suffixes below.
    const QString base = name + SET_ASIDE_MARK + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QByteArray from = QFile::encodeName(name);
    for (int i = 0; i < NAME_TRIES; ++i) {
        // The first try uses the bare base name; try i adds "-i", up to "-99".
        const QString target = i == 0 ? base : QStringLiteral("%1-%2").arg(base).arg(i);
        // Never over anything: renameat2 without replacing.
        if (::renameat2(folder.descriptor(), from.constData(), folder.descriptor(), QFile::encodeName(target).constData(),
                        RENAME_NOREPLACE)
            == 0) {
            std::function<void()> notifier;
            {
                QMutexLocker locker(&state().mutex);
                state().notices.append(QStringLiteral("%1 — %2; переименован в %3")
                                           .arg(folder.filePath(name), problemForUser(st), target));
                // The notifier is copied while the lock is held and called after it is released.
                // Because of this, the notifier may call takeNotices() or setNotifier() without
                // locking itself out.
                notifier = state().notifier;
            }
            if (notifier)
                notifier();
            return target;
        }
        // Any error but EEXIST stops at once, leaving renameat2's errno for the caller.
        if (errno != EEXIST)
            return QString();
    }
    // All the names were taken, so the caller sees EEXIST.
    errno = EEXIST;
    return QString();
}

QStringList takeNotices()
{
    QMutexLocker locker(&state().mutex);
    QStringList notices;
    // The swap empties the stored list under the same lock, so a notice recorded at the same time
    // goes either into this batch or into the next one.
    notices.swap(state().notices);
    return notices;
}

void setNotifier(const std::function<void()> &notifier)
{
    QMutexLocker locker(&state().mutex);
    state().notifier = notifier;
}

} // namespace SetAside
