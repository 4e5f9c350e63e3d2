#pragma once

#include "protocol/byteorder.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

// Value records of the cash register's answers.
//
// Every record is built from the answer bytes as the command queue hands them
// on (transport status and transaction identifier already removed) and never
// fails: it reads its fields in a fixed order, each only when the answer is
// long enough for it and everything before it was read, and stops at the first
// byte that is missing or wrong. The caller looks at the record's code and at
// the fields it needs; fields that were not read keep their starting values.

namespace FrAnswer {
// Letter that opens the generic answers ("U") and the device state ("D").
constexpr char LetterU = 'U';
constexpr char LetterD = 'D';
// Code of a record that did not receive a usable answer.
constexpr quint8 NoValidAnswer = 255;
} // namespace FrAnswer

// One received frame: its identifier, its transport status and what follows.
class CommandAnswer
{
public:
    // Frame identifier of the results the device sends on its own.
    static constexpr quint8 AsyncFrameId = 0xF0;

    CommandAnswer() = default;
    CommandAnswer(quint8 id, const QByteArray &frameData);

    quint8 id() const { return m_id; }
    void setId(quint8 id) { m_id = id; }
    quint8 status() const { return m_status; }
    void setStatus(quint8 status) { m_status = status; }
    // Set only for asynchronous frames (identifier 0xF0).
    quint8 tid() const { return m_tid; }
    void setTid(quint8 tid) { m_tid = tid; }
    QByteArray data() const { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

private:
    quint8 m_id = 0;
    quint8 m_status = 0;
    quint8 m_tid = 0;
    QByteArray m_data;
};

// The device state, the answer "D" ... to command 0x3F.
class FrState
{
public:
    FrState() = default;
    explicit FrState(const QByteArray &answer);

    // Resets the record and fills it from answer.
    void parse(const QByteArray &answer);

    qint32 cashier() const { return m_cashier; }
    qint32 numberInHall() const { return m_numberInHall; }
    quint32 factoryNumber() const { return m_factoryNumber; }
    // The mode byte as the device sends it, sign-extended (0xF7 is -9).
    qint32 modeByte() const { return m_modeByte; }
    void setModeByte(qint32 modeByte) { m_modeByte = modeByte; }
    // Low nibble of the mode byte.
    quint8 mode() const { return quint8(m_modeByte & 0x0F); }
    // High nibble of the mode byte.
    quint8 subMode() const { return quint8((m_modeByte >> 4) & 0x0F); }

    bool isSelectMode() const { return m_modeByte == 0; }
    bool isProgrammingMode() const { return m_modeByte == 4; }
    bool isFactoryNumberMode() const { return m_modeByte == 5; }
    bool isFnAccessMode() const { return m_modeByte == 6; }

    bool isFiscalized() const { return m_isFiscalized; }
    bool isShiftOpen() const { return m_isShiftOpen; }
    bool hasPaper() const { return m_hasPaper; }
    bool isCoverOpen() const { return m_isCoverOpen; }
    bool isFnActivated() const { return m_isFnActivated; }
    bool isBatteryInstalled() const { return m_isBatteryInstalled; }

    // Invalid until an answer carried a valid date and time.
    QDateTime dateTime() const { return m_dateTime; }

private:
    qint32 m_cashier = 0;
    qint32 m_numberInHall = 0;
    quint32 m_factoryNumber = 0;
    qint32 m_modeByte = 0;
    bool m_isFiscalized = false;
    bool m_isShiftOpen = false;
    bool m_hasPaper = false;
    bool m_isCoverOpen = false;
    bool m_isFnActivated = false;
    bool m_isBatteryInstalled = false;
    QDateTime m_dateTime;
};

// A received state answer together with the state parsed from its data.
class FrStateCommandAnswer : public CommandAnswer
{
public:
    FrStateCommandAnswer() = default;
    FrStateCommandAnswer(quint8 id, const QByteArray &frameData);

    FrState frState() const { return m_frState; }

private:
    FrState m_frState;
};

// A received table-cell answer: code and cell bytes of its data.
class TableReadCommandAnswer : public CommandAnswer
{
public:
    TableReadCommandAnswer() = default;
    TableReadCommandAnswer(quint8 id, const QByteArray &frameData);

    quint8 code() const { return m_code; }
    QByteArray cellData() const { return m_cellData; }

private:
    quint8 m_code = 0;
    QByteArray m_cellData;
};

// The generic result "U", error code, 00. Code 0 is success, 255 no valid
// answer, any other value the device's error code.
class ResultCodeAnswer
{
public:
    ResultCodeAnswer() = default;
    ResultCodeAnswer(const QByteArray &answer, int expectedSize);

    quint8 code() const { return m_code; }

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
};

// The generic result "U", error code, data (table cells). The data is set
// only for code 0.
class DataAnswer
{
public:
    DataAnswer() = default;
    explicit DataAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    QByteArray data() const { return m_data; }

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    QByteArray m_data;
};

// The fiscal-storage status (FN read 0x30).
class FnStateAnswer
{
public:
    FnStateAnswer() = default;
    explicit FnStateAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    quint8 phase() const { return m_phase; }
    quint8 currentDocType() const { return m_currentDocType; }
    quint8 docDataState() const { return m_docDataState; }
    quint8 warningFlags() const { return m_warningFlags; }
    // Date and time of the last document; invalid when not sent or not valid.
    QDateTime dateTime() const { return m_dateTime; }
    QString fnNumber() const { return m_fnNumber; }
    quint32 lastFdNumber() const { return m_lastFdNumber; }

    QString phaseText() const;
    QString currentDocText() const;
    QString docDataText() const;
    QString warningsText() const;

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    quint8 m_phase = 0;
    quint8 m_currentDocType = 0;
    quint8 m_docDataState = 0;
    quint8 m_warningFlags = 0;
    QDateTime m_dateTime;
    QString m_fnNumber;
    quint32 m_lastFdNumber = 0;
};

// The fiscal-storage validity (FN read 0x32).
class FnDateAnswer
{
public:
    FnDateAnswer() = default;
    explicit FnDateAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    QDateTime validUntil() const { return m_validUntil; }
    quint8 registrationsLeft() const { return m_registrationsLeft; }
    quint8 registrationsDone() const { return m_registrationsDone; }

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    QDateTime m_validUntil;
    quint8 m_registrationsLeft = 0;
    quint8 m_registrationsDone = 0;
};

// The fiscal-storage version (FN read 0x33): "U", 00, 16 bytes of version
// text, one software-type byte. Code 0 only for an answer of exactly that
// layout; any other answer leaves version and type unset.
class FnVersionAnswer
{
public:
    static constexpr int VersionSize = 16;
    static constexpr quint8 SerialSoftware = 1;

    FnVersionAnswer() = default;
    explicit FnVersionAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    // Latin-1, cut at the first zero byte.
    QString version() const { return m_version; }
    quint8 softwareType() const { return m_softwareType; }
    bool isSerial() const { return m_softwareType == SerialSoftware; }
    QString softwareTypeText() const;

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    QString m_version;
    quint8 m_softwareType = 0;
};

// The device's network addresses (register 0x31): "U", 00, Latin-1 text up to
// a zero byte or the end, the addresses separated by ",".
class FrAddressListAnswer
{
public:
    FrAddressListAnswer() = default;
    explicit FrAddressListAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    QString text() const { return m_text; }
    // The text split at "," with empty parts kept and nothing trimmed.
    QStringList addresses() const;

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    QString m_text;
};

// The device's time zone (command 0xD2): "U", 00, one byte, the UTC offset in
// whole hours as a signed byte. Code 0 only for an answer of exactly four
// bytes of that form.
class FrTimezoneAnswer
{
public:
    FrTimezoneAnswer() = default;
    explicit FrTimezoneAnswer(const QByteArray &answer);

    quint8 code() const { return m_code; }
    int offset() const { return m_offset; }

private:
    quint8 m_code = FrAnswer::NoValidAnswer;
    int m_offset = 0;
};

// The device type (command 0xA5); its byte 0 is the error code, no letter.
class FrTypeAnswer
{
public:
    FrTypeAnswer() = default;
    explicit FrTypeAnswer(const QByteArray &answer);

    // Device text in CP866, decoded by the caller.
    QByteArray name() const { return m_name; }
    QByteArray version() const { return m_version; }
    QByteArray mode() const { return m_mode; }
    quint8 errorCode() const { return m_errorCode; }
    quint8 protocol() const { return m_protocol; }
    quint8 type() const { return m_type; }
    quint8 model() const { return m_model; }

private:
    QByteArray m_name;
    QByteArray m_version;
    QByteArray m_mode;
    quint8 m_errorCode = FrAnswer::NoValidAnswer;
    quint8 m_protocol = 0;
    quint8 m_type = 0;
    quint8 m_model = 0;
};

// The software version (command 0x9D, parameter 01). error is 0 only when the
// answer carried a version.
class FrVersionAnswer
{
public:
    FrVersionAnswer() = default;
    explicit FrVersionAnswer(const QByteArray &answer);

    qint32 error() const { return m_error; }
    qint32 major() const { return m_major; }
    qint32 minor() const { return m_minor; }
    qint32 subMinor() const { return m_subMinor; }
    qint32 build() const { return m_build; }

private:
    qint32 m_error = 0;
    qint32 m_major = 0;
    qint32 m_minor = 0;
    qint32 m_subMinor = 0;
    qint32 m_build = 0;
};

Q_DECLARE_METATYPE(CommandAnswer)
Q_DECLARE_METATYPE(FrStateCommandAnswer)
Q_DECLARE_METATYPE(TableReadCommandAnswer)
