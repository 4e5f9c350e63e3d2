#pragma once

#include "updatesmanager/updatestimings.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class ConnectionThreadsController;

namespace Ui {
class UpdatesCheckDialog;
}

// The update-check panel, a framed child widget that the main window lays over
// its client area, in the bottom right corner (CornerMargin from its edges),
// where it stays as the window changes its size: the middle, where a wait
// message shows, stays free. A main window's client area is its central
// widget's; another parent's, its whole rectangle. It runs the background check (a periodic loader in
// a thread of its own, asked panelFirstCheckMs after the panel opened), counts
// panelMaxTicks ticks of panelTickMs, and tells "Updates found", "No available
// updates" or "Check finished by timeout". Skip ends the panel (after a
// question when updates were found); Update opens the updates dialog.
//
// noUpdates() says the panel is done: Skip, or, with autoHide, nothing found
// or the time out. Once found, updates stay found.
class UpdatesCheckDialog : public QWidget
{
    Q_OBJECT

public:
    // The room between the panel and the edges of its corner, in pixels.
    static constexpr int CornerMargin = 12;

    UpdatesCheckDialog(bool autoHide, QWidget *parent = nullptr,
                       const UpdatesTimings &timings = UpdatesTimings());
    ~UpdatesCheckDialog() override;

    bool isAutoHide() const { return autoHide; }
    bool hasFoundUpdates() const { return updatesFound; }
    int tickCount() const { return ticks; }

signals:
    void noUpdates();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    void processUpdatesAvailable();
    void checkTimerTimeout();
    void startCheckUpdates();
    void on_pbUpdate_clicked();
    void on_pbSkip_clicked();

private:
    enum class Status { Checking, Found, NothingFound, TimedOut };
    void setStatus(Status status);

    // The rectangle it lies in, in the parent's coordinates; without a
    // parent, the primary screen's available area.
    QRect clientArea() const;
    // In the bottom right corner of the client area; kept inside it from
    // the top left where the area is smaller than the panel.
    void placeInCorner();

    std::unique_ptr<Ui::UpdatesCheckDialog> ui;
    QPointer<ConnectionThreadsController> controller;
    QTimer checkTimer;
    int ticks = 0;
    int maxTicks = 60;
    bool autoHide = false;
    bool updatesFound = false;
    UpdatesTimings timings;
    Status status = Status::Checking;
};
