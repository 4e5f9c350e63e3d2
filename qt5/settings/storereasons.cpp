#include "settings/storereasons.h"

#include "fileutils/openfolder.h"

#include <cerrno>

namespace {

struct Sentence
{
    const char *log;
    const char *user;
};

// %1 is the file.
Sentence problemSentence(SettingsFolder::Problem problem)
{
    switch (problem) {
    case SettingsFolder::Problem::FileReadOnly:
        return {"the settings file %1 is read-only", "файл настроек %1 доступен только для чтения"};
    case SettingsFolder::Problem::FileLink:
        return {"the settings file %1 is a symbolic link", "файл настроек %1 является символической ссылкой"};
    case SettingsFolder::Problem::FileNotOwn:
        return {"the settings file %1 is no file of yours", "файл настроек %1 — не ваш файл"};
    case SettingsFolder::Problem::FolderLink:
        return {"the folder of the settings file %1 is a symbolic link",
                "папка файла настроек %1 является символической ссылкой"};
    case SettingsFolder::Problem::FolderOfOtherUser:
        return {"the folder of the settings file %1 belongs to another user",
                "папка файла настроек %1 принадлежит другому пользователю"};
    case SettingsFolder::Problem::FileNotRead:
        return {"the settings file %1 cannot be read", "файл настроек %1 не удаётся прочитать"};
    default:
        return {"the settings file %1 cannot be written", "файл настроек %1 не удаётся записать"};
    }
}

// Only a file that was not read or not written has a system error to say.
bool saysError(SettingsFolder::Problem problem, int error)
{
    return error != 0
        && (problem == SettingsFolder::Problem::FileNotWritten || problem == SettingsFolder::Problem::FileNotRead);
}

QString sentence(SettingsFolder::Problem problem, int error, const QString &fileName, bool forUser)
{
    const Sentence text = problemSentence(problem);
    QString result = QString::fromUtf8(forUser ? text.user : text.log).arg(fileName);
    if (saysError(problem, error))
        result += QStringLiteral(": ") + (forUser ? StoreReasons::errorForUser(error) : StoreReasons::errorForLog(error));
    return result;
}

} // namespace

namespace StoreReasons {

QString forLog(SettingsFolder::Problem problem, int error, const QString &fileName)
{
    return sentence(problem, error, fileName, false);
}

QString forUser(SettingsFolder::Problem problem, int error, const QString &fileName)
{
    return sentence(problem, error, fileName, true);
}

QString errorForLog(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("no space is left on the disk");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EIO:
        return QStringLiteral("the disk reports an input or output error");
    case EROFS:
        return QStringLiteral("the file system is read-only");
    case EFBIG:
        return QStringLiteral("the file would be too large");
    default:
        return OpenFolder::errorText(error);
    }
}

QString errorForUser(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("на диске не осталось места");
    case EDQUOT:
        return QStringLiteral("дисковая квота исчерпана");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    case EROFS:
        return QStringLiteral("файловая система доступна только для чтения");
    case EFBIG:
        return QStringLiteral("файл получился бы слишком большим");
    case EACCES:
        return QStringLiteral("нет прав доступа");
    case EPERM:
        return QStringLiteral("файл принадлежит другому пользователю");
    case ELOOP:
        return QStringLiteral("файл является символической ссылкой");
    case EINVAL:
        return QStringLiteral("это не обычный файл");
    case EMLINK:
        return QStringLiteral("у файла больше одной ссылки");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("на пути к файлу стоит не папка");
    case EISDIR:
        return QStringLiteral("на месте файла стоит папка");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case ENOMEM:
        return QStringLiteral("не хватает памяти");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    case EAGAIN:
        return QStringLiteral("файл временно недоступен");
    case ESTALE:
        return QStringLiteral("файл на сетевом диске стал недоступен");
    case EEXIST:
        return QStringLiteral("не удалось подобрать имя для нового файла");
    case EBADF:
        return QStringLiteral("папка настроек не открыта");
    case EINTR:
        return QStringLiteral("работа с файлом прервана");
    default:
        return QStringLiteral("системная ошибка с кодом %1").arg(error);
    }
}

} // namespace StoreReasons
