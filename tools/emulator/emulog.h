#pragma once

#include <QLoggingCategory>

// Every log entry of the emulator goes to this category, so that a host-side
// test can silence the device ("fremulator.debug=false") without touching the
// host's own "default" entries.
Q_DECLARE_LOGGING_CATEGORY(lcEmulator)
