#pragma once

#include "records/agentinfo.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

namespace Ui {
class AgentInformationDialog;
}

// Edits the agent data of a check position (requisite 1223): the transfer
// operator, the payment agent and the payment-receiving operator. It shows
// only the rows the agent kinds need: the five transfer-operator rows for a
// bank payment agent or subagent (mask 0x03), the receiving operator's phone
// for the kinds of bits 2 to 6 (mask 0x7C), the agent phone always. Hidden
// fields keep their text. "Ок" accepts it once every text a position sends
// is in the register's code page (else a warning names the field and the
// characters, and the dialog stays open); "Отмена", the window's close
// button and Escape reject it. Read agentInfo() after an accepted run.
class AgentInformationDialog : public QDialog
{
    Q_OBJECT

public:
    // The fields of info go into the line edits, the operator INN as it was
    // entered (without padding).
    AgentInformationDialog(quint8 flags, const AgentInfo &info, QWidget *parent = nullptr);
    ~AgentInformationDialog() override;

    // The seven texts as they stand in the line edits, hidden ones included;
    // the INN without the spaces around it.
    AgentInfo agentInfo() const;

    // A text of the agent data as a position's requisite 1223 sends it, with
    // the caption of its row.
    struct Field
    {
        QString caption;
        QString text;
    };
    // The texts of info that 1223 carries for flags: the agent phone, the
    // five transfer-operator texts for mask 0x03, the receiving operator's
    // phone for mask 0x0C.
    static QList<Field> sentFields(quint8 flags, const AgentInfo &info);

private slots:
    void on_pushButton_2_clicked();

private:
    std::unique_ptr<Ui::AgentInformationDialog> ui;
    const quint8 m_flags;
};
