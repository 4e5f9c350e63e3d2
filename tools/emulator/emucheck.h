#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// One line of the check under way, as the register-position command (E6, or
// E7 for a cancellation) gave it. Money in kopecks, the quantity in
// thousandths.
struct EmuCheckPosition
{
    QByteArray name;       // CP866, trailing zero bytes removed
    qint64 price = 0;
    qint64 quantity = 0;
    // price * quantity, what the line adds to the check (or takes off it).
    qint64 amount = 0;
    bool cancel = false;
    quint8 discountType = 0;
    quint8 discountSumType = 0;
    qint64 discount = 0;
    quint8 tax = 0;
    quint8 section = 0;
    QByteArray code;       // trailing zero bytes removed
    // Requisites of the line (1214, 1212, 1222 ... 1191) sent after it.
    QMap<quint16, QByteArray> requisites;

    QString nameText() const;
};

// One payment of the check under way (99), or the closing payment (4A).
struct EmuCheckPayment
{
    quint8 type = 0;
    qint64 sum = 0;
};

// The check closed last: what a learner looks at after a sale, and what the
// print of the last check prints again.
struct EmuClosedCheck
{
    quint8 kind = 0;
    qint64 total = 0;
    QList<EmuCheckPosition> positions;
    QList<EmuCheckPayment> payments;
    QMap<quint16, QByteArray> requisites;
    quint32 fdNumber = 0;
    quint16 checkNumber = 0;
};

namespace EmuCheckTags {
// Requisites that belong to the position registered last rather than to the
// check: settlement method and subject, agent and supplier data, unit,
// supplier payment details, the position's additional requisite.
bool isPositionTag(quint16 tag);
} // namespace EmuCheckTags
