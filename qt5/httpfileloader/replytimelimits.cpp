/*
 * Builds the single-shot timers behind the HTTP time limits and works out a transfer's whole time.
 * Each timer is a child of the object it watches, so it is deleted with that object. The idle
 * timer restarts on every metaDataChanged and readyRead, so it fires only after a quiet stretch.
 */
#include "httpfileloader/replytimelimits.h"

#include <QNetworkReply>
#include <QTimer>

#include <limits>

namespace ReplyTimeLimits {

QTimer *limitIdle(QNetworkReply *reply, int ms, const std::function<void()> &expired)
{
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(ms);
    QObject::connect(idle, &QTimer::timeout, reply, expired);
    using Signal = void (QNetworkReply::*)();
    for (const Signal signal : {Signal(&QNetworkReply::metaDataChanged), Signal(&QNetworkReply::readyRead)})
        QObject::connect(reply, signal, idle, qOverload<>(&QTimer::start));
    idle->start();
    return idle;
}

QTimer *limitTotal(QObject *owner, int ms, const std::function<void()> &expired)
{
    auto *whole = new QTimer(owner);
    whole->setSingleShot(true);
    QObject::connect(whole, &QTimer::timeout, owner, expired);
    whole->start(ms);
    return whole;
}

int totalMs(qint64 size, int floorMs, int msPerMiB)
{
    // A negative size counts as 0 and gets the floor; 50 MiB at 30000 ms per MiB gives 1500000 ms,
    // above a 600000 floor.
    const qint64 scaled = qMax<qint64>(0, size) * msPerMiB / (1024 * 1024);
    return int(qMin<qint64>(qMax<qint64>(floorMs, scaled), std::numeric_limits<int>::max()));
}

} // namespace ReplyTimeLimits
