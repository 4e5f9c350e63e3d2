/*
 * Parses the register's raw answers into typed values: a frame into its status, async task id and
 * payload, and each kind of answer into its fields. Every parser reads only the fields the answer
 * is long enough to hold and leaves the rest as constructed, so a short answer gives partly filled
 * values rather than an error. Numbers come as packed BCD through BcdUtils, as plain bytes, or
 * little-endian through bytesToUInt32; texts are Latin-1 cut at the first zero byte.
 */
#include "protocol/franswers.h"

#include "bcd/bcdutils.h"

#include <QDebug>

namespace {

quint8 byteAt(const QByteArray &bytes, int index)
{
    // The cast makes bytes above 0x7F read as 128 to 255, not as negative chars.
    return quint8(bytes.at(index));
}

// Packed BCD of one byte (0x59 is 59).
int bcdByte(const QByteArray &bytes, int index)
{
    return int(BcdUtils::fromBcd(bytes.mid(index, 1)));
}

// Latin-1 text of count bytes from index, cut at the first zero byte.
QString latin1Text(const QByteArray &bytes, int index, int count)
{
    const QByteArray field = bytes.mid(index, count);
    // "AB", 00, "C" gives "AB"; a field with no zero byte is kept whole.
    const int end = field.indexOf('\0');
    return QString::fromLatin1(end < 0 ? field : field.left(end));
}

// A date-time from its parts, or an invalid one when any part is out of range.
QDateTime makeDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // A part out of range, such as month 0 from zero bytes or hour 24, gives a null QDateTime
    // instead of a wrong one.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

// True for an answer that opens with "U" and carries more than the code.
bool isUAnswerWithData(const QByteArray &answer)
{
    return answer.size() > 2 && answer.at(0) == FrAnswer::LetterU;
}

// Takes the code of a "U" answer that carries more than the code (the code is
// left alone otherwise); true, with the bytes after the code, when it is 0.
bool successData(const QByteArray &answer, quint8 &code, QByteArray &data)
{
    if (!isUAnswerWithData(answer))
        return false;
    // The code is stored before it is checked, so a refusal leaves its nonzero code for the caller
    // even though false is returned.
    code = byteAt(answer, 1);
    if (code != 0)
        return false;
    data = answer.mid(2);
    return true;
}

} // namespace

// For frame data 01 07 55 00, an async frame gives status 01, task id 07 and data 55 00; any other
// id gives status 01 and data 07 55 00.
CommandAnswer::CommandAnswer(quint8 id, const QByteArray &frameData)
    : m_id(id)
{
    const int n = frameData.size();
    if (n >= 1)
        m_status = byteAt(frameData, 0);
    if (id == AsyncFrameId) {
        if (n >= 2)
            m_tid = byteAt(frameData, 1);
        if (n >= 3)
            m_data = frameData.mid(2);
    } else if (n >= 2) {
        m_data = frameData.mid(1);
    }
}

FrState::FrState(const QByteArray &answer)
{
    parse(answer);
}

void FrState::parse(const QByteArray &answer)
{
    *this = FrState();
    const int n = answer.size();
    if (n < 2 || answer.at(0) != FrAnswer::LetterD)
        return;

    m_cashier = bcdByte(answer, 1);
    if (n >= 3)
        m_numberInHall = bcdByte(answer, 2);
    if (n >= 9) {
        // Years count from 2000; year, month, day, hour, minute and second are one BCD byte each,
        // at bytes 3 to 8.
        m_dateTime = makeDateTime(2000 + bcdByte(answer, 3), bcdByte(answer, 4),
                                  bcdByte(answer, 5), bcdByte(answer, 6),
                                  bcdByte(answer, 7), bcdByte(answer, 8));
    }
    if (n >= 10) {
        const quint8 flags = byteAt(answer, 9);
        m_isFiscalized = flags & 0x01;
        m_isShiftOpen = flags & 0x02;
        m_hasPaper = flags & 0x08;
        m_isCoverOpen = flags & 0x20;
        m_isFnActivated = flags & 0x40;
        m_isBatteryInstalled = flags & 0x80;
    }
    if (n >= 14)
        m_factoryNumber = quint32(BcdUtils::fromBcd(answer.mid(10, 4)));
    if (n >= 18)
        m_modeByte = qint8(answer.at(17));
}

FrStateCommandAnswer::FrStateCommandAnswer(quint8 id, const QByteArray &frameData)
    : CommandAnswer(id, frameData)
    , m_frState(data())
{
}

TableReadCommandAnswer::TableReadCommandAnswer(quint8 id, const QByteArray &frameData)
    : CommandAnswer(id, frameData)
{
    const QByteArray answer = data();
    // A refusal or an answer with no data after the code leaves the cell data empty; only a
    // refusal sets the code.
    successData(answer, m_code, m_cellData);
}

ResultCodeAnswer::ResultCodeAnswer(const QByteArray &answer, int expectedSize)
{
    const int n = answer.size();
    // Size 3 needs "U", the code and a zero byte; size 2 needs exactly "U" and the code; any other
    // size takes byte 1 of any answer of two bytes or more, whatever its first letter.
    switch (expectedSize) {
    case 3:
        if (n == 3 && answer.at(0) == FrAnswer::LetterU && answer.at(2) == '\0')
            m_code = byteAt(answer, 1);
        break;
    case 2:
        if (n == 2 && answer.at(0) == FrAnswer::LetterU)
            m_code = byteAt(answer, 1);
        break;
    default:
        if (n >= 2)
            m_code = byteAt(answer, 1);
        break;
    }
}

DataAnswer::DataAnswer(const QByteArray &answer)
{
    successData(answer, m_code, m_data);
}

FnStateAnswer::FnStateAnswer(const QByteArray &answer)
{
    QByteArray d;
    if (!successData(answer, m_code, d))
        return;
    const int m = d.size();
    qDebug() << "FN_STATE_DATA" << d.toHex(' ');

    if (m >= 1)
        m_phase = byteAt(d, 0);
    if (m >= 2)
        m_currentDocType = byteAt(d, 1);
    if (m >= 3)
        m_docDataState = byteAt(d, 2);
    if (m >= 5)
        m_warningFlags = byteAt(d, 4);
    if (m >= 10) {
        // Unlike FrState, these parts are plain binary bytes, not BCD, so 0x0C is month 12; the
        // seconds are always 0.
        m_dateTime = makeDateTime(2000 + qint8(d.at(5)), qint8(d.at(6)), qint8(d.at(7)),
                                  qint8(d.at(8)), qint8(d.at(9)), 0);
    }
    if (m >= 26)
        m_fnNumber = latin1Text(d, 10, 16);
    if (m >= 30)
        m_lastFdNumber = bytesToUInt32(d.mid(26, 4), false);
}

FnDateAnswer::FnDateAnswer(const QByteArray &answer)
{
    QByteArray d;
    if (!successData(answer, m_code, d))
        return;
    const int m = d.size();
    if (m < 3)
        return;
    // Binary parts as well; with fewer than three data bytes nothing but the code is set.
    m_validUntil = makeDateTime(2000 + byteAt(d, 0), byteAt(d, 1), byteAt(d, 2), 0, 0, 0);
    if (m >= 4)
        m_registrationsLeft = byteAt(d, 3);
    if (m >= 5)
        m_registrationsDone = byteAt(d, 4);
}

FnVersionAnswer::FnVersionAnswer(const QByteArray &answer)
{
    const int n = answer.size();
    if (n < 2 || answer.at(0) != FrAnswer::LetterU)
        return;
    m_code = byteAt(answer, 1);
    if (m_code != 0)
        return;
    // The length must be exact: "U", the code, VersionSize bytes of version and one software-type
    // byte; a success of any other length becomes NoValidAnswer.
    if (n != 2 + VersionSize + 1) {
        m_code = FrAnswer::NoValidAnswer;
        return;
    }
    m_version = latin1Text(answer, 2, VersionSize);
    m_softwareType = byteAt(answer, 2 + VersionSize);
}

FrAddressListAnswer::FrAddressListAnswer(const QByteArray &answer)
{
    QByteArray text;
    if (successData(answer, m_code, text))
        m_text = latin1Text(text, 0, text.size());
}

QStringList FrAddressListAnswer::addresses() const
{
    // KeepEmptyParts keeps empty entries: "a,,b" gives three, and an empty text gives one empty
    // entry.
    return m_text.split(QLatin1Char(','), Qt::KeepEmptyParts);
}

FrTimezoneAnswer::FrTimezoneAnswer(const QByteArray &answer)
{
    const int n = answer.size();
    if (n < 2 || answer.at(0) != FrAnswer::LetterU)
        return;
    m_code = byteAt(answer, 1);
    if (m_code != 0)
        return;
    // A success must be exactly four bytes; byte 2 is not read, and byte 3 is signed, so 0xFD
    // gives -3.
    if (n != 4) {
        m_code = FrAnswer::NoValidAnswer;
        return;
    }
    m_offset = qint8(answer.at(3));
}

FrTypeAnswer::FrTypeAnswer(const QByteArray &answer)
{
    const int n = answer.size();
    // No letter here: byte 0 is the error code, then the protocol, type and model, two mode bytes
    // at 4 and 5, five version bytes at 6 to 10, and the name as the rest.
    if (n >= 1)
        m_errorCode = byteAt(answer, 0);
    if (n >= 2)
        m_protocol = byteAt(answer, 1);
    if (n >= 3)
        m_type = byteAt(answer, 2);
    if (n >= 4)
        m_model = byteAt(answer, 3);
    if (n >= 6)
        m_mode = answer.mid(4, 2);
    if (n >= 11)
        m_version = answer.mid(6, 5);
    if (n >= 12)
        m_name = answer.mid(11);
    qDebug() << "FR_TYPE_ANSWER" << answer.toHex(' ');
}

FrVersionAnswer::FrVersionAnswer(const QByteArray &answer)
{
    const int n = answer.size();
    // An answer that stops before the version never counts as success, even
    // when the code byte it does carry is 0.
    const auto fail = [this](qint32 code) {
        m_error = code != 0 ? code : FrAnswer::NoValidAnswer;
    };
    if (n < 3) {
        // "U" 05 gives error 5; "U" 00 alone, or an answer of one byte or none, gives
        // NoValidAnswer.
        fail(n == 2 ? byteAt(answer, 1) : FrAnswer::NoValidAnswer);
        return;
    }
    if (answer.at(0) != FrAnswer::LetterU || answer.at(1) != '\0') {
        // An answer opening with another letter and a zero second byte also ends as NoValidAnswer.
        fail(byteAt(answer, 1));
        return;
    }
    m_major = bcdByte(answer, 2);
    if (n >= 4)
        m_minor = bcdByte(answer, 3);
    if (n >= 5)
        m_subMinor = bcdByte(answer, 4);
    if (n >= 7)
        m_build = int(BcdUtils::fromBcd(answer.mid(5, 2)));
}
