#pragma once

#include "support/linkfixture.h"

#include "emulator/emufaults.h"
#include "emulator/fremulator.h"

#include <QByteArray>
#include <QString>

// Helpers of the settings-page tests that press a button while an operation
// runs and end a step each way a step can end.
namespace SettingsStepEnds {

// The standard refusal of a press while an operation runs, as dialogLines
// gives it.
inline QString busyLine()
{
    return QStringLiteral("warning|Внимание|Выполняется операция с ККТ. Дождитесь ее окончания");
}

// The sentence for a command whose outcome is not known.
inline QString outcomeUnknown()
{
    return QStringLiteral(
        "Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, "
        "прежде чем повторять операцию.");
}

// The standard word for a cut step: why is "потеряна связь с ККТ" or
// "очищен буфер заданий ККТ".
inline QString cutLine(const QString &why, bool unknownOutcome, const QString &title = QStringLiteral("Внимание"))
{
    QString line = QStringLiteral("warning|") + title + QStringLiteral("|Операция прервана: ") + why
                   + QLatin1Char('.');
    if (unknownOutcome)
        line += QLatin1Char(' ') + outcomeUnknown();
    return line;
}

// The add-task frames the device received since its frame log was cleared
// whose command begins with prefix (a cell read "46 tt 00 rr ff").
inline int received(const LinkFixture &link, const QByteArray &prefix)
{
    int count = 0;
    const QList<EmuFrameRecord> frames = link.device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        if (frame.isAddTask() && frame.command.startsWith(prefix))
            ++count;
    }
    return count;
}

// The fault a row's end puts on its step: the register's refusal (code),
// a result that never comes ("timeout": every time), or one result that
// never comes, the step held until the test ends it ("link", "clear",
// "forced stop"). None for "answer".
inline bool holdFault(const QString &end, const EmuFaultTarget &target, quint8 refusalCode, EmuAimedFault *fault)
{
    if (end == QLatin1String("answer"))
        return false;
    if (end == QLatin1String("refusal"))
        *fault = EmuAimedFault::error(target, refusalCode);
    else if (end == QLatin1String("timeout"))
        *fault = EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target, 1, EmuFaults::Always);
    else
        *fault = EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target);
    return true;
}

// The end is one the test brings about once the step is held.
inline bool endsByTest(const QString &end)
{
    return end == QLatin1String("link") || end == QLatin1String("clear") || end == QLatin1String("forced stop");
}

} // namespace SettingsStepEnds
