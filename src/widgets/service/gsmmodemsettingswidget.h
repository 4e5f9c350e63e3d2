#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;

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
    // The boxes a save writes, for the page to watch and lock.
    QLineEdit *apnInput() const;
    QLineEdit *userNameInput() const;
    QLineEdit *passwordInput() const;

private:
    std::unique_ptr<Ui::GsmModemSettingsWidget> ui;
};
