#pragma once

#include <QByteArray>
#include <QObject>

class FrCommandsController : public QObject
{
    Q_OBJECT

public:
    explicit FrCommandsController(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    // One requisite record: tag and value length as two bytes each, least
    // significant first, then the value. Unless nested, the record is
    // preceded by 00 01 00 and is the whole parameter of the set-requisite
    // command 0xE8; nested records are the members of a structured requisite.
    static QByteArray makeTlv(quint16 tag, QByteArray value, bool nested);
};
