#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class GsmModemSettingsWidget;
}

// The boxes of the modem's access point: its name, the user name and the
// password. A plain editor of texts; the page that embeds it reads and
// writes it.
class GsmModemSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GsmModemSettingsWidget(QWidget *parent = nullptr);
    ~GsmModemSettingsWidget() override;

    QString apn() const;
    QString userName() const;
    QString password() const;
    void setApn(const QString &apn);
    void setUserName(const QString &userName);
    void setPassword(const QString &password);

private:
    std::unique_ptr<Ui::GsmModemSettingsWidget> ui;
};
