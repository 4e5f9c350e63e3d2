#pragma once

#include "widgets/common/tablecellexchange.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QObject;
class QSpinBox;

// What a form read from cells of the register and which of its cells the
// user set since: a save writes a cell the user left alone exactly as it was
// read, also where the form cannot show it so (a cell of another width than
// the form's), and the form's own bytes for a cell the user set, whatever
// value its input ends with. A cell counts as set by the change signal of
// its input (watch), unless the form itself fills the input meanwhile (a
// Filling lives: a read showing its value, the form's own follow-ups); a
// read of the cell makes it one the user left alone again.
class ReadBackCells
{
public:
    // While one lives, the form fills its inputs: no change is the user's.
    class Filling
    {
    public:
        explicit Filling(ReadBackCells &cells)
            : cells(cells)
            , was(cells.filling)
        {
            cells.filling = true;
        }
        ~Filling() { cells.filling = was; }
        Filling(const Filling &) = delete;
        Filling &operator=(const Filling &) = delete;

    private:
        ReadBackCells &cells;
        const bool was;
    };

    // Forgets every read and every mark.
    void clear();
    // The cell was read as value (and its input shows it): the user has not
    // set it since.
    void noteRead(quint8 table, const TableCell &cell, const QByteArray &value);
    bool isRead(quint8 table, const TableCell &cell) const { return find(table, cell) != nullptr; }
    // The user set the cell's input; nothing while the form fills it.
    void noteTyped(quint8 table, const TableCell &cell);
    bool isTyped(quint8 table, const TableCell &cell) const;
    // The bytes a save writes for the cell when the form would write
    // formValue: the bytes read unless the user set the cell (or it was not
    // read), else formValue.
    QByteArray toWrite(quint8 table, const TableCell &cell, const QByteArray &formValue) const;

    // The user's changes of input mark the cell set; context owns the
    // connection (the form).
    void watch(QObject *context, quint8 table, const TableCell &cell, QLineEdit *input);
    void watch(QObject *context, quint8 table, const TableCell &cell, QSpinBox *input);
    void watch(QObject *context, quint8 table, const TableCell &cell, QComboBox *input);
    void watch(QObject *context, quint8 table, const TableCell &cell, QAbstractButton *input);

    // Shows a number read into box, whose own range is lowest to highest: a
    // number out of it widens the box's range so that the box shows it as
    // the register holds it (up to the largest int).
    static void showNumber(QSpinBox *box, int lowest, int highest, quint64 number);
    // Shows a text read into input. The input takes any length: a text
    // typed or pasted is checked at the press (textRefusal), never cut.
    static void showText(QLineEdit *input, const QString &text);
    // The word refusing the text of input, whose cell holds at most bytes
    // bytes, the field named as field: a character outside the register's
    // code page, or a text longer than the cell holds (DeviceInputCheck);
    // empty when it fits.
    static QString textRefusal(const QLineEdit *input, int bytes, const QString &field);

private:
    struct Entry
    {
        quint8 table = 0;
        TableCell cell;
        QByteArray value;
    };
    struct Key
    {
        quint8 table = 0;
        TableCell cell;
        bool operator==(const Key &other) const { return table == other.table && cell == other.cell; }
    };

    const Entry *find(quint8 table, const TableCell &cell) const;

    QList<Entry> entries;
    QList<Key> typed;
    bool filling = false;
};
