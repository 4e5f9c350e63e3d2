#pragma once

#include <QString>

namespace InnText {

// Length of an INN as the device's requisites carry it.
constexpr int DEVICE_LENGTH = 12;

// Spaces appended up to 12 characters, then cut to the first 12: a 10-digit INN
// gets two trailing spaces, an empty one becomes twelve spaces.
inline QString toTwelve(const QString &inn)
{
    return inn.leftJustified(DEVICE_LENGTH, QLatin1Char(' '), true);
}

// An INN as typed, in the form the register's requisites carry it: the
// spaces around it dropped, then a 10-digit INN followed by two spaces, a
// 12-digit one as it is. Nothing typed stays empty.
inline QString toDevice(const QString &typed)
{
    const QString inn = typed.trimmed();
    return inn.isEmpty() ? inn : toTwelve(inn);
}

} // namespace InnText
