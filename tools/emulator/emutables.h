#pragma once

#include "emustate.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One field of a device table: what kind of value its cells hold, how many
// bytes and which values. A write whose value does not fit is refused.
struct EmuTableField
{
    enum class Type {
        Any,     // kept as written: a field whose layout is not described in detail
        Bcd,     // packed BCD of minWidth to width bytes, every nibble 0-9, value in [minimum, maximum]
        Text,    // CP866 text of at most width bytes; trailing zero bytes are no part of it
        Integer, // unsigned integer, most significant byte first, exactly width bytes, in [minimum, maximum]
    };

    quint8 number = 0;
    QString name;
    Type type = Type::Any;
    int width = 0;
    // The fewest bytes of a BCD value (a shorter value has leading zeros left out).
    int minWidth = 0;
    quint64 minimum = 0;
    quint64 maximum = 0;
    // The cells of the field hold a password: in every row (0), in one row
    // (its number), or not at all (-1). The log never shows them.
    int secretRow = -1;

    static EmuTableField any(quint8 number, const QString &name);
    static EmuTableField bcd(quint8 number, const QString &name, int width, quint64 minimum, quint64 maximum);
    EmuTableField shortestBcd(int bytes) const;
    static EmuTableField text(quint8 number, const QString &name, int width);
    static EmuTableField integer(quint8 number, const QString &name, int width, quint64 minimum,
                                 quint64 maximum);
    EmuTableField secret(int row = 0) const;
};

// One device table: its rows 1 to rows and its fields.
struct EmuTableLayout
{
    quint8 number = 0;
    QString name;
    quint16 rows = 0;
    QList<EmuTableField> fields;

    // Null for a field the table does not have.
    const EmuTableField *field(quint8 number) const;
};

// The tables the emulated register keeps. Adding a table, or describing the
// fields of one in detail, is an entry in emutables.cpp.
namespace EmuTables {

// Null for a table the register does not have.
const EmuTableLayout *layout(quint8 table);
QList<quint8> tableNumbers();

bool tableExists(quint8 table);
bool rowExists(quint8 table, quint16 row);
bool fieldExists(quint8 table, quint8 field);
// Cells whose value is a password: the log never shows them.
bool isSecret(const EmuCell &cell);

// 0 when value fits the field of an existing cell; otherwise the device error:
// WrongLength for a value of the wrong size, WrongFormat for a BCD value with
// a nibble above 9 and for a value outside the field's range. A width above
// 0 is the field's width in this register instead of the layout's.
quint8 checkValue(const EmuCell &cell, const QByteArray &value, int width = 0);
// The value as the register keeps it: a text without its trailing zero bytes,
// anything else as it is.
QByteArray storedValue(const EmuCell &cell, const QByteArray &value);

} // namespace EmuTables
