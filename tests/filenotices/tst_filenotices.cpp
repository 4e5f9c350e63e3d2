#include "support/messagecapture.h"
#include "support/smallfilesystem.h"
#include "dialogs/scripteddialogs.h"
#include "filenotices.h"
#include "korvosettings.h"

#include "fileutils/openfolder.h"
#include "fileutils/setaside.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <thread>

#include <sys/stat.h>

// What the program's file rules did on their own is told to the user: the
// entries set aside in its folders, and settings a page changed without a
// word on a disk that did not take them (the cash page's agent kind
// "Сбросить", say). Boxes come through the dialog layer, once the event loop
// ran, one at a time.
class TestFileNotices : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> tmp;

    void useSettingsIn(const QString &folder)
    {
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, folder);
    }

private slots:
    void initTestCase()
    {
        AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
        AbstractSettingsClass::setScope(QSettings::UserScope);
    }

    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        useSettingsIn(tmp->path() + "/config");
        SetAside::takeNotices();
    }

    // What was set aside before the notices existed and what is set aside
    // later, from any thread, each in one box.
    void setAsideEntriesAreTold()
    {
        const QString folder = tmp->path() + "/own";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/before").constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(folder + "/later").constData(), 0600) == 0);
        const OpenFolder open = OpenFolder::open(folder);
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(folder + "/before").constData(), &st) == 0);
        const QString first = SetAside::entry(open, "before", st);
        QVERIFY(!first.isEmpty());

        ScriptedDialogs script;
        FileNotices notices;
        notices.showPending();
        QCOMPARE(script.records().size(), 1);
        QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
        QCOMPARE(script.lastRecord().title, FileNotices::TITLE);
        QCOMPARE(script.lastRecord().text,
                 FileNotices::SET_ASIDE_TEXT.arg(folder + "/before — канал (FIFO), а не файл; переименован в " + first));

        QString second;
        std::thread([&] { second = SetAside::entry(open, "later", st); }).join();
        QVERIFY(!second.isEmpty());
        QTRY_COMPARE(script.records().size(), 2);
        QVERIFY(script.lastRecord().text.endsWith("переименован в " + second));
        notices.showPending();
        QCOMPARE(script.records().size(), 2);
    }

    // A page that sets a value and says nothing of the save (the cash page's
    // agent kind) on a full disk: the box says the settings were not saved
    // and why, once, until a save goes through again.
    void unsaidFailureIsTold()
    {
        const QString folder = tmp->path() + "/disk";
        SmallFileSystem disk(folder, 64 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        useSettingsIn(folder);
        KorvoSettings().setPositionAgentKind(0x24);
        const QString fileName = KorvoSettings().fileName();
        QVERIFY2(disk.fill().isEmpty(), "the disk is filled");

        ScriptedDialogs script;
        MessageCapture capture;
        FileNotices notices;
        KorvoSettings().setPositionAgentKind(0);
        KorvoSettings().setPositionAgentKind(0);
        QTRY_COMPARE(script.records().size(), 1);
        QCOMPARE(script.lastRecord().kind, DialogKind::Warning);
        QCOMPARE(script.lastRecord().text,
                 FileNotices::NOT_SAVED_TEXT.arg(QString("файл настроек %1 не удаётся записать: на диске не осталось места")
                                                     .arg(fileName)));
        QCOMPARE(KorvoSettings().positionAgentKind(), 0x24);
        QTest::qWait(0);
        QCOMPARE(script.records().size(), 1);

        disk.empty();
        KorvoSettings().setPositionAgentKind(1);
        QVERIFY2(disk.fill().isEmpty(), "the disk is filled again");
        KorvoSettings().setPositionAgentKind(2);
        QTRY_COMPARE(script.records().size(), 2);
        QCOMPARE(KorvoSettings().positionAgentKind(), 1);
        QCOMPARE(MessageCapture::texts(QtWarningMsg).filter("SETTINGS_NOT_SAVED").size(), 3);
    }

    // A page that says it (save() and its own box) gets no second box.
    void saidFailureIsNotToldAgain()
    {
        const QString folder = tmp->path() + "/disk";
        SmallFileSystem disk(folder, 64 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        useSettingsIn(folder);
        KorvoSettings().setLocale("ru_RU");
        QVERIFY2(disk.fill().isEmpty(), "the disk is filled");
        ScriptedDialogs script;
        FileNotices notices;
        {
            KorvoSettings settings;
            settings.setLocale("en_US");
            QVERIFY(!settings.save());
        }
        QTest::qWait(0);
        QCOMPARE(script.records().size(), 0);
    }
};

QTEST_MAIN(TestFileNotices)
#include "tst_filenotices.moc"
