#pragma once

#include "widgets/common/waitcommandwidget.h"

#include <memory>

class QPushButton;

namespace Ui {
class TestConnectionButton;
}

// The "Проверка соединения" button of the connection tab: brings the cash
// register into mode 0, asks it for its type and shows the name it reports.
// One test at a time: a press while one runs is refused with a word, and so
// is a press while another page's operation holds the register (the test
// would clear the register's buffer under it). While the test waits the
// overlay says "Проверка соединения с ККТ" and what the register does; its
// "Прервать" gives the test up. A test ends with the name found, the
// register's refusal of the type request, or the word of a step cut short
// (a lost link, a clear of the buffer, the forced stop, the register silent
// about a step for the queue's silence limit or at work on it past
// DeviceWorkLimitMs, the mode change getting no nearer, the user's stop).
class TestConnectionButton : public WaitCommandWidget
{
    Q_OBJECT

public:
    explicit TestConnectionButton(QWidget *parent = nullptr);
    ~TestConnectionButton() override;

    QPushButton *button() const;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    // The register refused the type request: its error in a box.
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    // The device-type request goes out after every outcome of the mode change:
    // after a device error the base has already shown its warning.
    void frModeChanged(quint8 mode, bool error, quint8 code) override;
    void frStepCut(const CutStep &step) override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::TestConnectionButton> ui;
    bool testing = false;
};
