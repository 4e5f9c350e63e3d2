#include "widgets/common/waitmessagewidget.h"
#include "widgets/common/waitoverlay.h"

#include <QPointer>
#include <QWidget>
#include <QtTest>

class TestWaitOverlay : public QObject
{
    Q_OBJECT

private:
    static QList<WaitMessageWidget *> overlaysOf(const QWidget &window)
    {
        return window.findChildren<WaitMessageWidget *>();
    }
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
        overlay.hide();
        overlay.show("text");
        overlay.hide();
        QVERIFY(!overlay.current());
        overlay.hide();
        runDeferredDeletes();
        QVERIFY(overlaysOf(window).isEmpty());
    }

    // A window that deletes its children first leaves nothing dangling.
    void overlayDeletedWithItsWindow()
    {
        auto window = std::make_unique<QWidget>();
        WaitOverlay overlay(window.get());
        overlay.show("text");
        qDeleteAll(overlaysOf(*window));
        QVERIFY(!overlay.current());
        overlay.hide();
        overlay.show("again");
        QCOMPARE(overlaysOf(*window).size(), 1);
    }
};

QTEST_MAIN(TestWaitOverlay)
#include "tst_waitoverlay.moc"
