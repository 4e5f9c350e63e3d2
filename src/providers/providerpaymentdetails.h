#pragma once

#include "providers/provider.h"

#include "protocol/tlvrecord.h"

#include <QMap>
#include <QString>

// The supplier payment details of a check position as the check carries them
// (requisite 3005): one line per detail, the caption of its parameter, a TAB
// and the text entered for it.
namespace ProviderPaymentDetails {

constexpr quint16 TAG = 3005;

// For each detail in ascending key order, and for each parameter of the
// supplier in list order whose name is that key, the line "<checkLabel>\t<text>";
// the lines joined by line feeds, without a final one. A key that names no
// parameter gives no line.
QString checkText(const Provider &provider, const QMap<QString, QString> &details);

// The set-requisite item of tag 3005 with checkText in the register's code page.
RekvItem rekv(const Provider &provider, const QMap<QString, QString> &details);

} // namespace ProviderPaymentDetails
