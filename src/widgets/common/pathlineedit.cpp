#include "widgets/common/pathlineedit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// The line edit's own margin between its contents and its text.
constexpr int TEXT_MARGIN = 2;

} // namespace

PathLineEdit::PathLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this](const QString &path) { setToolTip(path); });
}

QRect PathLineEdit::textArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QMargins margins = textMargins();
    return style()->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .adjusted(margins.left() + TEXT_MARGIN, margins.top(), -margins.right() - TEXT_MARGIN, -margins.bottom());
}

QString PathLineEdit::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideLeft, textArea().width());
}

void PathLineEdit::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // A path that fits is the line edit's own to draw (and to select in).
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), int(Qt::AlignLeft | Qt::AlignVCenter), shown);
}
