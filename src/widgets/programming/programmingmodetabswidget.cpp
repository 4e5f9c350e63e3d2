#include "widgets/programming/programmingmodetabswidget.h"

#include "ui_programmingmodetabswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/frcommandcodes.h"

#include <QDebug>

ProgrammingModeTabsWidget::ProgrammingModeTabsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::ProgrammingModeTabsWidget)
{
    ui->setupUi(this);
    tabWidgets = {ui->wgtCashmanEditor, ui->wgtSectionsEditor, ui->wgtProgrammingCommonEditor};
    setTabWidgetsEnable(false);
    ui->tabWidget->setCurrentWidget(ui->tabProgrammingCommonEditor);

    editors = {ui->wgtCashmanEditor, ui->wgtSectionsEditor, ui->wgtProgrammingCommonEditor,
               ui->wgtDiscountAddEditor};
    for (ProgrammingEditorWidget *editor : qAsConst(editors))
        connect(editor, &ProgrammingEditorWidget::idle, this, &ProgrammingModeTabsWidget::editorIdle);
}

ProgrammingModeTabsWidget::~ProgrammingModeTabsWidget()
{
    delete ui;
}

void ProgrammingModeTabsWidget::frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba)
{
    Q_UNUSED(cmd)
    Q_UNUSED(tid)
    Q_UNUSED(ba)
}

void ProgrammingModeTabsWidget::setTabWidgetsEnable(bool enable)
{
    for (QWidget *widget : qAsConst(tabWidgets))
        widget->setEnabled(enable);
}

void ProgrammingModeTabsWidget::on_pbRefresh_clicked()
{
    setTabWidgetsEnable(false);
    action = RefreshAction;
    askForProgrammingMode();
}

void ProgrammingModeTabsWidget::on_pbSend_clicked()
{
    action = SendAction;
    askForProgrammingMode();
}

bool ProgrammingModeTabsWidget::anyEditorBusy() const
{
    for (const ProgrammingEditorWidget *editor : editors) {
        if (editor->isBusy())
            return true;
    }
    return false;
}

void ProgrammingModeTabsWidget::askForProgrammingMode()
{
    if (anyEditorBusy()) {
        // The mode change would clear the buffer under the editor's commands.
        qDebug() << "PROGRAMMING_WAITS_FOR_EDITOR ACTION=" << action;
        waitingForEditors = true;
        return;
    }
    waitingForEditors = false;
    if (KorvoRoot *root = rootObject())
        root->showWaitMessage(tr("Setting fr to programming mode"));
    requestMode(FrMode::Programming);
}

void ProgrammingModeTabsWidget::editorIdle()
{
    if (waitingForEditors && !anyEditorBusy())
        askForProgrammingMode();
}

void ProgrammingModeTabsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    if (KorvoRoot *root = rootObject())
        root->hideWaitMessage();
    if (error) {
        if (mode == FrMode::Programming)
            DialogService::warning(this, tr("Warning"), tr("Error setting programming mode."));
        return;
    }
    if (mode != FrMode::Programming)
        return;
    if (action == RefreshAction)
        setTabWidgetsEnable(true);
    if (action == RefreshAction || action == SendAction)
        runCurrentEditor();
}

void ProgrammingModeTabsWidget::runCurrentEditor()
{
    QWidget *page = ui->tabWidget->currentWidget();
    const bool refresh = action == RefreshAction;
    if (page == ui->tabCashmansBox) {
        if (refresh)
            ui->wgtCashmanEditor->loadCashmans();
        else
            ui->wgtCashmanEditor->sendCashmans();
    } else if (page == ui->tabSectionsEditor) {
        if (refresh)
            ui->wgtSectionsEditor->loadSections();
        else
            ui->wgtSectionsEditor->sendSections();
    } else if (page == ui->tabProgrammingCommonEditor) {
        if (refresh)
            ui->wgtProgrammingCommonEditor->refresh();
        else
            ui->wgtProgrammingCommonEditor->save();
    } else if (page == ui->tabDiscountAdd) {
        if (refresh)
            ui->wgtDiscountAddEditor->loadDiscounts();
        else
            ui->wgtDiscountAddEditor->save();
    }
}
