/*
 * Tests UpdatesCheckDialog, the panel that checks for updates over a count-down and then shows
 * whether any were found. serve() writes an update document under a path prefix on the fixture's
 * HTTP server and points the server variable at that prefix. fast() shortens the panel's timings:
 * ticks come 20 ms apart, so the 61 ticks before a time-out take about 1.2 s. Each test builds a
 * panel over a window and waits for the status label to leave the checking text. It then inspects
 * the label, buttons, progress bar, the noUpdates signal and the dialogs that ScriptedDialogs
 * records.
 */
#include "support/nginxfixture.h"
#include "support/testsettingsfolder.h"

#include "dialogs/scripteddialogs.h"
#include "updatesmanager/updatescheckdialog.h"
#include "updatesmanager/updateshelper.h"
#include "updatesmanager/updatessettings.h"

#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QtTest>

namespace {

// The document's path below the server prefix; serve() and foundAfterTheTimeout write it there.
const QString DOCUMENT = QStringLiteral("/tovik/updates/tovik-update-info.json");
const QString CHECKING = QStringLiteral("Program check updates...");
const QString FOUND = QStringLiteral("Updates found");
const QString NOTHING = QStringLiteral("No available updates");
const QString TIMEOUT = QStringLiteral("Check finished by timeout");

// A complete full entry with minimumVersion "any", so whether it is offered depends only on its
// version against the running 1.0.21.
QJsonObject entry(const QString &version)
{
    return QJsonObject{
        {"version", version},          {"minimumVersion", "any"},
        {"build", "2017-09-01T10:00:00"}, {"resourceType", "full"},
        {"description", "Версия " + version},
        {"changelog", "http://127.0.0.1/changelog.html"},
        {"file", "http://127.0.0.1/setup.run"},
        {"sha1", "0123456789abcdef0123456789abcdef01234567"},
        {"fileSize", 1000},
    };
}

// Entries sit under a platform key, by default the running platform's. outcomes passes another key
// to show that entries for other platforms give no result.
QByteArray document(const QJsonArray &entries, const QString &key = UpdatesHelper::platformKey())
{
    return QJsonDocument(QJsonObject{{key, entries}}).toJson();
}

// The loader's first and periodic fetches are an hour away, so they never fire within a test that
// keeps these values. panelMaxTicks keeps its default, and outcomes expects a time-out at tick 61.
UpdatesTimings fast()
{
    UpdatesTimings timings;
    timings.panelFirstCheckMs = 10;
    timings.panelTickMs = 20;
    timings.loaderFirstCheckMs = 3600000;
    timings.loaderPeriodMs = 3600000;
    return timings;
}

// Notes the tick at which a widget is first shown.
class ShowWatch : public QObject
{
public:
    // Installing itself as the watched widget's event filter lets it see that widget's Show event.
    // panel must outlive this object; countDown ensures this by declaring the watch after the
    // panel.
    ShowWatch(QWidget *watched, const UpdatesCheckDialog *panel)
        : panel(panel)
    {
        watched->installEventFilter(this);
    }
    int shownAtTick = -1;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Only the first Show counts, and -1 means the widget was never shown. Returning false
        // passes the event on to the widget as usual.
        if (event->type() == QEvent::Show && shownAtTick < 0)
            shownAtTick = panel->tickCount();
        return false;
    }

private:
    const UpdatesCheckDialog *panel;
};

} // namespace

class TestUpdatesCheckDialog : public QObject
{
    Q_OBJECT

private:
    TestSettingsFolder settings;
    NginxFixture nginx;

    // The leading slash of prefix is dropped to form the path below the server root. With an empty
    // document nothing is written, so a prefix never written, such as /absent, has no document.
    // The server variable is set for the whole process, and each test calls this before building
    // its panel.
    void serve(const QString &prefix, const QByteArray &document)
    {
        if (!document.isEmpty())
            QVERIFY(nginx.writeFile(prefix.mid(1) + DOCUMENT, document));
        qputenv(UpdatesSettings::SERVER_VARIABLE, nginx.url(prefix).toLocal8Bit());
    }
    static QLabel *status(UpdatesCheckDialog &panel) { return panel.findChild<QLabel *>("lbCheckStatus"); }
    static QPushButton *button(UpdatesCheckDialog &panel, const char *name)
    {
        return panel.findChild<QPushButton *>(name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settings.isValid());
        // The running version every entry is compared with: 1.0.22 is newer, while 1.0.20 and
        // 1.0.21 are not.
        QCoreApplication::setApplicationVersion("1.0.21");
        QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    }
    void init()
    {
        // Before each test function the tovik folder in the generic cache location is removed, so
        // nothing an earlier test wrote there is seen.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/tovik").removeRecursively();
    }

    void form()
    {
        serve("/absent", QByteArray());
        QWidget window;
        window.resize(1000, 700);
        UpdatesCheckDialog panel(true, &window, fast());
        window.show();
        QCOMPARE(panel.objectName(), QString("UpdatesCheckDialog"));
        // While checking, Skip and Update stay hidden and the count-down runs over 60 progress
        // steps.
        QCOMPARE(panel.size(), QSize(336, 196));
        QCOMPARE(status(panel)->text(), CHECKING);
        QVERIFY(!button(panel, "pbSkip")->isVisibleTo(&panel));
        QVERIFY(!button(panel, "pbUpdate")->isVisibleTo(&panel));
        QCOMPARE(panel.findChild<QProgressBar *>("progressBar")->maximum(), 60);
    }

    // The panel lies in the bottom right corner of its window's client area,
    // clear of the middle where a wait message shows, and stays there when
    // the window changes its size. In a main window the client area is the
    // central widget's: above the status bar, below the menu bar.
    void placedInTheCorner_data()
    {
        QTest::addColumn<bool>("mainWindow");
        QTest::newRow("a plain window") << false;
        QTest::newRow("a main window with menu and status bar") << true;
    }
    void placedInTheCorner()
    {
        QFETCH(bool, mainWindow);
        serve("/absent", QByteArray());
        QMainWindow main;
        QWidget plain;
        QWidget *window = &plain;
        QWidget *clientArea = &plain;
        // A menu and a status message make the menu bar and the status bar take room. The central
        // widget's area is therefore smaller than the window and offset from its top.
        if (mainWindow) {
            main.menuBar()->addMenu("Обновление");
            main.statusBar()->showMessage("disconnected");
            main.setCentralWidget(new QWidget);
            window = &main;
            clientArea = main.centralWidget();
        }
        window->resize(1000, 700);
        UpdatesCheckDialog panel(true, window, fast());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // panel.geometry() is in its parent window's coordinates, so the client area is mapped
        // into the window first. QRect::bottomRight is the last pixel inside on both sides, which
        // must differ by CornerMargin in x and y.
        const auto inCorner = [&] {
            const QRect area(clientArea->mapTo(window, QPoint(0, 0)), clientArea->size());
            const int margin = UpdatesCheckDialog::CornerMargin;
            return panel.geometry().bottomRight() == area.bottomRight() - QPoint(margin, margin);
        };
        // QTRY_VERIFY retries until the condition holds, so the panel may follow the show and each
        // resize through the event loop.
        QTRY_VERIFY(inCorner());
        // Clear of the middle of the window.
        const QRect middle(QPoint(1000 / 2 - 200, 700 / 2 - 111), QSize(400, 223));
        QVERIFY(!panel.geometry().intersects(middle));
        window->resize(1400, 900);
        QTRY_VERIFY(inCorner());
        window->resize(700, 500);
        QTRY_VERIFY(inCorner());
        QVERIFY(!panel.isHidden());
    }

    // The stored document → what the panel shows and whether it says it is
    // done.
    void outcomes_data()
    {
        // done says whether noUpdates is emitted exactly once. Without a user action it comes only
        // when nothing was found and the panel hides by itself.
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("autoHide");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("updateShown");
        QTest::addColumn<bool>("progressShown");
        QTest::addColumn<bool>("done");
        // The newer document holds one entry above 1.0.21. The older one's newest entry equals the
        // running version, which is not offered.
        const QByteArray newer = document({entry("1.0.20"), entry("1.0.22")});
        const QByteArray older = document({entry("1.0.20"), entry("1.0.21")});
        // Entries only under another platform's key end the same way as a missing document: a
        // time-out with the progress bar still visible.
        const QByteArray windows = document({entry("1.0.22")}, "Q_OS_WIN32");
        QTest::newRow("newer, hides by itself") << "/newer" << newer << true << FOUND << true << false << false;
        QTest::newRow("newer, stays") << "/newer" << newer << false << FOUND << true << false << false;
        QTest::newRow("nothing newer, hides by itself") << "/older" << older << true << NOTHING << false << false << true;
        QTest::newRow("nothing newer, stays") << "/older" << older << false << NOTHING << false << false << false;
        QTest::newRow("no document, hides by itself") << "/absent" << QByteArray() << true << TIMEOUT << false << true
                                                      << true;
        QTest::newRow("no document, stays") << "/absent" << QByteArray() << false << TIMEOUT << false << true << false;
        QTest::newRow("only a Windows installer") << "/windows" << windows << true << TIMEOUT << false << true << true;
    }
    void outcomes()
    {
        QFETCH(QString, prefix);
        QFETCH(QByteArray, served);
        QFETCH(bool, autoHide);
        QFETCH(QString, text);
        QFETCH(bool, updateShown);
        QFETCH(bool, progressShown);
        QFETCH(bool, done);
        serve(prefix, served);
        QWidget window;
        UpdatesCheckDialog panel(autoHide, &window, fast());
        // The spy is made before the check finishes, so an emission at its end is counted.
        QSignalSpy finished(&panel, &UpdatesCheckDialog::noUpdates);
        // 30 s is only a ceiling; with fast() timings the check ends much sooner.
        QTRY_VERIFY_WITH_TIMEOUT(status(panel)->text() != CHECKING, 30000);
        QCOMPARE(status(panel)->text(), text);
        if (text == TIMEOUT)
            QCOMPARE(panel.tickCount(), 61);
        // Skip is visible after every outcome; Update only when something was found, matching
        // hasFoundUpdates.
        QVERIFY(button(panel, "pbSkip")->isVisibleTo(&panel));
        QCOMPARE(button(panel, "pbUpdate")->isVisibleTo(&panel), updateShown);
        QCOMPARE(panel.findChild<QProgressBar *>("progressBar")->isVisibleTo(&panel), progressShown);
        QCOMPARE(panel.hasFoundUpdates(), updateShown);
        QCOMPARE(finished.count(), done ? 1 : 0);
    }

    void countDown()
    {
        serve("/absent", QByteArray());
        QWidget window;
        UpdatesCheckDialog panel(false, &window, fast());
        window.show();
        auto *bar = panel.findChild<QProgressBar *>("progressBar");
        QList<int> values;
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) { values << value; });
        ShowWatch skip(button(panel, "pbSkip"), &panel);
        QTRY_COMPARE_WITH_TIMEOUT(status(panel)->text(), TIMEOUT, 30000);
        QList<int> expected;
        // The bar takes each value from 1 to 59 once, in order.
        for (int i = 1; i < 60; ++i)
            expected << i;
        QCOMPARE(values, expected);
        // Skip comes with the tenth tick.
        QCOMPARE(skip.shownAtTick, 9);
    }

    // Skip: a question only when updates were found.
    void skip_data()
    {
        // An answer of NoButton means nothing is scripted, for the row where no question may be
        // asked.
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("done");
        QTest::newRow("nothing found") << false << int(QMessageBox::NoButton) << true;
        QTest::newRow("found, the user keeps the panel") << true << int(QMessageBox::No) << false;
        QTest::newRow("found, the user skips") << true << int(QMessageBox::Yes) << true;
    }
    void skip()
    {
        QFETCH(bool, found);
        QFETCH(int, answer);
        QFETCH(bool, done);
        // A document holding 1.0.22 gives Found; one holding only 1.0.21 gives nothing newer.
        serve(found ? "/newer" : "/older",
              found ? document({entry("1.0.22")}) : document({entry("1.0.21")}));
        QWidget window;
        UpdatesCheckDialog panel(false, &window, fast());
        QTRY_VERIFY_WITH_TIMEOUT(status(panel)->text() != CHECKING, 30000);
        // The spy starts after the check, so only what the Skip click emits is counted.
        QSignalSpy finished(&panel, &UpdatesCheckDialog::noUpdates);
        ScriptedDialogs script;
        if (answer != QMessageBox::NoButton)
            script.answer(QMessageBox::StandardButton(answer));
        button(panel, "pbSkip")->click();
        QCOMPARE(finished.count(), done ? 1 : 0);
        if (!found) {
            QCOMPARE(script.records().size(), 0);
            return;
        }
        QCOMPARE(script.records().size(), 1);
        // The question is a Yes/No warning that defaults to No, and the panel keeps its found text
        // after it.
        const DialogRecord asked = script.records().first();
        QCOMPARE(asked.kind, DialogKind::Question);
        QCOMPARE(asked.title, QString("Warning"));
        QCOMPARE(asked.text, QString("We recommend do updates. Continue to skip updates?"));
        QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(asked.defaultButton, QMessageBox::No);
        QCOMPARE(status(panel)->text(), FOUND);
    }

    // A fetch after the time-out still finds the update: the loader's later
    // fetches go on.
    void foundAfterTheTimeout()
    {
        // Clearing the folder first ensures that no document from before is served under /later.
        QDir(nginx.rootPath() + "/later").removeRecursively();
        serve("/later", QByteArray());
        UpdatesTimings timings = fast();
        // Three ticks end the count-down quickly. The loader then fetches every 200 ms, so it
        // keeps asking after the time-out.
        timings.panelMaxTicks = 3;
        timings.loaderFirstCheckMs = 200;
        timings.loaderPeriodMs = 200;
        QWidget window;
        UpdatesCheckDialog panel(true, &window, timings);
        QSignalSpy finished(&panel, &UpdatesCheckDialog::noUpdates);
        QTRY_COMPARE_WITH_TIMEOUT(status(panel)->text(), TIMEOUT, 30000);
        // With the panel hiding by itself, the time-out emits noUpdates once.
        QCOMPARE(finished.count(), 1);
        QVERIFY(nginx.writeFile("later" + DOCUMENT, document({entry("1.0.22")})));
        QTRY_COMPARE_WITH_TIMEOUT(status(panel)->text(), FOUND, 30000);
        QVERIFY(button(panel, "pbUpdate")->isVisibleTo(&panel));
        // Found stays found, also when a later document offers nothing.
        QVERIFY(nginx.writeFile("later" + DOCUMENT, document({entry("1.0.21")})));
        // Two more logged requests are awaited, since the first may have been sent before the
        // older document was written.
        const int fetches = nginx.accesses().size();
        QTRY_VERIFY_WITH_TIMEOUT(nginx.accesses().size() >= fetches + 2, 30000);
        QCOMPARE(status(panel)->text(), FOUND);
        QVERIFY(panel.hasFoundUpdates());
    }

    void updateOpensTheUpdatesDialog()
    {
        serve("/newer", document({entry("1.0.22")}));
        QWidget window;
        UpdatesCheckDialog panel(false, &window, fast());
        QTRY_COMPARE_WITH_TIMEOUT(status(panel)->text(), FOUND, 30000);
        ScriptedDialogs script;
        bool modalWithoutParent = false;
        // The callback answers for the user: it receives the dialog itself, notes whether it has a
        // parent widget, and closes it as rejected.
        script.answerWith([&](QDialog *dialog) {
            modalWithoutParent = dialog->parentWidget() == nullptr;
            return int(QDialog::Rejected);
        });
        button(panel, "pbUpdate")->click();
        const QList<DialogRecord> records = script.records();
        QVERIFY(!records.isEmpty());
        QCOMPARE(records.first().kind, DialogKind::Custom);
        QCOMPARE(records.first().dialogClass, QString("UpdatesDialog"));
        QCOMPARE(records.first().title, QString("Updates"));
        // While it is open it loads the list from the update server, which
        // refuses here, and says so over itself.
        for (int i = 1; i < records.size(); ++i)
            QCOMPARE(records.at(i).title, QString("Dowload error"));
        // The updates dialog is opened with no parent widget, not over the panel's window.
        QVERIFY(modalWithoutParent);
        // Closing the updates dialog leaves the panel showing Found.
        QCOMPARE(status(panel)->text(), FOUND);
    }
};

QTEST_MAIN(TestUpdatesCheckDialog)
#include "tst_updatescheckdialog.moc"
