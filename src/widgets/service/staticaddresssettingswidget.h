#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLineEdit;

namespace Ui {
class StaticAddressSettingsWidget;
}

// The boxes of a static network address: IP, gateway, mask and MAC address.
// A plain editor of texts; the pages that embed it read and write it.
class StaticAddressSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StaticAddressSettingsWidget(QWidget *parent = nullptr);
    ~StaticAddressSettingsWidget() override;

    QString ip() const;
    QString gateway() const;
    QString mask() const;
    void setIp(const QString &ip);
    void setGateway(const QString &gateway);
    void setMask(const QString &mask);
    void setMac(const QString &mac);
    // The boxes a save writes, for the page to watch and lock.
    QLineEdit *ipInput() const;
    QLineEdit *gatewayInput() const;
    QLineEdit *maskInput() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::StaticAddressSettingsWidget> ui;
};
