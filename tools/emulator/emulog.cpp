/*
 * Defines the "fremulator" category used by every emulator log entry.
 */
#include "emulog.h"

Q_LOGGING_CATEGORY(lcEmulator, "fremulator")
