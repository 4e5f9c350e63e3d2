#pragma once

#include "widgets/common/waitcommandwidget.h"

namespace Ui {
class ServiceModeCommonWidget;
}

class OfdServerSettingsWidget;

// The service-mode page "Доступ к ОФД": the OFD server settings editor and
// the register's software version. The main window's "Обновить" calls
// refresh() and its "Записать" save() while this page's tab is current. The
// page stays disabled until the first refresh() with a link to the register.
// The version request is given up without a word when the register says
// nothing about it for the queue's silence limit or works on it for longer
// than stepWorkLimit() (DeviceWorkLimitMs: a read that prints nothing): the
// box keeps what it showed, and the read, whose mode change waits behind it,
// goes on.
class ServiceModeCommonWidget : public WaitCommandWidget
{
    Q_OBJECT

public:
    explicit ServiceModeCommonWidget(QWidget *parent = nullptr);
    ~ServiceModeCommonWidget() override;

    // With a link: enables the page, reads the OFD server settings and asks
    // for the software version; refused with the standard word (nothing
    // asked for) while the editor's read, save or connection test runs.
    // Without a link: says so and changes nothing.
    void refresh();
    // Writes the OFD server settings (refused until they have been read, and
    // while the editor's operation runs).
    void save();

    OfdServerSettingsWidget *ofdSettings() const;

protected slots:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override;

private:
    void showVersion(const QByteArray &answer);

    Ui::ServiceModeCommonWidget *ui;
};
