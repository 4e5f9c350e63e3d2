/*
 * Shows the link state as a light plus a text. setConnected stores the state and redraws through
 * updateView, which re-reads the stored link settings on each call. An event filter on both labels
 * turns a double click into a flip of the shown state only.
 */
#include "widgets/common/connectstatuswidget.h"

#include "ui_connectstatuswidget.h"

#include "linkports.h"
#include "protocol/frportsettings.h"

#include <QEvent>
#include <QPixmap>

const QString ConnectStatusWidget::GREEN_LED = QStringLiteral(":/small/resource/greenled.png");
const QString ConnectStatusWidget::RED_LED = QStringLiteral(":/small/resource/redled.png");

ConnectStatusWidget::ConnectStatusWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ConnectStatusWidget>())
{
    ui->setupUi(this);
    // The labels' events go to eventFilter first, so double clicks on them can be caught.
    ui->lbIcon->installEventFilter(this);
    ui->lbDescription->installEventFilter(this);
    updateView();
}

ConnectStatusWidget::~ConnectStatusWidget() = default;

void ConnectStatusWidget::setConnected(bool connected)
{
    this->connected = connected;
    updateView();
}

QString ConnectStatusWidget::text() const
{
    return ui->lbDescription->text();
}

void ConnectStatusWidget::updateView()
{
    const FrPortSettings settings;
    QString text;
    if (connected) {
        // For TCP, an address A with stored port 5555 gives "connected to A:5555". Otherwise the
        // serial port name is used.
        const QString link = settings.tcpUse()
                                 ? QStringLiteral("%1:%2").arg(settings.tcpAddress()).arg(LinkPorts::storedTcpPort(settings))
                                 : settings.portName();
        text = tr("connected to %1").arg(link);
        m_iconPath = GREEN_LED;
    } else {
        text = tr("disconnected");
        m_iconPath = RED_LED;
    }
    ui->lbDescription->setText(text);
    ui->lbIcon->setPixmap(QPixmap(m_iconPath));
}

bool ConnectStatusWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick
        && (watched == ui->lbIcon || watched == ui->lbDescription)) {
        connected = !connected;
        updateView();
        // Consumed, so the label itself never handles the double click.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
