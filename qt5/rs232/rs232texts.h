#pragma once

#include <QString>

// The text forms in which serial-port parameters are stored and exchanged.
namespace Rs232Texts {

// "HARDWARE" or "DTR/STR" -> 1, "XONXOFF" or "XON/XOFF" -> 2, anything else
// -> 0; case-insensitive.
int flowControlFromText(const QString &text);
// 1 -> "HARDWARE", 2 -> "XON/XOFF", anything else -> "OFF".
QString flowControlToText(int flowControl);

// "ODD" -> 3, "EVEN" -> 2, "SPACE" -> 4, anything else (also "MARK") -> 0;
// case-insensitive.
int parityFromText(const QString &text);
// 3 -> "ODD", 4 -> "SPACE", 2 -> "EVEN", anything else (also mark) -> "NONE".
QString parityToText(int parity);

// Stop bits as stored: an unsigned number masked with 3 (4 reads as 0).
int stopBitsFromNumber(uint number);

} // namespace Rs232Texts
