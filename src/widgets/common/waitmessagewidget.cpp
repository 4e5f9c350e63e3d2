/*
 * Builds the wait message from its generated form, turns the abort button's click into
 * abortRequested, and keeps a status line that shows only while it has text. The widget is
 * positioned once, in the constructor: centred over its parent, or else over the primary screen,
 * using the size it has at that moment.
 */
#include "widgets/common/waitmessagewidget.h"

#include "ui_waitmessagewidget.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

WaitMessageWidget::WaitMessageWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::WaitMessageWidget>())
{
    ui->setupUi(this);
    // Stays hidden until setStatus gives it a non-empty text.
    ui->lbStatus->hide();
    connect(ui->pbAbort, &QPushButton::clicked, this, &WaitMessageWidget::abortRequested);
    placeCentred();
}

WaitMessageWidget::~WaitMessageWidget() = default;

void WaitMessageWidget::setText(const QString &text)
{
    ui->label->setText(text);
}

QString WaitMessageWidget::text() const
{
    return ui->label->text();
}

void WaitMessageWidget::setStatus(const QString &status)
{
    ui->lbStatus->setText(status);
    ui->lbStatus->setVisible(!status.isEmpty());
}

QString WaitMessageWidget::status() const
{
    return ui->lbStatus->text();
}

void WaitMessageWidget::placeCentred()
{
    if (const QWidget *parent = parentWidget()) {
        // Uses parent coordinates, since a child is moved within its parent. For example, a parent
        // of 800 x 600 and a widget of 400 x 223 give 400 - 200 = 200 and 300 - 111 = 189.
        move(parent->width() / 2 - width() / 2, parent->height() / 2 - height() / 2);
        return;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Adds the screen's origin so the widget centres on that screen even when it does not
        // start at 0,0.
        move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }
}
