#pragma once

#include <QDialog>
#include <QPointer>

class QStandardItemModel;

namespace Ui {
class RegReasonDetailSelectDialog;
}

// The reasons for a change of the registration data, ticked by the user and
// returned as the bit mask of requisite 1205. One checkable row per reason of
// regReasonDetails(); rows whose bit is in the mask given start ticked. "Ок"
// refuses an empty choice; "Отмена" rejects.
class RegReasonDetailSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // Where each row keeps its mask.
    static constexpr int MaskRole = Qt::UserRole + 1;

    explicit RegReasonDetailSelectDialog(quint32 mask, QWidget *parent = nullptr);
    ~RegReasonDetailSelectDialog() override;

    // The OR of the masks of the ticked rows; 0 when none is ticked.
    quint32 reasonMask() const;

private slots:
    void on_pbOk_clicked();

private:
    Ui::RegReasonDetailSelectDialog *ui;
    QPointer<QStandardItemModel> model;
};
