#pragma once

#include "widgets/common/tablecellexchange.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

// What a form read from cells of the register and what its inputs showed of
// each: a save writes a cell whose input the user left alone exactly as it
// was read, also where the form cannot show it so (a value out of an input's
// range, a cell of another width than the form's), and the form's own bytes
// for a cell whose input the user changed. An input counts as changed when
// its state (text, value, chosen item) differs from the one it had right
// after the read was shown.
class ReadBackCells
{
public:
    void clear() { entries.clear(); }
    // The cell was read as value; its input, showing it, is in state shown.
    void noteRead(quint8 table, const TableCell &cell, const QByteArray &value, const QVariant &shown);
    bool isRead(quint8 table, const TableCell &cell) const { return find(table, cell) != nullptr; }
    // The bytes a save writes for the cell while its input is in state input
    // and the form would write formValue: the bytes read while the input is
    // as the read left it, else formValue.
    QByteArray toWrite(quint8 table, const TableCell &cell, const QVariant &input, const QByteArray &formValue) const;

private:
    struct Entry
    {
        quint8 table = 0;
        TableCell cell;
        QByteArray value;
        QVariant shown;
    };

    const Entry *find(quint8 table, const TableCell &cell) const;

    QList<Entry> entries;
};
