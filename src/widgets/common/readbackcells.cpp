/*
 * Keeps two lists, searched linearly: the bytes last read for each table and cell, and the cells
 * the user has changed since. noteRead stores or overwrites a read and clears that cell's typed
 * mark. The watch connections call noteTyped, which does nothing while a Filling guard lives.
 * toWrite then picks the read bytes or the form's bytes. The static helpers widen a spin box to
 * show an out-of-range number and pass text checks to DeviceInputCheck.
 */
#include "widgets/common/readbackcells.h"

#include "widgets/common/deviceinputcheck.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>

void ReadBackCells::clear()
{
    entries.clear();
    typed.clear();
}

void ReadBackCells::noteRead(quint8 table, const TableCell &cell, const QByteArray &value)
{
    // A fresh read makes the cell untouched again, so a later save writes these bytes even if the
    // user had changed the cell before.
    typed.removeAll(Key{table, cell});
    for (Entry &entry : entries) {
        if (entry.table == table && entry.cell == cell) {
            entry.value = value;
            return;
        }
    }
    entries.append(Entry{table, cell, value});
}

void ReadBackCells::noteTyped(quint8 table, const TableCell &cell)
{
    // Duplicates are skipped, so the list holds each cell at most once.
    if (filling || typed.contains(Key{table, cell}))
        return;
    typed.append(Key{table, cell});
}

bool ReadBackCells::isTyped(quint8 table, const TableCell &cell) const
{
    return typed.contains(Key{table, cell});
}

const ReadBackCells::Entry *ReadBackCells::find(quint8 table, const TableCell &cell) const
{
    for (const Entry &entry : entries) {
        if (entry.table == table && entry.cell == cell)
            return &entry;
    }
    return nullptr;
}

QByteArray ReadBackCells::toWrite(quint8 table, const TableCell &cell, const QByteArray &formValue) const
{
    const Entry *entry = find(table, cell);
    if (!entry || isTyped(table, cell))
        return formValue;
    // The value itself is not logged: the cell may hold a password.
    if (entry->value != formValue)
        qDebug() << "CELL_WRITTEN_AS_READ TABLE=" << int(table) << cell << "FORM_SIZE=" << formValue.size()
                 << "READ_SIZE=" << entry->value.size();
    return entry->value;
}

void ReadBackCells::watch(QObject *context, quint8 table, const TableCell &cell, QLineEdit *input)
{
    QObject::connect(input, &QLineEdit::textChanged, context, [this, table, cell] { noteTyped(table, cell); });
}

void ReadBackCells::watch(QObject *context, quint8 table, const TableCell &cell, QSpinBox *input)
{
    QObject::connect(input, QOverload<int>::of(&QSpinBox::valueChanged), context,
                     [this, table, cell] { noteTyped(table, cell); });
}

void ReadBackCells::watch(QObject *context, quint8 table, const TableCell &cell, QComboBox *input)
{
    QObject::connect(input, QOverload<int>::of(&QComboBox::currentIndexChanged), context,
                     [this, table, cell] { noteTyped(table, cell); });
}

void ReadBackCells::watch(QObject *context, quint8 table, const TableCell &cell, QAbstractButton *input)
{
    QObject::connect(input, &QAbstractButton::toggled, context, [this, table, cell] { noteTyped(table, cell); });
}

void ReadBackCells::showNumber(QSpinBox *box, int lowest, int highest, quint64 number)
{
    // Numbers above INT_MAX are clamped because QSpinBox holds an int; e.g. 5000000000 shows as
    // 2147483647.
    const int shown = int(qMin<quint64>(number, quint64(INT_MAX)));
    // The range only widens: with lowest 0, highest 100 and a read of 250 it becomes 0..250, so
    // setValue does not clamp the value.
    box->setRange(qMin(lowest, shown), qMax(highest, shown));
    box->setValue(shown);
}

void ReadBackCells::showText(QLineEdit *input, const QString &text)
{
    input->setText(text);
}

QString ReadBackCells::textRefusal(const QLineEdit *input, int bytes, const QString &field)
{
    return DeviceInputCheck::textRefusal(field, input->text(), bytes);
}
