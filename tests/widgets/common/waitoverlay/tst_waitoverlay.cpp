/*
 * Checks the helper that keeps at most one wait message widget over a given window. show creates a
 * fresh widget centred in the window and replaces the previous one, and hide removes the current
 * one. setStatus and the abort handler reach only the widget currently shown. Some tests flush
 * deferred deletes before counting children, so a widget removed with deleteLater also counts as
 * gone.
 */
#include "widgets/common/waitmessagewidget.h"
#include "widgets/common/waitoverlay.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QtTest>

class TestWaitOverlay : public QObject
{
    Q_OBJECT

private:
    // Finds every WaitMessageWidget below the window by type, including any not yet deleted.
    static QList<WaitMessageWidget *> overlaysOf(const QWidget &window)
    {
        return window.findChildren<WaitMessageWidget *>();
    }
    static QPushButton *abortButton(const WaitMessageWidget *overlay)
    {
        return overlay->findChild<QPushButton *>("pbAbort");
    }
    // Delivers pending DeferredDelete events for all objects now, without waiting for a return to
    // the event loop.
    static void runDeferredDeletes()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

private slots:
    void showPlacesOneOverlayInTheMiddle()
    {
        QWidget window;
        window.resize(1000, 600);
        WaitOverlay overlay(&window);
        QVERIFY(!overlay.current());
        // A 1000 x 600 window puts the 400 x 223 widget at (300, 189), as in the widget's own
        // tests, and show must leave it not hidden.
        overlay.show("Ожидание ответа ККТ");
        QVERIFY(overlay.current());
        QCOMPARE(overlay.current()->parentWidget(), &window);
        QCOMPARE(overlay.current()->text(), QString("Ожидание ответа ККТ"));
        QCOMPARE(overlay.current()->pos(), QPoint(300, 189));
        QVERIFY(!overlay.current()->isHidden());
    }

    void secondShowReplacesTheFirst()
    {
        QWidget window;
        window.resize(1000, 600);
        WaitOverlay overlay(&window);
        overlay.show("first");
        QPointer<WaitMessageWidget> first = overlay.current();
        overlay.show("second");
        // current() already points to the new widget, while the old one may still exist until
        // deferred deletes run.
        QVERIFY(overlay.current() != first);
        runDeferredDeletes();
        QVERIFY(first.isNull());
        const auto overlays = overlaysOf(window);
        QCOMPARE(overlays.size(), 1);
        QCOMPARE(overlays.first()->text(), QString("second"));
        QCOMPARE(overlays.first(), overlay.current());
    }

    void hideRemovesAndAHideAfterAHideDoesNothing()
    {
        QWidget window;
        WaitOverlay overlay(&window);
        // A hide before any show, and a second hide after the first, must both be harmless.
        overlay.hide();
        overlay.show("text");
        overlay.hide();
        QVERIFY(!overlay.current());
        overlay.hide();
        runDeferredDeletes();
        QVERIFY(overlaysOf(window).isEmpty());
    }

    // The status goes to the overlay shown; a new message starts without
    // one, and a status set then is its own.
    void statusFollowsTheOverlayShown()
    {
        QWidget window;
        WaitOverlay overlay(&window);
        // With nothing shown, the status is dropped rather than kept for the next show, as the
        // empty status after show confirms.
        overlay.setStatus("nobody to take it");
        overlay.show("first");
        QVERIFY(overlay.current()->status().isEmpty());
        overlay.setStatus("running 3 s");
        QCOMPARE(overlay.current()->status(), QString("running 3 s"));
        QPointer<WaitMessageWidget> first = overlay.current();
        overlay.show("second");
        QVERIFY(overlay.current()->status().isEmpty());
        QVERIFY(overlay.current()->findChild<QLabel *>("lbStatus")->isHidden());
        overlay.setStatus("silent 10 s");
        QCOMPARE(overlay.current()->status(), QString("silent 10 s"));
        // The replaced widget still exists here because no deferred deletes have run, and it keeps
        // the status it had.
        QCOMPARE(first->status(), QString("running 3 s"));
        overlay.hide();
        overlay.setStatus("after the end");
        QVERIFY(!overlay.current());
    }

    // "Прервать" runs the window's handler, set before or after the overlay
    // showed; the button of an overlay already replaced runs nothing.
    void abortRunsTheHandlerOfTheOverlayShown()
    {
        QWidget window;
        WaitOverlay overlay(&window);
        int aborts = 0;
        overlay.show("first");
        QPointer<WaitMessageWidget> first = overlay.current();
        // The handler is set after the first show, yet it must still reach that widget's button.
        overlay.setAbortHandler([&aborts] { ++aborts; });
        abortButton(first)->click();
        QCOMPARE(aborts, 1);
        overlay.show("second");
        // The first widget is still alive, but after the second show its clicks no longer reach
        // the handler.
        abortButton(first)->click();
        QCOMPARE(aborts, 1);
        abortButton(overlay.current())->click();
        QCOMPARE(aborts, 2);
    }

    // A window that deletes its children first leaves nothing dangling.
    void overlayDeletedWithItsWindow()
    {
        auto window = std::make_unique<QWidget>();
        WaitOverlay overlay(window.get());
        overlay.show("text");
        // The widget is deleted directly, outside the helper; current() must then be null, and
        // hide and show must work again, leaving exactly one widget.
        qDeleteAll(overlaysOf(*window));
        QVERIFY(!overlay.current());
        overlay.hide();
        overlay.show("again");
        QCOMPARE(overlaysOf(*window).size(), 1);
    }
};

QTEST_MAIN(TestWaitOverlay)
#include "tst_waitoverlay.moc"
