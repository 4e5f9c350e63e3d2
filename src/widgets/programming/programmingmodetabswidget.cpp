#include "widgets/programming/programmingmodetabswidget.h"

#include "ui_programmingmodetabswidget.h"

#include "dialogs/dialogservice.h"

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
    for (ProgrammingEditorWidget *editor : qAsConst(editors)) {
        connect(editor, &ProgrammingEditorWidget::idle, this, &ProgrammingModeTabsWidget::editorIdle);
        // Whatever tab is shown while an operation runs, nothing that a
        // write sends can be changed until it is over.
        addOperationInputs(editor->operationInputs());
    }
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
    press(RefreshAction);
}

void ProgrammingModeTabsWidget::on_pbSend_clicked()
{
    press(SendAction);
}

bool ProgrammingModeTabsWidget::anyEditorBusy() const
{
    for (const ProgrammingEditorWidget *editor : editors) {
        if (editor->isBusy())
            return true;
    }
    return false;
}

void ProgrammingModeTabsWidget::press(int pressed)
{
    // One operation at a time: a mode change now would clear the buffer
    // under the running editor's commands, and a second run would write
    // again what the first may have written.
    if (refusedWhileBusy())
        return;
    if (anyEditorBusy()) {
        qDebug() << "PROGRAMMING_EDITOR_STILL_BUSY ACTION=" << pressed;
        DialogService::warning(this, QStringLiteral("Внимание"), busyText());
        return;
    }
    // A value the write cannot carry is refused now: nothing goes out, and
    // the editor keeps what the user set.
    if (pressed == SendAction) {
        const ProgrammingEditorWidget *editor = currentEditor();
        const QString refusal = editor ? editor->writeRefusal() : QString();
        if (!refusal.isEmpty()) {
            qDebug() << "PROGRAMMING_WRITE_REFUSED_AT_PRESS";
            DialogService::warning(this, QStringLiteral("Внимание"), refusal);
            return;
        }
    }
    if (pressed == RefreshAction)
        setTabWidgetsEnable(false);
    action = pressed;
    // The operation is the tab's it was pressed on, whatever tab is shown
    // when the mode is reached.
    pressedEditor = currentEditor();
    runningEditor.clear();
    beginOperation(pressed == RefreshAction ? QStringLiteral("PROGRAMMING_READ")
                                            : QStringLiteral("PROGRAMMING_WRITE"));
    showWait(tr("Setting fr to programming mode"));
    requestMode(FrMode::Programming);
}

void ProgrammingModeTabsWidget::editorIdle()
{
    if (!isOperationActive() || sender() != runningEditor.data())
        return;
    qDebug() << "PROGRAMMING_EDITOR_IDLE ACTION=" << action;
    runningEditor.clear();
    endOperation();
}

void ProgrammingModeTabsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
    if (error || mode != FrMode::Programming) {
        endOperation();
        if (error && mode == FrMode::Programming)
            DialogService::warning(this, tr("Warning"), tr("Error setting programming mode."));
        return;
    }
    if (action == RefreshAction)
        setTabWidgetsEnable(true);
    if (action == RefreshAction || action == SendAction)
        runPressedEditor();
    // An editor that had nothing to do (nothing changed, the user declined)
    // or is already done leaves the page free.
    if (!runningEditor || !runningEditor->isBusy()) {
        runningEditor.clear();
        endOperation();
    }
}

ProgrammingEditorWidget *ProgrammingModeTabsWidget::currentEditor() const
{
    QWidget *page = ui->tabWidget->currentWidget();
    if (page == ui->tabCashmansBox)
        return ui->wgtCashmanEditor;
    if (page == ui->tabSectionsEditor)
        return ui->wgtSectionsEditor;
    if (page == ui->tabProgrammingCommonEditor)
        return ui->wgtProgrammingCommonEditor;
    if (page == ui->tabDiscountAdd)
        return ui->wgtDiscountAddEditor;
    return nullptr;
}

void ProgrammingModeTabsWidget::runPressedEditor()
{
    runningEditor = pressedEditor;
    const bool refresh = action == RefreshAction;
    if (pressedEditor == ui->wgtCashmanEditor) {
        if (refresh)
            ui->wgtCashmanEditor->loadCashmans();
        else
            ui->wgtCashmanEditor->sendCashmans();
    } else if (pressedEditor == ui->wgtSectionsEditor) {
        if (refresh)
            ui->wgtSectionsEditor->loadSections();
        else
            ui->wgtSectionsEditor->sendSections();
    } else if (pressedEditor == ui->wgtProgrammingCommonEditor) {
        if (refresh)
            ui->wgtProgrammingCommonEditor->refresh();
        else
            ui->wgtProgrammingCommonEditor->save();
    } else if (pressedEditor == ui->wgtDiscountAddEditor) {
        if (refresh)
            ui->wgtDiscountAddEditor->loadDiscounts();
        else
            ui->wgtDiscountAddEditor->save();
    }
}
