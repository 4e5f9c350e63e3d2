#pragma once

#include <QtGlobal>

#include <functional>

class QNetworkReply;
class QObject;
class QTimer;

// The time limits of HTTP transfers, shared by the update loader and the file
// loader: a reply that receives nothing for a while is given up, and so is a
// transfer that has not ended within its whole time. Each limit is a
// single-shot timer, a child of the object it watches, that calls back once
// when it runs out; it goes with that object.
namespace ReplyTimeLimits {

// Nothing received (neither the answer's headers nor its body) for this long.
constexpr int IDLE_MS = 60000;
// A transfer's whole time: the floor, or this much for every MiB of its size
// when that is longer.
constexpr int TOTAL_FLOOR_MS = 600000;
constexpr int TOTAL_MS_PER_MIB = 30000;

// Calls expired when reply has received nothing for ms: the timer starts now
// and again with each part of the answer (its headers, each piece of its
// body). Until the headers are complete nothing counts as received, so a
// server that sends them a byte at a time runs out too.
QTimer *limitIdle(QNetworkReply *reply, int ms, const std::function<void()> &expired);
// Calls expired when owner (a reply, or a whole download) is still there ms
// from now.
QTimer *limitTotal(QObject *owner, int ms, const std::function<void()> &expired);
// The whole time of a transfer of size bytes: floorMs, or msPerMiB for every
// MiB when that is longer; at most INT_MAX.
int totalMs(qint64 size, int floorMs, int msPerMiB);
} // namespace ReplyTimeLimits
