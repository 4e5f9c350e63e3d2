#include "widgets/common/readbackcells.h"

#include <QDebug>

void ReadBackCells::noteRead(quint8 table, const TableCell &cell, const QByteArray &value, const QVariant &shown)
{
    for (Entry &entry : entries) {
        if (entry.table == table && entry.cell == cell) {
            entry.value = value;
            entry.shown = shown;
            return;
        }
    }
    entries.append(Entry{table, cell, value, shown});
}

const ReadBackCells::Entry *ReadBackCells::find(quint8 table, const TableCell &cell) const
{
    for (const Entry &entry : entries) {
        if (entry.table == table && entry.cell == cell)
            return &entry;
    }
    return nullptr;
}

QByteArray ReadBackCells::toWrite(quint8 table, const TableCell &cell, const QVariant &input,
                                  const QByteArray &formValue) const
{
    const Entry *entry = find(table, cell);
    if (!entry || input != entry->shown)
        return formValue;
    // The value itself is not logged: the cell may hold a password.
    if (entry->value != formValue)
        qDebug() << "CELL_WRITTEN_AS_READ TABLE=" << int(table) << cell << "FORM_SIZE=" << formValue.size()
                 << "READ_SIZE=" << entry->value.size();
    return entry->value;
}
