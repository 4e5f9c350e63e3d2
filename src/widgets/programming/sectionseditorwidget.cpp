/*
 * Edits the device's table 7, its sections, each row a section with a name (field 1) and a fiscal
 * number (field 2). The table editor base is given the table, its rows and these two fields.
 * loadTable and saveTable, reached through loadSections and sendSections, drive the traffic and
 * call back here: resetEntries, applyCellValue, cellValue, cellName and texts. The panel edits the
 * row clicked in the list; apply checks it with checkEditorData, copies only the inputs the user
 * typed into the entry and marks those fields, then rebuilds the list and panel.
 */
#include "widgets/programming/sectionseditorwidget.h"

#include "ui_sectionseditorwidget.h"

#include "bcd/bcdutils.h"
#include "dialogs/dialogservice.h"
#include "widgets/common/readbackcells.h"

#include <QDebug>
#include <QHeaderView>

namespace {

// Table 7 fields.
constexpr int FIELD_NAME = 1;
constexpr int FIELD_FISCAL_NUMBER = 2;
// The fiscal numbers a section can be counted under.
constexpr int FISCAL_NUMBER_MIN = 1;
// The range is enforced only on a fiscal number the user typed; a value read outside it is kept
// and shown.
constexpr int FISCAL_NUMBER_MAX = 6;
// The most bytes a section's name holds.
constexpr int NAME_BYTES = 24;

// Shown beside the number of each row in editedIndexes, i.e. edited and not yet sent.
const QString EDITED_ICON = QStringLiteral(":/small/resource/Edit-not-validated-icon.png");
// The last member of Texts, used as the heading of a failed write's report.
const QString WRITE_FAILED =
    QStringLiteral("При записи таблицы произошла ошибка. Не удалось записать ячейки:");

} // namespace

SectionsEditorWidget::SectionsEditorWidget(QWidget *parent)
    : TableEditorWidget(Table, Rows, {FIELD_NAME, FIELD_FISCAL_NUMBER}, parent)
    , ui(new Ui::SectionsEditorWidget)
    , model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->tvSections->setModel(model);
    ui->tvSections->verticalHeader()->hide();
    ui->tvSections->hide();
    // Each panel input is registered with its field, which isPanelTyped is later asked about.
    watchPanelInput(FIELD_NAME, ui->leSectionName);
    watchPanelInput(FIELD_FISCAL_NUMBER, ui->sbFiscalNumber);
    showPanel();
    reloadEditDescriptionLabel();
}

SectionsEditorWidget::~SectionsEditorWidget()
{
    delete ui;
}

TableEditorWidget::Texts SectionsEditorWidget::texts() const
{
    // The strings follow the order of Texts' members.
    return Texts{tr("Confirm"),
                 tr("You have not saved %1 sections. All changes to be lost. Continue?"),
                 tr("Load sections from KKT..."),
                 tr("Sending sections to KKT"),
                 tr("Warning"),
                 tr("No changed sections for sending to KKT"),
                 WRITE_FAILED};
}

void SectionsEditorWidget::loadSections()
{
    loadTable();
}

void SectionsEditorWidget::sendSections()
{
    saveTable();
}

// Rows are numbered from 1 and entries indexed from 0: rows 3 gives sections numbered 1, 2 and 3
// at indexes 0 to 2.
void SectionsEditorWidget::resetEntries(int rows)
{
    sections.clear();
    for (int row = 1; row <= rows; ++row)
        sections.append(SectionInfo(row));
}

void SectionsEditorWidget::applyCellValue(const TableCell &cell, const QByteArray &value)
{
    // cell.x() is the 1-based row, so x 1 is sections[0]; a cell outside the list is ignored.
    const int index = cell.x() - 1;
    if (index < 0 || index >= sections.size())
        return;
    // The name goes through decoder, the fiscal number is read as BCD, e.g. byte 0x05 becomes 5.
    if (cell.y() == FIELD_NAME)
        sections[index].setName(decoder->toUnicode(value));
    else if (cell.y() == FIELD_FISCAL_NUMBER)
        sections[index].setFiscalNumber(int(BcdUtils::fromBcd(value)));
}

QByteArray SectionsEditorWidget::fieldBytes(const SectionInfo &s, int field) const
{
    // One BCD byte, e.g. 6 becomes 0x06; a negative number goes out as 0. The name is not cut
    // here.
    if (field == FIELD_FISCAL_NUMBER)
        return BcdUtils::toBcd(quint64(qMax(0, s.fiscalNumber())), 1);
    return encoder->fromUnicode(s.name());
}

QByteArray SectionsEditorWidget::cellValue(int index, int field) const
{
    return fieldBytes(sections.at(index), field);
}

SectionInfo SectionsEditorWidget::panelEntry() const
{
    SectionInfo s;
    s.setName(ui->leSectionName->text());
    s.setFiscalNumber(ui->sbFiscalNumber->value());
    return s;
}

QString SectionsEditorWidget::cellName(const TableCell &cell) const
{
    // E.g. x 3, y 2 gives "отдел 3, фискальный номер"; any other field is named by its number.
    const QString section = QStringLiteral("отдел %1, ").arg(cell.x());
    if (cell.y() == FIELD_NAME)
        return section + QStringLiteral("наименование");
    if (cell.y() == FIELD_FISCAL_NUMBER)
        return section + QStringLiteral("фискальный номер");
    return section + QStringLiteral("поле %1").arg(cell.y());
}

int SectionsEditorWidget::findSectionByName(const QString &name) const
{
    // The first exact match wins; -1 when none.
    for (int i = 0; i < sections.size(); ++i) {
        if (sections.at(i).name() == name)
            return i;
    }
    return -1;
}

int SectionsEditorWidget::maxSectionNumber() const
{
    // 0 for an empty list, so the number offered for a new section starts at 1.
    int max = 0;
    for (const SectionInfo &s : sections)
        max = qMax(max, s.number());
    return max;
}

void SectionsEditorWidget::on_tvSections_clicked(QModelIndex index)
{
    currentIndex = -1;
    // A click on no row leaves no row selected and the panel as it was.
    if (index.isValid()) {
        currentIndex = index.row();
        showPanel();
    }
}

bool SectionsEditorWidget::checkEditorData()
{
    // A name neither read nor typed is not written: nothing to check.
    if (!isCellKept(currentIndex, FIELD_NAME)) {
        const QString name = ui->leSectionName->text();
        if (name.isEmpty()) {
            DialogService::warning(this, tr("Warning"), tr("Section name can't be empty"));
            return false;
        }
        // One read goes back as read; one typed must be in the code page and fit.
        const QString refused = typedTextRefusal(currentIndex, FIELD_NAME, ui->leSectionName, NAME_BYTES);
        if (!refused.isEmpty()) {
            DialogService::warning(this, tr("Warning"), refused);
            return false;
        }
        // The row's own name is no duplicate.
        const int found = findSectionByName(name);
        if (found >= 0 && found != currentIndex) {
            DialogService::warning(this, tr("Warning"), tr("Section with name '%1' already exists").arg(name));
            return false;
        }
    }
    // The box also shows a number the register holds outside the range; the
    // user sets one inside it.
    const int fiscal = ui->sbFiscalNumber->value();
    // Only a typed number is checked, so a read one outside the range passes untouched.
    if (isPanelTyped(FIELD_FISCAL_NUMBER) && (fiscal < FISCAL_NUMBER_MIN || fiscal > FISCAL_NUMBER_MAX)) {
        DialogService::warning(this, tr("Warning"),
                               tr("Section fiscal number must be from %1 to %2").arg(FISCAL_NUMBER_MIN).arg(FISCAL_NUMBER_MAX));
        return false;
    }
    return true;
}

void SectionsEditorWidget::on_pbSectionApply_clicked()
{
    ui->pbSectionApply->setFocus(Qt::OtherFocusReason);
    if (!checkEditorData())
        return;
    if (currentIndex >= 0 && currentIndex < sections.size()) {
        SectionInfo &s = sections[currentIndex];
        const SectionInfo typed = panelEntry();
        // An input the user left alone keeps the entry's value.
        QList<int> typedFields;
        if (isPanelTyped(FIELD_NAME)) {
            s.setName(typed.name());
            typedFields << FIELD_NAME;
        }
        if (isPanelTyped(FIELD_FISCAL_NUMBER)) {
            s.setFiscalNumber(typed.fiscalNumber());
            typedFields << FIELD_FISCAL_NUMBER;
        }
        // The number is always taken from the box, typed or not.
        s.setNumber(ui->sbNumber->value());
        // Only the typed fields are passed, so cells the user left alone are not marked.
        markEdited(currentIndex, typedFields);
    }
    reloadList();
    showPanel();
}

QList<QWidget *> SectionsEditorWidget::editorInputs() const
{
    return {ui->sbNumber, ui->leSectionName, ui->sbFiscalNumber, ui->pbSectionApply};
}

void SectionsEditorWidget::updateEditor()
{
    // With no row selected the whole panel is hidden.
    const bool shown = currentIndex >= 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->lbNumber), static_cast<QWidget *>(ui->sbNumber),
                       static_cast<QWidget *>(ui->lbSectionName), static_cast<QWidget *>(ui->leSectionName),
                       static_cast<QWidget *>(ui->lbFiscalNumber), static_cast<QWidget *>(ui->sbFiscalNumber),
                       static_cast<QWidget *>(ui->pbSectionApply)})
        w->setVisible(shown);
    if (currentIndex >= 0 && currentIndex < sections.size()) {
        const SectionInfo &s = sections.at(currentIndex);
        ui->sbNumber->setValue(s.number());
        ReadBackCells::showText(ui->leSectionName, s.name());
        // A number outside the range (a register's own, or a cell not read)
        // is shown as it is, not raised or cut to the range.
        ui->sbFiscalNumber->setRange(qMin(FISCAL_NUMBER_MIN, s.fiscalNumber()),
                                     qMax(FISCAL_NUMBER_MAX, s.fiscalNumber()));
        ui->sbFiscalNumber->setValue(s.fiscalNumber());
    } else {
        ui->sbNumber->setValue(maxSectionNumber() + 1);
        ReadBackCells::showText(ui->leSectionName, QString());
        ui->sbFiscalNumber->setRange(FISCAL_NUMBER_MIN, FISCAL_NUMBER_MAX);
        // Below the minimum, so the spin box clamps it to 1.
        ui->sbFiscalNumber->setValue(0);
    }
}

void SectionsEditorWidget::reloadList()
{
    if (!model)
        return;
    // clear also drops the header labels, which are therefore set again after the rows.
    model->clear();
    for (int i = 0; i < sections.size(); ++i) {
        const SectionInfo &s = sections.at(i);
        auto *number = new QStandardItem(QStringLiteral("%1").arg(s.number()));
        if (editedIndexes.contains(i))
            number->setIcon(QIcon(EDITED_ICON));
        model->appendRow({number, new QStandardItem(s.name()),
                          new QStandardItem(QStringLiteral("%1").arg(s.fiscalNumber()))});
    }
    model->setHorizontalHeaderLabels({tr("Number"), tr("Name"), tr("Fiscal number")});
    ui->tvSections->resizeColumnsToContents();
    ui->sbNumber->setValue(maxSectionNumber() + 1);
    ui->lbNoSections->setVisible(sections.isEmpty());
    ui->tvSections->setVisible(!sections.isEmpty());
}

void SectionsEditorWidget::reloadEditDescriptionLabel()
{
    const bool edited = !editedIndexes.isEmpty();
    ui->lvEditDescriptionIcon->setVisible(edited);
    ui->lvEditDescription->setVisible(edited);
    // The count is of edited rows, not of edited cells.
    ui->lvEditDescription->setText(tr(" - edited and not sent to KKT sections: %1").arg(editedIndexes.size()));
}
