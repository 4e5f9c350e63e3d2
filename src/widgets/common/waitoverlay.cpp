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
    // Through the overlay of the moment: one replaced or hidden asks nothing.
    QObject::connect(overlay, &WaitMessageWidget::abortRequested, overlay, [this, overlay] {
        if (overlay == m_current && m_abortHandler)
            m_abortHandler();
    });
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

void WaitOverlay::setStatus(const QString &status)
{
    if (m_current)
        m_current->setStatus(status);
}

void WaitOverlay::setAbortHandler(std::function<void()> handler)
{
    m_abortHandler = std::move(handler);
}

WaitMessageWidget *WaitOverlay::current() const
{
    return m_current.data();
}
