/*
 * Builds and parses fault rules for the emulator. A target is a byte pattern plus a per-byte mask
 * that a command's leading bytes must match. An aimed fault pairs a target with a kind and a
 * window of matching commands in which it fires. EmuAimedFault::parse reads text such as
 * "error,cell-read:1:2:3,code=7a,at=2": it passes the target part to EmuFaultTarget::parse and
 * checks the key=value options. Each fault keeps its own count of matches in seen, so strikes
 * should be called once per incoming command.
 */
#include "emufaults.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Low byte first, so 0x03F0 gives the bytes f0 03.
QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

// The row goes high byte first, unlike le16: a read of table 1, row 2, field 3 gives 46 01 00 02
// 03.
QByteArray cellBytes(quint8 code, quint8 table, quint16 row, quint8 field)
{
    return QByteArray(1, char(code)) + char(table) + char(row >> 8) + char(row & 0xFF) + char(field);
}

// A mask byte of 0xFF means that position must match exactly, and 0 means any byte matches;
// wildcard indices must lie inside the pattern.
EmuFaultTarget withWildcards(const QByteArray &pattern, const QList<int> &wildcards)
{
    EmuFaultTarget t;
    t.pattern = pattern;
    t.mask = QByteArray(pattern.size(), char(0xFF));
    for (int i : wildcards)
        t.mask[i] = 0;
    return t;
}

// Needs exactly as many parts after from as there are limits, each a decimal in 0..limit; values
// are appended to out, which may be partly filled when this fails.
bool parseNumbers(const QStringList &parts, int from, QList<int> &out, const QList<int> &limits)
{
    if (parts.size() != from + limits.size())
        return false;
    for (int i = 0; i < limits.size(); ++i) {
        bool ok = false;
        const int v = parts.at(from + i).toInt(&ok);
        if (!ok || v < 0 || v > limits.at(i))
            return false;
        out.append(v);
    }
    return true;
}

// "always" in any case maps to EmuFaults::Always; otherwise a decimal of at least 1 is required,
// so 0 or a negative fails even though count is still written.
bool parseCount(const QString &text, int *count)
{
    if (text.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0) {
        *count = EmuFaults::Always;
        return true;
    }
    bool ok = false;
    *count = text.toInt(&ok);
    return ok && *count >= 1;
}

} // namespace

bool EmuFaultTarget::matches(const QByteArray &command) const
{
    // Prefix match: a shorter command never matches, and bytes past the pattern are ignored; mask
    // positions missing from a short mask count as exact.
    if (command.size() < pattern.size())
        return false;
    for (int i = 0; i < pattern.size(); ++i) {
        const char m = i < mask.size() ? mask.at(i) : char(0xFF);
        if ((command.at(i) & m) != (pattern.at(i) & m))
            return false;
    }
    return true;
}

QString EmuFaultTarget::toString() const
{
    QStringList bytes;
    for (int i = 0; i < pattern.size(); ++i) {
        const bool any = i < mask.size() && mask.at(i) == 0;
        bytes << (any ? QStringLiteral("??") : QString::fromLatin1(pattern.mid(i, 1).toHex()));
    }
    return bytes.join(QLatin1Char(' '));
}

EmuFaultTarget EmuFaultTarget::command(quint8 code)
{
    return prefix(QByteArray(1, char(code)));
}

EmuFaultTarget EmuFaultTarget::prefix(const QByteArray &bytes)
{
    return withWildcards(bytes, {});
}

EmuFaultTarget EmuFaultTarget::cellRead(quint8 table, quint16 row, quint8 field)
{
    return prefix(cellBytes(0x46, table, row, field));
}

EmuFaultTarget EmuFaultTarget::cellWrite(quint8 table, quint16 row, quint8 field)
{
    return prefix(cellBytes(0x50, table, row, field));
}

// Only the E8 byte and the little-endian tag must match; the three middle bytes match anything.
EmuFaultTarget EmuFaultTarget::requisite(quint16 tag)
{
    // E8, three bytes of flags and block, then the tag.
    return withWildcards(QByteArray(1, char(0xE8)) + QByteArray(3, '\0') + le16(tag), {1, 2, 3});
}

EmuFaultTarget EmuFaultTarget::tagRead(quint16 tag)
{
    return prefix(QByteArray(1, char(0xE9)) + le16(tag));
}

bool EmuFaultTarget::parse(const QString &text, EmuFaultTarget *target)
{
    // Lowercasing comes first, so kind names and hex digits are case-insensitive; each named form
    // is then split on colons.
    const QString t = text.trimmed().toLower();
    const QStringList parts = t.split(QLatin1Char(':'));
    const QString kind = parts.first();
    QList<int> n;
    if (kind == QLatin1String("cmd")) {
        if (parts.size() != 2)
            return false;
        bool ok = false;
        // The code is hex: "cmd:7a" gives 0x7a, and anything above ff is rejected.
        const uint code = parts.at(1).toUInt(&ok, 16);
        if (!ok || code > 0xFF)
            return false;
        *target = command(quint8(code));
        return true;
    }
    if (kind == QLatin1String("cell-read") || kind == QLatin1String("cell-write")) {
        // Takes three decimals, table 0..255, row 0..65535 and field 0..255; "cell-write:1:2:3"
        // gives 50 01 00 02 03.
        if (!parseNumbers(parts, 1, n, {255, 65535, 255}))
            return false;
        *target = kind == QLatin1String("cell-read") ? cellRead(quint8(n[0]), quint16(n[1]), quint8(n[2]))
                                                      : cellWrite(quint8(n[0]), quint16(n[1]), quint8(n[2]));
        return true;
    }
    // "tag" builds the E8 target with wildcards and "tag-read" the exact E9 prefix; the tag is
    // decimal, up to 65535.
    if (kind == QLatin1String("tag") || kind == QLatin1String("tag-read")) {
        if (!parseNumbers(parts, 1, n, {65535}))
            return false;
        *target = kind == QLatin1String("tag") ? requisite(quint16(n[0])) : tagRead(quint16(n[0]));
        return true;
    }
    QString hex = t;
    hex.remove(QLatin1Char(' '));
    static const QRegularExpression bytesPattern(QStringLiteral("^([0-9a-f]{2}|\\?\\?)+$"));
    if (!bytesPattern.match(hex).hasMatch())
        return false;
    QByteArray pattern;
    QList<int> wildcards;
    for (int i = 0; i < hex.size(); i += 2) {
        const QString b = hex.mid(i, 2);
        if (b == QLatin1String("??")) {
            wildcards.append(pattern.size());
            pattern.append('\0');
        } else {
            pattern.append(char(b.toUInt(nullptr, 16)));
        }
    }
    *target = withWildcards(pattern, wildcards);
    return true;
}

EmuAimedFault EmuAimedFault::error(const EmuFaultTarget &target, quint8 errorCode, int occurrence, int times,
                                   EmuCommandFault::Form form)
{
    EmuAimedFault f = of(Kind::Error, target, occurrence, times);
    f.errorCode = errorCode;
    f.form = form;
    return f;
}

EmuAimedFault EmuAimedFault::of(Kind kind, const EmuFaultTarget &target, int occurrence, int times)
{
    EmuAimedFault f;
    f.kind = kind;
    f.target = target;
    // An occurrence below 1 becomes 1 so the first match can count; times is stored as given.
    f.occurrence = qMax(1, occurrence);
    f.times = times;
    return f;
}

EmuAimedFault EmuAimedFault::slow(const EmuFaultTarget &target, int durationMs, int occurrence, int times)
{
    EmuAimedFault f = of(Kind::Slow, target, occurrence, times);
    // Negative durations become 0.
    f.durationMs = qMax(0, durationMs);
    return f;
}

bool EmuAimedFault::strikes(const QByteArray &command)
{
    // Non-matching commands leave seen unchanged, so occurrence counts matching commands only.
    if (!target.matches(command))
        return false;
    ++seen;
    if (seen < occurrence)
        return false;
    // Fires on matches occurrence through occurrence+times-1: at=2, times=3 fires on the 2nd, 3rd
    // and 4th matches, not on the 5th.
    return times == EmuFaults::Always || seen < occurrence + times;
}

QString EmuAimedFault::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Error: return QStringLiteral("error");
    case Kind::LostAddReply: return QStringLiteral("lost-reply");
    case Kind::IgnoredFrame: return QStringLiteral("ignore");
    case Kind::LostResult: return QStringLiteral("lost-result");
    case Kind::ForgottenTask: return QStringLiteral("forget");
    case Kind::LostAfterRun: return QStringLiteral("lost-after-run");
    case Kind::Slow: return QStringLiteral("slow");
    case Kind::NoEffect: return QStringLiteral("no-effect");
    case Kind::ForgottenAfterRun: return QStringLiteral("forget-after-run");
    case Kind::ErrorAfterRun: return QStringLiteral("error-after-run");
    case Kind::OnRequest: return QStringLiteral("on-request");
    }
    // Reached only for a value outside the listed kinds, which gets an empty name.
    return QString();
}

bool EmuAimedFault::parseKind(const QString &text, Kind *kind)
{
    // Names come from kindName, so parsing accepts exactly the printed names, trimmed and in any
    // case.
    for (Kind k : {Kind::Error, Kind::LostAddReply, Kind::IgnoredFrame, Kind::LostResult, Kind::ForgottenTask,
                   Kind::LostAfterRun, Kind::Slow, Kind::NoEffect, Kind::ForgottenAfterRun,
                   Kind::ErrorAfterRun, Kind::OnRequest}) {
        if (text.trimmed().compare(kindName(k), Qt::CaseInsensitive) == 0) {
            *kind = k;
            return true;
        }
    }
    return false;
}

bool EmuAimedFault::parse(const QString &text, EmuAimedFault *fault, QString *error)
{
    // Comma separated: kind, then target, then key=value options in any order; a repeated key
    // overrides the earlier one.
    const QStringList parts = text.split(QLatin1Char(','));
    EmuAimedFault f;
    if (parts.size() < 2 || !parseKind(parts.at(0), &f.kind)) {
        *error = QStringLiteral(
            "a fault begins with its kind: error, lost-reply, ignore, lost-result, forget, lost-after-run, "
            "slow, no-effect, forget-after-run, error-after-run or on-request");
        return false;
    }
    if (!EmuFaultTarget::parse(parts.at(1), &f.target)) {
        *error = QStringLiteral("unknown fault target \"%1\"").arg(parts.at(1));
        return false;
    }
    bool codeGiven = false;
    bool msGiven = false;
    for (int i = 2; i < parts.size(); ++i) {
        const QString key = parts.at(i).section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString value = parts.at(i).section(QLatin1Char('='), 1).trimmed();
        // Unknown keys leave ok false, so they are rejected rather than ignored; a part without =
        // has an empty value, which fails every known key.
        bool ok = false;
        if (key == QLatin1String("code")) {
            const uint code = value.toUInt(&ok, 16);
            ok = ok && code <= 0xFF;
            f.errorCode = quint8(code);
            codeGiven = ok;
        } else if (key == QLatin1String("form")) {
            // Only 2 or 3 is accepted; another value still sets ThreeBytes, but the check fails.
            ok = value == QLatin1String("2") || value == QLatin1String("3");
            f.form = value == QLatin1String("2") ? EmuCommandFault::Form::TwoBytes : EmuCommandFault::Form::ThreeBytes;
        } else if (key == QLatin1String("ms")) {
            f.durationMs = value.toInt(&ok);
            ok = ok && f.durationMs >= 0;
            msGiven = ok;
        } else if (key == QLatin1String("at")) {
            // at takes a count like times, but "always" is refused since a fault needs a first
            // match to start from.
            ok = parseCount(value, &f.occurrence) && f.occurrence != EmuFaults::Always;
        } else if (key == QLatin1String("times")) {
            ok = parseCount(value, &f.times);
        }
        if (!ok) {
            *error = QStringLiteral("bad fault option \"%1\"").arg(parts.at(i));
            return false;
        }
    }
    // Both error kinds need a code, and ms is required for a slow fault and refused for every
    // other kind.
    if ((f.kind == Kind::Error || f.kind == Kind::ErrorAfterRun) && !codeGiven) {
        *error = QStringLiteral("an error fault needs code=XX");
        return false;
    }
    if ((f.kind == Kind::Slow) != msGiven) {
        *error = f.kind == Kind::Slow ? QStringLiteral("a slow fault needs ms=N")
                                      : QStringLiteral("ms=N belongs to a slow fault only");
        return false;
    }
    *fault = f;
    return true;
}
