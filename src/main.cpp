#include "dialogs/autoanswerdialogs.h"
#include "korvoroot.h"
#include "mainwindow.h"
#include "shellresources.h"
#include "updatesmanager/updateinfo.h"

#include <QMetaType>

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

    KorvoRoot::setMainWindowFactory(&MainWindow::build);
    return KorvoRoot::start(argc, argv);
}
