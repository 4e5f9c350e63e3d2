/*
 * Tests TableCellExchange against an emulated register reached through LinkFixture, reading and
 * writing cells of table 7. Each run goes through a minimal WaitCommandWidget page that hands
 * every answer and error to its exchange and counts any the exchange does not claim. Most tests
 * arm faults or pacing on the emulated device, start a run and wait for the single finished
 * signal. They then check the failure lines, the cells signalled, the device's table and how many
 * add-task frames carried the command for a cell. init builds a fresh connected fixture in mode 4
 * with shortened poll and silence limits, and cleanup destroys it so no queue state crosses tests.
 */
#include "widgets/common/tablecellexchange.h"
#include "widgets/common/waitcommandwidget.h"

#include "support/linkfixture.h"

#include "emulator/emustate.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The smallest page: every answer and error goes to its exchange.
class ExchangePage : public WaitCommandWidget
{
public:
    ExchangePage(TableCellExchange::Direction direction, quint8 table)
        : exchange(this, direction, table, this)
    {
    }

    TableCellExchange exchange;
    // Counts results that neither takeAnswer nor takeError claimed; tests expect zero, so every
    // result reaching the page must belong to the exchange.
    int strayAnswers = 0;

protected:
    void frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override
    {
        // A false return means the result was not one the exchange was waiting for.
        if (!exchange.takeAnswer(cmdCode, tid, ba))
            ++strayAnswers;
    }
    void frCommandErrorHandler(quint8 cmdCode, quint8 tid, QByteArray ba) override
    {
        if (!exchange.takeError(cmdCode, tid, ba))
            ++strayAnswers;
    }
};

// Key for a cell in the value maps and failure lines, for example TableCell(2, 1) gives "2/1".
QString cellText(const TableCell &cell)
{
    return QStringLiteral("%1/%2").arg(cell.x()).arg(cell.y());
}

// One line per failure in the order failures() returns them, with the code in lowercase hex: cell
// 2/1 with code 0x93 gives "2/1 93", and code 0xFF gives "2/1 ff".
QStringList failureLines(const QList<TableCellExchange::Failure> &failures)
{
    QStringList out;
    for (const auto &f : failures)
        out << cellText(f.cell) + QStringLiteral(" ") + QString::number(f.code, 16);
    return out;
}

// Sections 1 to 3, name and fiscal number.
QList<TableCell> sectionCells()
{
    // Six cells in row order: 1/1, 1/2, 2/1, 2/2, 3/1, 3/2.
    QList<TableCell> cells;
    for (int row = 1; row <= 3; ++row)
        cells << TableCell(row, 1) << TableCell(row, 2);
    return cells;
}

QByteArray cp866(const QString &text)
{
    // Uses the emulator's own encoder, so the expected bytes match what the device stores and
    // returns.
    return EmuText::encode(text);
}

} // namespace

// Registered so that QTest columns and QFETCH can carry these enum types.
Q_DECLARE_METATYPE(EmuAimedFault::Kind)
Q_DECLARE_METATYPE(TableCellExchange::Direction)

class TestTableCellExchange : public QObject
{
    Q_OBJECT

private:
    // Shortened: the result requests, the silence the queue allows (a few
    // result requests), the work a cell may take.
    static constexpr int PollMs = 200;
    // Four result requests at PollMs = 200.
    static constexpr int SilenceMs = 800;
    static constexpr int WorkMs = 500;

    // Recreated by init for each test and reset by cleanup.
    std::unique_ptr<LinkFixture> link;

    // Counts add-task frames whose command starts with the code, the table, a zero byte and the
    // cell's x and y, one byte each. For code 0x46, table 7 and cell 2/1 the prefix is 46 07 00 02
    // 01. Result requests for the same task are not counted, so the figure is how often the cell
    // was sent.
    int commandsFor(quint8 code, quint8 table, const TableCell &cell) const
    {
        const QByteArray head = QByteArray(1, char(code)) + char(table) + '\0' + char(cell.x()) + char(cell.y());
        int n = 0;
        const QList<EmuFrameRecord> frames = link->device()->receivedFrames();
        for (const EmuFrameRecord &frame : frames) {
            if (frame.isAddTask() && frame.command.startsWith(head))
                ++n;
        }
        return n;
    }

private slots:
    void init()
    {
        link = std::make_unique<LinkFixture>();
        QVERIFY(link->isValid());
        QVERIFY(link->useTcp() != 0);
        // The mode is set on the device before the link connects.
        link->device()->updateState([](EmuState &s) { s.mode = 4; });
        QVERIFY(link->connectLink());
        // Short limits let lost results and silence end runs within seconds.
        link->controller()->setPollInterval(PollMs);
        link->controller()->setSilenceLimit(SilenceMs);
    }

    void cleanup()
    {
        link.reset();
    }

    // Reads of sections 1 to 3 with a fault aimed at section 2's name: what
    // is read, which cells fail, and how often the struck cell was asked for.
    void read_data()
    {
        QTest::addColumn<bool>("faulted");
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<int>("minAsked"); // reads of section 2's name
        QTest::addColumn<int>("maxAsked");

        using K = EmuAimedFault::Kind;
        const int always = EmuFaults::Always;
        // Rows that count passes use the exchange's own limit, so they follow any change to it.
        const int passes = TableCellExchange::IdlePassLimit;
        QTest::newRow("every cell answers") << false << K::Error << 1 << QStringList() << 1 << 1;
        // Error 0x93 is final: the cell fails at once and is never asked again.
        QTest::newRow("refused: final, asked once") << true << K::Error << always << QStringList{"2/1 93"} << 1 << 1;
        QTest::newRow("result lost once: asked again") << true << K::LostResult << 1 << QStringList() << 2 << 2;
        // Each pass re-sends the cell whose result never comes, so the count grows with the pass
        // limit; the range allows one more send that timing may add.
        QTest::newRow("result always lost: that cell only")
            << true << K::LostResult << always << QStringList{"2/1 ff"} << passes + 2 << passes + 3;
        QTest::newRow("task forgotten once") << true << K::ForgottenTask << 1 << QStringList() << 2 << 2;
        // Its error comes with the result request: each pass asks for it once.
        QTest::newRow("task always forgotten")
            << true << K::ForgottenTask << always << QStringList{"2/1 ff"} << passes + 1 << passes + 1;
        // The resend may or may not reach the device as a second add-task frame, so either count
        // is accepted.
        QTest::newRow("frame unheard once") << true << K::IgnoredFrame << 1 << QStringList() << 1 << 2;
        QTest::newRow("add-task reply lost once") << true << K::LostAddReply << 1 << QStringList() << 1 << 2;
    }

    void read()
    {
        QFETCH(bool, faulted);
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(int, times);
        QFETCH(QStringList, failures);
        QFETCH(int, minAsked);
        QFETCH(int, maxAsked);

        if (faulted) {
            // Aimed at reading table 7, row 2, field 1, and armed before the page exists so the
            // first send already meets it.
            const EmuFaultTarget target = EmuFaultTarget::cellRead(7, 2, 1);
            link->device()->addAimedFault(aimedFault(kind, target, times));
        }
        ExchangePage page(TableCellExchange::Direction::Read, 7);
        // Short work limit and settle interval keep the always-failing rows fast.
        page.exchange.setWorkLimit(WorkMs);
        page.exchange.setSettleInterval(300);
        QMap<QString, QByteArray> values;
        connect(&page.exchange, &TableCellExchange::cellRead, this,
                [&](const TableCell &cell, const QByteArray &value) { values.insert(cellText(cell), value); });
        QSignalSpy finished(&page.exchange, &TableCellExchange::finished);
        page.exchange.read(sectionCells());
        QVERIFY(page.exchange.isRunning());
        // The spy waits up to 30 s for the one finished signal.
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!page.exchange.isRunning());

        QCOMPARE(failureLines(page.exchange.failures()), failures);
        QMap<QString, QByteArray> expected{
            {"1/1", cp866("Отдел 1")}, {"1/2", QByteArray::fromHex("01")},
            {"2/1", cp866("Отдел 2")}, {"2/2", QByteArray::fromHex("01")},
            {"3/1", cp866("Отдел 3")}, {"3/2", QByteArray::fromHex("01")},
        };
        // A failed cell emits no cellRead, so it is taken out of the expected values.
        if (!failures.isEmpty())
            expected.remove("2/1");
        QCOMPARE(values, expected);
        const int asked = commandsFor(0x46, 7, TableCell(2, 1));
        // On failure the message shows the actual count.
        QVERIFY2(asked >= minAsked && asked <= maxAsked, qPrintable(QString::number(asked)));
        QCOMPARE(page.strayAnswers, 0);
        // Nothing is left in the queue to hold up later commands.
        finished.clear();
        // Reading only 1/1 avoids the aimed fault, so a failure or a missing finished signal here
        // would come from tasks left behind by the first run.
        page.exchange.read({TableCell(1, 1)});
        QVERIFY(finished.wait(30000));
        QVERIFY(page.exchange.failures().isEmpty());
    }

    // The register's pace: one that takes several result requests a cell,
    // pushing its results or giving them only when asked, is waited for
    // (each cell once, no clear under a task it runs); a silent one fails
    // every cell after the silence limit; one that keeps saying that it runs
    // a cell past the work limit has that cell given up, the others done.
    void registerPace_data()
    {
        QTest::addColumn<TableCellExchange::Direction>("direction");
        QTest::addColumn<QString>("pace");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<bool>("clears");
        QTest::addColumn<int>("minMs"); // the run takes at least this long

        using D = TableCellExchange::Direction;
        const QStringList none;
        const QStringList all{"1/1 ff", "2/1 ff"};
        const int passes = TableCellExchange::IdlePassLimit;
        for (const D d : {D::Read, D::Write}) {
            const QString dir = d == D::Read ? QStringLiteral("read, ") : QStringLiteral("write, ");
            QTest::newRow(qPrintable(dir + "slow register pushes")) << d << "slow" << none << false << 0;
            QTest::newRow(qPrintable(dir + "slow register answers on request"))
                << d << "on request" << none << false << 0;
            // A silent register has every cell fail only after the pass limit times the silence
            // limit, so the run takes at least that long.
            QTest::newRow(qPrintable(dir + "silent register")) << d << "silent" << all << true << passes * SilenceMs;
            // Only the stuck cell 2/1 fails, and no earlier than the pass limit times the work
            // limit.
            QTest::newRow(qPrintable(dir + "stuck running")) << d << "stuck" << QStringList{"2/1 ff"} << true
                                                             << passes * WorkMs;
        }
    }
    void registerPace()
    {
        QFETCH(TableCellExchange::Direction, direction);
        QFETCH(QString, pace);
        QFETCH(QStringList, failures);
        QFETCH(bool, clears);
        QFETCH(int, minMs);

        const bool read = direction == TableCellExchange::Direction::Read;
        // Ten result requests a cell, over twice the silence limit, and longer
        // than a result request and a settle of 1.5 s.
        const int delayMs = 10 * PollMs;
        // 10 × 200 = 2000 ms, more than twice SilenceMs of 800.
        if (pace == "slow" || pace == "on request")
            link->device()->setResultDelay(delayMs);
        // Without pushed results the device answers only to result requests.
        if (pace == "on request")
            link->device()->setPushResults(false);
        if (pace == "stuck") {
            const EmuFaultTarget target = read ? EmuFaultTarget::cellRead(7, 2, 1) : EmuFaultTarget::cellWrite(7, 2, 1);
            // Keeps cell 2/1 running for 60 s on every try, far past WorkMs.
            link->device()->addAimedFault(EmuAimedFault::slow(target, 60000, 1, EmuFaults::Always));
        }
        // Clears the log so commandsFor counts only this run's frames.
        link->device()->clearFrameLog();
        ExchangePage page(direction, 7);
        // The slow register's cells take their time within the default.
        if (pace == "stuck")
            page.exchange.setWorkLimit(WorkMs);
        int answered = 0;
        connect(&page.exchange, &TableCellExchange::cellRead, this, [&] { ++answered; });
        connect(&page.exchange, &TableCellExchange::cellWritten, this, [&] { ++answered; });
        QSignalSpy finished(&page.exchange, &TableCellExchange::finished);
        const QList<TableCell> cells{TableCell(1, 1), TableCell(2, 1)};
        // Muted only now, after the page is built and just before the run starts.
        if (pace == "silent")
            link->device()->setMuted(true);
        QElapsedTimer took;
        took.start();
        if (read) {
            page.exchange.read(cells);
        } else {
            QList<QPair<TableCell, QByteArray>> values;
            for (const TableCell &cell : cells)
                values.append({cell, cp866("Овощи")});
            page.exchange.write(values);
        }
        QVERIFY(finished.wait(60000));
        QVERIFY2(took.elapsed() >= minMs, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(failureLines(page.exchange.failures()), failures);
        // Each cell that did not fail is signalled once, for example 2 − 1 = 1 for the stuck rows.
        QCOMPARE(answered, cells.size() - failures.size());
        QCOMPARE(page.strayAnswers, 0);
        // Only the silent rows fail every cell. With a limit of 1, describe gives the first
        // failure and sums up the rest as "и еще 1".
        if (failures.size() == cells.size()) {
            const auto name = [](const TableCell &c) { return cellText(c); };
            QCOMPARE(TableCellExchange::describe(page.exchange.failures(), name, 1),
                     QStringLiteral("1/1: нет ответа ККТ\nи еще 1"));
        }
        // A muted device logged no frames worth counting, so the frame checks are skipped and the
        // device is unmuted.
        if (pace == "silent") {
            link->device()->setMuted(false);
            return;
        }
        QCOMPARE(link->receivedClears() > 0, clears);
        const quint8 code = read ? 0x46 : 0x50;
        if (!clears) {
            // Without a clear there is one pass, and each cell is sent exactly once.
            QCOMPARE(page.exchange.passCount(), 1);
            for (const TableCell &cell : cells)
                QCOMPARE(commandsFor(code, 7, cell), 1);
        } else {
            // Sent once a pass; the cells answered in the first pass only once.
            QCOMPARE(commandsFor(code, 7, TableCell(2, 1)), page.exchange.passCount());
            QCOMPARE(commandsFor(code, 7, TableCell(1, 1)), 1);
        }
    }

    // Writes of sections 1 and 2 with a fault at one cell or a value that does
    // not fit: the device's table afterwards and the cells reported.
    void write_data()
    {
        QTest::addColumn<QString>("firstName");
        // 0 means no fault is armed; faultField is then ignored.
        QTest::addColumn<int>("faultRow");   // 0: none
        QTest::addColumn<int>("faultField");
        QTest::addColumn<EmuAimedFault::Kind>("kind");
        QTest::addColumn<int>("times");
        QTest::addColumn<QStringList>("failures");

        using K = EmuAimedFault::Kind;
        const int always = EmuFaults::Always;
        const QString name = QStringLiteral("Овощи");
        QTest::newRow("all written") << name << 0 << 0 << K::Error << 1 << QStringList();
        QTest::newRow("name longer than its field")
            << QStringLiteral("Бакалея и молочные продукты") << 0 << 0 << K::Error << 1 << QStringList{"1/1 14"};
        QTest::newRow("one cell refused") << name << 2 << 2 << K::Error << always << QStringList{"2/2 93"};
        QTest::newRow("result lost once") << name << 2 << 1 << K::LostResult << 1 << QStringList();
        QTest::newRow("result always lost") << name << 2 << 1 << K::LostResult << always << QStringList{"2/1 ff"};
        // The lost result is at the first cell, so the later cells must still be written.
        QTest::newRow("first cell's result always lost")
            << name << 1 << 1 << K::LostResult << always << QStringList{"1/1 ff"};
    }

    void write()
    {
        QFETCH(QString, firstName);
        QFETCH(int, faultRow);
        QFETCH(int, faultField);
        QFETCH(EmuAimedFault::Kind, kind);
        QFETCH(int, times);
        QFETCH(QStringList, failures);

        if (faultRow != 0) {
            const EmuFaultTarget target = EmuFaultTarget::cellWrite(7, quint16(faultRow), quint8(faultField));
            link->device()->addAimedFault(aimedFault(kind, target, times));
        }
        // Taken before the run so failed cells can be checked against their old values.
        const EmuState before = link->device()->state();
        ExchangePage page(TableCellExchange::Direction::Write, 7);
        page.exchange.setWorkLimit(WorkMs);
        page.exchange.setSettleInterval(300);
        QStringList written;
        connect(&page.exchange, &TableCellExchange::cellWritten, this,
                [&](const TableCell &cell) { written << cellText(cell); });
        QSignalSpy finished(&page.exchange, &TableCellExchange::finished);
        const QList<QPair<TableCell, QByteArray>> cells{
            {TableCell(1, 1), cp866(firstName)}, {TableCell(1, 2), QByteArray::fromHex("05")},
            {TableCell(2, 1), cp866("Хлеб")}, {TableCell(2, 2), QByteArray::fromHex("06")},
        };
        page.exchange.write(cells);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);

        QCOMPARE(failureLines(page.exchange.failures()), failures);
        const EmuState after = link->device()->state();
        for (const auto &cell : cells) {
            const EmuCell at{7, quint16(cell.first.x()), quint8(cell.first.y())};
            // Matches "x/y " with a trailing space against the joined failure lines, for example
            // "2/2 93" contains "2/2 ".
            const bool failed = failures.join(' ').contains(cellText(cell.first) + ' ');
            QCOMPARE(written.contains(cellText(cell.first)), !failed);
            // A failed cell keeps its old value and a written one holds the sent bytes; comparing
            // as hex makes a mismatch readable.
            QCOMPARE(after.tables.value(at).toHex(' '),
                     (failed ? before.tables.value(at) : cell.second).toHex(' '));
        }
        QCOMPARE(page.strayAnswers, 0);
    }

    void describesFailures()
    {
        const QList<TableCellExchange::Failure> failures{
            {TableCell(2, 1), 0x14}, {TableCell(3, 2), 0xFF}, {TableCell(4, 1), 0x93}};
        auto name = [](const TableCell &c) { return QStringLiteral("отдел %1, поле %2").arg(c.x()).arg(c.y()); };
        // With no limit, describe gives one "name: text" line per failure, joined by newlines in
        // list order.
        QCOMPARE(TableCellExchange::describe(failures, name),
                 QStringLiteral("отдел 2, поле 1: Неверная длина\nотдел 3, поле 2: нет ответа ККТ\n"
                                "отдел 4, поле 1: Неверный номер поля"));
        // Limit 1: the first failure, then "и еще 2" for the other two.
        QCOMPARE(TableCellExchange::describe(failures, name, 1),
                 QStringLiteral("отдел 2, поле 1: Неверная длина\nи еще 2"));
        // A single cell is described by its name alone, with no separator.
        QCOMPARE(TableCellExchange::describeCells({TableCell(5, 2)}, name), QStringLiteral("отдел 5, поле 2"));
    }

    // A run of no cells ends at once.
    void emptyRun()
    {
        ExchangePage page(TableCellExchange::Direction::Write, 7);
        QSignalSpy finished(&page.exchange, &TableCellExchange::finished);
        page.exchange.write({});
        // With nothing to send, finished is emitted within write() itself, so no wait is needed.
        QCOMPARE(finished.size(), 1);
        QVERIFY(!page.exchange.isRunning());
    }
};

QTEST_MAIN(TestTableCellExchange)
#include "tst_tablecellexchange.moc"
