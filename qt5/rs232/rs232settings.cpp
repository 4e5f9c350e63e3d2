/*
 * Converts an RS232Settings object's parameters to and from a list of group/key/value maps.
 * toVariantList writes one map per parameter under this object's group, with flow control and
 * parity as text. fromVariantList passes each element to readItem, which skips items of another
 * group and items with an unknown key. One list may therefore carry several groups' settings, and
 * each object picks out its own.
 */
#include "rs232/rs232settings.h"

#include "rs232/rs232texts.h"

namespace {
const QString ITEM_GROUP = QStringLiteral("group");
const QString ITEM_KEY = QStringLiteral("key");
const QString ITEM_VALUE = QStringLiteral("value");

const QString KEY_PORT_NAME = QStringLiteral("portName");
const QString KEY_BAUDRATE = QStringLiteral("baudrate");
const QString KEY_FLOW_CONTROL = QStringLiteral("flowControl");
const QString KEY_PARITY = QStringLiteral("parity");
const QString KEY_DATA_BITS = QStringLiteral("dataBits");
const QString KEY_STOP_BIT = QStringLiteral("stopBit");
} // namespace

RS232Settings::RS232Settings(const QString &group)
    : m_group(group)
{
}

QVariantList RS232Settings::toVariantList() const
{
    // Every item carries the group, so a reader of another group ignores it.
    const auto item = [this](const QString &key, const QVariant &value) {
        QVariantMap map;
        map.insert(ITEM_GROUP, m_group);
        map.insert(ITEM_KEY, key);
        map.insert(ITEM_VALUE, value);
        return QVariant(map);
    };
    return {
        item(KEY_PORT_NAME, params.portName()),
        item(KEY_BAUDRATE, params.baudRate()),
        item(KEY_FLOW_CONTROL, Rs232Texts::flowControlToText(params.flowControl())),
        item(KEY_PARITY, Rs232Texts::parityToText(params.parity())),
        item(KEY_DATA_BITS, params.dataBits()),
        item(KEY_STOP_BIT, params.stopBits()),
    };
}

void RS232Settings::fromVariantList(const QVariantList &list)
{
    for (const QVariant &element : list)
        readItem(element.toMap());
}

bool RS232Settings::readItem(const QMap<QString, QVariant> &item)
{
    const auto group = item.constFind(ITEM_GROUP);
    if (group == item.constEnd() || group->toString() != m_group)
        return false;

    // Each value is read as text, so a number stored as an int or as a string parses alike. A
    // non-numeric or negative number reads as 0 through toUInt.
    const QString key = item.value(ITEM_KEY).toString();
    const QString value = item.value(ITEM_VALUE).toString();
    if (key == KEY_PORT_NAME)
        params.setPortName(value);
    else if (key == KEY_BAUDRATE)
        params.setBaudRate(int(value.toUInt()));
    else if (key == KEY_FLOW_CONTROL)
        params.setFlowControl(Rs232Texts::flowControlFromText(value));
    else if (key == KEY_PARITY)
        params.setParity(Rs232Texts::parityFromText(value));
    else if (key == KEY_DATA_BITS)
        params.setDataBits(int(value.toUInt()));
    else if (key == KEY_STOP_BIT)
        params.setStopBits(Rs232Texts::stopBitsFromNumber(value.toUInt()));
    else
        return false;
    return true;
}
