#include "shellresources.h"

#include <QtGlobal>

void initShellResources()
{
    // Outside any namespace, as the resource registration requires.
    Q_INIT_RESOURCE(resources);
}
