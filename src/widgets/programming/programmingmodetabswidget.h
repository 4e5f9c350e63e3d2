#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <QList>

namespace Ui {
class ProgrammingModeTabsWidget;
}

class ProgrammingEditorWidget;

// The programming-mode page: the editors of the device's programmable
// settings on four tabs, and the two buttons that drive them. "Обновить"
// reads and "Записать" writes the settings of the current tab, each once the
// device is in programming mode (mode 4). The page does no device traffic of
// its own but the mode change; the editors report their own results.
//
// A mode change clears the device's task buffer, so while an editor is still
// reading or writing the page waits for it before it asks for the mode.
class ProgrammingModeTabsWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    enum Action { NoAction = 0, RefreshAction = 1, SendAction = 2 };

    explicit ProgrammingModeTabsWidget(QWidget *parent = nullptr);
    ~ProgrammingModeTabsWidget() override;

    int pendingAction() const { return action; }
    // A button was pressed while an editor was busy: the mode is asked for
    // once every editor is idle.
    bool isWaitingForEditors() const { return waitingForEditors; }

protected slots:
    void frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba) override;

protected:
    void frModeChanged(quint8 mode, bool error, quint8 code) override;

private slots:
    void on_pbRefresh_clicked();
    void on_pbSend_clicked();
    void setTabWidgetsEnable(bool enable);
    void editorIdle();

private:
    void askForProgrammingMode();
    bool anyEditorBusy() const;
    void runCurrentEditor();

    Ui::ProgrammingModeTabsWidget *ui;
    int action = NoAction;
    QList<QWidget *> tabWidgets;
    QList<ProgrammingEditorWidget *> editors;
    bool waitingForEditors = false;
};
