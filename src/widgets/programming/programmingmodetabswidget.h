#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <QList>
#include <QPointer>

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
// A press is the page's operation: it runs from the press through the mode
// change and the editor's read or write until the editor says it is idle
// (done, failed, cut short or stopped, each with the editor's word). While it
// runs both buttons are refused with the standard word, so a mode change
// never clears the device's buffer under an editor's commands and no write
// goes out twice. A step of the mode change that ends without its result
// ends the operation with the standard word of the base; so does "Прервать"
// on the overlay while it runs (once the mode is reached, every editor runs
// its read or write as an operation of its own, with its overlay, and stops
// on it itself).
//
// The page reads nothing without a press: showing a tab sends nothing. While
// another page's operation holds the register, both buttons are refused with
// the word that names that page, before anything is queued.
//
// An operation works on what it was pressed for: the tab current at the
// press is the one read or written, whatever tab is shown when the mode is
// reached, and the inputs of every editor that a write sends (its panel and
// apply button, the date, time and zone) are locked from the press to the
// editor's end. The tabs stay free to look at.
class ProgrammingModeTabsWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    enum Action { NoAction = 0, RefreshAction = 1, SendAction = 2 };

    explicit ProgrammingModeTabsWidget(QWidget *parent = nullptr);
    ~ProgrammingModeTabsWidget() override;

    int pendingAction() const { return action; }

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
    void press(int pressed);
    bool anyEditorBusy() const;
    // The editor of the current tab; nullptr for none.
    ProgrammingEditorWidget *currentEditor() const;
    // Reads or writes, as the press asked, the tab it was pressed on.
    void runPressedEditor();

    Ui::ProgrammingModeTabsWidget *ui;
    int action = NoAction;
    QList<QWidget *> tabWidgets;
    QList<ProgrammingEditorWidget *> editors;
    // The editor of the tab the operation was pressed on, and the one it
    // runs once the mode is reached.
    QPointer<ProgrammingEditorWidget> pressedEditor;
    QPointer<ProgrammingEditorWidget> runningEditor;
};
