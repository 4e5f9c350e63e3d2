#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class WaitMessageWidget;

// The wait overlay of one window: at most one WaitMessageWidget over it at a
// time. A new message replaces the one shown so far (with an empty status
// line); an overlay replaced or hidden is off the screen at once and deleted
// once the event loop runs again. "Прервать" on whichever overlay is shown
// runs the window's abort handler. The window keeps this as a member:
//
//     void MainWindow::showWaitMessage(const QString &text) { waitOverlay.show(text); }
//     void MainWindow::hideWaitMessage() { waitOverlay.hide(); }
//     void MainWindow::setWaitStatus(const QString &text) { waitOverlay.setStatus(text); }
class WaitOverlay
{
public:
    // host is the window the overlays are children of; it outlives this object.
    explicit WaitOverlay(QWidget *host);
    ~WaitOverlay();

    WaitOverlay(const WaitOverlay &) = delete;
    WaitOverlay &operator=(const WaitOverlay &) = delete;

    // Hides the overlay shown so far, if any (its deletion follows), and
    // shows a new one with the text, centred on the host.
    void show(const QString &text);
    // Hides the overlay shown, if any, at once; its deletion follows.
    void hide();
    // The status line of the overlay shown; nothing when none is.
    void setStatus(const QString &status);
    // The overlay shown; null when none.
    WaitMessageWidget *current() const;
    // Run when "Прервать" is pressed on the overlay shown (set before or
    // after it shows). Not run for an overlay already hidden.
    void setAbortHandler(std::function<void()> handler);

private:
    QWidget *m_host;
    std::function<void()> m_abortHandler;
    QPointer<WaitMessageWidget> m_current;
};
