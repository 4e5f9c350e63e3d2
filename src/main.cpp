#include "dialogs/autoanswerdialogs.h"
#include "korvoroot.h"
#include "mainwindow.h"
#include "shellresources.h"
#include "updatesmanager/updateinfo.h"

#include <QMetaType>
#include <QtGlobal>

#include <memory>

int main(int argc, char *argv[])
{
    // Update records travel between the update loader's thread and the dialogs.
    qRegisterMetaType<UpdateInfo>("UpdateInfo");
    initShellResources();

    // Headless runs (process tests, scripted demos): no dialog waits for a user.
    std::unique_ptr<AutoAnswerDialogs> autoAnswer;
    if (AutoAnswerDialogs::requested())
        autoAnswer = std::make_unique<AutoAnswerDialogs>();

    // Every window is drawn without OpenGL. On X11 the toolkit would still
    // load its OpenGL integration at start, and with it the system's OpenGL
    // driver: with software rendering some 50 MB of resident memory for
    // nothing. A choice of the user's own in the environment stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");

    KorvoRoot::setMainWindowFactory(&MainWindow::build);
    return KorvoRoot::start(argc, argv);
}
