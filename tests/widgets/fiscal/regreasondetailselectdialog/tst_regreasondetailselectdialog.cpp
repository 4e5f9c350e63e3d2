/*
 * Tests a dialog that maps a 32-bit registration-reason mask onto a two-column table of checkable
 * reasons, and reads the mask back from the ticks. The tests check the form's layout and texts,
 * the mapping in both directions, live updates when a box is ticked, and how the Ok and Cancel
 * buttons close the dialog. Each test builds its own dialog from a starting mask and reaches the
 * table only through the child named "tableView".
 */
#include "widgets/fiscal/regreasondetailselectdialog.h"

#include "dialogs/scripteddialogs.h"
#include "support/pagetesting.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

namespace {

// Bits 0 to 8, 15 to 20 and 31.
constexpr quint32 ALL_REASONS = 0x801F81FFu;

} // namespace

class TestRegReasonDetailSelectDialog : public QObject
{
    Q_OBJECT

private:
    // The qobject_cast yields null if the view's model is not a QStandardItemModel, and callers
    // dereference the result without checking.
    static QStandardItemModel *model(RegReasonDetailSelectDialog &dialog)
    {
        return qobject_cast<QStandardItemModel *>(dialog.findChild<QTableView *>("tableView")->model());
    }

    // Reads the check state of column 0 only, so the list comes back in ascending row order to
    // match the expected lists in masks_data.
    static QList<int> tickedRows(RegReasonDetailSelectDialog &dialog)
    {
        QList<int> rows;
        QStandardItemModel *m = model(dialog);
        for (int row = 0; row < m->rowCount(); ++row) {
            if (m->item(row, 0)->checkState() == Qt::Checked)
                rows << row;
        }
        return rows;
    }

private slots:
    void form()
    {
        RegReasonDetailSelectDialog dialog(0);
        QCOMPARE(dialog.objectName(), QString("RegReasonDetailSelectDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Код причины перерегистрации"));
        QCOMPARE(dialog.size(), QSize(502, 409));
        auto *view = dialog.findChild<QTableView *>("tableView");
        QVERIFY(view);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->selectionMode(), QAbstractItemView::NoSelection);
        QVERIFY(view->verticalHeader()->isHidden());
        QCOMPARE(view->columnWidth(0), 32);
        QVERIFY(view->horizontalHeader()->stretchLastSection());
        QStandardItemModel *m = model(dialog);
        QCOMPARE(m->parent(), &dialog);
        QCOMPARE(m->rowCount(), 16);
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString());
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Описание"));
        QCOMPARE(m->item(0, 1)->text(), QString("Замена фискального накопителя"));
        QCOMPARE(m->item(15, 1)->text(), QString("Иные причины"));
        // The last row carries bit 31, so the bit gap (bits 9 to 14 and 21 to 30) lies between
        // rows; the mask is not simply 1 << row.
        QCOMPARE(m->item(15, 0)->data(RegReasonDetailSelectDialog::MaskRole).toUInt(), 0x80000000u);
        QVERIFY(m->item(3, 0)->isCheckable());
        QVERIFY(!m->item(3, 0)->isEditable());
        QVERIFY(!m->item(3, 1)->isEditable());
        QCOMPARE(dialog.findChild<QPushButton *>("pushButton")->text(), QString("Отмена"));
        QCOMPARE(dialog.findChild<QPushButton *>("pbOk")->text(), QString("Ок"));
    }

    // Row r carries bit r for rows 0 to 8, bit r + 6 for rows 9 to 14, and bit 31 for row 15. For
    // example, 0x8100 sets bits 8 and 15, which tick rows 8 and 9.
    void masks_data()
    {
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<quint32>("result");
        QTest::newRow("none") << 0u << QList<int>() << 0u;
        QTest::newRow("all ones") << 0xFFFFFFFFu
                                  << QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
                                  << ALL_REASONS;
        // 0x7E00 sets only bits 9 to 14, which no row carries, so nothing is ticked. reasonMask
        // then returns 0, showing the mask is rebuilt from the ticks and unknown bits are dropped.
        QTest::newRow("bits no reason carries") << 0x7E00u << QList<int>() << 0u;
        QTest::newRow("top bit only") << 0x80000000u << QList<int>({15}) << 0x80000000u;
        QTest::newRow("OFD and address") << 0x0Au << QList<int>({1, 3}) << 0x0Au;
        QTest::newRow("bit 8 and 15") << 0x8100u << QList<int>({8, 9}) << 0x8100u;
    }
    void masks()
    {
        QFETCH(quint32, mask);
        QFETCH(QList<int>, ticked);
        QFETCH(quint32, result);
        RegReasonDetailSelectDialog dialog(mask);
        QCOMPARE(tickedRows(dialog), ticked);
        QCOMPARE(dialog.reasonMask(), result);
    }

    // Ticking updates reasonMask at once, without Ok. Ticking rows 15 and 0 gives 0x80000000 | 0x1
    // = 0x80000001, and unticking row 15 leaves 0x1.
    void tickingChangesTheMask()
    {
        RegReasonDetailSelectDialog dialog(0);
        model(dialog)->item(15, 0)->setCheckState(Qt::Checked);
        QCOMPARE(dialog.reasonMask(), 0x80000000u);
        model(dialog)->item(0, 0)->setCheckState(Qt::Checked);
        QCOMPARE(dialog.reasonMask(), 0x80000001u);
        model(dialog)->item(15, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(dialog.reasonMask(), 0x1u);
    }

    void buttons_data()
    {
        QTest::addColumn<quint32>("mask");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");        // -1: still open
        QTest::addColumn<QStringList>("dialogs");
        QTest::newRow("ok with a reason") << 0x2u << "pbOk" << int(QDialog::Accepted) << QStringList();
        // Ok with an empty mask shows the warning and leaves the dialog open. Cancel rejects
        // whatever the mask holds.
        QTest::newRow("ok with nothing") << 0u << "pbOk" << -1
                                         << QStringList("warning|Внимание|Необходимо выбрать хотя бы один "
                                                        "код причины перерегистрации");
        QTest::newRow("cancel") << 0x2u << "pushButton" << int(QDialog::Rejected) << QStringList();
        QTest::newRow("cancel with nothing") << 0u << "pushButton" << int(QDialog::Rejected) << QStringList();
    }
    void buttons()
    {
        QFETCH(quint32, mask);
        QFETCH(QString, button);
        QFETCH(int, result);
        QFETCH(QStringList, dialogs);
        ScriptedDialogs script;
        RegReasonDetailSelectDialog dialog(mask);
        // The dialog is shown before the click so that isVisible can show whether the rejected Ok
        // left it open.
        dialog.show();
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.findChild<QPushButton *>(button)->click();
        QCOMPARE(dialogLines(script), dialogs);
        // On a refused Ok, no finished signal is emitted and the mask is unchanged from the one
        // the dialog was built with.
        if (result < 0) {
            QVERIFY(finished.isEmpty());
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.reasonMask(), mask);
        } else {
            QCOMPARE(finished.size(), 1);
            QCOMPARE(dialog.result(), result);
        }
    }
};

QTEST_MAIN(TestRegReasonDetailSelectDialog)
#include "tst_regreasondetailselectdialog.moc"
