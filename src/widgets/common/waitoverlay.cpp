#include "widgets/common/waitoverlay.h"

#include "widgets/common/waitmessagewidget.h"

WaitOverlay::WaitOverlay(QWidget *host)
    : m_host(host)
{
}

WaitOverlay::~WaitOverlay() = default;

void WaitOverlay::show(const QString &text)
{
    hide();
    auto *overlay = new WaitMessageWidget(m_host);
    overlay->setText(text);
    overlay->show();
    m_current = overlay;
}

void WaitOverlay::hide()
{
    if (!m_current)
        return;
    // Gone from the screen at once: a box that ends the operation may come
    // next, before the event loop deletes the overlay.
    m_current->hide();
    m_current->deleteLater();
    m_current.clear();
}

WaitMessageWidget *WaitOverlay::current() const
{
    return m_current.data();
}
