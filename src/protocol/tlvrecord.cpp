#include "protocol/tlvrecord.h"

#include "protocol/byteorder.h"
#include "protocol/frcommandscontroller.h"

#include <QDebug>

namespace {

constexpr int HeaderSize = 4;   // tag and length
constexpr int MaxValueSize = 0xFFFF;

} // namespace

QByteArray FrCommandsController::makeTlv(quint16 tag, QByteArray value, bool nested)
{
    if (value.size() > MaxValueSize) {
        // The length field cannot say more; cutting keeps the record readable
        // (the device refuses oversized data with an error of its own).
        qWarning() << "TLV_VALUE_TOO_LONG, TAG=" << tag << "SIZE=" << value.size()
                   << "CUT_TO=" << MaxValueSize;
        value.truncate(MaxValueSize);
    }

    QByteArray bytes;
    bytes.reserve((nested ? 0 : 3) + HeaderSize + value.size());
    if (!nested)
        bytes.append("\x00\x01\x00", 3);
    bytes.append(uint16ToBytes(tag, LittleEndianOrder));
    bytes.append(uint16ToBytes(quint16(value.size()), LittleEndianOrder));
    bytes.append(value);
    return bytes;
}

TlvRecord::TlvRecord(const QByteArray &bytes)
{
    if (bytes.size() <= HeaderSize)
        return;
    tag = bytesToUInt16(bytes.left(2), false);
    const int length = bytesToUInt16(bytes.mid(2, 2), false);
    if (length + HeaderSize == bytes.size())
        value = bytes.mid(HeaderSize);
}

RekvItem RekvItem::fromValue(quint16 tag, const QByteArray &value)
{
    return RekvItem(tag, FrCommandsController::makeTlv(tag, value, false));
}
