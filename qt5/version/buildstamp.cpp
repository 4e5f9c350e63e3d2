#include "version/version.h"

// Generated into the build folder by buildstamp.cmake: LUMIRA_APP_VERSION,
// LUMIRA_BUILD_DATE and LUMIRA_BUILD_TIME.
#include "buildstamp.h"

const QString APP_VERSION = QStringLiteral(LUMIRA_APP_VERSION);

const QString BUILD_DATE =
    buildDateToIso(QStringLiteral(LUMIRA_BUILD_DATE), QStringLiteral(LUMIRA_BUILD_TIME));
