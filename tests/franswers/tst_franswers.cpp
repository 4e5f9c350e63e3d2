/*
 * Unit tests, driven by QtTest data tables, for the parsers that turn fiscal-device answer bytes
 * into values: byte-order helpers, the command frame, the device state, generic result codes, the
 * check that matches an answer to its command, fiscal-storage records, and device type and version
 * records. Each *_data slot builds rows of input bytes and expected fields, and its twin slot
 * fetches one row, builds the parser and compares every accessor. Rows cut full fixtures at each
 * length where a field's last byte appears, so they fix which fields a short, long, refused or
 * mislabelled answer yields. MessageCatcher captures log output where a parser is expected to log.
 */
#include "protocol/byteorder.h"
#include "protocol/franswers.h"
#include "protocol/franswerform.h"

#include <QtTest>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaced byte lists in the
// fixtures parse as if written without spaces.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Builds a local-time date and time from plain decimal fields, for the expected values of the date
// rows.
QDateTime at(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// Collects the log messages written while it lives.
class MessageCatcher
{
public:
    // One captured message: its severity, its logging category as text and its message.
    struct Entry
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageCatcher()
    {
        // The list is static and shared, so each new catcher starts from empty; two catchers alive
        // at once would write into the same list.
        s_entries.clear();
        // Keeps the handler that was installed before so the destructor can put it back; the new
        // handler does not forward to it, so captured messages are not printed while the catcher
        // lives.
        m_previous = qInstallMessageHandler(&MessageCatcher::handler);
    }
    ~MessageCatcher() { qInstallMessageHandler(m_previous); }

    // Returns the list by value, so messages logged later do not change a list already taken.
    QList<Entry> entries() const { return s_entries; }

private:
    // Must be a static function to serve as a QtMessageHandler, which is why the entries live in a
    // static member rather than in the instance.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // context.category is a C string; for messages logged through the default category the
        // tests expect the text default here.
        s_entries.append({type, QString::fromLatin1(context.category), text});
    }

    static QList<Entry> s_entries;
    QtMessageHandler m_previous = nullptr;
};

// Definition of the static list shared by every catcher.
QList<MessageCatcher::Entry> MessageCatcher::s_entries;

// A complete device state: cashier 12, hall 34, 17.05.2024 13:45:59, every
// read flag set, factory number 12345678, mode byte 0x23.
const QByteArray fullState = hex("44 12 34 24 05 17 13 45 59 EB 12 34 56 78 00 00 00 23");

// A complete fiscal-storage status after "U" 00: phase 3, document 0x04, data
// state 1, d3 unused, warnings 0x81, 2024-05-17 13:45, number, last FD 0x01020304.
const QByteArray fullFnState = hex("55 00 03 04 01 FF 81 18 05 11 0D 2D")
    + QByteArray("9999078900012345") + hex("04 03 02 01");

} // namespace

// Each private slot runs as a test; a slot named X_data supplies rows that QFETCH reads in slot X,
// which runs once per row.
class TestFrAnswers : public QObject
{
    Q_OBJECT

private slots:
    // ---- byte order -------------------------------------------------------

    void bytesToUInt32_data()
    {
        // The 32-bit reader takes exactly four bytes: any other length gives 0 instead of reading
        // a prefix or padding, as the empty, three- and five-byte rows show.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("big endian") << hex("01020304") << true << quint32(0x01020304);
        QTest::newRow("little endian") << hex("01020304") << false << quint32(0x04030201);
        // A set top bit must stay unsigned: FF FE FD FC reads as 0xFFFEFDFC, not as a
        // sign-extended negative.
        QTest::newRow("high bytes unsigned") << hex("FF FE FD FC") << true << quint32(0xFFFEFDFC);
        QTest::newRow("high bytes unsigned le") << hex("FF FE FD FC") << false << quint32(0xFCFDFEFF);
        QTest::newRow("empty") << QByteArray() << true << quint32(0);
        QTest::newRow("three bytes") << hex("010203") << true << quint32(0);
        QTest::newRow("three bytes le") << hex("010203") << false << quint32(0);
        QTest::newRow("five bytes") << hex("0102030405") << false << quint32(0);
    }
    void bytesToUInt32()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bigEndian);
        QFETCH(quint32, expected);
        QCOMPARE(::bytesToUInt32(bytes, bigEndian), expected);
    }

    void bytesToUInt16_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<quint16>("expected");
        QTest::newRow("big endian") << hex("F003") << true << quint16(0xF003);
        // Little endian reads F0 03 as 0x03F0, which is 1008.
        QTest::newRow("little endian") << hex("F003") << false << quint16(1008);
        QTest::newRow("ffff") << hex("FFFF") << false << quint16(0xFFFF);
        QTest::newRow("empty") << QByteArray() << false << quint16(0);
        // As with the 32-bit reader, any length but two gives 0.
        QTest::newRow("one byte") << hex("F0") << false << quint16(0);
        QTest::newRow("three bytes") << hex("F00300") << true << quint16(0);
    }
    void bytesToUInt16()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, bigEndian);
        QFETCH(quint16, expected);
        QCOMPARE(::bytesToUInt16(bytes, bigEndian), expected);
    }

    void bytesToNumber_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<quint64>("expected");
        // bytesToNumber reads 1 to 8 bytes as one big-endian number and returns true: 1E 61 is
        // 0x1E61, which is 7777, and 00 01 2C is 300.
        QTest::newRow("one byte") << QByteArray::fromHex("05") << true << quint64(5);
        QTest::newRow("two bytes, high first") << QByteArray::fromHex("1e61") << true << quint64(7777);
        QTest::newRow("three bytes") << QByteArray::fromHex("00012c") << true << quint64(300);
        QTest::newRow("eight bytes") << QByteArray::fromHex("0102030405060708") << true << quint64(0x0102030405060708ull);
        // On empty or over-eight-byte input it returns false and leaves the output untouched,
        // which is why the expected value is the 77 the test slot writes beforehand.
        QTest::newRow("empty") << QByteArray() << false << quint64(77);
        QTest::newRow("nine bytes") << QByteArray(9, '\1') << false << quint64(77);
    }
    void bytesToNumber()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(quint64, expected);
        // Preset to a sentinel so the failing rows can prove the value was not overwritten.
        quint64 value = 77;
        QCOMPARE(::bytesToNumber(bytes, &value), valid);
        QCOMPARE(value, expected);
    }

    void uintToBytes_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QByteArray>("expected32");
        QTest::addColumn<QByteArray>("expected16");
        // The writers take an int order; only 1 gives most significant first, and every other
        // value tried, 0, 2 and -1, gives least significant first.
        QTest::newRow("1: most significant first") << 1 << hex("01020304") << hex("0304");
        QTest::newRow("0: least significant first") << 0 << hex("04030201") << hex("0403");
        QTest::newRow("2: least significant first") << 2 << hex("04030201") << hex("0403");
        QTest::newRow("-1: least significant first") << -1 << hex("04030201") << hex("0403");
    }
    void uintToBytes()
    {
        QFETCH(int, order);
        QFETCH(QByteArray, expected32);
        QFETCH(QByteArray, expected16);
        QCOMPARE(uint32ToBytes(0x01020304u, order).toHex(), expected32.toHex());
        QCOMPARE(uint16ToBytes(quint16(0x0304), order).toHex(), expected16.toHex());
        // What the writer puts out, the reader of the same order reads back.
        const bool bigEndian = order == BigEndianOrder;
        // Reading back with the flag set when order equals BigEndianOrder must restore the value
        // for every row, so writer and reader have to agree on which order value means big endian.
        QCOMPARE(::bytesToUInt32(uint32ToBytes(0xFEDCBA98u, order), bigEndian), 0xFEDCBA98u);
        QCOMPARE(::bytesToUInt16(uint16ToBytes(quint16(0xFEDC), order), bigEndian), quint16(0xFEDC));
    }

    // ---- frame ------------------------------------------------------------

    void commandAnswer_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tid");
        QTest::addColumn<QByteArray>("data");
        // For identifier 0xF0 the frame is status byte, then transaction id, then data: A6 05 44
        // 01 02 gives status 0xA6, tid 5 and data 44 01 02; a one-byte frame has tid 0 and no
        // data.
        QTest::newRow("async with data") << 0xF0 << hex("A6 05 44 01 02") << 0xA6 << 5 << hex("44 01 02");
        QTest::newRow("async without data") << 0xF0 << hex("A6 05") << 0xA6 << 5 << QByteArray();
        QTest::newRow("async status only") << 0xF0 << hex("A6") << 0xA6 << 0 << QByteArray();
        QTest::newRow("async empty") << 0xF0 << QByteArray() << 0 << 0 << QByteArray();
        // Any other identifier has no transaction id byte: data begins right after the status and
        // tid stays 0.
        QTest::newRow("status only") << 0x12 << hex("A3") << 0xA3 << 0 << QByteArray();
        QTest::newRow("with data") << 0x12 << hex("A6 05 55 00 00") << 0xA6 << 0 << hex("05 55 00 00");
        // An empty frame leaves status, tid and data at zero or empty for either kind of
        // identifier.
        QTest::newRow("empty") << 0x12 << QByteArray() << 0 << 0 << QByteArray();
    }
    void commandAnswer()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        QFETCH(int, tid);
        QFETCH(QByteArray, data);
        // The identifier is passed as quint8 and must come back unchanged from id().
        const CommandAnswer answer(quint8(id), frame);
        QCOMPARE(int(answer.id()), id);
        QCOMPARE(int(answer.status()), status);
        QCOMPARE(int(answer.tid()), tid);
        QCOMPARE(answer.data().toHex(), data.toHex());
    }

    // ---- device state -----------------------------------------------------

    void frState_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("cashier");
        QTest::addColumn<int>("hall");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<bool>("flags");
        QTest::addColumn<quint32>("factoryNumber");
        QTest::addColumn<int>("modeByte");

        // Seconds are included because the device state carries them.
        const QDateTime date = at(2024, 5, 17, 13, 45, 59);
        // The state answer must start with 0x44; an empty answer, the letter alone or another
        // first letter leave every field at its zero value.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << QDateTime() << false << 0u << 0;
        QTest::newRow("letter only") << hex("44") << 0 << 0 << QDateTime() << false << 0u << 0;
        QTest::newRow("wrong letter") << QByteArray("U").append(fullState.mid(1))
                                      << 0 << 0 << QDateTime() << false << 0u << 0;
        // Fields are BCD and each is read only once all its bytes are present: byte 1 (0x12 as 12)
        // is the cashier, byte 2 the hall number, bytes 3 to 8 the date and time, byte 9 the
        // flags, bytes 10 to 13 the factory number and byte 17 the mode byte; so 8 bytes still
        // give no date and 13 no factory number.
        QTest::newRow("2 bytes") << fullState.left(2) << 12 << 0 << QDateTime() << false << 0u << 0;
        QTest::newRow("3 bytes") << fullState.left(3) << 12 << 34 << QDateTime() << false << 0u << 0;
        QTest::newRow("8 bytes") << fullState.left(8) << 12 << 34 << QDateTime() << false << 0u << 0;
        QTest::newRow("9 bytes") << fullState.left(9) << 12 << 34 << date << false << 0u << 0;
        QTest::newRow("10 bytes") << fullState.left(10) << 12 << 34 << date << true << 0u << 0;
        QTest::newRow("13 bytes") << fullState.left(13) << 12 << 34 << date << true << 0u << 0;
        QTest::newRow("14 bytes") << fullState.left(14) << 12 << 34 << date << true << 12345678u << 0;
        // Bytes 14 to 16 are not read: 17 bytes give the same result as 14.
        QTest::newRow("17 bytes") << fullState.left(17) << 12 << 34 << date << true << 12345678u << 0;
        QTest::newRow("18 bytes") << fullState << 12 << 34 << date << true << 12345678u << 0x23;
        // Bytes past the eighteenth are ignored.
        QTest::newRow("long") << fullState + hex("FF FF FF") << 12 << 34 << date << true
                              << 12345678u << 0x23;

        // A date field out of range invalidates only the date; the flags, factory number and mode
        // byte after it are still read.
        QByteArray badMonth = fullState;
        badMonth[4] = 0x13;
        QTest::newRow("month 13") << badMonth << 12 << 34 << QDateTime() << true << 12345678u << 0x23;
        QByteArray badHour = fullState;
        badHour[6] = 0x24;
        QTest::newRow("hour 24") << badHour << 12 << 34 << QDateTime() << true << 12345678u << 0x23;
        QByteArray badDay = fullState;
        badDay[3] = 0x23; // 2023 is no leap year
        badDay[4] = 0x02;
        badDay[5] = 0x29;
        // Day 29 of month 02 in a year without a leap day is rejected, so the date is checked as a
        // calendar date, not only digit by digit.
        QTest::newRow("29 February 2023") << badDay << 12 << 34 << QDateTime() << true << 12345678u << 0x23;
    }
    void frState()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, cashier);
        QFETCH(int, hall);
        QFETCH(QDateTime, dateTime);
        QFETCH(bool, flags);
        QFETCH(quint32, factoryNumber);
        QFETCH(int, modeByte);

        const FrState state(answer);
        QCOMPARE(state.cashier(), cashier);
        QCOMPARE(state.numberInHall(), hall);
        // Validity is compared on its own so rows expecting no date need not name one; the exact
        // value is checked only when a date is expected.
        QCOMPARE(state.dateTime().isValid(), dateTime.isValid());
        if (dateTime.isValid())
            QCOMPARE(state.dateTime(), dateTime);
        // fullState's flag byte 0xEB sets all six flags read, so one bool column stands for all of
        // them.
        QCOMPARE(state.isFiscalized(), flags);
        QCOMPARE(state.isShiftOpen(), flags);
        QCOMPARE(state.hasPaper(), flags);
        QCOMPARE(state.isCoverOpen(), flags);
        QCOMPARE(state.isFnActivated(), flags);
        QCOMPARE(state.isBatteryInstalled(), flags);
        QCOMPARE(state.factoryNumber(), factoryNumber);
        QCOMPARE(state.modeByte(), modeByte);
    }

    void frStateFlags_data()
    {
        QTest::addColumn<int>("flagByte");
        QTest::addColumn<QString>("expected"); // fiscalized, shift, paper, cover, fn, battery
        // Each flag is one bit of byte 9: bit 0 isFiscalized, bit 1 isShiftOpen, bit 3 hasPaper,
        // bit 5 isCoverOpen, bit 6 isFnActivated, bit 7 isBatteryInstalled; bits 2 and 4 are read
        // by none of them, as the 0x14 row shows.
        QTest::newRow("none") << 0x00 << "000000";
        QTest::newRow("unread bits 2 and 4") << 0x14 << "000000";
        QTest::newRow("bit 0") << 0x01 << "100000";
        QTest::newRow("bit 1") << 0x02 << "010000";
        QTest::newRow("bit 3") << 0x08 << "001000";
        QTest::newRow("bit 5") << 0x20 << "000100";
        QTest::newRow("bit 6") << 0x40 << "000010";
        QTest::newRow("bit 7") << 0x80 << "000001";
    }
    void frStateFlags()
    {
        QFETCH(int, flagByte);
        QFETCH(QString, expected);
        QByteArray answer = fullState;
        // Only the flag byte is replaced, so every other field stays as in fullState.
        answer[9] = char(flagByte);
        const FrState state(answer);
        const QString actual = QString("%1%2%3%4%5%6")
                                   .arg(int(state.isFiscalized()))
                                   .arg(int(state.isShiftOpen()))
                                   .arg(int(state.hasPaper()))
                                   .arg(int(state.isCoverOpen()))
                                   .arg(int(state.isFnActivated()))
                                   .arg(int(state.isBatteryInstalled()));
        QCOMPARE(actual, expected);
    }

    void frStateMode_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("modeByte");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("subMode");
        // The low nibble is the mode and the high nibble the sub-mode: 0x23 gives mode 3, sub-mode
        // 2, and 0x7F gives 15 and 7.
        QTest::newRow("0x23") << 0x23 << 0x23 << 3 << 2;
        QTest::newRow("0x06") << 0x06 << 6 << 6 << 0;
        QTest::newRow("0x7F") << 0x7F << 0x7F << 15 << 7;
        // modeByte() is signed, so bytes from 0x80 up come back negative (0x80 as -128, 0xF7 as
        // -9) while mode and sub-mode still come from the unsigned nibbles.
        QTest::newRow("0x80 negative") << 0x80 << -128 << 0 << 8;
        QTest::newRow("0xF7 negative") << 0xF7 << -9 << 7 << 15;
        QTest::newRow("0xFF negative") << 0xFF << -1 << 15 << 15;
    }
    void frStateMode()
    {
        QFETCH(int, byte);
        QFETCH(int, modeByte);
        QFETCH(int, mode);
        QFETCH(int, subMode);
        QByteArray answer = fullState;
        answer[17] = char(byte);
        const FrState state(answer);
        QCOMPARE(state.modeByte(), modeByte);
        QCOMPARE(int(state.mode()), mode);
        QCOMPARE(int(state.subMode()), subMode);
        // Through quint8 the signed mode byte is the device's byte again.
        QCOMPARE(int(quint8(state.modeByte())), byte);
    }

    void frStateParseResets()
    {
        // parse() on an existing state must clear every field first: after a two-byte answer only
        // the cashier is set, and the mode byte, date, flags and factory number from the earlier
        // full parse are gone.
        FrState state(fullState);
        QCOMPARE(int(state.mode()), 3);
        state.parse(hex("44 05"));
        QCOMPARE(state.cashier(), 5);
        QCOMPARE(state.modeByte(), 0);
        QVERIFY(!state.dateTime().isValid());
        QVERIFY(!state.isFiscalized());
        QCOMPARE(state.factoryNumber(), 0u);
        // An empty answer clears even the cashier.
        state.parse(QByteArray());
        QCOMPARE(state.cashier(), 0);
    }

    void frStateCommandAnswer()
    {
        // The frame carries status A6 and tid 05 ahead of the state bytes; the state is parsed
        // from data(), which is exactly fullState.
        const FrStateCommandAnswer answer(0xF0, hex("A6 05") + fullState);
        QCOMPARE(int(answer.tid()), 5);
        QCOMPARE(answer.data(), fullState);
        QCOMPARE(int(answer.frState().mode()), 3);
        QCOMPARE(answer.frState().factoryNumber(), 12345678u);

        // A default-constructed answer has identifier 0, no data and an all-zero state.
        const FrStateCommandAnswer empty;
        QCOMPARE(int(empty.id()), 0);
        QVERIFY(empty.data().isEmpty());
        QCOMPARE(empty.frState().modeByte(), 0);
        QVERIFY(!empty.frState().dateTime().isValid());

        // Data starting 0x55 and a code is a refusal, not a state answer, so the state stays
        // empty.
        const FrStateCommandAnswer error(0x21, hex("A6 55 8C 00"));
        QCOMPARE(error.frState().cashier(), 0);
    }

    void tableReadCommandAnswer_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("cellData");
        // Identifier 0x10 has no tid byte, so data is 55 00 01 02: the code is the byte after 0x55
        // and the cell bytes are all that follow a zero code.
        QTest::newRow("cell") << hex("A6 55 00 01 02") << 0 << hex("01 02");
        // A non-zero code yields no cell bytes.
        QTest::newRow("error") << hex("A6 55 93 01") << 0x93 << QByteArray();
        QTest::newRow("no cell bytes") << hex("A6 55 00") << 0 << QByteArray();
        // Unlike the result-code parsers, a missing code byte or a first data byte other than 0x55
        // leaves the code at 0, not 255.
        QTest::newRow("too short") << hex("A6 55") << 0 << QByteArray();
        QTest::newRow("wrong letter") << hex("A6 44 00 01") << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
    }
    void tableReadCommandAnswer()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, code);
        QFETCH(QByteArray, cellData);
        const TableReadCommandAnswer answer(0x10, frame);
        QCOMPARE(int(answer.code()), code);
        QCOMPARE(answer.cellData().toHex(), cellData.toHex());
    }

    // ---- generic results --------------------------------------------------

    void resultCodeAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("expectedSize");
        QTest::addColumn<int>("code");
        // With expected size 3 the answer must be exactly three bytes, 0x55 first and 0 last; then
        // the code is byte 1, so 55 8C 00 yields 0x8C, and anything else yields 255.
        QTest::newRow("3: success") << hex("55 00 00") << 3 << 0;
        QTest::newRow("3: device error") << hex("55 8C 00") << 3 << 0x8C;
        QTest::newRow("3: third byte not 0") << hex("55 00 01") << 3 << 255;
        QTest::newRow("3: short") << hex("55 00") << 3 << 255;
        QTest::newRow("3: long") << hex("55 00 00 00") << 3 << 255;
        QTest::newRow("3: wrong letter") << hex("44 00 00") << 3 << 255;
        QTest::newRow("3: empty") << QByteArray() << 3 << 255;
        QTest::newRow("3: one byte") << hex("55") << 3 << 255;
        // Size 2 needs exactly 0x55 and the code.
        QTest::newRow("2: exact") << hex("55 05") << 2 << 5;
        QTest::newRow("2: long") << hex("55 05 00") << 2 << 255;
        QTest::newRow("2: wrong letter") << hex("44 05") << 2 << 255;
        QTest::newRow("2: short") << hex("55") << 2 << 255;
        // Any other expected size checks neither the first letter nor any length beyond two bytes
        // and returns byte 1: 44 07 gives 7, and size 0 reads a six-byte answer the same way.
        QTest::newRow("other: any two bytes") << hex("44 07") << 5 << 7;
        QTest::newRow("other: long") << hex("00 07 01 02 03 04") << 0 << 7;
        // Fewer than two bytes still give 255.
        QTest::newRow("other: short") << hex("55") << 5 << 255;
    }
    void resultCodeAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, expectedSize);
        QFETCH(int, code);
        QCOMPARE(int(ResultCodeAnswer(answer, expectedSize).code()), code);
    }

    void resultCodeAnswerDefault()
    {
        // 255 marks no usable answer, and a default-constructed answer carries it.
        QCOMPARE(int(ResultCodeAnswer().code()), 255);
    }

    // ---- the form of each command's answer ---------------------------------

    // An answer is its command's own when it has the form the command gives
    // (or is the device's refusal, "U" and a code); an answer of another
    // command under the same identifier is none.
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("fits");
        // 0x55, code 0 and a trailing 0, the answer of a command that returns only a result.
        const QByteArray done = hex("55 00 00");
        const QByteArray money = hex("4D 00 00 00 00 15 00 00");
        // 0x55 and code 0 followed by fourteen zero bytes; it differs from done only by its
        // length.
        const QByteArray totals = hex("55 00") + QByteArray(14, '\0');
        const QByteArray type = hex("00 01 02 03 00 00 03 00 08 58 29") + QByteArray("NAME");
        // Identifier 0x4A takes only a result: the three-byte or two-byte form fits, but a longer
        // 0x55 answer or any other kind does not.
        QTest::newRow("close: U 00 00") << hex("4A 00 01") << done << true;
        QTest::newRow("close: U 00") << hex("4A 00 01") << hex("55 00") << true;
        QTest::newRow("close: a state answer") << hex("4A 00 01") << fullState << false;
        QTest::newRow("close: a money answer") << hex("4A 00 01") << money << false;
        QTest::newRow("close: data after U 00 00") << hex("4A 00 01") << totals << false;
        QTest::newRow("close: empty") << hex("4A 00 01") << QByteArray() << false;
        // A refusal with a non-zero code fits here, and the state row 55 66 00 shows the same for
        // a command that otherwise expects data.
        QTest::newRow("close: refused") << hex("4A 00 01") << hex("55 9B 00") << true;
        QTest::newRow("mode: U 00 00") << hex("56 01 00 00 00 30") << done << true;
        QTest::newRow("mode: a state answer") << hex("48") << fullState << false;
        QTest::newRow("state: its own") << hex("3F") << fullState << true;
        // The state command is matched on its first letter, not its length: two bytes of fullState
        // still fit.
        QTest::newRow("state: short, of its kind still") << hex("3F") << fullState.left(2) << true;
        // A result-only answer is not a state answer.
        QTest::newRow("state: U 00 00") << hex("3F") << done << false;
        QTest::newRow("state: refused") << hex("3F") << hex("55 66 00") << true;
        QTest::newRow("money: its own") << hex("4D") << money << true;
        QTest::newRow("money: U 00 00") << hex("4D") << done << false;
        QTest::newRow("money: a state answer") << hex("4D") << fullState << false;
        QTest::newRow("shift totals: its own") << hex("58") << totals << true;
        QTest::newRow("shift totals: U 00 00") << hex("58") << done << false;
        // Cell and fiscal-storage reads accept 0x55, code 0 and any data after it.
        QTest::newRow("cell read: U 00 data") << hex("46 03 00 01 02") << hex("55 00 41 42") << true;
        QTest::newRow("cell read: a money answer") << hex("46 03 00 01 02") << money << false;
        QTest::newRow("FN read: U 00 data") << hex("A4 30") << fullFnState << true;
        QTest::newRow("device type: its own") << hex("A5") << type << true;
        QTest::newRow("device type: U 00 00") << hex("A5") << done << false;
        QTest::newRow("device type: a state answer") << hex("A5") << fullState << false;
        // Command byte 0x11, which no other row uses, is accepted with any answer, even an empty
        // one; so is an empty command.
        QTest::newRow("unknown command: anything") << hex("11") << QByteArray() << true;
        QTest::newRow("no command") << QByteArray() << fullState << true;
    }
    void answerForms()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(bool, fits);
        QCOMPARE(FrAnswerForm::fits(command, answer), fits);
    }

    void dataAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        // DataAnswer needs 0x55, a code and at least one more byte; 55 00 alone gives 255.
        QTest::newRow("two bytes") << hex("55 00") << 255 << QByteArray();
        // A non-zero code is reported but the bytes after it are dropped.
        QTest::newRow("error") << hex("55 05 01") << 5 << QByteArray();
        QTest::newRow("data") << hex("55 00 01 02") << 0 << hex("01 02");
        // With code 0 every byte after the code is data, a single zero byte included.
        QTest::newRow("one data byte") << hex("55 00 00") << 0 << hex("00");
        QTest::newRow("wrong letter") << hex("44 00 01 02") << 255 << QByteArray();
        QTest::newRow("one byte") << hex("55") << 255 << QByteArray();
        QTest::newRow("empty") << QByteArray() << 255 << QByteArray();
    }
    void dataAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        const DataAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        QCOMPARE(record.data().toHex(), data.toHex());
    }

    // ---- fiscal storage ---------------------------------------------------

    void fnStateAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("bytes"); // phase, doc, data state, warnings as hex
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("fnNumber");
        QTest::addColumn<quint32>("lastFd");

        // No seconds: the fiscal-storage time stops at minutes, so the expected second is 0.
        const QDateTime date = at(2024, 5, 17, 13, 45, 0);
        const QString number = "9999078900012345";
        // Empty, too short, or not 0x55 first all give code 255 and zero fields; the code alone is
        // too short.
        QTest::newRow("empty") << QByteArray() << 255 << "00000000" << QDateTime() << QString() << 0u;
        QTest::newRow("letter only") << hex("55") << 255 << "00000000" << QDateTime() << QString() << 0u;
        QTest::newRow("code only") << hex("55 00") << 255 << "00000000" << QDateTime() << QString() << 0u;
        QTest::newRow("wrong letter") << hex("44").append(fullFnState.mid(1))
                                      << 255 << "00000000" << QDateTime() << QString() << 0u;
        // A non-zero code is reported but none of the data behind it is read, though every byte is
        // present.
        QTest::newRow("device error") << hex("55 D4").append(fullFnState.mid(2))
                                      << 0xD4 << "00000000" << QDateTime() << QString() << 0u;
        // Row names give m, the count of data bytes after 0x55 and the code. A field is read only
        // once its last byte is in: d0 phase at m=1, d1 document type and d2 data state at m=3, d4
        // warnings at m=5, d5 to d9 date at m=10, d10 to d25 number at m=26, d26 to d29 last
        // document at m=30.
        QTest::newRow("m=1") << fullFnState.left(3) << 0 << "03000000" << QDateTime() << QString() << 0u;
        QTest::newRow("m=3") << fullFnState.left(5) << 0 << "03040100" << QDateTime() << QString() << 0u;
        // d3 is never read, so m=4 adds nothing.
        QTest::newRow("m=4, d3 unread") << fullFnState.left(6) << 0 << "03040100" << QDateTime()
                                        << QString() << 0u;
        QTest::newRow("m=5") << fullFnState.left(7) << 0 << "03040181" << QDateTime() << QString() << 0u;
        QTest::newRow("m=9") << fullFnState.left(11) << 0 << "03040181" << QDateTime() << QString() << 0u;
        // The date bytes are binary, not BCD: 18 05 11 0D 2D are 24, 5, 17, 13 and 45, with the
        // year counted from 2000.
        QTest::newRow("m=10") << fullFnState.left(12) << 0 << "03040181" << date << QString() << 0u;
        QTest::newRow("m=25") << fullFnState.left(27) << 0 << "03040181" << date << QString() << 0u;
        QTest::newRow("m=26") << fullFnState.left(28) << 0 << "03040181" << date << number << 0u;
        QTest::newRow("m=29") << fullFnState.left(31) << 0 << "03040181" << date << number << 0u;
        // The last document number is little endian: 04 03 02 01 reads as 0x01020304.
        QTest::newRow("m=30") << fullFnState << 0 << "03040181" << date << number << 0x01020304u;
        QTest::newRow("long") << fullFnState + hex("AA BB") << 0 << "03040181" << date << number
                              << 0x01020304u;

        QByteArray shortNumber = fullFnState;
        // The number text ends at the first zero byte; d15 is the sixth character of the field
        // starting at d10, so five characters remain.
        shortNumber[2 + 15] = '\0';
        QTest::newRow("zero at d15") << shortNumber << 0 << "03040181" << date << "99990"
                                     << 0x01020304u;
        QByteArray noNumber = fullFnState;
        // A zero in the first character gives an empty number while the fields after it are still
        // read.
        noNumber[2 + 10] = '\0';
        QTest::newRow("zero at d10") << noNumber << 0 << "03040181" << date << QString() << 0x01020304u;
        QByteArray badDate = fullFnState;
        // Month byte 13 invalidates only the date.
        badDate[2 + 6] = 13;
        QTest::newRow("month 13") << badDate << 0 << "03040181" << QDateTime() << number << 0x01020304u;
        QByteArray badTime = fullFnState;
        badTime[2 + 8] = 25;
        QTest::newRow("hour 25") << badTime << 0 << "03040181" << QDateTime() << number << 0x01020304u;
        QByteArray negative = fullFnState;
        negative[2 + 5] = char(0xF0); // signed: year 2000 - 16
        QTest::newRow("signed year byte") << negative << 0 << "03040181" << at(1984, 5, 17, 13, 45, 0)
                                          << number << 0x01020304u;
    }
    void fnStateAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, bytes);
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, fnNumber);
        QFETCH(quint32, lastFd);

        const FnStateAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        // The four single-byte fields are packed and compared as hex so one column covers them.
        const QByteArray state = QByteArray()
                                     .append(char(record.phase()))
                                     .append(char(record.currentDocType()))
                                     .append(char(record.docDataState()))
                                     .append(char(record.warningFlags()));
        QCOMPARE(QString::fromLatin1(state.toHex()), bytes);
        QCOMPARE(record.dateTime().isValid(), dateTime.isValid());
        if (dateTime.isValid())
            QCOMPARE(record.dateTime(), dateTime);
        QCOMPARE(record.fnNumber(), fnNumber);
        QCOMPARE(record.lastFdNumber(), lastFd);
    }

    void fnStateAnswerLogsData_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("entries");
        // A successful answer logs exactly one debug message in the default category, even with a
        // single data byte.
        QTest::newRow("success, full") << fullFnState << 1;
        QTest::newRow("success, one data byte") << fullFnState.left(3) << 1;
        // A device error or an answer without data logs nothing.
        QTest::newRow("device error") << hex("55 D4 00") << 0;
        QTest::newRow("too short") << hex("55 00") << 0;
    }
    void fnStateAnswerLogsData()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, entries);
        // Constructed before the record so the parse happens while its handler is installed.
        MessageCatcher catcher;
        const FnStateAnswer record(answer);
        Q_UNUSED(record)
        const auto logged = catcher.entries();
        QCOMPARE(logged.size(), entries);
        for (const auto &entry : logged) {
            QCOMPARE(entry.type, QtDebugMsg);
            QCOMPARE(entry.category, QStringLiteral("default"));
        }
    }

    void fnDateAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QDateTime>("validUntil");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("done");
        const QDateTime until = at(2026, 7, 31, 0, 0, 0);
        // Binary fields after 0x55 and the code: year from 2000, month, day, then registrations
        // left and registrations done; 1A is 26 and 1D is 29.
        const QByteArray full = hex("55 00 1A 07 1F 1D 03");
        QTest::newRow("empty") << QByteArray() << 255 << QDateTime() << 0 << 0;
        QTest::newRow("code only") << hex("55 00") << 255 << QDateTime() << 0 << 0;
        QTest::newRow("wrong letter") << hex("44 00 1A 07 1F 1D 03") << 255 << QDateTime() << 0 << 0;
        // A non-zero code leaves every field empty even with all bytes present.
        QTest::newRow("device error") << hex("55 D7 1A 07 1F 1D 03") << 0xD7 << QDateTime() << 0 << 0;
        QTest::newRow("2 data bytes") << full.left(4) << 0 << QDateTime() << 0 << 0;
        // The date needs all three of its bytes; the two counters come one byte each after it.
        QTest::newRow("3 data bytes") << full.left(5) << 0 << until << 0 << 0;
        QTest::newRow("4 data bytes") << full.left(6) << 0 << until << 29 << 0;
        QTest::newRow("exact") << full << 0 << until << 29 << 3;
        QTest::newRow("long") << full + hex("FF") << 0 << until << 29 << 3;
        // Day 0x1E in month 02 is no real day, so the date is invalid, but both counters are still
        // read.
        QTest::newRow("bad date") << hex("55 00 1A 02 1E 1D 03") << 0 << QDateTime() << 29 << 3;
    }
    void fnDateAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QDateTime, validUntil);
        QFETCH(int, left);
        QFETCH(int, done);
        const FnDateAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        QCOMPARE(record.validUntil().isValid(), validUntil.isValid());
        if (validUntil.isValid())
            QCOMPARE(record.validUntil(), validUntil);
        QCOMPARE(int(record.registrationsLeft()), left);
        QCOMPARE(int(record.registrationsDone()), done);
    }

    void fnVersionAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("softwareType");
        const QByteArray text = "fn debug v 2.0.1";
        // The version answer must be exactly 0x55, the code, sixteen text bytes and one type byte;
        // the type is the last byte.
        QTest::newRow("serial") << hex("55 00") + text + hex("01") << 0 << QString(text) << 1;
        QTest::newRow("debug") << hex("55 00") + text + hex("00") << 0 << QString(text) << 0;
        QTest::newRow("type 2") << hex("55 00") + text + hex("02") << 0 << QString(text) << 2;
        // The text ends at its first zero byte, so the trailing zero padding is not part of the
        // version.
        QTest::newRow("shorter text") << hex("55 00") + QByteArray("fn 1.2", 6) + QByteArray(10, '\0')
                                             + hex("01")
                                      << 0 << "fn 1.2" << 1;
        // Text bytes are decoded as Latin-1, so 0xE9 and 0xE8 each become one character rather
        // than part of a UTF-8 sequence.
        QTest::newRow("high Latin-1 bytes") << hex("55 00 E9 E8") + QByteArray(14, 'x') + hex("01")
                                            << 0 << QString::fromLatin1("\xE9\xE8xxxxxxxxxxxxxx") << 1;
        // One byte short or one over gives 255 and no fields, even with code 0.
        QTest::newRow("short") << hex("55 00") + text << 255 << QString() << 0;
        QTest::newRow("long") << hex("55 00") + text + hex("01 00") << 255 << QString() << 0;
        QTest::newRow("code only") << hex("55 00") << 255 << QString() << 0;
        // A non-zero code is reported whatever the length.
        QTest::newRow("device error") << hex("55 D4 00") << 0xD4 << QString() << 0;
        QTest::newRow("wrong letter") << hex("44 00") + text + hex("01") << 255 << QString() << 0;
        QTest::newRow("one byte") << hex("55") << 255 << QString() << 0;
        QTest::newRow("empty") << QByteArray() << 255 << QString() << 0;
    }
    void fnVersionAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, version);
        QFETCH(int, softwareType);
        const FnVersionAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        QCOMPARE(record.version(), version);
        QCOMPARE(int(record.softwareType()), softwareType);
        // Only type 1 counts as serial; softwareTypeText() gives one fixed label for it and the
        // other label for every other type, 0 and 2 included.
        QCOMPARE(record.isSerial(), softwareType == 1);
        QCOMPARE(record.softwareTypeText(),
                 softwareType == 1 ? QStringLiteral("серийная") : QStringLiteral("отладочная"));
    }

    // ---- device registers and settings ------------------------------------

    void addressListAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("addresses");
        // The text after 0x55 and code 0 is split on commas into the address list.
        QTest::newRow("two addresses")
            << hex("55 00") + QByteArray("10.0.0.5,192.168.1.7") << 0 << "10.0.0.5,192.168.1.7"
            << QStringList{"10.0.0.5", "192.168.1.7"};
        // Bytes after the first zero are dropped before splitting.
        QTest::newRow("ended by zero")
            << hex("55 00") + QByteArray("10.0.0.5\0garbage", 16) << 0 << "10.0.0.5"
            << QStringList{"10.0.0.5"};
        // Splitting keeps empty parts and spaces as they are: a leading, a trailing and a blank
        // part each become an entry.
        QTest::newRow("empty parts kept, nothing trimmed")
            << hex("55 00") + QByteArray(",10.0.0.5, ,") << 0 << ",10.0.0.5, ,"
            << QStringList{"", "10.0.0.5", " ", ""};
        // An empty text splits into one empty entry, and that single empty string is also what
        // every failed answer returns.
        QTest::newRow("zero at once") << hex("55 00 00") << 0 << QString() << QStringList{""};
        // A byte after the code is required: 55 00 alone gives 255, while 55 00 00 gives code 0
        // and an empty text.
        QTest::newRow("code only") << hex("55 00") << 255 << QString() << QStringList{""};
        QTest::newRow("device error") << hex("55 6C 00") << 0x6C << QString() << QStringList{""};
        QTest::newRow("wrong letter") << hex("44 00") + QByteArray("10.0.0.5") << 255 << QString()
                                      << QStringList{""};
        QTest::newRow("empty") << QByteArray() << 255 << QString() << QStringList{""};
    }
    void addressListAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QStringList, addresses);
        const FrAddressListAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        QCOMPARE(record.text(), text);
        QCOMPARE(record.addresses(), addresses);
    }

    void timezoneAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("offset");
        // The answer must be exactly four bytes; the offset is byte 3 read as signed, so FD is -3,
        // and byte 2 is ignored.
        QTest::newRow("UTC+3") << hex("55 00 00 03") << 0 << 3;
        QTest::newRow("UTC+12, byte 2 unused") << hex("55 00 7E 0C") << 0 << 12;
        QTest::newRow("negative offset") << hex("55 00 00 FD") << 0 << -3;
        // Code 0 with three or five bytes still gives 255.
        QTest::newRow("short") << hex("55 00 00") << 255 << 0;
        QTest::newRow("long") << hex("55 00 00 03 00") << 255 << 0;
        QTest::newRow("code only") << hex("55 00") << 255 << 0;
        // A non-zero code is reported with three or four bytes, and the offset stays 0.
        QTest::newRow("device error") << hex("55 66 00") << 0x66 << 0;
        QTest::newRow("device error, four bytes") << hex("55 66 00 03") << 0x66 << 0;
        QTest::newRow("wrong letter") << hex("44 00 00 03") << 255 << 0;
        QTest::newRow("one byte") << hex("55") << 255 << 0;
        QTest::newRow("empty") << QByteArray() << 255 << 0;
    }
    void timezoneAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(int, offset);
        const FrTimezoneAnswer record(answer);
        QCOMPARE(int(record.code()), code);
        QCOMPARE(record.offset(), offset);
    }

    // ---- device type and version ------------------------------------------

    void frTypeAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("bytes"); // error, protocol, type, model as hex
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("name");
        // The type answer has no 0x55 letter: byte 0 is the error code, then protocol, type and
        // model, two mode bytes, five version bytes and the name as all remaining bytes.
        const QByteArray full = hex("00 03 01 43 01 02 03 04 05 06 07 8A 8A 92");
        // Only an empty answer leaves the error code at 0xFF; one byte sets it, 00 here, with the
        // other fields still 0.
        QTest::newRow("empty") << QByteArray() << "ff000000" << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("1 byte") << full.left(1) << "00000000" << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("4 bytes") << full.left(4) << "00030143" << QByteArray() << QByteArray() << QByteArray();
        // Multi-byte fields are read whole or not at all: five bytes give no mode, ten no version.
        QTest::newRow("5 bytes") << full.left(5) << "00030143" << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("6 bytes") << full.left(6) << "00030143" << hex("0102") << QByteArray() << QByteArray();
        QTest::newRow("10 bytes") << full.left(10) << "00030143" << hex("0102") << QByteArray() << QByteArray();
        QTest::newRow("11 bytes") << full.left(11) << "00030143" << hex("0102") << hex("0304050607")
                                  << QByteArray();
        // The name takes whatever bytes exist from byte 11 on, so it grows one byte at a time.
        QTest::newRow("12 bytes") << full.left(12) << "00030143" << hex("0102") << hex("0304050607")
                                  << hex("8A");
        QTest::newRow("full") << full << "00030143" << hex("0102") << hex("0304050607") << hex("8A8A92");
        // A non-zero error code alone is stored; nothing follows it to read.
        QTest::newRow("error code") << hex("7A") << "7a000000" << QByteArray() << QByteArray() << QByteArray();
    }
    void frTypeAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, bytes);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, name);
        // Installed before parsing so the debug entry the parser writes is captured.
        MessageCatcher catcher;
        const FrTypeAnswer record(answer);
        const QByteArray head = QByteArray()
                                    .append(char(record.errorCode()))
                                    .append(char(record.protocol()))
                                    .append(char(record.type()))
                                    .append(char(record.model()));
        QCOMPARE(QString::fromLatin1(head.toHex()), bytes);
        QCOMPARE(record.mode().toHex(), mode.toHex());
        QCOMPARE(record.version().toHex(), version.toHex());
        QCOMPARE(record.name().toHex(), name.toHex());
        // One debug entry, whatever the answer was.
        QCOMPARE(catcher.entries().size(), 1);
        QCOMPARE(catcher.entries().first().type, QtDebugMsg);
    }

    void frVersionAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("numbers"); // major.minor.subMinor.build
        // error() is 255 when there is no code byte, and code 0 with no version byte is also 255.
        QTest::newRow("empty") << QByteArray() << 255 << "0.0.0.0";
        QTest::newRow("one byte") << hex("55") << 255 << "0.0.0.0";
        QTest::newRow("device error") << hex("55 07") << 7 << "0.0.0.0";
        QTest::newRow("code 0 but no version") << hex("55 00") << 255 << "0.0.0.0";
        // A non-zero code is reported as is and the version stays zero even with bytes after it.
        QTest::newRow("device error, long") << hex("55 07 01 02 03") << 7 << "0.0.0.0";
        // The letter is not checked for a non-zero code, so 44 05 still reports 5; with code 0 a
        // wrong letter gives 255.
        QTest::newRow("wrong letter") << hex("44 05 01 02") << 5 << "0.0.0.0";
        QTest::newRow("wrong letter, code 0") << hex("44 00 01 02") << 255 << "0.0.0.0";
        // Version fields follow the code: byte 2 major, byte 3 minor, byte 4 sub-minor, bytes 5
        // and 6 the build; each is set only once its bytes are present, so a lone build byte gives
        // build 0.
        QTest::newRow("major only") << hex("55 00 03") << 0 << "3.0.0.0";
        QTest::newRow("major and minor") << hex("55 00 01 02") << 0 << "1.2.0.0";
        QTest::newRow("sub-minor") << hex("55 00 01 02 03") << 0 << "1.2.3.0";
        QTest::newRow("half a build") << hex("55 00 01 02 03 45") << 0 << "1.2.3.0";
        // Minor and build come out as their BCD digits: 12 for byte 0x12 and 5678 for 56 78, not
        // 18 and 22136.
        QTest::newRow("exact") << hex("55 00 03 12 00 56 78") << 0 << "3.12.0.5678";
        QTest::newRow("long") << hex("55 00 03 12 00 56 78 99") << 0 << "3.12.0.5678";
    }
    void frVersionAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        QFETCH(QString, numbers);
        const FrVersionAnswer record(answer);
        QCOMPARE(record.error(), error);
        QCOMPARE(QString("%1.%2.%3.%4")
                     .arg(record.major())
                     .arg(record.minor())
                     .arg(record.subMinor())
                     .arg(record.build()),
                 numbers);
    }

    void defaults()
    {
        // Default-constructed answers hold the no-answer code 255 and empty fields.
        QCOMPARE(int(DataAnswer().code()), 255);
        QCOMPARE(int(FnStateAnswer().code()), 255);
        QVERIFY(!FnStateAnswer().dateTime().isValid());
        QVERIFY(FnStateAnswer().fnNumber().isEmpty());
        QCOMPARE(int(FnDateAnswer().code()), 255);
        QVERIFY(!FnDateAnswer().validUntil().isValid());
        QCOMPARE(int(FnVersionAnswer().code()), 255);
        QCOMPARE(int(FrAddressListAnswer().code()), 255);
        QCOMPARE(int(FrTimezoneAnswer().code()), 255);
        QVERIFY(FrTypeAnswer().name().isEmpty());
        // FrVersionAnswer differs: its default error() is 0, although a parsed empty answer gives
        // 255.
        QCOMPARE(FrVersionAnswer().error(), 0);
        QVERIFY(!FrState().dateTime().isValid());
    }
};

// Runs every slot of the test object under a QCoreApplication, without a GUI; the moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFrAnswers)
#include "tst_franswers.moc"
