#pragma once

#include <QDialog>
#include <QList>

#include <memory>

class QCheckBox;

namespace Ui {
class AgentKindSelectDialog;
}

// Chooses the agent kinds of a check position: seven check boxes for the bits
// 0 to 6 of the agent-kind mask (requisite 1222), from "Банковский платежный
// агент" to "Агент". Accepted by "Ок"; "Отмена", the window's close button and
// Escape reject it. Read agentFlags() after an accepted run.
class AgentKindSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // The box of every bit set in flags is ticked, bit 0 first. With
    // exclusive the boxes act as one group of radio buttons: one kind at a
    // time, so of several bits only the highest stays ticked.
    AgentKindSelectDialog(quint8 flags, bool exclusive, QWidget *parent = nullptr);
    ~AgentKindSelectDialog() override;

    // Bit k set for every ticked box k.
    quint8 agentFlags() const;

private slots:
    void on_obOk_clicked();

private:
    // The boxes in bit order.
    QList<QCheckBox *> boxes() const;

    std::unique_ptr<Ui::AgentKindSelectDialog> ui;
};
