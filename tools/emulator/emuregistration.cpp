/*
 * Keeps the registration data of the emulated fiscal storage. `setRequisite` checks each value's
 * size against `VALUE_RULES` and stores it in `pendingRequisites`. `activate` checks the pending
 * set and, unless it is a preview, copies it into `requisites` and advances the registration
 * counters. `readTag` serves those requisites back, and `fnAccessLeft` drops an unfinished set. A
 * registration number is ten characters of ordinal followed by six digits: a CRC-16 of a
 * 42-character text built from the ordinal, INN and factory number.
 */
#include "emuregistration.h"

#include "bcd/crctable.h"

#include <QMap>

using namespace EmuError;

namespace {

// Requisites of a registration.
namespace Tag {
constexpr quint16 AutomatMode = 1001;
constexpr quint16 SeparateMode = 1002;
constexpr quint16 Address = 1009;
constexpr quint16 OfdInn = 1017;
constexpr quint16 UserInn = 1018;
constexpr quint16 BoxNumber = 1036;
constexpr quint16 RegNumber = 1037;
constexpr quint16 OfdName = 1046;
constexpr quint16 UserName = 1048;
constexpr quint16 TaxSystems = 1062;
constexpr quint16 RegReason = 1101;
constexpr quint16 Place = 1187;
constexpr quint16 ChangeReasons = 1205;
} // namespace Tag

// Phases compared by `activate`: 1 allows a first registration, 3 a re-registration.
constexpr quint8 FnPhaseReady = 1;
constexpr quint8 FnPhaseFiscal = 3;

// The longest value of each text requisite, and the exact size of the others.
struct ValueRule
{
    quint16 tag;
    int maxSize;
    bool exact;
};

// Sizes are in bytes; a tag missing from this table is accepted at any size. Exact entries are
// one-byte flags or numbers, except 1205, which takes four bytes.
const ValueRule VALUE_RULES[] = {
    {1009, 256, false}, {1048, 256, false}, {1187, 256, false}, {1046, 256, false},
    {1060, 256, false}, {1117, 64, false},  {1036, 20, false},  {1018, 12, false},
    {1017, 12, false},  {1037, 20, false},
    {1001, 1, true}, {1002, 1, true}, {1056, 1, true}, {1057, 1, true}, {1062, 1, true},
    {1101, 1, true}, {1108, 1, true}, {1109, 1, true}, {1110, 1, true}, {1126, 1, true},
    {1193, 1, true}, {1207, 1, true}, {1205, 4, true},
};

int digit(const QByteArray &s, int i)
{
    // Callers check with `allDigits` first; any other byte would give a value outside 0 to 9.
    return static_cast<quint8>(s.at(i)) - '0';
}

bool allDigits(const QByteArray &s)
{
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

int weighted(const QByteArray &s, const int *weights, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights[i] * digit(s, i);
    // Modulo 11 and then 10, so a remainder of 10 gives check digit 0.
    return sum % 11 % 10;
}

QByteArray leftPadded(const QByteArray &s, int width)
{
    // Never truncates: a value already `width` long or longer comes back unchanged.
    return s.size() >= width ? s : QByteArray(width - s.size(), '0') + s;
}

QByteArray checkedText(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    // 10 + 12 + 20 characters. A 10-digit INN gets "00" in front, and ordinal "1" becomes
    // "0000000001".
    QByteArray text = leftPadded(ordinal, 10);
    text += inn.size() == 12 ? inn : QByteArray("00") + inn;
    text += leftPadded(QByteArray::number(factoryNumber), 20);
    return text;
}

quint16 crc16(const QByteArray &bytes)
{
    static const Crc16Table table;
    return table.compute(bytes);
}

QByteArray le16(quint16 v)
{
    // Little-endian: 0x1234 gives the bytes 34 12.
    return QByteArray(1, char(v & 0xFF)) + char(v >> 8);
}

bool flagSet(const QMap<quint16, QByteArray> &requisites, quint16 tag)
{
    const QByteArray value = requisites.value(tag);
    // A flag is set only when it is exactly the single byte 1; an absent, empty or other value
    // counts as clear.
    return value.size() == 1 && value.at(0) == 1;
}

bool present(const QMap<quint16, QByteArray> &requisites, quint16 tag)
{
    // An empty value counts as absent.
    return !requisites.value(tag).isEmpty();
}

} // namespace

namespace EmuRegistration {

bool checkInn(const QByteArray &inn)
{
    static const int w10[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
    static const int w11[] = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    static const int w12[] = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
    if (!allDigits(inn))
        return false;
    // For 10 digits, the tenth must equal the weighted check of the first nine. For 12 digits, the
    // eleventh is checked over the first ten and the twelfth over the first eleven.
    if (inn.size() == 10)
        return digit(inn, 9) == weighted(inn, w10, 9);
    if (inn.size() == 12)
        return digit(inn, 10) == weighted(inn, w11, 10) && digit(inn, 11) == weighted(inn, w12, 11);
    // Any other length fails, the empty string included.
    return false;
}

QByteArray makeRegNumber(const QByteArray &ordinal, quint32 factoryNumber, const QByteArray &inn)
{
    if (!checkInn(inn) || ordinal.size() > 10)
        return {};
    const QByteArray text = checkedText(ordinal, factoryNumber, inn);
    // A CRC-16 has at most five decimal digits, so padding it to six always puts a 0 first in the
    // tail.
    return text.left(10) + leftPadded(QByteArray::number(crc16(text)), 6);
}

bool checkRegNumber(const QByteArray &regNumber, quint32 factoryNumber, const QByteArray &inn)
{
    if (regNumber.size() > 16 || !checkInn(inn))
        return false;
    // Zero-padded to 16 characters, so a number given without its leading zeros still splits into
    // a 10-character ordinal and a 6-digit tail.
    const QByteArray full = leftPadded(regNumber, 16);
    const QByteArray tail = full.mid(10);
    if (!allDigits(tail))
        return false;
    const QByteArray text = checkedText(full.left(10), factoryNumber, inn);
    // The tail is compared as a number, so a CRC of 1234 matches the tail "001234".
    return text.size() == 42 && crc16(text) == tail.toULongLong();
}

EmuResult setRequisite(EmuState &state, quint16 tag, const QByteArray &value)
{
    // Every rule for the tag is checked. A wrong exact size gives `WrongFnParameters`, and an
    // over-long text gives `TlvTooLarge`. A value sent again for the same tag replaces the earlier
    // one.
    for (const ValueRule &rule : VALUE_RULES) {
        if (rule.tag != tag)
            continue;
        if (rule.exact && value.size() != rule.maxSize)
            return EmuResult::failure(WrongFnParameters);
        if (!rule.exact && value.size() > rule.maxSize)
            return EmuResult::failure(TlvTooLarge);
    }
    state.pendingRequisites[tag] = value;
    return EmuResult::success(QByteArray("U") + '\0' + '\0');
}

EmuResult activate(EmuState &state, bool preview)
{
    const QMap<quint16, QByteArray> &r = state.pendingRequisites;
    // The order of the checks decides which error is reported first: missing requisites, then
    // INNs, then the registration number, then the phase.
    for (const quint16 tag : {Tag::Address, Tag::UserInn, Tag::RegNumber, Tag::UserName, Tag::TaxSystems,
                              Tag::Place}) {
        if (!present(r, tag))
            return EmuResult::failure(MissingRequisites);
    }
    const bool separate = flagSet(r, Tag::SeparateMode);
    if (!separate && (!present(r, Tag::OfdInn) || !present(r, Tag::OfdName)))
        return EmuResult::failure(MissingRequisites);
    if (flagSet(r, Tag::AutomatMode) && !present(r, Tag::BoxNumber))
        return EmuResult::failure(MissingRequisites);
    // Trimmed because a stored INN may carry trailing spaces, as the default 10-digit one does.
    const QByteArray inn = r.value(Tag::UserInn).trimmed();
    if (!checkInn(inn))
        return EmuResult::failure(WrongInn);
    if (!separate && !checkInn(r.value(Tag::OfdInn).trimmed()))
        return EmuResult::failure(WrongInn);
    if (!checkRegNumber(r.value(Tag::RegNumber).trimmed(), state.factoryNumber, inn))
        return EmuResult::failure(WrongRegNumber);
    const bool reRegistration = state.fnPhase == FnPhaseFiscal;
    if (reRegistration) {
        if (!present(r, Tag::RegReason))
            return EmuResult::failure(MissingRequisites);
        // `present` has already ruled out an empty reason, so reading its first byte is in range.
        if (r.value(Tag::RegReason).at(0) == 0)
            return EmuResult::failure(WrongFnParameters);
    } else if (state.fnPhase != FnPhaseReady) {
        return EmuResult::failure(WrongFnState);
    }
    // A preview runs every check except the count of registrations left, and changes nothing.
    if (preview)
        return EmuResult::success(QByteArray("U") + '\0' + '\0');
    if (state.registrationsLeft == 0)
        return EmuResult::failure(WrongFnState);

    // The last registration is replaced as a whole. Values sent empty are left out, so `readTag`
    // answers `NoFnData` for them.
    state.requisites.clear();
    for (auto it = r.cbegin(); it != r.cend(); ++it) {
        if (!it.value().isEmpty())
            state.requisites.insert(it.key(), it.value());
    }
    // A first registration carries no reasons of a change.
    if (!reRegistration) {
        state.requisites.remove(Tag::RegReason);
        state.requisites.remove(Tag::ChangeReasons);
    }
    state.pendingRequisites.clear();
    state.fiscalised = true;
    state.fnActivated = true;
    state.fnPhase = FnPhaseFiscal;
    ++state.registrationsDone;
    --state.registrationsLeft;
    ++state.lastFdNumber;
    state.lastFdDateTime = state.deviceDateTime();
    // The registration becomes the newest fiscal document and takes its number and its time on the
    // device clock.
    state.lastRegistrationFdNumber = state.lastFdNumber;
    state.lastRegistrationDateTime = state.lastFdDateTime;
    return EmuResult::success(QByteArray("U") + '\0' + '\0');
}

EmuResult readTag(const EmuState &state, const QByteArray &params)
{
    if (params.size() < 2)
        return EmuResult::failure(WrongLength);
    // The tag is little-endian, and any bytes after the first two are ignored. Example: FA 03
    // gives 0x03FA, which is 1018, the user's INN.
    const quint16 tag = quint16(quint8(params.at(0)) | quint8(params.at(1)) << 8);
    if (!state.requisites.contains(tag))
        return EmuResult::failure(NoFnData);
    const QByteArray value = state.requisites.value(tag);
    return EmuResult::success(QByteArray("U") + '\0' + '\1' + le16(tag) + le16(quint16(value.size())) + value);
}

void fnAccessLeft(EmuState &state)
{
    state.pendingRequisites.clear();
}

} // namespace EmuRegistration
