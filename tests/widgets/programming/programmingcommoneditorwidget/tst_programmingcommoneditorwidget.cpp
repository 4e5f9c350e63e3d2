#include "support/programmingpage.h"

#include "dialogs/scripteddialogs.h"

#include "protocol/frtexts.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString MODE_WAIT = QStringLiteral("Setting fr to programming mode");
const QString CUT = QStringLiteral("warning|Внимание|Операция прервана: ");
const QString OUTCOME_UNKNOWN = QStringLiteral(
    " Выполнила ли ККТ команду, неизвестно: проверьте состояние ККТ и последний документ, прежде чем "
    "повторять операцию.");
const QString ZONE_NOT_READ =
    QStringLiteral("Часовой пояс ККТ не получен: %1. Поле часового пояса оставлено пустым.");
// The line after the items the register refused: they stay marked.
const QString REFUSED_KEPT =
    QStringLiteral("\nЭти данные остаются измененными, \"Записать\" отправит их снова.");
// A zone the time-zone command cannot carry, refused at the press.
const QString ZONE_REFUSED = QStringLiteral(
    "Часовой пояс UTC%1 не записан: ККТ принимает часовой пояс от UTC+0 до UTC+12. Выберите другой часовой пояс.");

// The line of a write cut short: its items are written again by the next save.
QString notConfirmed(const QString &items)
{
    return QStringLiteral("\nСохранение %1 не подтверждено ККТ: эти данные остаются измененными, "
                          "\"Записать\" отправит их снова.")
        .arg(items);
}

// The commands of the editor (date, time, zone and their reads) the device got.
QStringList editorCommands(const FrEmulator *device)
{
    QStringList out;
    const QList<EmuFrameRecord> frames = device->receivedFrames();
    for (const EmuFrameRecord &f : frames) {
        const quint8 code = f.commandCode();
        if (f.isAddTask() && (code == 0x64 || code == 0x4B || code == 0xD1 || code == 0xD2))
            out << QString::fromLatin1(f.command.toHex(' '));
    }
    return out;
}

} // namespace

class TestProgrammingCommonEditor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgrammingPageFixture> fx;

    QComboBox *zoneBox() const { return fx->common()->findChild<QComboBox *>("cbTimezones"); }
    QDateTimeEdit *clock() const { return fx->common()->findChild<QDateTimeEdit *>("dateTimeEdit"); }

    // Presses a button and waits until the editor has its answers too.
    bool press(const char *button) const
    {
        return fx->press(button) && LumiraTest::waitFor([this] { return fx->common()->pendingAnswers() == 0; }, 30000);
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
        QCOMPARE(clock()->displayFormat(), QString("dd.MM.yyyy hh:mm:ss"));
        QVERIFY(clock()->calendarPopup());
        const QStringList texts{
            "Московское время MSK (UTC+3)", "Калининградское время MSK–1(UTC+2)",
            "Самарское время \tMSK+1 (UTC+4)", "Екатеринбургское время MSK+2 (UTC+5)",
            "Омское время MSK+3 (UTC+6)", "Красноярское время MSK+4 (UTC+7)", "Иркутское время MSK+5 (UTC+8)",
            "Якутское время MSK+6 (UTC+9)", "Владивостокское время MSK+7 (UTC+10)",
            "Магаданское время MSK+8 (UTC+11)", "Камчатское время \tMSK+9 (UTC+12)"};
        const QList<int> offsets{3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        QCOMPARE(zoneBox()->count(), texts.size());
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(zoneBox()->itemText(i), texts.at(i));
            QCOMPARE(zoneBox()->itemData(i).toInt(), offsets.at(i));
        }
    }

    // Filling the list is no change of the user's: "Записать" before any
    // "Обновить" writes no zone over the device's.
    void saveBeforeAnyReadWritesNoZone()
    {
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        QVERIFY(!fx->common()->isZoneChanged());
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        QVERIFY(press("pbSend"));
        QCOMPARE(dialogLines(script), QStringList{"warning|Внимание|Нет измененных данных для отправки ККТ"});
        QCOMPARE(editorCommands(fx->device()), QStringList());
        QCOMPARE(fx->device()->state().timeZoneOffset, 7);
    }

    // Every zone written and read back, the device answering the query
    // plainly or in BCD.
    void zones_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("bcd");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("answer");
        for (const bool bcd : {false, true}) {
            for (int offset = 2; offset <= 12; ++offset) {
                const QString b = QStringLiteral("%1").arg(offset, 2, 10, QLatin1Char('0'));
                const QString plain = QStringLiteral("%1").arg(offset, 2, 16, QLatin1Char('0'));
                QTest::addRow("UTC+%d %s", offset, bcd ? "BCD" : "plain")
                    << offset << bcd << "d1 00 " + b << (bcd ? b : plain);
            }
        }
    }
    void zones()
    {
        QFETCH(int, offset);
        QFETCH(bool, bcd);
        QFETCH(QString, written);
        QFETCH(QString, answer);
        fx->device()->updateState([bcd, offset](EmuState &s) {
            s.timeZoneAnswerBcd = bcd;
            s.timeZoneOffset = offset == 3 ? 5 : 3;
        });
        ScriptedDialogs script;
        QVERIFY(press("pbRefresh"));
        zoneBox()->setCurrentIndex(zoneBox()->findData(offset));
        QVERIFY(fx->common()->isZoneChanged());
        fx->device()->clearFrameLog();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(editorCommands(fx->device()), QStringList{written});
        QCOMPARE(fx->device()->state().timeZoneOffset, offset);

        zoneBox()->setCurrentIndex(0);
        fx->device()->clearFrameLog();
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(zoneBox()->currentData().toInt(), offset);
        QCOMPARE(ProgrammingCommonEditorWidget::zoneOffsetFromByte(quint8(answer.toInt(nullptr, 16))), offset);
        QVERIFY(!fx->common()->isZoneChanged());
        QVERIFY(!fx->common()->isDateChanged());
        QVERIFY(!fx->common()->isTimeChanged());
        QCOMPARE(dialogLines(script), QStringList());
    }

    // The date and time in the editor go to the device as BCD, and a read
    // brings the device's clock back.
    void dateAndTime()
    {
        ScriptedDialogs script;
        QVERIFY(press("pbRefresh"));
        const QDateTime wanted(QDate(2031, 5, 17), QTime(13, 45, 10));
        clock()->setDateTime(wanted);
        fx->device()->clearFrameLog();
        fx->window->calls.clear();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(editorCommands(fx->device()), (QStringList{"64 17 05 31", "4b 13 45 10"}));
        QVERIFY(fx->window->calls.contains("show:Сохранение: даты, времени"));
        QVERIFY(qAbs(fx->device()->state().deviceDateTime().secsTo(wanted)) < 60);

        clock()->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(clock()->date(), wanted.date());
        QVERIFY(qAbs(clock()->time().secsTo(wanted.time())) < 60);
        QCOMPARE(dialogLines(script), QStringList());
    }

    void onlyTheTime()
    {
        QVERIFY(press("pbRefresh"));
        clock()->setTime(QTime(8, 5, 0));
        fx->device()->clearFrameLog();
        fx->window->calls.clear();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(editorCommands(fx->device()), QStringList{"4b 08 05 00"});
        QVERIFY(fx->window->calls.contains("show:Сохранение: времени"));
    }

    // With the shift open the device refuses date and time: both reported
    // once, after the last answer, with the register's words for its code;
    // the zone is written. The refused items stay marked: once the shift is
    // closed, "Записать" writes them.
    void refusedWhileShiftOpen()
    {
        QVERIFY(press("pbRefresh"));
        fx->device()->updateState([](EmuState &s) { s.shiftOpen = true; });
        clock()->setDateTime(QDateTime(QDate(2031, 5, 17), QTime(13, 45, 10)));
        zoneBox()->setCurrentIndex(zoneBox()->findData(9));
        ScriptedDialogs script;
        QVERIFY(press("pbSend"));
        const QString shiftOpen = frErrorText(0x9C);
        QTRY_COMPARE(dialogLines(script),
                     QStringList{"warning|Внимание|Ошибка при сохранении: даты (" + shiftOpen + "), времени ("
                                 + shiftOpen + ")" + REFUSED_KEPT});
        QCOMPARE(fx->device()->state().timeZoneOffset, 9);
        QVERIFY(!fx->window->shown);
        QVERIFY(fx->common()->isDateChanged());
        QVERIFY(fx->common()->isTimeChanged());
        QVERIFY(!fx->common()->isZoneChanged());

        fx->device()->updateState([](EmuState &s) { s.shiftOpen = false; });
        fx->device()->clearFrameLog();
        script.clear();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(editorCommands(fx->device()), (QStringList{"64 17 05 31", "4b 13 45 10"}));
        QCOMPARE(fx->device()->state().deviceDateTime().date(), QDate(2031, 5, 17));
        QVERIFY(!fx->common()->isDateChanged() && !fx->common()->isTimeChanged());
    }

    // A zone the register holds that the time-zone command cannot carry
    // back (below UTC+0 or above UTC+12), chosen again after another: the
    // press refuses it with a word that names the range; nothing goes out,
    // not even the mode change, and nothing is said later. The zone stays
    // marked and is written once the user picks one the register takes.
    // UTC+0, not in the list, is one it takes.
    void zoneOutOfTheCommandRefusedAtThePress_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("refusal"); // empty: written
        QTest::newRow("UTC-1") << -1 << "Часовой пояс ККТ: UTC-1" << ZONE_REFUSED.arg("-1");
        QTest::newRow("UTC+13") << 13 << "Часовой пояс ККТ: UTC+13" << ZONE_REFUSED.arg("+13");
        QTest::newRow("UTC+19 (0x13 read as plain hours)")
            << 0x13 << "Часовой пояс ККТ: UTC+19" << ZONE_REFUSED.arg("+19");
        QTest::newRow("UTC+0") << 0 << "Часовой пояс ККТ: UTC+0" << QString();
    }
    void zoneOutOfTheCommandRefusedAtThePress()
    {
        QFETCH(int, held);
        QFETCH(QString, shown);
        QFETCH(QString, refusal);
        fx->device()->updateState([held](EmuState &s) { s.timeZoneOffset = held; });
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(zoneBox()->currentText(), shown);
        zoneBox()->setCurrentIndex(0);
        zoneBox()->setCurrentIndex(zoneBox()->count() - 1);
        QVERIFY(fx->common()->isZoneChanged());
        fx->device()->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        if (refusal.isEmpty()) {
            QVERIFY(fx->waitIdle());
            QTRY_VERIFY(!fx->window->shown);
            QCOMPARE(dialogLines(script), QStringList());
            QCOMPARE(editorCommands(fx->device()), QStringList{"d1 00 00"});
            QCOMPARE(fx->device()->state().timeZoneOffset, 0);
            return;
        }
        QCOMPARE(dialogLines(script), QStringList{"warning|Внимание|" + refusal});
        QVERIFY(!fx->page->isOperationActive());
        QVERIFY(!fx->common()->isBusy());
        QVERIFY(fx->common()->isZoneChanged());
        // No task went out (no mode change either), and no timer runs that
        // could say more later.
        QCOMPARE(fx->link->controller()->queuedTaskCount(), 0);
        const QList<EmuFrameRecord> frames = fx->device()->receivedFrames();
        QVERIFY(std::none_of(frames.cbegin(), frames.cend(), [](const EmuFrameRecord &f) { return f.isAddTask(); }));

        zoneBox()->setCurrentIndex(zoneBox()->findData(5));
        script.clear();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(editorCommands(fx->device()), QStringList{"d1 00 05"});
        QCOMPARE(fx->device()->state().timeZoneOffset, 5);
        QVERIFY(!fx->common()->isZoneChanged());
    }

    // The date input holds only the years the date command carries (two
    // BCD digits after 2000): one Up key too many on the year of 2099 stays
    // in 2099, one Down key on 2000 in 2000.
    void dateInputHoldsTheCommandsYears_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<int>("key");
        QTest::newRow("Up on 17.12.2099") << QDate(2099, 12, 17) << int(Qt::Key_Up);
        QTest::newRow("Down on 17.12.2000") << QDate(2000, 12, 17) << int(Qt::Key_Down);
    }
    void dateInputHoldsTheCommandsYears()
    {
        QFETCH(QDate, start);
        QFETCH(int, key);
        QCOMPARE(clock()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(clock()->maximumDate(), QDate(2099, 12, 31));
        clock()->setDate(start);
        QCOMPARE(clock()->date(), start);
        fx->page->show();
        clock()->setFocus();
        clock()->setCurrentSection(QDateTimeEdit::YearSection);
        QTest::keyClick(clock(), Qt::Key(key));
        QCOMPARE(clock()->date(), start);
    }

    // A zone the list does not have is shown as the register holds it, in
    // an item of its own; a later save of the time writes no zone. Chosen
    // again after another, it is the user's: written as it was read. A read
    // of a zone the list has drops the item.
    void unknownZone()
    {
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 1; });
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(zoneBox()->currentText(), QString("Часовой пояс ККТ: UTC+1"));
        QCOMPARE(zoneBox()->count(), 12);
        QVERIFY(!fx->common()->isZoneChanged());
        clock()->setTime(QTime(9, 0, 0));
        fx->device()->clearFrameLog();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(editorCommands(fx->device()), QStringList{"4b 09 00 00"});

        zoneBox()->setCurrentIndex(0);
        zoneBox()->setCurrentIndex(11);
        fx->device()->clearFrameLog();
        QVERIFY(press("pbSend"));
        QCOMPARE(editorCommands(fx->device()), QStringList{"d1 00 01"});
        QCOMPARE(fx->device()->state().timeZoneOffset, 1);

        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(zoneBox()->currentData().toInt(), 7);
        QCOMPARE(zoneBox()->count(), 11);
    }

    // A set the register keeps running past the editor's work limit ends
    // with the standard word: the register may have made it. The items after
    // it in the queue are never sent. Every item not confirmed is still
    // marked, and the link is free again afterwards.
    void unansweredSetEnds_data()
    {
        QTest::addColumn<int>("lostCommand");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QList<bool>>("marks"); // date, time, zone
        const QString cut = CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN;
        QTest::newRow("the date") << 0x64 << cut + notConfirmed("даты, времени, часового пояса")
                                  << QList<bool>{true, true, true};
        QTest::newRow("the time") << 0x4B << cut + notConfirmed("времени, часового пояса")
                                  << QList<bool>{false, true, true};
        QTest::newRow("the time zone") << 0xD1 << cut + notConfirmed("часового пояса")
                                       << QList<bool>{false, false, true};
    }
    void unansweredSetEnds()
    {
        QFETCH(int, lostCommand);
        QFETCH(QString, dialog);
        QFETCH(QList<bool>, marks);
        fx->common()->setStepWorkLimit(1000);
        QVERIFY(press("pbRefresh"));
        clock()->setDateTime(QDateTime(QDate(2031, 5, 17), QTime(13, 45, 10)));
        zoneBox()->setCurrentIndex(zoneBox()->findData(9));
        fx->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult,
                                                      EmuFaultTarget::command(quint8(lostCommand))));
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 20000);
        QVERIFY(!fx->window->shown);
        QCOMPARE(fx->common()->pendingAnswers(), 0);
        QVERIFY(!fx->common()->isBusy());
        QTRY_VERIFY(!fx->page->isOperationActive());
        QCOMPARE((QList<bool>{fx->common()->isDateChanged(), fx->common()->isTimeChanged(),
                              fx->common()->isZoneChanged()}),
                 marks);
        // Nothing after the given-up set went out.
        const QList<int> sets{0x64, 0x4B, 0xD1};
        for (int i = sets.indexOf(lostCommand) + 1; i < sets.size(); ++i)
            QCOMPARE(fx->link->receivedCommands(quint8(sets.at(i))), 0);
        QCOMPARE(fx->link->controller()->queuedTaskCount(), 0);

        // The device is free for the next read.
        script.clear();
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 5; });
        QVERIFY(press("pbRefresh"));
        QTRY_COMPARE(zoneBox()->currentData().toInt(), 5);
        QCOMPARE(dialogLines(script), QStringList());
    }

    // The marks follow the user's edits, not what the inputs show: a date
    // changed while its set goes out stays changed, so that the next save
    // sends it; a date set back to the one shown is a change all the same;
    // what a read fills in is none. (The page locks the inputs while its
    // operation runs; the editor's marks do not rely on it: its save is
    // called here directly, the register in programming mode.)
    void marksFollowTheUsersEdits()
    {
        QVERIFY(press("pbRefresh"));
        QVERIFY(!fx->common()->isDateChanged() && !fx->common()->isTimeChanged() && !fx->common()->isZoneChanged());
        const QDate shown = clock()->date();
        // Changed and set back: typed all the same.
        clock()->setDate(shown.addDays(1));
        clock()->setDate(shown);
        QVERIFY(fx->common()->isDateChanged());
        QVERIFY(!fx->common()->isTimeChanged());

        clock()->setDate(QDate(2031, 5, 17));
        fx->device()->clearFrameLog();
        fx->device()->setResultDelay(500);
        ScriptedDialogs script;
        fx->common()->save();
        QTRY_VERIFY(fx->link->receivedCommands(0x64) == 1);
        QVERIFY(fx->common()->isBusy());
        // While the set goes out.
        clock()->setDate(QDate(2031, 5, 18));
        fx->device()->setResultDelay(0);
        QTRY_VERIFY(!fx->common()->isBusy());
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(fx->device()->state().deviceDateTime().date(), QDate(2031, 5, 17));
        QVERIFY(fx->common()->isDateChanged());

        fx->device()->clearFrameLog();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(editorCommands(fx->device()), QStringList{"64 18 05 31"});
        QVERIFY(!fx->common()->isDateChanged());
    }

    // A lost date set, given up at the work limit or stopped by "Очистить
    // буфер": "Записать"
    // writes the date again, and says so no longer than it has to.
    void lostSetWrittenAgain_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("given up") << false
                                  << CUT + "ККТ не завершила команду за 1 с." + OUTCOME_UNKNOWN
                                         + notConfirmed("даты");
        QTest::newRow("stopped") << true << CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN + notConfirmed("даты");
    }
    void lostSetWrittenAgain()
    {
        QFETCH(bool, stopped);
        QFETCH(QString, dialog);
        QVERIFY(press("pbRefresh"));
        fx->common()->setStepWorkLimit(1000);
        clock()->setDate(QDate(2031, 5, 17));
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x64)));
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        if (stopped) {
            QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(0x64) == 1, 20000);
            fx->link->controller()->forceStopAll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 20000);
        QTRY_VERIFY(!fx->page->isOperationActive());
        QVERIFY(fx->common()->isDateChanged());

        fx->common()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        fx->device()->clearFrameLog();
        script.clear();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        QCOMPARE(editorCommands(fx->device()), QStringList{"64 17 05 31"});
        QVERIFY(!fx->common()->isDateChanged());
        QCOMPARE(fx->device()->state().deviceDateTime().date(), QDate(2031, 5, 17));
    }

    // The register holds UTC+7 and its zone read brings none: the register
    // goes silent on it, refuses it, gives an answer not understood. The
    // user is told (the standard word for the silence), the zone field shows
    // no zone (not the Moscow zone it showed before), and a save of the date
    // writes no zone.
    void lostZoneRead_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("dialog");
        const QString zone = QStringLiteral("warning|Внимание|") + ZONE_NOT_READ;
        QTest::newRow("silent") << "silent" << CUT + "ККТ не ответила за 1 с.";
        QTest::newRow("refused") << "refused" << zone.arg(frErrorText(0x93));
        QTest::newRow("not understood") << "malformed" << zone.arg("ответ ККТ не распознан");
    }
    void lostZoneRead()
    {
        QFETCH(QString, fault);
        QFETCH(QString, dialog);
        const bool silent = fault == QLatin1String("silent");
        fx->link->controller()->setPollInterval(100);
        fx->link->controller()->setSilenceLimit(500);
        fx->device()->updateState([](EmuState &s) { s.timeZoneOffset = 7; });
        const EmuFaultTarget zoneRead = EmuFaultTarget::command(0xD2);
        if (silent)
            fx->device()->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, zoneRead));
        else if (fault == QLatin1String("refused"))
            fx->device()->addAimedFault(EmuAimedFault::error(zoneRead, 0x93));
        else
            fx->device()->setCommandAnswer(QByteArray::fromHex("d2"), QByteArray::fromHex("5500"), 1);
        QCOMPARE(zoneBox()->currentIndex(), 0);
        ScriptedDialogs script;
        fx->child<QPushButton>("pbRefresh")->click();
        if (silent) {
            // Taken, then nothing more about it.
            QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(0xD2) == 1, 20000);
            fx->device()->setMuted(true);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{dialog}, 20000);
        fx->device()->setMuted(false);
        QCOMPARE(zoneBox()->currentIndex(), -1);
        QVERIFY(!fx->common()->isZoneChanged());
        QVERIFY(!fx->window->shown);
        QTRY_VERIFY(!fx->page->isOperationActive());

        fx->device()->clearAimedFaults();
        clock()->setDate(QDate(2031, 5, 17));
        fx->device()->clearFrameLog();
        QVERIFY(press("pbSend"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(editorCommands(fx->device()), QStringList{"64 17 05 31"});
        QCOMPARE(fx->device()->state().timeZoneOffset, 7);
    }

    // A read whose state read the register keeps running past the work
    // limit ends the same way; the zone read queued behind it never goes out.
    void unansweredStateEnds()
    {
        fx->common()->setStepWorkLimit(1000);
        fx->device()->updateState([](EmuState &s) { s.mode = 4; });
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x3F)));
        ScriptedDialogs script;
        fx->common()->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(dialogLines(script), QStringList{CUT + "ККТ не завершила команду за 1 с."},
                                  20000);
        QVERIFY(!fx->window->shown);
        QCOMPARE(fx->common()->pendingAnswers(), 0);
        QVERIFY(!fx->common()->isBusy());
        QCOMPARE(fx->link->receivedCommands(0xD2), 0);
        QCOMPARE(fx->link->controller()->queuedTaskCount(), 0);
    }

    // A read that lost one answer, a save after it: only what the user
    // changed is written, never the value shown for the item not read.
    void lostReadWritesOnlyTheTyped_data()
    {
        QTest::addColumn<int>("lostCommand");
        QTest::addColumn<QString>("typed"); // "date" or "zone"
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("the zone's read lost, the date typed") << 0xD2 << "date" << QStringList{"64 17 05 31"};
        QTest::newRow("the state's read lost, the zone typed") << 0x3F << "zone" << QStringList{"d1 00 09"};
    }
    void lostReadWritesOnlyTheTyped()
    {
        QFETCH(int, lostCommand);
        QFETCH(QString, typed);
        QFETCH(QStringList, writes);
        fx->common()->setStepWorkLimit(1000);
        fx->device()->updateState([](EmuState &s) {
            s.mode = 4;
            s.timeZoneOffset = 5;
        });
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(quint8(lostCommand))));
        ScriptedDialogs script;
        fx->common()->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!fx->common()->isBusy(), 20000);
        fx->device()->clearAimedFaults();
        if (typed == QLatin1String("date"))
            clock()->setDate(QDate(2031, 5, 17));
        else
            zoneBox()->setCurrentIndex(zoneBox()->findData(9));
        fx->device()->clearFrameLog();
        fx->common()->save();
        QTRY_VERIFY_WITH_TIMEOUT(!fx->common()->isBusy(), 20000);
        QCOMPARE(editorCommands(fx->device()), writes);
        QCOMPARE(fx->device()->state().timeZoneOffset, typed == QLatin1String("zone") ? 9 : 5);
    }

    // A stop of the task buffer ends a write under way at once with the
    // standard word (the date had gone out): its watch stops (nothing is
    // reported later as not answered), the overlay goes, the page is held
    // back no longer, and what was not confirmed is still to be written.
    void bufferStopEndsTheWrite()
    {
        QVERIFY(press("pbRefresh"));
        clock()->setDateTime(QDateTime(QDate(2031, 5, 17), QTime(13, 45, 10)));
        fx->device()->addAimedFault(
            EmuAimedFault::of(EmuAimedFault::Kind::LostResult, EmuFaultTarget::command(0x64)));
        ScriptedDialogs script;
        fx->child<QPushButton>("pbSend")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->common()->isBusy() && fx->link->receivedCommands(0x64) == 1, 20000);
        QSignalSpy idle(fx->common(), &ProgrammingEditorWidget::idle);
        fx->link->controller()->forceStopAll();
        QVERIFY(!fx->common()->isBusy());
        QCOMPARE(fx->common()->pendingAnswers(), 0);
        QCOMPARE(idle.count(), 1);
        QVERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script),
                 QStringList{CUT + "очищен буфер заданий ККТ." + OUTCOME_UNKNOWN + notConfirmed("даты, времени")});
        QVERIFY(!fx->page->isOperationActive());
        QVERIFY(fx->common()->isDateChanged() && fx->common()->isTimeChanged());
    }

    // Sweep: the read and the save on each kind of register, through the
    // page. One that works on the command for a while saying that it runs it
    // (slow; long, within the work limit) or answers only when asked, at the
    // product's own poll, gets through: no clear of the buffer under it,
    // nothing sent twice. One that runs it past the work limit, or goes
    // silent on it, ends the operation with the standard word (for a set,
    // that its outcome is not known): nothing queued behind it goes out, the
    // page is free for the next press.
    void registerKinds_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("word"); // empty: the operation succeeds
        for (const bool save : {false, true}) {
            const char *op = save ? "save" : "read";
            const QString unknown = save ? OUTCOME_UNKNOWN + notConfirmed("даты, часового пояса") : QString();
            QTest::addRow("%s, slow", op) << save << "slow" << QString();
            QTest::addRow("%s, long, says running", op) << save << "long" << QString();
            QTest::addRow("%s, stuck running", op)
                << save << "stuck" << CUT + "ККТ не завершила команду за 1 с." + unknown;
            QTest::addRow("%s, silent", op) << save << "silent" << CUT + "ККТ не ответила за 1 с." + unknown;
        }
        QTest::newRow("save, on request") << true << "on request" << QString();
    }
    void registerKinds()
    {
        QFETCH(bool, save);
        QFETCH(QString, kind);
        QFETCH(QString, word);
        constexpr int SilenceMs = 500;
        FrEmulator *device = fx->device();
        FrCommandsController *controller = fx->link->controller();
        const bool onRequest = kind == QLatin1String("on request");
        if (!onRequest) {
            controller->setPollInterval(100);
            controller->setSilenceLimit(SilenceMs);
        }
        // Already in programming mode: the mode change is short.
        device->updateState([](EmuState &s) {
            s.mode = 4;
            s.timeZoneOffset = 7;
        });
        const QDateTime wanted(QDate(2031, 5, 17), QTime(13, 45, 10));
        if (save) {
            clock()->setDate(wanted.date());
            zoneBox()->setCurrentIndex(zoneBox()->findData(9));
        }
        // The zone read, or the date set: the first of the save.
        const quint8 code = save ? 0x64 : 0xD2;
        const EmuFaultTarget target = EmuFaultTarget::command(code);
        if (kind == QLatin1String("slow"))
            device->addAimedFault(EmuAimedFault::slow(target, 3 * SilenceMs));
        else if (kind == QLatin1String("long")) {
            fx->common()->setStepWorkLimit(10 * SilenceMs);
            device->addAimedFault(EmuAimedFault::slow(target, 6 * SilenceMs));
        } else if (kind == QLatin1String("stuck") || kind == QLatin1String("silent")) {
            fx->common()->setStepWorkLimit(kind == QLatin1String("stuck") ? 2 * SilenceMs : 20 * SilenceMs);
            device->addAimedFault(EmuAimedFault::of(EmuAimedFault::Kind::LostResult, target));
        } else {
            device->setPushResults(false);
        }
        device->clearFrameLog();
        ScriptedDialogs script;
        fx->child<QPushButton>(save ? "pbSend" : "pbRefresh")->click();
        QTRY_VERIFY_WITH_TIMEOUT(fx->link->receivedCommands(code) == 1, 20000);
        const int clears = fx->link->receivedClears();
        if (kind == QLatin1String("silent"))
            device->setMuted(true);
        QVERIFY(fx->window->shown);
        QTRY_VERIFY_WITH_TIMEOUT(!fx->page->isOperationActive(), 30000);
        device->setMuted(false);
        QVERIFY(!fx->common()->isBusy());
        QVERIFY(!fx->window->shown);
        QCOMPARE(controller->queuedTaskCount(), 0);
        const QStringList sent = editorCommands(device);
        QVERIFY2(QSet<QString>(sent.cbegin(), sent.cend()).size() == sent.size(), qPrintable(sent.join("; ")));
        if (word.isEmpty()) {
            QCOMPARE(dialogLines(script), QStringList());
            // Nothing cleared the buffer under the command.
            QCOMPARE(fx->link->receivedClears(), clears);
            if (save) {
                QCOMPARE(sent, (QStringList{"64 17 05 31", "d1 00 09"}));
                QCOMPARE(device->state().deviceDateTime().date(), wanted.date());
                QCOMPARE(device->state().timeZoneOffset, 9);
                QVERIFY(!fx->common()->isDateChanged() && !fx->common()->isZoneChanged());
            } else {
                QCOMPARE(zoneBox()->currentData().toInt(), 7);
                QCOMPARE(clock()->date(), device->state().deviceDateTime().date());
            }
            return;
        }
        QTRY_COMPARE(dialogLines(script), QStringList{word});
        if (save) {
            // The zone set behind the date never went out; both stay to be written.
            QCOMPARE(sent, QStringList{"64 17 05 31"});
            QVERIFY(fx->common()->isDateChanged() && fx->common()->isZoneChanged());
        } else {
            QCOMPARE(zoneBox()->currentIndex(), -1);
        }

        // Free for the next press.
        device->clearAimedFaults();
        fx->common()->setStepWorkLimit(WaitCommandWidget::DeviceWorkLimitMs);
        script.clear();
        QVERIFY(press(save ? "pbSend" : "pbRefresh"));
        QTRY_VERIFY(!fx->window->shown);
        QCOMPARE(dialogLines(script), QStringList());
        if (save)
            QCOMPARE(device->state().timeZoneOffset, 9);
        else
            QCOMPARE(zoneBox()->currentData().toInt(), 7);
    }

    void zoneBytes_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("offset");
        QTest::newRow("3") << 0x03 << 3;
        QTest::newRow("plain 10") << 0x0A << 10;
        QTest::newRow("plain 12") << 0x0C << 12;
        QTest::newRow("BCD 10") << 0x10 << 10;
        QTest::newRow("BCD 11") << 0x11 << 11;
        QTest::newRow("BCD 12") << 0x12 << 12;
        QTest::newRow("13 is no zone") << 0x13 << 0x13;
        QTest::newRow("negative") << 0xFF << -1;
    }
    void zoneBytes()
    {
        QFETCH(int, byte);
        QFETCH(int, offset);
        QCOMPARE(ProgrammingCommonEditorWidget::zoneOffsetFromByte(quint8(byte)), offset);
    }
};

QTEST_MAIN(TestProgrammingCommonEditor)
#include "tst_programmingcommoneditorwidget.moc"
