/*
 * Checks the wait message widget on its own: the form it builds, the status line that shows only
 * while it holds text, the abort signal, and where the widget places itself. A parent given at
 * construction decides the position once, centred in that parent; without a parent, the primary
 * screen's geometry is used. Showing is left to the caller.
 */
#include "widgets/common/waitmessagewidget.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

class TestWaitMessage : public QObject
{
    Q_OBJECT

private slots:
    // The form fixes the widget's size, names, style sheet colours and layout, and the text label,
    // status label and abort button must all sit in the group box.
    void form()
    {
        QWidget window;
        WaitMessageWidget overlay(&window);
        QCOMPARE(overlay.size(), QSize(400, 223));
        QCOMPARE(overlay.objectName(), QString("WaitMessageWidget"));
        QCOMPARE(overlay.windowTitle(), QString("Form"));
        QCOMPARE(overlay.text(), QString("TextLabel"));
        // Because the widget is built with a parent, it stays a child rather than becoming a
        // top-level window.
        QVERIFY(!overlay.isWindow());
        QVERIFY(overlay.styleSheet().contains("border-color: rgb(135, 0, 0);"));
        QVERIFY(overlay.styleSheet().contains("background-color: rgb(255, 255, 255);"));

        auto *label = overlay.findChild<QLabel *>("label");
        QVERIFY(label);
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
        auto *box = overlay.findChild<QGroupBox *>("groupBox");
        QVERIFY(box);
        QVERIFY(box->title().isEmpty());
        QCOMPARE(label->parentWidget(), box);
        QCOMPARE(overlay.layout()->spacing(), 0);
        QCOMPARE(overlay.layout()->contentsMargins(), QMargins());

        // Under the text: the status line, empty and hidden until set, and
        // the way out.
        auto *status = overlay.findChild<QLabel *>("lbStatus");
        QVERIFY(status);
        // isHidden is checked rather than isVisible, because the window is never shown here and
        // isVisible would be false for every child anyway.
        QVERIFY(status->isHidden());
        QVERIFY(overlay.status().isEmpty());
        QVERIFY(status->wordWrap());
        QCOMPARE(status->parentWidget(), box);
        auto *abort = overlay.findChild<QPushButton *>("pbAbort");
        QVERIFY(abort);
        QCOMPARE(abort->text(), QString("Прервать"));
        QVERIFY(!abort->isHidden());
        QVERIFY(abort->isEnabled());
        QCOMPARE(abort->parentWidget(), box);
    }

    void statusShownOnlyWhileSet()
    {
        QWidget window;
        WaitMessageWidget overlay(&window);
        // Both the window and the overlay are shown and exposed, so isVisible below reflects the
        // status label's own state and not a hidden ancestor.
        window.show();
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *status = overlay.findChild<QLabel *>("lbStatus");
        overlay.setStatus("ККТ выполняет команду: 12 с");
        QCOMPARE(overlay.status(), QString("ККТ выполняет команду: 12 с"));
        QCOMPARE(status->text(), QString("ККТ выполняет команду: 12 с"));
        QVERIFY(status->isVisible());
        // The text above stays as it was.
        QCOMPARE(overlay.text(), QString("TextLabel"));
        // An empty string clears the status and hides the label again.
        overlay.setStatus(QString());
        QVERIFY(overlay.status().isEmpty());
        QVERIFY(!status->isVisible());
    }

    // The button says so and does nothing else: the overlay stays.
    void abortButtonSaysSo()
    {
        QWidget window;
        WaitMessageWidget overlay(&window);
        overlay.show();
        QSignalSpy abort(&overlay, &WaitMessageWidget::abortRequested);
        // One click must give exactly one abortRequested; hiding the overlay is left to whoever
        // listens.
        QTest::mouseClick(overlay.findChild<QPushButton *>("pbAbort"), Qt::LeftButton);
        QCOMPARE(abort.count(), 1);
        QVERIFY(!overlay.isHidden());
    }

    void setText()
    {
        // No parent is needed to set and read the text, and text() must match what the label named
        // "label" shows.
        WaitMessageWidget overlay;
        overlay.setText("Ожидание ответа от ККТ...");
        QCOMPARE(overlay.text(), QString("Ожидание ответа от ККТ..."));
        QCOMPARE(overlay.findChild<QLabel *>("label")->text(), QString("Ожидание ответа от ККТ..."));
    }

    // The expected points are the parent's width / 2 - 200 and height / 2 - 111 with integer
    // halves, where 200 and 111 are half of 400 x 223: 1000 x 600 gives 300 and 189; 999 x 601
    // gives 499 - 200 = 299 and 300 - 111 = 189; a 300 x 100 parent gives -50 and -61, and the
    // size is not shrunk to fit.
    void centredInParent_data()
    {
        QTest::addColumn<QSize>("parentSize");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("1000 x 600") << QSize(1000, 600) << QPoint(300, 189);
        QTest::newRow("odd sizes") << QSize(999, 601) << QPoint(299, 189);
        QTest::newRow("smaller than the overlay") << QSize(300, 100) << QPoint(-50, -61);
    }

    void centredInParent()
    {
        QFETCH(QSize, parentSize);
        QFETCH(QPoint, position);
        QWidget window;
        window.resize(parentSize);
        WaitMessageWidget overlay(&window);
        QCOMPARE(overlay.pos(), position);
        QCOMPARE(overlay.size(), QSize(400, 223));
    }

    // The position is taken at construction, and building the widget under a shown parent does not
    // show it.
    void placedOnceAndNotShownByItself()
    {
        QWidget window;
        window.resize(1000, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WaitMessageWidget overlay(&window);
        QVERIFY(!overlay.isVisible());
        overlay.show();
        QVERIFY(overlay.isVisible());
        window.resize(1400, 900);
        // Delivers the resize events before the position is read, so any re-centring on resize
        // would show up; the point must stay where it was for 1000 x 600.
        QCoreApplication::processEvents();
        QCOMPARE(overlay.pos(), QPoint(300, 189));
    }

    void centredOnScreenWithoutParent()
    {
        // Without a parent, the same halving is applied to the primary screen's geometry, offset
        // by the screen's top-left corner.
        const QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->geometry();
        WaitMessageWidget overlay;
        QCOMPARE(overlay.pos(), QPoint(area.x() + area.width() / 2 - 200,
                                       area.y() + area.height() / 2 - 111));
    }
};

QTEST_MAIN(TestWaitMessage)
#include "tst_waitmessage.moc"
