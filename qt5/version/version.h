#pragma once

#include <QString>

// APP_VERSION and BUILD_DATE are the build stamp's (buildstamp.cpp, built
// apart from the library): the program links the stamp of its own build, a
// test the build folder's fixed one.

// The program's release, "1.0.21"; the shell hands it to the application object.
extern const QString APP_VERSION;

// The date and time of this build in ISO 8601 without a zone
// ("2017-08-08T15:51:15"), local time of the build machine. The update check
// compares the builds offered by the update server against it.
extern const QString BUILD_DATE;

// Turns the build's date text in the compiler's __DATE__ form ("Aug  8 2017",
// the day blank-padded to two places) and its time text ("15:51:15") into ISO
// 8601 without a zone. Month names are English whatever the locale. Text that
// is no such date and time gives an empty string.
QString buildDateToIso(const QString &buildDate, const QString &buildTime);
