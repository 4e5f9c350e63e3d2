#pragma once

#include <QByteArray>
#include <QString>

// The register's network cells as the service pages show and write them.
namespace NetworkAddress {

// An IPv4 cell (four bytes, the first octet first) as dotted decimal text;
// empty for a value shorter than four bytes or one whose first byte is 0
// ("not set"). Bytes past the fourth are ignored.
QString bytesToIp(const QByteArray &bytes);
// Dotted decimal text to the four bytes of the cell; empty text, and text
// that is no IPv4 address, give 00 00 00 00.
QByteArray ipToBytes(const QString &text);

// A MAC address cell of exactly six bytes as text: each byte in lower-case
// hexadecimal without a leading zero, joined by ":" (0:1a:2b:3:4:5). Empty
// for any other length.
QString macText(const QByteArray &bytes);

// Four decimal octets 0 to 255 joined by dots, nothing else (blanks around
// the text are allowed). *value gets the address, most significant octet first.
bool parseIpv4(const QString &text, quint32 *value);
// An address a register can use as its own or as its gateway: one of the
// unicast ranges (first octet 1 to 223, not 127).
bool isHostAddress(const QString &text);
// A network mask: one bits from the top, then zero bits only, at least one
// one bit.
bool isNetworkMask(const QString &text);

} // namespace NetworkAddress
