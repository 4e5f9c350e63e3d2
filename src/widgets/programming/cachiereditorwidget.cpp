/*
 * Edits cashier rows of table 3 on top of TableEditorWidget, using the password, name and INN
 * fields. resetEntries, applyCellValue and cellValue move values between the cashmans list and the
 * table's cells, addressed by cashier number (x) and field (y). fieldBytes encodes each field: the
 * password as four BCD digits, the name and INN through the encoder. The panel shows the entry at
 * currentIndex. validateCashman() checks only what was typed or must be written. The save slot
 * then copies typed fields into the entry and marks them edited, and reloadList() and showPanel()
 * refresh the view.
 */
#include "widgets/programming/cachiereditorwidget.h"

#include "ui_cachiereditorwidget.h"

#include "bcd/bcdutils.h"
#include "dialogs/dialogservice.h"
#include "widgets/common/readbackcells.h"

#include <QDebug>
#include <QRegularExpression>

namespace {

// Table 3 fields.
constexpr int FIELD_PASSWORD = 1;
constexpr int FIELD_NAME = 2;
constexpr int FIELD_INN = 3;
constexpr int PASSWORD_DIGITS = 4;
constexpr int INN_LENGTH = 12;
// The most bytes a cashier's name holds.
constexpr int NAME_BYTES = 24;
// In reloadList, number 16 gets the administrator icon and any higher number gets the
// system-administrator icon.
constexpr int ADMINISTRATOR = 16;

const QString ICON_PATH = QStringLiteral(":/small/resource/%1");
const QString ICON_EDITED = QStringLiteral("Edit-not-validated-icon.png");
const QString ICON_ADMINISTRATOR = QStringLiteral("Administrator-icon.png");
const QString ICON_SYSTEM_ADMINISTRATOR = QStringLiteral("Admin-sys-icon.png");
const QString ICON_CASHIER = QStringLiteral("Cash-register-icon.png");
const QColor MISSING_DATA(255, 0, 0, 30);

const QString INN_TITLE = QStringLiteral("Внимание");
const QString INN_TEXT = QStringLiteral("Введен некорретный ИНН кассира");
const QString WRITE_FAILED = QStringLiteral("При сохранении кассиров произошла ошибка");

// A password the device keeps: one to four digits.
bool isPasswordText(const QString &text)
{
    // Anchored, so the whole text must match: "0" and "1234" pass, "12345" and " 12" fail.
    // Compiled once, on the first call.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    return digits.match(text).hasMatch();
}

// A cashier's INN as typed: twelve digits.
bool isInnText(const QString &text)
{
    // Exactly twelve digits, so a trimmed "123" or a text with a letter fails.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{12}$"));
    return digits.match(text).hasMatch();
}

} // namespace

CachierEditorWidget::CachierEditorWidget(QWidget *parent)
    : TableEditorWidget(Table, Rows, {FIELD_PASSWORD, FIELD_NAME, FIELD_INN}, parent)
    , ui(new Ui::CachierEditorWidget)
    , model(new QStandardItemModel(this))
{
    readExchange.setNamesMissingCells(true);
    ui->setupUi(this);
    ui->tvCashmanList->setModel(model);
    ui->pbTestReload->hide();
    ui->tvCashmanList->hide();
    watchPanelInput(FIELD_PASSWORD, ui->leCashmanPassword);
    watchPanelInput(FIELD_NAME, ui->leCachmanName);
    watchPanelInput(FIELD_INN, ui->leCashmanInn);
    showPanel();
    reloadEditDescriptionLabel();
}

CachierEditorWidget::~CachierEditorWidget()
{
    delete ui;
}

TableEditorWidget::Texts CachierEditorWidget::texts() const
{
    return Texts{tr("Confirm"),
                 tr("You have not saved %1 cashmans. All changes to be lost. Continue?"),
                 tr("Load cashmans from KKT..."),
                 tr("Sending cashmans to KKT"),
                 tr("Warning"),
                 tr("No changed cashmans for sending to KKT"),
                 WRITE_FAILED};
}

void CachierEditorWidget::loadCashmans()
{
    loadTable();
}

void CachierEditorWidget::sendCashmans()
{
    saveTable();
}

void CachierEditorWidget::on_pbTestReload_clicked()
{
    loadCashmans();
}

void CachierEditorWidget::resetEntries(int rows)
{
    // Numbers start at 1, so entry i holds cashier i+1; applyCellValue's x−1 relies on this. For
    // example, rows 3 gives cashiers 1, 2 and 3.
    cashmans.clear();
    for (int row = 1; row <= rows; ++row)
        cashmans.append(Cashman(row));
}

void CachierEditorWidget::applyCellValue(const TableCell &cell, const QByteArray &value)
{
    // Cell x is the 1-based cashier number. Cells outside the list are ignored.
    const int index = cell.x() - 1;
    if (index < 0 || index >= cashmans.size())
        return;
    // The entry is edited as a copy and stored back after the switch.
    Cashman c = cashmans.at(index);
    switch (cell.y()) {
    case FIELD_PASSWORD:
        // The BCD value becomes plain decimal text, so leading zeros are lost.
        c.setPassword(QString::number(BcdUtils::fromBcd(value)));
        qDebug() << "PWD RECEIVED";
        break;
    case FIELD_NAME:
        c.setName(decoder->toUnicode(value));
        qDebug() << "FIO RECEIVED" << c.name();
        break;
    case FIELD_INN:
        c.setInn(decoder->toUnicode(value));
        qDebug() << "INN RECEIVED" << c.inn();
        break;
    default:
        break;
    }
    cashmans[index] = c;
}

QByteArray CachierEditorWidget::cellValue(int index, int field) const
{
    // index must lie within cashmans.
    return fieldBytes(cashmans.at(index), field);
}

Cashman CachierEditorWidget::panelEntry() const
{
    Cashman c;
    c.setName(ui->leCachmanName->text());
    // Digits only: blanks typed or pasted around them are not the register's.
    c.setPassword(ui->leCashmanPassword->text().trimmed());
    c.setInn(ui->leCashmanInn->text().trimmed());
    return c;
}

QByteArray CachierEditorWidget::fieldBytes(const Cashman &c, int field) const
{
    switch (field) {
    case FIELD_PASSWORD:
        // "42" becomes 42, packed as four BCD digits. validateCashman() refuses typed text that is
        // not one to four digits.
        return BcdUtils::toBcd(c.password().toULongLong(), PASSWORD_DIGITS);
    case FIELD_NAME:
        return encoder->fromUnicode(c.name());
    default:
        // The default branch also handles FIELD_INN, so any field other than password and name is
        // encoded as text.
        return encoder->fromUnicode(c.inn());
    }
}

QString CachierEditorWidget::cellName(const TableCell &cell) const
{
    // For example, cell (3, FIELD_INN) reads "кассир 3, ИНН".
    const QString cashier = QStringLiteral("кассир %1, ").arg(cell.x());
    switch (cell.y()) {
    case FIELD_PASSWORD: return cashier + QStringLiteral("пароль");
    case FIELD_NAME: return cashier + QStringLiteral("имя");
    case FIELD_INN: return cashier + QStringLiteral("ИНН");
    default: return cashier + QStringLiteral("поле %1").arg(cell.y());
    }
}

// Returns the first match, or −1 when no entry has that name.
int CachierEditorWidget::indexOfName(const QString &name) const
{
    for (int i = 0; i < cashmans.size(); ++i) {
        if (cashmans.at(i).name() == name)
            return i;
    }
    return -1;
}

int CachierEditorWidget::indexOfNumber(int number) const
{
    for (int i = 0; i < cashmans.size(); ++i) {
        if (cashmans.at(i).number() == number)
            return i;
    }
    return -1;
}

// 0 for an empty list, so the first new cashier is offered number 1.
int CachierEditorWidget::maxNumber() const
{
    int max = 0;
    for (const Cashman &c : cashmans)
        max = qMax(max, c.number());
    return max;
}

void CachierEditorWidget::on_tvCashmanList_clicked(QModelIndex index)
{
    // Reset first, so a click on an invalid index leaves no entry selected.
    currentIndex = -1;
    if (index.isValid() && index.row() >= 0 && index.column() >= 0 && model) {
        currentIndex = index.row();
        showPanel();
    }
}

bool CachierEditorWidget::validateCashman()
{
    const QString name = ui->leCachmanName->text();
    const QString password = ui->leCashmanPassword->text().trimmed();
    // A cell neither read nor typed is not written (the register keeps it):
    // its input is not checked.
    const bool nameKept = isCellKept(currentIndex, FIELD_NAME);
    const bool passwordKept = isCellKept(currentIndex, FIELD_PASSWORD);
    // A kept name may stay empty; only a name that must be written has to be filled in.
    if (!nameKept && name.isEmpty()) {
        DialogService::warning(this, tr("Warning"), tr("Casahman fio can't be empty"));
        return false;
    }
    // One read goes back as read; one typed must be the register's: in its
    // code page and no longer than the cell.
    const QString nameRefused = typedTextRefusal(currentIndex, FIELD_NAME, ui->leCachmanName, NAME_BYTES);
    if (!nameRefused.isEmpty()) {
        DialogService::warning(this, tr("Warning"), nameRefused);
        return false;
    }
    if (!passwordKept && password.isEmpty()) {
        DialogService::warning(this, tr("Warning"), tr("Cashman password can't be empty"));
        return false;
    }
    // The device keeps four BCD digits: a longer, negative or not numeric
    // password typed would be written as something else. One read and left
    // alone goes back as the bytes read.
    if (isPanelTyped(FIELD_PASSWORD) && !isPasswordText(password)) {
        DialogService::warning(this, tr("Warning"), tr("Cashman password must be 1 to 4 digits"));
        return false;
    }
    // "0000" passes the digit check but reads as 0, so it is refused here unless the cell is kept.
    if (!passwordKept && password.toLongLong() == 0) {
        DialogService::warning(this, tr("Warning"), tr("Cashman password can't be empty"));
        return false;
    }
    // Typed, twelve digits (blanks around them dropped); read and left
    // alone, it goes back as read.
    const QString inn = ui->leCashmanInn->text();
    // Typed: the trimmed text must be twelve digits. Untouched and not kept: the raw text must be
    // twelve characters long. Kept: nothing is checked.
    const bool innRefused = isPanelTyped(FIELD_INN) ? !isInnText(inn.trimmed())
                                                     : !isCellKept(currentIndex, FIELD_INN) && inn.size() != INN_LENGTH;
    if (innRefused) {
        DialogService::warning(this, INN_TITLE, INN_TEXT);
        return false;
    }
    // A kept name is not compared, so a read-back duplicate does not block the save.
    const int byName = nameKept ? -1 : indexOfName(name);
    // A match on the current entry itself is allowed, so saving an unchanged name or number
    // passes.
    if (byName >= 0 && byName != currentIndex) {
        DialogService::warning(this, tr("Warning"), tr("Cashman with name '%1' already exists").arg(name));
        return false;
    }
    const int number = ui->sbCashmanNumber->value();
    const int byNumber = indexOfNumber(number);
    if (byNumber >= 0 && byNumber != currentIndex) {
        DialogService::warning(this, tr("Warning"), tr("Cashman with number '%1' already exists").arg(number));
        return false;
    }
    return true;
}

void CachierEditorWidget::on_pbCashmanSave_clicked()
{
    ui->pbCashmanSave->setFocus(Qt::OtherFocusReason);
    if (!validateCashman())
        return;
    // With no entry selected nothing is stored; only the list and panel are refreshed.
    if (currentIndex >= 0 && currentIndex < cashmans.size()) {
        Cashman &c = cashmans[currentIndex];
        const Cashman typed = panelEntry();
        // An input the user left alone keeps the entry's value.
        QList<int> typedFields;
        if (isPanelTyped(FIELD_NAME)) {
            c.setName(typed.name());
            typedFields << FIELD_NAME;
        }
        if (isPanelTyped(FIELD_PASSWORD)) {
            c.setPassword(typed.password());
            typedFields << FIELD_PASSWORD;
        }
        // The number is always taken from the spin box but is never added to typedFields, so
        // changing it alone marks no field edited.
        c.setNumber(ui->sbCashmanNumber->value());
        if (isPanelTyped(FIELD_INN)) {
            c.setInn(typed.inn());
            typedFields << FIELD_INN;
        }
        markEdited(currentIndex, typedFields);
    }
    reloadList();
    showPanel();
}

QList<QWidget *> CachierEditorWidget::editorInputs() const
{
    return {ui->sbCashmanNumber, ui->leCachmanName, ui->leCashmanPassword, ui->leCashmanInn, ui->pbCashmanSave};
}

void CachierEditorWidget::updateEditor()
{
    // With no entry selected, the editor's labels, inputs and save button are hidden.
    const bool shown = currentIndex >= 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->lbNumber), static_cast<QWidget *>(ui->sbCashmanNumber),
                       static_cast<QWidget *>(ui->lbFio), static_cast<QWidget *>(ui->leCachmanName),
                       static_cast<QWidget *>(ui->lbPwd), static_cast<QWidget *>(ui->leCashmanPassword),
                       static_cast<QWidget *>(ui->lbInn), static_cast<QWidget *>(ui->leCashmanInn),
                       static_cast<QWidget *>(ui->pbCashmanSave)})
        w->setVisible(shown);
    if (currentIndex >= 0 && currentIndex < cashmans.size()) {
        const Cashman &c = cashmans.at(currentIndex);
        ui->sbCashmanNumber->setValue(c.number());
        ReadBackCells::showText(ui->leCachmanName, c.name());
        ReadBackCells::showText(ui->leCashmanPassword, c.password());
        ReadBackCells::showText(ui->leCashmanInn, c.inn());
    } else {
        // The empty editor proposes the next free number: with cashiers 1 to 3 that is 4.
        ui->sbCashmanNumber->setValue(maxNumber() + 1);
        ReadBackCells::showText(ui->leCachmanName, QString());
        ReadBackCells::showText(ui->leCashmanPassword, QString());
        ReadBackCells::showText(ui->leCashmanInn, QString());
    }
}

void CachierEditorWidget::reloadList()
{
    if (!model)
        return;
    // clear() also drops the header labels, which is why they are set again after the rows.
    model->clear();
    for (int i = 0; i < cashmans.size(); ++i) {
        const Cashman &c = cashmans.at(i);
        QString icon = ICON_CASHIER;
        // The edited icon wins over the role icons until the entry is sent.
        if (editedIndexes.contains(i))
            icon = ICON_EDITED;
        else if (c.number() == ADMINISTRATOR)
            icon = ICON_ADMINISTRATOR;
        else if (c.number() > ADMINISTRATOR)
            icon = ICON_SYSTEM_ADMINISTRATOR;
        auto *iconItem = new QStandardItem;
        iconItem->setData(QIcon(ICON_PATH.arg(icon)), Qt::DecorationRole);
        auto *nameItem = new QStandardItem(c.name());
        // A missing name or password tints the name cell.
        if (c.name().isEmpty() || c.password().isEmpty())
            nameItem->setBackground(MISSING_DATA);
        model->appendRow({iconItem, new QStandardItem(QString::number(c.number())), nameItem,
                          new QStandardItem(c.inn())});
    }
    model->setHorizontalHeaderLabels({QString(), tr("Number"), tr("Fio"), QStringLiteral("ИНН")});
    ui->tvCashmanList->setColumnWidth(0, 32);
    ui->tvCashmanList->setColumnWidth(1, 80);
    ui->tvCashmanList->setColumnWidth(2, 200);
    ui->tvCashmanList->setColumnWidth(3, 200);
    // Reset to the next free number on every reload; the save slot then calls showPanel()
    // afterwards.
    ui->sbCashmanNumber->setValue(maxNumber() + 1);
    ui->lbNoCashmans->setVisible(cashmans.isEmpty());
    ui->tvCashmanList->setVisible(!cashmans.isEmpty());
}

void CachierEditorWidget::reloadEditDescriptionLabel()
{
    // The counter shows how many entries are edited and not yet sent.
    const bool edited = !editedIndexes.isEmpty();
    ui->lvEditDescriptionIcon->setVisible(edited);
    ui->lvEditDescription->setVisible(edited);
    ui->lvEditDescription->setText(tr(" - edited and not sent to KKT cashmans: %1").arg(editedIndexes.size()));
}
