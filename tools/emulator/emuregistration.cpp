#include "emuregistration.h"

#include "bcd/crctable.h"

namespace {

int digit(const QByteArray &s, int i)
{
    return static_cast<quint8>(s.at(i)) - '0';
}

int weighted(const QByteArray &s, const int *weights, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights[i] * digit(s, i);
    return sum % 11 % 10;
}

QByteArray leftPadded(const QByteArray &s, int width)
{
    return s.size() >= width ? s : QByteArray(width - s.size(), '0') + s;
}

QByteArray checkedText(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    QByteArray text = leftPadded(ordinal, 10);
    text += inn.size() == 12 ? inn : QByteArray("00") + inn;
    text += leftPadded(QByteArray::number(factoryNumber), 20);
    return text;
}

quint16 crc16(const QByteArray &bytes)
{
    static const Crc16Table table;
    return table.compute(bytes);
}

} // namespace

namespace EmuRegistration {

bool checkInn(const QByteArray &inn)
{
    static const int w10[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    static const int w11[] = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    static const int w12[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    if (inn.size() == 10)
        return digit(inn, 9) == weighted(inn, w10, 9);
    if (inn.size() == 12)
        return digit(inn, 10) == weighted(inn, w11, 10) && digit(inn, 11) == weighted(inn, w12, 11);
    return false;
}

QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    if (!checkInn(inn) || ordinal.size() > 10)
        return {};
    const QByteArray text = checkedText(ordinal, factoryNumber, inn);
    return text.left(10) + leftPadded(QByteArray::number(crc16(text)), 6);
}

bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn)
{
    if (regNumber.size() > 16 || !checkInn(inn))
        return false;
    const QByteArray full = leftPadded(regNumber, 16);
    QByteArray tail = full.mid(10);
    const int nul = tail.indexOf('\0');
    if (nul >= 0)
        tail.truncate(nul);
    bool ok = false;
    const quint64 value = tail.toULongLong(&ok);
    if (!ok)
        return false;
    const QByteArray text = checkedText(full.left(10), factoryNumber, inn);
    return text.size() == 42 && crc16(text) == quint16(value & 0xFFFF);
}

} // namespace EmuRegistration
