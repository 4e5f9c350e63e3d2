#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class ConnectStatusWidget;
}

// The link indicator of the main window's status bar: a green or red light and
// "connected to <link>" or "disconnected". The link is named from the stored
// link settings at each update (address:port for TCP, else the serial port).
// A double click on the light or the text flips what is shown, not the link;
// the next setConnected shows the true state again.
class ConnectStatusWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected)

public:
    static const QString GREEN_LED;
    static const QString RED_LED;

    explicit ConnectStatusWidget(QWidget *parent = nullptr);
    ~ConnectStatusWidget() override;

    void setConnected(bool connected);
    // The state shown.
    bool isConnected() const { return connected; }
    // The text shown.
    QString text() const;
    // The picture shown (GREEN_LED or RED_LED).
    QString iconPath() const { return m_iconPath; }

    void updateView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::ConnectStatusWidget> ui;
    bool connected = false;
    QString m_iconPath;
};
