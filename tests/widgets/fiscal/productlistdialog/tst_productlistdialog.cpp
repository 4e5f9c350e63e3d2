/*
 * Tests the product directory dialog and its entry dialog against the settings store, driving them
 * by clicking their named child widgets. The directory test replays a scripted list of user steps
 * through perform. ScriptedDialogs receives the answers for the dialogs those steps open and keeps
 * a record of what was shown. Each row then checks the shown rows, the raw stored text, the empty
 * label, the remove button, the dialog record, the outcome and the selected product. The remaining
 * tests check layout, a read-only settings file, modal use through DialogService, and the entry
 * dialog's price and text checks.
 */
#include "korvosettings.h"
#include "widgets/fiscal/productadddialog.h"
#include "widgets/fiscal/productlistdialog.h"

#include "support/pagetesting.h"
#include "support/rawsettings.h"
#include "support/readonlyfile.h"
#include "support/testsettingsfolder.h"
#include "support/userentry.h"

#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// Marker for a key never written, so it differs from a stored empty string; the angle brackets
// keep it apart from any text the tests store or show.
const QString ABSENT = QStringLiteral("<absent>");
// Marker that shownRows returns in place of the full sample list, so data rows need not spell out
// the samples.
const QString SAMPLES = QStringLiteral("<samples>");

// The stored directory as it stands in the store, bypassing the settings class.
QString storedText()
{
    // Reads the key directly, so the check sees exactly what the dialog wrote, including malformed
    // text it left alone.
    const QVariant value = RawSettings().value("KORVO/korvoProductItems");
    return value.isValid() ? value.toString() : ABSENT;
}

void storeText(const QString &text)
{
    RawSettings().setValue("KORVO/korvoProductItems", text);
}

// The common "name|price|unit" form for shown rows and products, with the price in its own string
// form, e.g. "Кабель|250.50|м".
QString productText(const ProductItem &item)
{
    return item.name() + '|' + item.price().toString() + '|' + item.unit();
}

QString sampleRows()
{
    // Builds the sample list in the same form as shownRows, so the two can be compared as strings.
    QStringList rows;
    for (const ProductItem &item : KorvoSettings::sampleProductItems())
        rows << productText(item);
    return rows.join(';');
}

// The rows of the list as shown, "name|price|unit;...".
QString shownRows(ProductListDialog &dialog)
{
    // Cells are read through the view's model by display data, so the text is what the user sees,
    // with prices already formatted.
    const QAbstractItemModel *model = dialog.findChild<QTableView *>("tableView")->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join('|');
    }
    const QString text = rows.join(';');
    // An empty list stays "" even if the sample list were empty, so an emptied directory is never
    // mistaken for the samples.
    return text == sampleRows() && !text.isEmpty() ? SAMPLES : text;
}

// Types the fields of the entry dialog: "name|price|unit".
void fillEntry(QDialog *dialog, const QString &entry)
{
    // Splits on '|': "   |0|" gives a name of three spaces, price 0 and an empty unit; a price
    // that is not a number becomes 0.
    dialog->findChild<QLineEdit *>("leName")->setText(entry.section('|', 0, 0));
    dialog->findChild<QDoubleSpinBox *>("dbPrice")->setValue(entry.section('|', 1, 1).toDouble());
    dialog->findChild<QLineEdit *>("leEdinica")->setText(entry.section('|', 2, 2));
}

// Holds the dialog's outcome as text: "open" until perform sees Accepted, or until directory sees
// a rejection on a final "cancel".
struct Outcome
{
    QString result = QStringLiteral("open");
};

} // namespace

class TestProductListDialog : public QObject
{
    Q_OBJECT

private:
    // Holds a fresh settings folder for each test function; it is made in init and dropped in
    // cleanup, so one data row's stored directory does not reach the next.
    std::unique_ptr<TestSettingsFolder> tmp;

    // One user action on the dialog (recreated by "restart"):
    //   add:<name|price|unit>     "Добавить", fill the entry, "Ок"
    //   add-refused:<entry>       "Добавить", fill, "Ок" refused with a warning, "Отмена"
    //   add-cancelled:<entry>     "Добавить", fill, "Отмена"
    //   select:<row>  deselect  remove  ok  cancel
    //   store:<text>              another writer replaces the stored directory
    //   restart                   the dialog closed and opened anew
    void perform(std::unique_ptr<ProductListDialog> &dialog, ScriptedDialogs &script,
                 Outcome &outcome, const QString &step)
    {
        // The verb is the text before the first colon.
        const QString verb = step.section(':', 0, 0);
        // The argument is everything after the first colon, so "store:[{"edinica":"м",...}]" keeps
        // the colons inside its JSON.
        const QString argument = step.section(':', 1);
        // Looked up for each step, because "restart" replaces the dialog.
        QTableView *table = dialog->findChild<QTableView *>("tableView");
        const auto click = [&](const char *name) {
            dialog->findChild<QPushButton *>(name)->click();
        };
        if (verb == "add") {
            // The handler answers the entry dialog the add button opens: it fills the fields,
            // presses Ок and returns the entry's own result as the answer.
            script.answerWith([argument](QDialog *entry) {
                fillEntry(entry, argument);
                entry->findChild<QPushButton *>("pushButton")->click();
                return entry->result();
            });
            click("pbAdd");
        } else if (verb == "add-refused" || verb == "add-cancelled") {
            const bool refused = verb == "add-refused";
            // For a refusal, Ок is pressed first and must be turned down, then Отмена closes the
            // entry; a cancellation presses only Отмена.
            script.answerWith([argument, refused](QDialog *entry) {
                fillEntry(entry, argument);
                if (refused)
                    entry->findChild<QPushButton *>("pushButton")->click();
                entry->findChild<QPushButton *>("pushButton_2")->click();
                return entry->result();
            });
            // The warning that the refused Ок raises gets an answer of its own, or the step would
            // leave a dialog unanswered.
            if (refused)
                script.answer(QMessageBox::Ok);
            click("pbAdd");
        } else if (verb == "select") {
            table->selectRow(argument.toInt());
        } else if (verb == "deselect") {
            table->clearSelection();
        } else if (verb == "remove") {
            click("pbRemove");
        } else if (verb == "ok") {
            // A warning, if any, is closed with its only button.
            click("pbSelect");
        } else if (verb == "cancel") {
            click("pbCancel");
        } else if (verb == "store") {
            storeText(argument);
        } else if (verb == "restart") {
            // A new dialog reads the store again, so steps after this one test what was saved; the
            // outcome is reset so an earlier acceptance does not carry over.
            dialog = std::make_unique<ProductListDialog>();
            outcome = Outcome();
        } else {
            // QFAIL only returns from perform; directory checks currentTestFailed after each step
            // to stop.
            QFAIL(qPrintable("unknown step " + step));
        }
        // Checked after every step, so the first step that accepts the dialog marks the outcome,
        // even when later steps follow.
        if (dialog->result() == QDialog::Accepted)
            outcome.result = "accepted";
    }

private slots:
    // Every test function starts with an empty, valid settings folder.
    void init()
    {
        tmp = std::make_unique<TestSettingsFolder>();
        QVERIFY(tmp->isValid());
    }

    void cleanup() { tmp.reset(); }

    // Checks the fixed form: window title and size, a read-only single-row-selection table, column
    // headers and widths, the empty-list label and the button texts.
    void form()
    {
        ProductListDialog dialog;
        QCOMPARE(dialog.objectName(), QString("ProductListDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Справочник товаров"));
        QCOMPARE(dialog.size(), QSize(574, 378));
        auto *table = dialog.findChild<QTableView *>("tableView");
        QCOMPARE(table->editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
        QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(table->verticalHeader()->isHidden());
        const QAbstractItemModel *model = table->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Наименование"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QString("Цена"));
        QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), QString("Единица измерения"));
        // The name and price columns have fixed widths; the unit column only has to fit its header
        // and be at least 50 pixels.
        QCOMPARE(table->columnWidth(0), 400);
        QCOMPARE(table->columnWidth(1), 80);
        // The unit column is as wide as its header needs.
        QVERIFY2(table->columnWidth(2) >= table->horizontalHeader()->sectionSizeHint(2),
                 qPrintable(QString::number(table->horizontalHeader()->sectionSizeHint(2))));
        QVERIFY(table->columnWidth(2) >= 50);
        auto *label = dialog.findChild<QLabel *>("lbNoItems");
        QCOMPARE(label->text(),
                 QString("Справочник пуст. Добавьте новые записи с помощью кнопки \"Добавить\""));
        QVERIFY(label->wordWrap());
        QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
        QStringList buttons;
        for (const char *name : {"pbAdd", "pbRemove", "pbCancel", "pbSelect"})
            buttons << dialog.findChild<QPushButton *>(name)->text();
        QCOMPARE(buttons, QStringList({"Добавить", "Удалить", "Отмена", "Ок"}));

        // Shown, the list shows every column whole, the unit header too,
        // without scrolling sideways.
        dialog.show();
        // Geometry is only settled once the window is exposed, so the viewport checks below need
        // the dialog shown.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QHeaderView *header = table->horizontalHeader();
        QCOMPARE(header->offset(), 0);
        // The unit column must end inside the viewport with no scroll offset, so all three columns
        // fit without a horizontal scroll bar.
        QVERIFY2(header->sectionViewportPosition(2) + header->sectionSize(2) <= table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 + %2 > %3")
                                .arg(header->sectionViewportPosition(2))
                                .arg(header->sectionSize(2))
                                .arg(table->viewport()->width())));
        QVERIFY(!table->horizontalScrollBar()->isVisible());

        // The entry's price spin box bounds the price to 0 through 15000 with two decimals; the
        // adding rows below rely on this range.
        ProductAddDialog entry;
        QCOMPARE(entry.windowTitle(), QString("Добавление товара"));
        QCOMPARE(entry.size(), QSize(400, 300));
        auto *price = entry.findChild<QDoubleSpinBox *>("dbPrice");
        QCOMPARE(price->minimum(), 0.0);
        QCOMPARE(price->maximum(), 15000.0);
        QCOMPARE(price->decimals(), 2);
        QCOMPARE(entry.findChild<QPushButton *>("pushButton")->text(), QString("Ок"));
        QCOMPARE(entry.findChild<QPushButton *>("pushButton_2")->text(), QString("Отмена"));
    }

    // Each row gives the stored text before the run, the steps, the expected shown rows and stored
    // text, the visibility of the empty label, whether remove is enabled, the dialog record, the
    // outcome and the selected product's text.
    void directory_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("noItems");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("selected");

        // The record line that the entry dialog leaves when shown, in the record's kind|title|text
        // form as the rows expect it.
        const QString entry = "other|Добавление товара|";
        const QString cable = R"({"edinica":"м","name":"Кабель","price":"250.50"})";
        const QString mouse = R"({"edinica":"шт.","name":"Мышь","price":"700.00"})";
        const QString pad = R"({"edinica":"шт.","name":"Коврик","price":"99.90"})";
        const QString threeStored = '[' + cable + ',' + mouse + ',' + pad + ']';
        // The text of an empty product: no name, price 0.00, no unit; the rows expect it when
        // nothing is selected.
        const QString none = "|0.00|";
        // The list selects its first row whenever it is filled.
        const QString first = productText(KorvoSettings::sampleProductItems().at(0));
        const QString cableRow = "Кабель|250.50|м";

        // With no stored key the samples are shown but not written, remove stays disabled and the
        // first sample is selected.
        QTest::newRow("samples while nothing stored")
            << ABSENT << QStringList() << SAMPLES << ABSENT << false << false << QStringList()
            << "open" << first;
        // The first add replaces the samples, and a price typed as 250.5 is shown and stored as
        // "250.50".
        QTest::newRow("first add replaces the samples")
            << ABSENT << QStringList({"add:Кабель|250.5|м"}) << "Кабель|250.50|м"
            << '[' + cable + ']' << false << true << QStringList({entry}) << "open" << cableRow;
        QTest::newRow("adds go to the end, duplicates kept")
            << ABSENT
            << QStringList({"add:Кабель|250.5|м", "add:Мышь|700|шт.", "add:Кабель|250.5|м"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Кабель|250.50|м"
            << '[' + cable + ',' + mouse + ',' + cable + ']' << false << true
            << QStringList({entry, entry, entry}) << "open" << cableRow;
        QTest::newRow("empty name refused")
            << ABSENT << QStringList({"add-refused:|10|шт."}) << SAMPLES << ABSENT << false
            << false << QStringList({entry, "warning|Внимание|Введине наименование товара"})
            << "open" << first;
        QTest::newRow("name of spaces, no unit, price 0")
            << ABSENT << QStringList({"add:   |0|"}) << "   |0.00|"
            << R"([{"edinica":"","name":"   ","price":"0.00"}])" << false << true
            << QStringList({entry}) << "open" << "   |0.00|";
        // Typing 20000 is clamped to the spin box maximum, so 15000.00 is shown and stored.
        QTest::newRow("price held to 15000")
            << ABSENT << QStringList({"add:Сервер|20000|шт."}) << "Сервер|15000.00|шт."
            << R"([{"edinica":"шт.","name":"Сервер","price":"15000.00"}])" << false << true
            << QStringList({entry}) << "open" << "Сервер|15000.00|шт.";
        // Cancelling the entry leaves both the list and the stored text unchanged.
        QTest::newRow("cancelled entry adds nothing")
            << threeStored << QStringList({"add-cancelled:Кабель|1|м"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList({entry}) << "open" << cableRow;
        QTest::newRow("remove the selected row")
            << threeStored << QStringList({"select:1", "remove"})
            << "Кабель|250.50|м;Коврик|99.90|шт." << '[' + cable + ',' + pad + ']' << false
            << true << QStringList() << "open" << cableRow;
        // With no selection, remove changes nothing, and the selected product is empty.
        QTest::newRow("remove without a selection")
            << threeStored << QStringList({"deselect", "remove"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList() << "open" << none;
        // Removing the last row stores "[]", not an absent key, so after a restart the list stays
        // empty instead of showing samples.
        QTest::newRow("emptied directory stays empty after a restart")
            << '[' + cable + ']' << QStringList({"select:0", "remove", "restart"}) << "" << "[]"
            << true << false << QStringList() << "open" << none;
        QTest::newRow("samples cannot be removed")
            << ABSENT << QStringList({"select:0", "remove"}) << SAMPLES << ABSENT << false << false
            << QStringList() << "open" << productText(KorvoSettings::sampleProductItems().at(0));
        QTest::newRow("add to an emptied directory")
            << "[]" << QStringList({"add:Кабель|250.5|м"}) << "Кабель|250.50|м"
            << '[' + cable + ']' << false << true << QStringList({entry}) << "open" << cableRow;
        QTest::newRow("added product stays after a restart")
            << ABSENT << QStringList({"add:Кабель|250.5|м", "restart"}) << "Кабель|250.50|м"
            << '[' + cable + ']' << false << true << QStringList({entry}) << "open" << cableRow;
        // Ок with no explicit pick accepts the first row, which the list selects when filled.
        QTest::newRow("Ок at once takes the first row")
            << threeStored << QStringList({"ok"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList() << "accepted" << cableRow;
        QTest::newRow("pick after deselecting warns")
            << threeStored << QStringList({"select:2", "deselect", "ok"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList({"warning|Внимание|Необходимо выбрать продукт из списка"}) << "open"
            << none;
        QTest::newRow("pick a row")
            << threeStored << QStringList({"select:2", "ok"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList() << "accepted" << "Коврик|99.90|шт.";
        QTest::newRow("pick a sample")
            << ABSENT << QStringList({"select:3", "ok"}) << SAMPLES << ABSENT << false << false
            << QStringList() << "accepted"
            << productText(KorvoSettings::sampleProductItems().at(3));
        // Another writer shrinks the store after row 2 is picked: the shown rows stay as they
        // were, yet the selected product comes back empty.
        QTest::newRow("selected row gone from the store")
            << threeStored << QStringList({"select:2", "store:[" + cable + "]"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << '[' + cable + ']' << false
            << true << QStringList() << "open" << none;
        QTest::newRow("cancel")
            << threeStored << QStringList({"select:0", "cancel"})
            << "Кабель|250.50|м;Мышь|700.00|шт.;Коврик|99.90|шт." << threeStored << false << true
            << QStringList() << "rejected" << "Кабель|250.50|м";
        // Stored price forms: "12,5" reads as 12.50, a missing unit as empty, "abc" as 0.00, and
        // the bare 7 as an empty row; the stored text is left untouched because nothing changed.
        QTest::newRow("stored price forms")
            << R"([{"name":"А","price":"12,5","edinica":"шт."},{"name":"Б","price":"12.5"},)"
               R"({"name":"В","price":"abc"},7])"
            << QStringList() << "А|12.50|шт.;Б|12.50|;В|0.00|;|0.00|"
            << R"([{"name":"А","price":"12,5","edinica":"шт."},{"name":"Б","price":"12.5"},)"
               R"({"name":"В","price":"abc"},7])"
            << false << true << QStringList() << "open" << "А|12.50|шт.";
        QTest::newRow("stored empty directory")
            << "[]" << QStringList() << "" << "[]" << true << false << QStringList() << "open"
            << none;
        // Text that is not JSON shows as an empty directory and is not overwritten.
        QTest::newRow("broken stored text is an empty directory")
            << "Кабель;250;м" << QStringList() << "" << "Кабель;250;м" << true << false
            << QStringList() << "open" << none;
    }

    void directory()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, steps);
        QFETCH(QString, rows);
        QFETCH(QString, stored);
        QFETCH(bool, noItems);
        QFETCH(bool, removable);
        QFETCH(QStringList, dialogs);
        QFETCH(QString, result);
        QFETCH(QString, selected);

        if (before != ABSENT)
            storeText(before);
        ScriptedDialogs script;
        auto dialog = std::make_unique<ProductListDialog>();
        Outcome outcome;
        // The spy watches the dialog made here.
        QSignalSpy rejected(dialog.get(), &QDialog::rejected);
        for (const QString &step : steps) {
            perform(dialog, script, outcome, step);
            if (QTest::currentTestFailed())
                return;
        }
        // A rejection only counts as the outcome when "cancel" was the final step.
        if (!rejected.isEmpty() && steps.last() == "cancel")
            outcome.result = "rejected";

        QCOMPARE(shownRows(*dialog), rows);
        QCOMPARE(storedText(), stored);
        // isVisibleTo is used because the dialog is never shown; it checks the visibility the
        // dialog itself set.
        QCOMPARE(dialog->findChild<QLabel *>("lbNoItems")->isVisibleTo(dialog.get()), noItems);
        QCOMPARE(dialog->findChild<QTableView *>("tableView")->isVisibleTo(dialog.get()), !noItems);
        QCOMPARE(dialog->findChild<QPushButton *>("pbRemove")->isEnabled(), removable);
        QCOMPARE(dialogLines(script), dialogs);
        // No queued answer may be left over, so each scripted dialog must actually have appeared.
        QCOMPARE(script.pendingAnswers(), 0);
        QCOMPARE(outcome.result, result);
        QCOMPARE(productText(dialog->selectedProduct()), selected);
    }

    // Both kinds of change that write the store are tried.
    void changeTheStoreDoesNotTakeIsSaid_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("add") << "add:Мышь|700|шт.";
        QTest::newRow("remove") << "remove";
    }

    // A change of the directory that the settings store does not take (its
    // file read-only) is said, with the reason; the file stays as it was.
    void changeTheStoreDoesNotTakeIsSaid()
    {
        QFETCH(QString, step);
        storeText(R"([{"edinica":"м","name":"Кабель","price":"250.50"}])");
        // The file's bytes are kept before it is made read-only, so the check at the end can prove
        // it was not rewritten.
        const QString fileName = KorvoSettings().fileName();
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        ReadOnlyFile readOnly(fileName);
        QVERIFY(readOnly.isValid());

        ScriptedDialogs script;
        auto dialog = std::make_unique<ProductListDialog>();
        Outcome outcome;
        // With one stored row, the first row is selected, so "remove" has a row to remove.
        perform(dialog, script, outcome, step);
        const QString warning = "warning|Внимание|Справочник товаров не сохранён: файл настроек " + fileName
            + " доступен только для чтения";
        // Only warning lines are compared, since "add" also records the entry dialog.
        QCOMPARE(dialogLines(script).filter("warning"), QStringList({warning}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The directory as the cash page runs it: modally, through the dialog layer.
    void runThroughTheDialogLayer()
    {
        storeText(R"([{"edinica":"шт.","name":"Мышь","price":"700.00"}])");
        ScriptedDialogs script;
        // The handler picks row 0 and presses pbSelect, and DialogService::exec returns the result
        // that handler gives.
        script.answerWith([](QDialog *d) {
            d->findChild<QTableView *>("tableView")->selectRow(0);
            d->findChild<QPushButton *>("pbSelect")->click();
            return d->result();
        });
        ProductListDialog dialog;
        QCOMPARE(DialogService::exec(&dialog), int(QDialog::Accepted));
        // The record holds the dialog's class name and window title.
        QCOMPARE(script.lastRecord().dialogClass, QString("ProductListDialog"));
        QCOMPARE(script.lastRecord().title, QString("Справочник товаров"));
        const ProductItem item = dialog.selectedProduct();
        // Prices are kept as integers in hundredths: 700.00 is raw 70000 at scale 100.
        QCOMPARE(item.price().scale(), 100);
        QCOMPARE(item.price().raw(), qint64(70000));
        QCOMPARE(productText(item), QString("Мышь|700.00|шт."));
    }

    // Raw price is the value times 100: 99.9 gives 9990, and 0.01 gives 1, the smallest step.
    void entryGivesTheProduct_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("raw");
        QTest::newRow("whole") << "Мышь" << 700.0 << qint64(70000);
        QTest::newRow("cents") << "Коврик" << 99.9 << qint64(9990);
        QTest::newRow("smallest") << "Скрепка" << 0.01 << qint64(1);
        QTest::newRow("largest") << "Сервер" << 15000.0 << qint64(1500000);
    }

    void entryGivesTheProduct()
    {
        QFETCH(QString, name);
        QFETCH(double, price);
        QFETCH(qint64, raw);
        ProductAddDialog entry;
        entry.findChild<QLineEdit *>("leName")->setText(name);
        entry.findChild<QDoubleSpinBox *>("dbPrice")->setValue(price);
        entry.findChild<QLineEdit *>("leEdinica")->setText("шт.");
        entry.findChild<QPushButton *>("pushButton")->click();
        QCOMPARE(entry.result(), int(QDialog::Accepted));
        QCOMPARE(entry.product().name(), name);
        QCOMPARE(entry.product().price().scale(), 100);
        QCOMPARE(entry.product().price().raw(), raw);
        QCOMPARE(entry.product().unit(), QString("шт."));
    }

    // The entry's texts go to the register as a position's name (64 bytes)
    // and unit: "Ок" keeps the product only when they fit; else a warning
    // names the field, and the entry stays open with the text as entered.
    void entryChecksItsTexts_data()
    {
        // Each row names the edit to change, the text to put in it, how it is entered and the
        // warnings expected.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("how");
        QTest::addColumn<QStringList>("dialogs");
        // Sixty-four Cyrillic letters; CP866 takes one byte per letter, so one more letter makes
        // the 65 bytes in the warning.
        const QString name64(64, QChar(0x0416));
        // Every case runs twice, typed and pasted, and the row name is suffixed with
        // UserEntry::name of the way used.
        for (const UserEntry::How how : {UserEntry::How::Typed, UserEntry::How::Pasted}) {
            const auto add = [how](const QString &name, const QString &input, const QString &value) -> QTestData & {
                return QTest::newRow(qPrintable(name + ", " + UserEntry::name(how))) << input << value << int(how);
            };
            add("name with quotes", "leName", "Хлеб «Бородинский»")
                << QStringList("warning|Внимание|Наименование товара: в кодовой странице ККТ (CP866) нет символов "
                               "«, ». Замените их.");
            add("name of 64 bytes", "leName", name64) << QStringList();
            add("name of 65 bytes", "leName", name64 + "Ж")
                << QStringList("warning|Внимание|Наименование товара: ККТ принимает не больше 64 байт, введено 65.");
            add("unit with a superscript", "leEdinica", "м²")
                << QStringList("warning|Внимание|Единица измерения: в кодовой странице ККТ (CP866) нет символов ². "
                               "Замените их.");
            // "№" is accepted, so the expected record for this case is empty.
            add("unit with a number sign", "leEdinica", "уп. №2") << QStringList();
        }
    }
    void entryChecksItsTexts()
    {
        QFETCH(QString, input);
        QFETCH(QString, value);
        QFETCH(int, how);
        QFETCH(QStringList, dialogs);
        ProductAddDialog entry;
        // The entry is shown so that typing and pasting act on a visible widget.
        entry.show();
        QVERIFY(QTest::qWaitForWindowExposed(&entry));
        // The other fields first get valid text, so only the field under test can cause a refusal.
        fillEntry(&entry, "Хлеб|50|шт.");
        auto *edit = entry.findChild<QLineEdit *>(input);
        UserEntry::enter(edit, value, UserEntry::How(how));
        // The edit must keep the text as entered; the check happens on Ок, not while typing.
        QCOMPARE(edit->text(), value);
        ScriptedDialogs script;
        entry.findChild<QPushButton *>("pushButton")->click();
        QCOMPARE(dialogLines(script), dialogs);
        // A refused entry stays open with its result still Rejected; an accepted one closes with
        // Accepted.
        QCOMPARE(entry.result(), int(dialogs.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(entry.isVisible(), !dialogs.isEmpty());
        if (dialogs.isEmpty())
            QCOMPARE(input == "leName" ? entry.product().name() : entry.product().unit(), value);
    }
};

// Provides main for this test class; the moc include supplies its meta-object code.
QTEST_MAIN(TestProductListDialog)
#include "tst_productlistdialog.moc"
