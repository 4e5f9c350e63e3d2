/*
 * Describes the tables the emulated register keeps and checks values written to their cells. The
 * field factories build EmuTableField values, and shortestBcd and secret return changed copies so
 * they chain after them. buildLayouts assembles every table once, and layouts() caches the result
 * in a function-local static that is never changed afterwards, so pointers from layout() and
 * field() stay valid for the whole run. Cell lookups go through fieldOf, which checks table, row
 * and field together. checkValue validates a value by the field's type, and storedValue strips
 * trailing zero bytes from text before it is kept.
 */
#include "emutables.h"

#include "emucommandset.h"

#include "bcd/bcdutils.h"

// Base of the other factories: type Any, width, minWidth and range all zero, secretRow -1, so
// checkValue accepts any value for such a field.
EmuTableField EmuTableField::any(quint8 number, const QString &name)
{
    EmuTableField f;
    f.number = number;
    f.name = name;
    return f;
}

// minWidth starts equal to width, so the value must be exactly width bytes until shortestBcd
// lowers it.
EmuTableField EmuTableField::bcd(quint8 number, const QString &name, int width, quint64 minimum,
                                 quint64 maximum)
{
    EmuTableField f = any(number, name);
    f.type = Type::Bcd;
    f.width = width;
    f.minWidth = width;
    f.minimum = minimum;
    f.maximum = maximum;
    return f;
}

// Returns a copy, so it chains after bcd(). For example, bcd(..., 3, 0, 65535).shortestBcd(1)
// accepts 1, 2 or 3 bytes.
EmuTableField EmuTableField::shortestBcd(int bytes) const
{
    EmuTableField f = *this;
    f.minWidth = bytes;
    return f;
}

// minimum and maximum stay 0; the Text branch of checkValue looks only at width.
EmuTableField EmuTableField::text(quint8 number, const QString &name, int width)
{
    EmuTableField f = any(number, name);
    f.type = Type::Text;
    f.width = width;
    return f;
}

// Built through bcd() to get width and range, then retyped. The Integer branch of checkValue
// compares the size with width only, so minWidth plays no part.
EmuTableField EmuTableField::integer(quint8 number, const QString &name, int width, quint64 minimum,
                                     quint64 maximum)
{
    EmuTableField f = bcd(number, name, width, minimum, maximum);
    f.type = Type::Integer;
    return f;
}

// With the default row 0 every row is secret; isSecret compares secretRow with the cell's row.
EmuTableField EmuTableField::secret(int row) const
{
    EmuTableField f = *this;
    f.secretRow = row;
    return f;
}

// Linear search; the first field with this number wins.
const EmuTableField *EmuTableLayout::field(quint8 number) const
{
    for (const EmuTableField &f : fields) {
        if (f.number == number)
            return &f;
    }
    return nullptr;
}

namespace {

using Field = EmuTableField;

// Tables appear in tableNumbers() in this order. Table numbers must differ, because layout()
// returns the first match.
QList<EmuTableLayout> buildLayouts()
{
    QList<EmuTableLayout> tables;

    // Network settings, one row: fields 87 to 111 as the service pages use
    // them; the others are kept as written.
    EmuTableLayout network{2, QStringLiteral("Сеть"), 1, {}};
    // All 120 fields exist so any of them can be written; only the cases below get a type, and the
    // rest are Any.
    for (int f = 1; f <= 120; ++f) {
        switch (f) {
        case 87:
            // The maximum is the largest 6-byte value, so in practice only the exact length of 6
            // bytes is checked.
            network.fields.append(Field::integer(87, QStringLiteral("MAC адрес"), 6, 0, 0xFFFFFFFFFFFFull));
            break;
        case 88:
            network.fields.append(Field::integer(88, QStringLiteral("IP адрес"), 4, 0, 0xFFFFFFFFull));
            break;
        case 89:
            network.fields.append(Field::integer(89, QStringLiteral("Маска"), 4, 0, 0xFFFFFFFFull));
            break;
        case 90:
            network.fields.append(Field::integer(90, QStringLiteral("Шлюз"), 4, 0, 0xFFFFFFFFull));
            break;
        case 91:
            // 0 is 00, 80 is 80, 443 is 04 43, 65535 is 06 55 35.
            network.fields.append(Field::bcd(91, QStringLiteral("Порт"), 3, 0, 65535).shortestBcd(1));
            break;
        case 107:
            // 1 dynamic address, 0 static.
            network.fields.append(Field::integer(107, QStringLiteral("Тип адреса"), 1, 0, 1));
            break;
        case 111:
            // "eth0", "gsm", "modem", ...
            network.fields.append(Field::text(111, QStringLiteral("Интерфейс"), 16));
            break;
        default:
            // f never exceeds 120, so the cast to quint8 loses nothing.
            network.fields.append(Field::any(quint8(f), QStringLiteral("Поле %1").arg(f)));
            break;
        }
    }
    tables.append(network);

    // Cashiers 1 to 15, the administrator (16) and the system administrator (17).
    tables.append({3, QStringLiteral("Кассиры"), 17, {
        // Eight digits as the mode entry takes them; fewer bytes leave out leading zeros.
        Field::bcd(1, QStringLiteral("Пароль"), 4, 0, 99999999).shortestBcd(1).secret(),
        Field::text(2, QStringLiteral("Имя"), 24),
        Field::text(3, QStringLiteral("ИНН"), 12),
    }});

    // Sections with the fiscal number (1 to 6) each one is counted under.
    tables.append({7, QStringLiteral("Отделы"), 16, {
        Field::text(1, QStringLiteral("Наименование"), 24),
        Field::bcd(2, QStringLiteral("Фискальный номер"), 1, 1, 6),
    }});

    // Discounts (type 0) and markups (type 1).
    tables.append({14, QStringLiteral("Скидки и надбавки"), 16, {
        Field::text(1, QStringLiteral("Наименование"), 32),
        Field::integer(2, QStringLiteral("Тип"), 1, 0, 1),
    }});

    // Modem access point: row 1 its name, row 2 the user name, row 3 the password.
    tables.append({17, QStringLiteral("Модем"), 3, {
        Field::text(1, QStringLiteral("Значение"), 64).secret(3),
    }});

    // OFD server, one row.
    tables.append({19, QStringLiteral("Сервер ОФД"), 1, {
        Field::text(1, QStringLiteral("Адрес сервера"), 64),
        Field::integer(2, QStringLiteral("Порт"), 2, 0, 65535),
        Field::any(3, QStringLiteral("Поле 3")),
        // 0 not set, 2 Ethernet, 3 WiFi, 4 GSM modem.
        Field::integer(4, QStringLiteral("Канал обмена"), 1, 0, 4),
        Field::integer(5, QStringLiteral("Интервал опроса ФН"), 2, 0, 60000),
        Field::text(6, QStringLiteral("Начальное значение URL"), 64),
    }});

    return tables;
}

// Built on the first call; C++ runs the static's initialisation once, even if several threads call
// this at the same time.
const QList<EmuTableLayout> &layouts()
{
    static const QList<EmuTableLayout> all = buildLayouts();
    return all;
}

// Null for an unknown table, a row outside 1..rows or an unknown field. For the cashier table (17
// rows), row 0 or row 18 gives null, so checkValue answers WrongField and isSecret false.
const EmuTableField *fieldOf(const EmuCell &cell)
{
    const EmuTableLayout *table = EmuTables::layout(cell.table);
    if (!table || cell.row < 1 || cell.row > table->rows)
        return nullptr;
    return table->field(cell.field);
}

// Most significant byte first: 01 BB gives 0x01BB = 443.
quint64 bigEndian(const QByteArray &value)
{
    quint64 v = 0;
    for (const char c : value)
        v = (v << 8) | quint8(c);
    return v;
}

// Only trailing zeros go; a zero byte in the middle stays. An all-zero value becomes empty.
QByteArray withoutTrailingZeros(QByteArray value)
{
    while (!value.isEmpty() && value.endsWith('\0'))
        value.chop(1);
    return value;
}

} // namespace

namespace EmuTables {

// Linear search over the cached list; null if no table has this number.
const EmuTableLayout *layout(quint8 table)
{
    for (const EmuTableLayout &t : layouts()) {
        if (t.number == table)
            return &t;
    }
    return nullptr;
}

// In the order buildLayouts appends the tables.
QList<quint8> tableNumbers()
{
    QList<quint8> numbers;
    for (const EmuTableLayout &t : layouts())
        numbers.append(t.number);
    return numbers;
}

bool tableExists(quint8 table)
{
    return layout(table) != nullptr;
}

// Rows are numbered from 1.
bool rowExists(quint8 table, quint16 row)
{
    const EmuTableLayout *t = layout(table);
    return t && row >= 1 && row <= t->rows;
}

bool fieldExists(quint8 table, quint8 field)
{
    const EmuTableLayout *t = layout(table);
    return t && t->field(field) != nullptr;
}

// secretRow -1 is never secret, 0 is every row, and any other value is that row alone. The modem
// table's secret(3) therefore hides row 3 but not rows 1 and 2.
bool isSecret(const EmuCell &cell)
{
    const EmuTableField *f = fieldOf(cell);
    return f && f->secretRow >= 0 && (f->secretRow == 0 || f->secretRow == cell.row);
}

// Works on a copy of the field, so a width given by the register does not change the shared
// layout. A narrower width also lowers minWidth to keep minWidth <= width. For example, the port
// field (width 3, minWidth 1) checked with width 2 accepts 1 or 2 bytes.
quint8 checkValue(const EmuCell &cell, const QByteArray &value, int width)
{
    const EmuTableField *layoutField = fieldOf(cell);
    if (!layoutField)
        return EmuError::WrongField;
    EmuTableField own = *layoutField;
    if (width > 0) {
        own.width = width;
        own.minWidth = qMin(own.minWidth, width);
    }
    const EmuTableField *f = &own;
    switch (f->type) {
    case EmuTableField::Type::Any:
        return 0;
    case EmuTableField::Type::Text:
        // Trailing zeros do not count: "ABC" followed by 13 zero bytes is 3 bytes against a width
        // of 16.
        return withoutTrailingZeros(value).size() > f->width ? EmuError::WrongLength : 0;
    case EmuTableField::Type::Bcd:
        // The order of checks is length, then nibbles, then range. For example, 06 55 36 passes
        // the first two for the port field, but 65536 > 65535 gives WrongFormat.
        if (value.size() < f->minWidth || value.size() > f->width)
            return EmuError::WrongLength;
        if (!isPackedBcd(value))
            return EmuError::WrongFormat;
        {
            const quint64 v = BcdUtils::fromBcd(value);
            return v < f->minimum || v > f->maximum ? EmuError::WrongFormat : 0;
        }
    case EmuTableField::Type::Integer:
        // The size must be exact: a 3-byte IP address is WrongLength even though its value would
        // fit.
        if (value.size() != f->width)
            return EmuError::WrongLength;
        {
            const quint64 v = bigEndian(value);
            return v < f->minimum || v > f->maximum ? EmuError::WrongFormat : 0;
        }
    }
    // Reached only if type holds a value outside the enum.
    return 0;
}

// An unknown cell or a non-text field keeps the value byte for byte.
QByteArray storedValue(const EmuCell &cell, const QByteArray &value)
{
    const EmuTableField *f = fieldOf(cell);
    if (f && f->type == EmuTableField::Type::Text)
        return withoutTrailingZeros(value);
    return value;
}

} // namespace EmuTables
