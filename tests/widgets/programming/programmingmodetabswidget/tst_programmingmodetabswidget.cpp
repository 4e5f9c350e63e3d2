#include "support/programmingpage.h"

#include "dialogs/scripteddialogs.h"

#include <QtTest>

#include <memory>

namespace {

const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");

} // namespace

class TestProgrammingModeTabs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgrammingPageFixture> fx;

    QList<bool> enabledEditors() const
    {
        return {fx->common()->isEnabled(), fx->cashiers()->isEnabled(), fx->sections()->isEnabled(),
                fx->discounts()->isEnabled()};
    }

    // The first table cell read after the log was cleared: "46 <table>".
    QString firstTableRead() const
    {
        const QList<EmuFrameRecord> frames = fx->device()->receivedFrames();
        for (const EmuFrameRecord &f : frames) {
            if (f.isAddTask() && f.commandCode() == 0x46)
                return QString::fromLatin1(f.command.left(2).toHex(' '));
        }
        return QString();
    }

private slots:
    void init()
    {
        fx = std::make_unique<ProgrammingPageFixture>();
        QVERIFY(fx->isValid());
    }

    void cleanup()
    {
        fx.reset();
    }

    void form()
    {
        auto *tabs = fx->child<QTabWidget>("tabWidget");
        QCOMPARE(fx->page->windowTitle(), QString("Form"));
        QCOMPARE(tabs->count(), 4);
        const QList<QPair<QString, QString>> pages{{"Общие", "tabProgrammingCommonEditor"},
                                                   {"Кассиры", "tabCashmansBox"},
                                                   {"Отделы", "tabSectionsEditor"},
                                                   {"Скидки/Наценки", "tabDiscountAdd"}};
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(tabs->tabText(i), pages.at(i).first);
            QCOMPARE(tabs->widget(i)->objectName(), pages.at(i).second);
        }
        QCOMPARE(tabs->currentWidget()->objectName(), QString("tabProgrammingCommonEditor"));
        QCOMPARE(fx->child<QPushButton>("pbRefresh")->text(), QString("Обновить"));
        QCOMPARE(fx->child<QPushButton>("pbSend")->text(), QString("Записать"));
        // The discounts editor is usable from the start, the others after a read.
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QCOMPARE(fx->page->pendingAction(), 0);
    }

    // "Обновить" on each tab: programming mode, then that tab's read; every
    // editor usable afterwards.
    void refreshReadsTheCurrentTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("firstRead");
        QTest::addColumn<QString>("editorWait");
        QTest::newRow("cashiers") << "tabCashmansBox" << "46 03" << "Load cashmans from KKT...";
        QTest::newRow("sections") << "tabSectionsEditor" << "46 07" << "Load sections from KKT...";
        QTest::newRow("discounts") << "tabDiscountAdd" << "46 0e" << "Загрузка справочника...";
        QTest::newRow("common") << "tabProgrammingCommonEditor" << "" << "Ожидание состояния ККТ";
    }
    void refreshReadsTheCurrentTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, firstRead);
        QFETCH(QString, editorWait);
        fx->showTab(qPrintable(tab));
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QVERIFY(fx->press("pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QCOMPARE(firstTableRead(), firstRead);
        QCOMPARE(fx->window->calls.mid(0, 3), (QStringList{"show:" + MODE_WAIT, "hide", "show:" + editorWait}));
        QCOMPARE(enabledEditors(), (QList<bool>{true, true, true, true}));
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(fx->page->pendingAction(), 1);
    }

    // "Записать" before any "Обновить" runs the save of the current tab,
    // although its editor is still greyed out.
    void sendSavesTheCurrentTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("cashiers") << "tabCashmansBox" << "warning|Warning|No changed cashmans for sending to KKT";
        QTest::newRow("sections") << "tabSectionsEditor" << "warning|Warning|No changed sections for sending to KKT";
        QTest::newRow("discounts") << "tabDiscountAdd"
                                   << "warning|Внимание|Нет отредактированных записей для отправки в ККТ";
        QTest::newRow("common") << "tabProgrammingCommonEditor"
                                << "warning|Внимание|Нет измененных данных для отправки ККТ";
    }
    void sendSavesTheCurrentTab()
    {
        QFETCH(QString, tab);
        QFETCH(QString, dialog);
        fx->showTab(qPrintable(tab));
        ScriptedDialogs script;
        QVERIFY(fx->press("pbSend"));
        QTRY_COMPARE(dialogLines(script), QStringList{dialog});
        QCOMPARE(fx->device()->state().mode, quint8(4));
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QCOMPARE(fx->page->pendingAction(), 2);
    }

    // The device refuses programming mode: its error, then the page's
    // warning; the editors stay greyed out.
    void modeRefused()
    {
        fx->device()->setCommandError(0x56, 0x8C);
        fx->showTab("tabSectionsEditor");
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QVERIFY(fx->press("pbRefresh"));
        QCOMPARE(dialogLines(script),
                 (QStringList{"warning|Внимание|При смене режима произошла ошибка. Неверный пароль",
                              "warning|Warning|Error setting programming mode."}));
        QCOMPARE(fx->cellCommands(0x46, 7), QStringList());
        QCOMPARE(enabledEditors(), (QList<bool>{false, false, false, true}));
        QVERIFY(!fx->window->shown);
    }

    // "Обновить" while the sections editor still reads waits for it to end
    // before the mode change clears the device's buffer.
    void buttonWaitsForABusyEditor()
    {
        fx->showTab("tabDiscountAdd");
        QVERIFY(fx->press("pbRefresh"));
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::cellRead(7, 1, 1), 1, 1));
        fx->showTab("tabSectionsEditor");
        fx->child<QPushButton>("pbRefresh")->click();
        QTRY_VERIFY(fx->sections()->isLoading());
        fx->child<QPushButton>("pbRefresh")->click();
        QVERIFY(fx->page->isWaitingForEditors());
        QVERIFY(!fx->page->isModeChangeActive());
        QVERIFY(fx->waitIdle());
        QVERIFY(!fx->page->isWaitingForEditors());
        QCOMPARE(fx->sections()->sectionList().at(0).name(), QString("Отдел 1"));
    }
};

QTEST_MAIN(TestProgrammingModeTabs)
#include "tst_programmingmodetabswidget.moc"
