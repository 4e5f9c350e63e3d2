/*
 * Validates INNs and factory numbers, and builds and checks registration numbers. makeRegNumber
 * and checkRegNumber both build the same zero-padded text of ordinal, INN and factory number
 * through checkedText. One appends the text's CRC-16, taken from a shared Crc16Table, and the
 * other compares against it.
 */
#include "records/registrationnumber.h"

#include "bcd/crctable.h"

namespace {

constexpr int ORDINAL_SIZE = 10;
constexpr int CHECK_SIZE = 6;
constexpr int REG_NUMBER_SIZE = ORDINAL_SIZE + CHECK_SIZE;
constexpr int INN_SIZE = 12;
constexpr int FACTORY_NUMBER_SIZE = 20;
constexpr int FACTORY_NUMBER_DIGITS = 8;
constexpr int CHECKED_TEXT_SIZE = ORDINAL_SIZE + INN_SIZE + FACTORY_NUMBER_SIZE;

const int INN10_WEIGHTS[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
const int INN11_WEIGHTS[] = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
const int INN12_WEIGHTS[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

bool allDigits(const QByteArray &text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int digitAt(const QByteArray &text, int index)
{
    return text.at(index) - '0';
}

// The check digit of the first count digits under the weights.
int checkDigit(const QByteArray &text, const int *weights, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights[i] * digitAt(text, i);
    // The weighted sum modulo 11, where a remainder of 10 becomes 0. For example, a sum of 65
    // gives 65 % 11 = 10, then 10 % 10 = 0.
    return sum % 11 % 10;
}

QByteArray zeroPadded(const QByteArray &text, int width)
{
    // Text at or above the width is returned uncut. For example, "42" at width 6 becomes "000042".
    return text.size() >= width ? text : QByteArray(width - text.size(), '0') + text;
}

QByteArray checkedText(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    QByteArray text = zeroPadded(ordinal, ORDINAL_SIZE);
    text += zeroPadded(inn, INN_SIZE);
    text += zeroPadded(QByteArray::number(factoryNumber), FACTORY_NUMBER_SIZE);
    return text;
}

quint16 crc16(const QByteArray &bytes)
{
    // Built once, on first use, and shared by every later call.
    static const Crc16Table table;
    return table.compute(bytes);
}

} // namespace

bool checkInn(const QByteArray &inn)
{
    if (!allDigits(inn))
        return false;
    if (inn.size() == 10)
        return digitAt(inn, 9) == checkDigit(inn, INN10_WEIGHTS, 9);
    if (inn.size() == 12)
        return digitAt(inn, 10) == checkDigit(inn, INN11_WEIGHTS, 10)
            && digitAt(inn, 11) == checkDigit(inn, INN12_WEIGHTS, 11);
    return false;
}

bool checkFactoryNumber(const QByteArray &number)
{
    // Eight digits cannot overflow toULongLong, so the > 0 test rejects only "00000000".
    return number.size() == FACTORY_NUMBER_DIGITS && allDigits(number) && number.toULongLong() > 0;
}

QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    if (!checkInn(inn) || ordinal.size() > ORDINAL_SIZE)
        return QByteArray();
    const QByteArray text = checkedText(ordinal, factoryNumber, inn);
    // The ordinal is taken back from the padded text, so a short ordinal comes back with its
    // leading zeros.
    return text.left(ORDINAL_SIZE) + zeroPadded(QByteArray::number(crc16(text)), CHECK_SIZE);
}

bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn)
{
    if (regNumber.size() > REG_NUMBER_SIZE || !checkInn(inn))
        return false;
    const QByteArray full = zeroPadded(regNumber, REG_NUMBER_SIZE);
    QByteArray check = full.mid(ORDINAL_SIZE);
    // A NUL inside the check part ends it, and whatever follows the NUL is ignored.
    const int nul = check.indexOf('\0');
    if (nul >= 0)
        check.truncate(nul);
    if (check.isEmpty() || !allDigits(check))
        return false;
    // The check part has at most six digits, so its value fits and is compared with the 16-bit CRC
    // as a number.
    const quint64 value = check.toULongLong();
    const QByteArray text = checkedText(full.left(ORDINAL_SIZE), factoryNumber, inn);
    return text.size() == CHECKED_TEXT_SIZE && value == crc16(text);
}
