#pragma once

#include "emucheck.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QPair>
#include <QString>

// Address of one cell of a device table: table number, row, field.
struct EmuCell
{
    quint8 table = 0;
    quint16 row = 0;
    quint8 field = 0;

    bool operator<(const EmuCell &o) const
    {
        return table != o.table ? table < o.table : row != o.row ? row < o.row : field < o.field;
    }
    bool operator==(const EmuCell &o) const
    {
        return table == o.table && row == o.row && field == o.field;
    }
};

// Everything the emulated cash register remembers. A plain value: the
// emulator hands out copies and takes whole values or edits under its lock.
// Money is kept in kopecks.
struct EmuState
{
    // Modes: 0 select, 1 registration, 2 reports without reset, 3 shift
    // closing, 4 programming, 5 factory-number entry, 6 fiscal-storage access.
    quint8 mode = 0;
    quint8 subMode = 0;
    // The password that the mode-entry command must carry (packed BCD of
    // this number, eight digits).
    quint32 connectionPassword = 30;

    // Flags of the state answer.
    bool fiscalised = true;
    bool shiftOpen = false;
    bool hasPaper = true;
    bool coverOpen = false;
    bool fnActivated = true;
    bool batteryInstalled = false;

    quint8 cashier = 1;
    quint8 numberInHall = 1;
    quint32 factoryNumber = 12045678;
    // The device clock runs at the computer's pace with its own offset.
    qint64 clockOffsetSecs = 0;
    int timeZoneOffset = 3;
    // The time-zone query (D2) answers the offset as packed BCD (10 is 0x10)
    // instead of a plain number (10 is 0x0A), as some firmware does.
    bool timeZoneAnswerBcd = false;

    // The check under way.
    bool checkOpen = false;
    quint8 checkKind = 0;
    qint64 checkTotal = 0;
    qint64 checkPaid = 0;
    qint64 checkCashPaid = 0;
    QMap<quint16, QByteArray> checkRequisites;
    QList<EmuCheckPosition> checkPositions;
    QList<EmuCheckPayment> checkPayments;
    // Both four decimal digits: after 9999 comes 1 (nextNumber).
    quint16 checkNumber = 0;
    quint16 shiftNumber = 4;
    // When the shift was opened, by the device clock; a shift open longer
    // than ShiftLimitSecs refuses checks and cash operations (88) until it is
    // closed. Invalid: a shift of unknown age, which never expires.
    QDateTime shiftOpenedAt;
    // A check or cash operation in a closed shift opens one first, as a
    // register set up so does; without it such operations are refused (D4).
    bool autoOpenShift = true;
    EmuClosedCheck lastCheck;

    // Money counters.
    qint64 cashInDrawer = 150000;
    qint64 shiftSales = 0;
    qint64 shiftPurchases = 0;

    // Fiscal storage.
    quint8 fnPhase = 3;
    quint8 fnCurrentDocument = 0;
    quint8 fnDocumentData = 0;
    quint8 fnWarnings = 0;
    QByteArray fnNumber = "9999078902004321";
    quint32 lastFdNumber = 38;
    QDateTime lastFdDateTime;
    QDate fnValidUntil;
    quint8 registrationsLeft = 11;
    quint8 registrationsDone = 1;
    quint32 lastRegistrationFdNumber = 1;
    QDateTime lastRegistrationDateTime;
    QByteArray fnVersion = "fn-v 1.1.2";
    quint8 fnSoftwareType = 1;

    // Requisites of the last registration (tag -> value bytes) and the ones
    // sent for the registration that is being prepared.
    QMap<quint16, QByteArray> requisites;
    QMap<quint16, QByteArray> pendingRequisites;

    // Device tables 2, 3, 7, 14, 17 and 19 (their layout: emutables.h).
    QMap<EmuCell, QByteArray> tables;
    // Fields this register keeps in another number of bytes than the layout
    // gives them, as one of other firmware does: (table, field) -> bytes. A
    // write of such a field must have that width (a text: at most that long).
    QMap<QPair<quint8, quint8>, int> fieldWidths;

    // Register 0x31: the device's network addresses, separated by ",".
    QByteArray networkAddresses = "127.0.0.1";

    // Identity: device type answer and software version.
    quint8 protocol = 2;
    quint8 deviceType = 1;
    quint8 model = 0x3D;
    QByteArray deviceModeBytes = QByteArray::fromHex("0100");
    QString deviceName = QStringLiteral("ЛУМИРА-Ф");
    quint8 softwareMajor = 3;
    quint8 softwareMinor = 0;
    quint8 softwareSubMinor = 8;
    quint16 softwareBuild = 5829;

    static constexpr qint64 ShiftLimitSecs = 24 * 3600;
    // The check and shift numbers run 1 to 9999 and then start again at 1.
    static constexpr quint16 MaxNumber = 9999;
    static quint16 nextNumber(quint16 number) { return number >= MaxNumber ? 1 : quint16(number + 1); }

    quint8 modeByte() const { return quint8((mode & 0x0F) | (subMode << 4)); }
    // The shift is open and older than ShiftLimitSecs.
    bool shiftExpired() const;
    QDateTime deviceDateTime() const;
    void setDeviceDateTime(const QDateTime &dateTime);

    // A fiscalised register in the select mode with its shift closed, its
    // tables filled and the requisites of one registration. With fiscalised
    // false: a register with a fresh fiscal storage, never registered.
    static EmuState defaults(bool fiscalised = true);
};

// Device texts are CP866.
namespace EmuText {
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);
} // namespace EmuText
