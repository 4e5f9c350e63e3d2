/*
 * Implements the `EmuState` clock, the shift-expiry test and the defaults, plus CP866 text
 * conversion. Device time is the computer's current time plus a stored offset, so setting the
 * clock stores only the difference and the clock keeps running. `defaults` always fills the device
 * tables. A fiscalised state also gets the requisites of one registration, whose number comes from
 * `EmuRegistration` so that the registration checks accept it; otherwise the fiscal counters are
 * reset.
 */
#include "emustate.h"

#include "emuregistration.h"

#include "bcd/bcdutils.h"

#include <QTextCodec>

namespace EmuText {

static QTextCodec *codec()
{
    // Looked up once. If no CP866 codec exists, both directions fall back to Latin-1, and `encode`
    // then cannot keep characters outside Latin-1.
    static QTextCodec *const c = QTextCodec::codecForName("CP866");
    return c;
}

QByteArray encode(const QString &text)
{
    return codec() ? codec()->fromUnicode(text) : text.toLatin1();
}

QString decode(const QByteArray &bytes)
{
    return codec() ? codec()->toUnicode(bytes) : QString::fromLatin1(bytes);
}

} // namespace EmuText

QDateTime EmuState::deviceDateTime() const
{
    return QDateTime::currentDateTime().addSecs(clockOffsetSecs);
}

void EmuState::setDeviceDateTime(const QDateTime &dateTime)
{
    // Whole seconds only; any fraction of a second is dropped.
    clockOffsetSecs = QDateTime::currentDateTime().secsTo(dateTime);
}

bool EmuState::shiftExpired() const
{
    // A shift of unknown start never expires, and a shift open exactly ShiftLimitSecs has not yet
    // expired.
    return shiftOpen && shiftOpenedAt.isValid() && shiftOpenedAt.secsTo(deviceDateTime()) > ShiftLimitSecs;
}

namespace {

QByteArray be16(quint16 v)
{
    // Big-endian, unlike the registration code's `le16`: 7777 gives 1E 61.
    return QByteArray(1, char(v >> 8)) + char(v & 0xFF);
}

void fillTables(QMap<EmuCell, QByteArray> &t)
{
    using EmuText::encode;
    // Table 2, row 1: the network interface.
    for (quint8 f = 1; f <= 120; ++f)
        t[{2, 1, f}] = QByteArray(1, '\0');
    t[{2, 1, 111}] = "eth0";
    t[{2, 1, 107}] = QByteArray(1, '\1');
    t[{2, 1, 87}] = QByteArray::fromHex("02005e102030");
    t[{2, 1, 88}] = QByteArray::fromHex("c0a8010a");
    t[{2, 1, 89}] = QByteArray::fromHex("ffffff00");
    t[{2, 1, 90}] = QByteArray::fromHex("c0a80101");
    t[{2, 1, 91}] = BcdUtils::toBcd(5555, 2);

    // Table 3: cashiers 1 to 15, the administrator (16), the system administrator (17).
    for (quint16 r = 1; r <= 17; ++r) {
        t[{3, r, 1}] = BcdUtils::toBcd(0, 4);
        t[{3, r, 2}] = QByteArray();
        t[{3, r, 3}] = QByteArray();
    }
    t[{3, 1, 1}] = BcdUtils::toBcd(1, 4);
    t[{3, 1, 2}] = encode(QStringLiteral("Кассир 1"));
    t[{3, 16, 1}] = BcdUtils::toBcd(29, 4);
    t[{3, 16, 2}] = encode(QStringLiteral("Администратор"));
    t[{3, 17, 1}] = BcdUtils::toBcd(30, 4);
    t[{3, 17, 2}] = encode(QStringLiteral("Системный администратор"));

    // Table 7: sections with their fiscal numbers.
    for (quint16 r = 1; r <= 16; ++r) {
        // Only rows 1 to 3 get names; every row gets the same second field.
        t[{7, r, 1}] = r <= 3 ? encode(QStringLiteral("Отдел %1").arg(r)) : QByteArray();
        t[{7, r, 2}] = BcdUtils::toBcd(1, 1);
    }

    // Table 14: discounts (type 0) and markups (type 1).
    for (quint16 r = 1; r <= 16; ++r) {
        t[{14, r, 1}] = QByteArray();
        t[{14, r, 2}] = QByteArray(1, '\0');
    }
    t[{14, 1, 1}] = encode(QStringLiteral("Скидка постоянного покупателя"));
    t[{14, 2, 1}] = encode(QStringLiteral("Надбавка за доставку"));
    t[{14, 2, 2}] = QByteArray(1, '\1');

    // Table 17: the modem access point.
    t[{17, 1, 1}] = "internet";
    t[{17, 2, 1}] = QByteArray();
    t[{17, 3, 1}] = QByteArray();

    // Table 19, row 1: the OFD server.
    // An address of this machine: a connection test from the host stays here.
    t[{19, 1, 1}] = "localhost";
    t[{19, 1, 2}] = be16(7777);
    t[{19, 1, 3}] = QByteArray(1, '\0');
    t[{19, 1, 4}] = QByteArray(1, '\2');
    t[{19, 1, 5}] = be16(300);
    t[{19, 1, 6}] = "https://check.example.ru/";
}

void fillRequisites(QMap<quint16, QByteArray> &r, quint32 factoryNumber)
{
    using EmuText::encode;
    const QByteArray inn = "0012345673";
    // Two trailing spaces; `activate` trims the INN before checking it.
    r[1018] = inn + "  ";
    // Built from ordinal "1" and this state's factory number. It would come back empty if `inn`
    // failed `checkInn`.
    r[1037] = EmuRegistration::makeRegNumber("1", factoryNumber, inn);
    r[1048] = encode(QStringLiteral("ООО \"Ромашка\""));
    r[1009] = encode(QStringLiteral("г. Москва, ул. Тестовая, д. 1"));
    r[1187] = encode(QStringLiteral("Торговый зал"));
    r[1046] = encode(QStringLiteral("Общество с ограниченной ответственностью Ярус"));
    r[1017] = "7728699517";
    for (const quint16 flag : {1002, 1109, 1056, 1110, 1108, 1193, 1126, 1001, 1207})
        r[flag] = QByteArray(1, '\0');
    r[1057] = QByteArray(1, '\0');
    r[1062] = QByteArray(1, '\1');
    r[1060] = "www.nalog.gov.ru";
    r[1117] = "kassa@example.ru";
}

} // namespace

EmuState EmuState::defaults(bool fiscalised)
{
    EmuState s;
    const QDateTime now = QDateTime::currentDateTime();
    // Truncated to the whole minute: the last document is set an hour earlier and the last
    // registration 30 days earlier.
    const QDateTime lastMinute(now.date(), QTime(now.time().hour(), now.time().minute()));
    s.lastFdDateTime = lastMinute.addSecs(-3600);
    s.lastRegistrationDateTime = lastMinute.addDays(-30);
    s.fnValidUntil = now.date().addMonths(13);
    fillTables(s.tables);
    if (fiscalised) {
        // The counters keep the struct's initial values, those of one earlier registration.
        fillRequisites(s.requisites, s.factoryNumber);
    } else {
        // A fresh fiscal storage: phase 1, 12 registrations left, no documents and no requisites.
        // The tables are still filled.
        s.fiscalised = false;
        s.fnActivated = false;
        s.fnPhase = 1;
        s.registrationsDone = 0;
        s.registrationsLeft = 12;
        s.lastFdNumber = 0;
        s.lastRegistrationFdNumber = 0;
        s.lastFdDateTime = QDateTime();
        s.lastRegistrationDateTime = QDateTime();
        s.shiftNumber = 0;
        s.cashInDrawer = 0;
    }
    return s;
}
