#pragma once

#include "support/linkfixture.h"
#include "support/pagetesting.h"

#include "korvoroot.h"

#include "emulator/fremulator.h"
#include "emulator/emustate.h"

#include <QByteArray>
#include <QDebug>
#include <QMap>
#include <QString>
#include <QtTest>

#include <memory>

// The shell of a device-page test, for the test class to derive from beside
// QObject: the link fixture with its emulated register, the recording window
// as the main window, and the page the test makes. init() opens the shell and
// makes the page, cleanup() closes the shell.
template<typename Page>
class PageTest
{
protected:
    std::unique_ptr<LinkFixture> link;
    std::unique_ptr<RecordingWindow> window;
    std::unique_ptr<Page> page;

    // A new shell with the recording window as its main window, the device
    // listening on TCP when tcp. False when it cannot be made.
    bool openShell(bool tcp)
    {
        link = std::make_unique<LinkFixture>();
        if (!link->isValid() || (tcp && link->useTcp() == 0))
            return false;
        window = std::make_unique<RecordingWindow>();
        link->root()->setMainWindow(window.get());
        return true;
    }

    // The page goes first, then the shell, the window last.
    void closeShell()
    {
        page.reset();
        if (link && link->root())
            link->root()->setMainWindow(nullptr);
        link.reset();
        window.reset();
    }

    template<typename T>
    T *child(const char *name) const
    {
        T *widget = page->template findChild<T *>(QLatin1String(name));
        if (!widget)
            qWarning() << "NO_CHILD" << name;
        return widget;
    }

    // The device on TCP, the link open, the device's frame log cleared.
    void connectDevice()
    {
        QVERIFY(link->useTcp() != 0);
        QVERIFY(link->connectLink());
        link->device()->clearFrameLog();
    }

    void setCells(const QMap<EmuCell, QByteArray> &cells)
    {
        link->device()->updateState([=](EmuState &s) {
            for (auto it = cells.cbegin(); it != cells.cend(); ++it)
                s.tables[it.key()] = it.value();
        });
    }
    void setCell(const EmuCell &cell, const QByteArray &value) { setCells({{cell, value}}); }
    QByteArray cell(const EmuCell &c) const { return link->device()->state().tables.value(c); }

    // The overlay was shown with text and is hidden again.
    bool overlayDone(const QString &text) const
    {
        return window->calls.contains(QStringLiteral("show:") + text) && !window->shown;
    }
};
