/*
 * Tests an emulated register at two levels with Qt Test. TestEmulatorUnits calls the frame codec,
 * the frame reader and EmuCommandSet::execute directly on an EmuState, with no link in between.
 * TestEmulatorLinks starts the emulator through FrEmulatorRunner for each test, connects over TCP
 * (or the pseudo-terminal through useLink) and drives it with the raw namespace's host. That host
 * builds frames with its own check byte and byte stuffing and parses the replies itself. Most link
 * tests follow one sequence: an add-task frame, its reply, then a pushed result on identifier F0
 * or a result request, and an acknowledgement that drops the task. Faults are set through the
 * emulator's setters or parsed aimed-fault specs before frames are sent, and the last two tests
 * run the emulator as a separate program.
 */
#include "support/messagecapture.h"
#include "emulator/emucommandset.h"
#include "emulator/emuframecodec.h"
#include "emulator/emuregistration.h"
#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include "bcd/bcdutils.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// A host of a few lines, written apart from the emulator's own codec: it
// frames payloads, reads the device's frames and checks their CRC itself.
namespace raw {

// CRC-8 with polynomial 0x31, start value 0xFF, most significant bit first and no final XOR; an
// empty input returns 0xFF unchanged.
quint8 crc8(const QByteArray &bytes)
{
    quint8 crc = 0xFF;
    for (const char c : bytes) {
        // Each byte is XORed into the register, then eight shifts follow, each XORing in 0x31 when
        // the bit shifted out of the top was set.
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x31) : quint8(crc << 1);
    }
    return crc;
}

// Escapes the two reserved bytes so that FE reaches the wire only as a frame start: FD becomes FD
// ED, FE becomes FD EE and other bytes pass unchanged, so fd fe 10 becomes fd ed fd ee 10.
QByteArray stuff(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        if (quint8(c) == 0xFD)
            out.append("\xFD\xED", 2);
        else if (quint8(c) == 0xFE)
            out.append("\xFD\xEE", 2);
        else
            out.append(c);
    }
    return out;
}

// crcOverPlainData: the check byte over identifier and data before stuffing.
QByteArray frame(quint8 id, const QByteArray &payload, bool crcOverPlainData = false)
{
    // The identifier is stuffed and covered by the check byte together with the payload. The
    // length field counts only the payload, before stuffing, so fd fe 10 gives length 3 although
    // it takes 5 wire bytes.
    const QByteArray body = QByteArray(1, char(id)) + payload;
    const QByteArray wire = stuff(body);
    // By default the check byte covers the stuffed bytes as sent; with crcOverPlainData it covers
    // identifier and payload before escaping. The two results differ only when the body holds FD
    // or FE.
    const quint8 crc = crc8(crcOverPlainData ? body : wire);
    // Length goes out in two bytes, the low 7 bits first: 200 bytes give 200 & 0x7F = 0x48 and 200
    // >> 7 = 1, the 48 01 that encodesFrames checks. The length bytes are not stuffed. The check
    // byte is stuffed like data, so a check byte of FE goes out as FD EE.
    return QByteArray(1, '\xFE') + char(payload.size() & 0x7F) + char(payload.size() >> 7) + wire
           + stuff(QByteArray(1, char(crc)));
}

// Builds the add-task payload the link tests send: c1 02, the task identifier, two zero bytes,
// then the command bytes. The frame identifier is chosen separately by the caller, so any frame
// identifier can carry any task identifier.
QByteArray addTask(quint8 tid, const QByteArray &command)
{
    return QByteArray::fromHex("c102") + char(tid) + QByteArray(2, '\0') + command;
}

// One frame as takeFrame read it. crcOk is false when the received check byte differs from crc8
// over the stuffed identifier and data. skippedBefore counts the bytes before the start byte that
// were dropped with the frame; the garbage tests compare it with the emulator's stray bytes.
struct Frame
{
    quint8 id = 0;
    QByteArray data;
    bool crcOk = false;
    int skippedBefore = 0;
};

// Takes one whole frame off the front of buffer; false while incomplete.
bool takeFrame(QByteArray &buffer, Frame &f)
{
    // Bytes before the first FE stay in the buffer and are removed only when a frame after them is
    // taken. With no FE at all nothing is removed, which lets muteLink and commandLineMutedProgram
    // count stray bytes still waiting in the buffer.
    int start = buffer.indexOf('\xFE');
    if (start < 0)
        return false;
    // Start byte, both length bytes and the identifier must be present before anything is decoded.
    // Every return of false leaves the buffer untouched, so the next call retries once more bytes
    // have arrived.
    if (buffer.size() < start + 4)
        return false;
    // Low 7 bits first, then the second byte shifted left by 7: 01 00 gives 1, and 48 01 gives
    // 0x48 + (1 << 7) = 72 + 128 = 200.
    const int len = quint8(buffer.at(start + 1)) | quint8(buffer.at(start + 2)) << 7;
    QByteArray data;
    int i = start + 4;
    // Unstuffs until len payload bytes are collected, an escape pair counting as one byte. A bare
    // FE met here is taken as data, not as the start of a new frame.
    while (data.size() < len) {
        if (i >= buffer.size())
            return false;
        if (quint8(buffer.at(i)) == 0xFD) {
            if (i + 1 >= buffer.size())
                return false;
            // FD ED yields FD; any other byte after FD yields FE.
            data.append(quint8(buffer.at(i + 1)) == 0xED ? '\xFD' : '\xFE');
            i += 2;
        } else {
            data.append(buffer.at(i++));
        }
    }
    // wireEnd marks the end of the stuffed data; that range, together with the identifier at start
    // + 3, is what the check byte covers.
    const int wireEnd = i;
    if (i >= buffer.size())
        return false;
    quint8 crc = quint8(buffer.at(i));
    // An escaped check byte takes two wire bytes. i is moved onto the second byte so that the
    // removal below takes both.
    if (crc == 0xFD) {
        if (i + 1 >= buffer.size())
            return false;
        crc = quint8(buffer.at(i + 1)) == 0xED ? 0xFD : 0xFE;
        ++i;
    }
    f.id = quint8(buffer.at(start + 3));
    f.data = data;
    // Compares against crc8 over the wire bytes from the identifier to wireEnd, the same range
    // frame() covers by default. A frame checked over unstuffed data shows crcOk false here
    // whenever its body needs escaping.
    f.crcOk = crc8(buffer.mid(start + 3, wireEnd - start - 3)) == crc;
    f.skippedBefore = start;
    // Removes everything up to and including the check byte, any leading garbage included.
    buffer.remove(0, i + 1);
    return true;
}

// Host side of one link over a QIODevice it does not own. Bytes read so far are kept in m_buffer,
// so a frame split over several reads is completed by later calls and a second frame that came
// with the first is kept for the next call.
class Client
{
public:
    explicit Client(QIODevice *device) : m_device(device) {}

    void send(quint8 id, const QByteArray &payload) { write(frame(id, payload)); }
    void write(const QByteArray &bytes)
    {
        // Writing blocks: a serial port is flushed, and a socket waits up to a second for the
        // bytes to leave, so the frame is handed on before the test starts waiting for a reply.
        m_device->write(bytes);
        if (auto *port = qobject_cast<QSerialPort *>(m_device))
            port->flush();
        else
            m_device->waitForBytesWritten(1000);
    }

    // The next frame, or an invalid one (id 0, empty) after timeoutMs.
    bool next(Frame &f, int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // A frame left over from an earlier read is returned first, without touching the
            // device.
            if (takeFrame(m_buffer, f))
                return true;
            // The timeout covers the whole call, not each wait. Waits last at most 50 ms, so the
            // loop rechecks the buffer and the clock often.
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0)
                return false;
            // bytesAvailable also collects bytes the device already holds when the wait reports
            // nothing new.
            if (m_device->waitForReadyRead(qMin(left, 50)) || m_device->bytesAvailable())
                m_buffer.append(m_device->readAll());
        }
    }

    // Nothing arrives within ms.
    bool silentFor(int ms)
    {
        // A frame that does arrive is taken into the local f and discarded, so a caller that gets
        // false has lost that frame from the buffer.
        Frame f;
        return !next(f, ms);
    }

    // Exposed so tests can append bytes read elsewhere and count stray bytes still waiting here.
    QByteArray &buffer() { return m_buffer; }

private:
    // Not owned: the test keeps the socket or serial port alive longer than the client.
    QIODevice *m_device;
    QByteArray m_buffer;
};

} // namespace raw

// Frame codec, frame reader and command set, without any link.
class TestEmulatorUnits : public QObject
{
    Q_OBJECT

    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

private slots:
    // ---- frames ----------------------------------------------------------

    void encodesFrames_data()
    {
        // Each row gives the identifier, the payload and the exact bytes EmuFrame::encode must
        // produce. In the clear buffer row, fe 01 00 02 c4 db reads as start byte, length 1 in two
        // bytes, identifier 02, payload c4 and check byte db.
        QTest::addColumn<int>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("clear buffer") << 2 << hex("c4") << hex("fe010002c4db");
        // fd fe 10 escapes to fd ed fd ee 10, yet the length stays 03 00.
        QTest::newRow("escapes") << 3 << hex("fdfe10") << hex("fe030003fdedfdee10e0");
        // An empty payload still carries a length of 00 00, the identifier 05 and a check byte.
        QTest::newRow("empty") << 5 << QByteArray() << hex("fe00000559");
        QTest::newRow("check byte FE escaped") << 1 << hex("c298") << hex("fe020001c298fdee");
    }
    void encodesFrames()
    {
        QFETCH(int, id);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        QCOMPARE(EmuFrame::encode(quint8(id), payload).toHex(' '), wire.toHex(' '));
        // Independent of the row: a 200-byte payload must give the length bytes 48 01.
        QCOMPARE(EmuFrame::encode(7, QByteArray(200, 'x')).mid(1, 2), hex("4801"));
    }

    void readsFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames");
        QTest::addColumn<QByteArray>("lastPayload");
        QTest::addColumn<bool>("crcOverPlainData");
        // good is built by raw::frame, so the reader is checked against the independent encoder
        // rather than against its own codec.
        const QByteArray good = raw::frame(4, hex("c30a"));
        QTest::newRow("plain") << good << 1 << hex("c30a") << false;
        QTest::newRow("crc over unstuffed data")
            << raw::frame(3, hex("fdfe10"), true) << 1 << hex("fdfe10") << true;
        // Valid layout but a check byte of 00, so no frame comes out.
        QTest::newRow("bad crc") << hex("fe020004c30a00") << 0 << QByteArray() << false;
        QTest::newRow("garbage before") << hex("0011fd55") + good << 1 << hex("c30a") << false;
        // FD ED unescapes to FD and the next ED is plain data, giving the payload fd ed; the final
        // 39 is the check byte.
        QTest::newRow("escaped ED kept") << hex("fe020007fdeded39") << 1 << hex("fded") << false;
        // A correctly framed E5 identifier is still refused by the reader.
        QTest::newRow("identifier E5") << raw::frame(0xE5, hex("c4")) << 0 << QByteArray() << false;
        // The length is 1 | 0x7F << 7 = 16257, far more than the bytes given, so no frame is
        // produced.
        QTest::newRow("high length 7F") << hex("fe017f02c4db") << 0 << QByteArray() << false;
        // FD followed by 41 is not accepted by EmuFrameReader as an escape; that frame is dropped
        // and the good frame after it is still read.
        QTest::newRow("bad escape, then a frame") << hex("fe02000241fd41") + good << 1 << hex("c30a") << false;
        // Declares 5 bytes, but an FE comes after one data byte; the reader restarts at that FE
        // and yields only the frame that follows.
        QTest::newRow("start byte cuts a frame") << hex("fe050002c1") + good << 1 << hex("c30a") << false;
    }
    void readsFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(QByteArray, lastPayload);
        QFETCH(bool, crcOverPlainData);
        // A new reader for each row, fed everything in one call at time 0, so the gap timing plays
        // no part here.
        EmuFrameReader reader;
        const QList<EmuDecodedFrame> out = reader.feed(bytes, 0);
        QCOMPARE(out.size(), frames);
        if (frames > 0) {
            // Only the last decoded frame is compared; each row here yields at most one frame.
            QCOMPARE(out.last().payload.toHex(' '), lastPayload.toHex(' '));
            QCOMPARE(out.last().crcOverPlainData, crcOverPlainData);
        }
    }

    // A rejected frame may carry a password: its log entry shows the
    // identifier and the transport header, and how much it hides.
    void rejectedFrameIsLoggedMasked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // Mode entry with its password, the check byte wrong.
        QByteArray modeEntry = raw::frame(5, hex("c1 02 07 00 00 56 04 98 76 54 32"));
        // Inverting the last byte spoils the check byte while the frame stays complete.
        modeEntry[modeEntry.size() - 1] = char(~quint8(modeEntry.back()));
        QTest::newRow("bad check byte") << modeEntry << "RECEIVED= 05 c1 02 <10 bytes hidden>";
        // A cashier password written, cut by the next start byte.
        QTest::newRow("cut by a start byte")
            << hex("fe 0c 00 06 c1 02 08 00 00 50 03 00 05 01 97 53") + raw::frame(9, hex("c3 0a"))
            << "RECEIVED= 06 c1 02 <10 bytes hidden>";
        // Declares 5 bytes, but an FE follows the single data byte c1; only the identifier and c1
        // are shown, with no hidden count since nothing else came.
        QTest::newRow("short") << hex("fe 05 00 06 c1 fe") << "RECEIVED= 06 c1";
    }

    void rejectedFrameIsLoggedMasked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        // Debug output of the fremulator category is switched on only around the feed, so the
        // FRAME_REJECTED entry is written while other tests stay quiet.
        QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=true"));
        MessageCapture capture;
        EmuFrameReader reader;
        reader.feed(bytes, 0);
        QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false"));
        // Each row makes exactly one rejected frame. In the cut row the length 0c 00 is 12, the
        // twelve bytes c1 … 53 follow, and the next frame's FE comes where the check byte belongs;
        // the log shows c1 02 and hides the other 10 bytes.
        QCOMPARE(reader.rejectedFrames(), 1);
        const QStringList entries = MessageCapture::texts().filter("FRAME_REJECTED");
        QCOMPARE(entries.size(), 1);
        QVERIFY2(entries.first().endsWith(shown), qPrintable(entries.first()));
        // The password bytes must appear nowhere in the entry, not merely be missing from its end.
        for (const char *secret : {"98 76", "54 32", "97 53"})
            QVERIFY2(!entries.first().contains(QLatin1String(secret)), qPrintable(entries.first()));
    }

    void dropsFrameAfterInterByteGap()
    {
        // feed's second argument is a time in milliseconds. A 150 ms pause between the halves is
        // accepted, while a 201 ms pause makes the reader drop the partial frame and count one
        // rejection, so the allowed gap lies between those two values.
        const QByteArray f = raw::frame(9, hex("c30a"));
        EmuFrameReader reader;
        QCOMPARE(reader.feed(f.left(3), 1000).size(), 0);
        QCOMPARE(reader.feed(f.mid(3), 1150).size(), 1);
        QCOMPARE(reader.feed(f.left(3), 2000).size(), 0);
        QCOMPARE(reader.feed(f.mid(3), 2201).size(), 0);
        QCOMPARE(reader.rejectedFrames(), 1);
        // The reader recovers: a whole frame fed afterwards decodes normally.
        QCOMPARE(reader.feed(f, 3000).size(), 1);
    }

    // ---- device commands (in-process) ------------------------------------

    void deviceCommands_data()
    {
        // Rows set the mode and shift state, run one command, and give the expected error code,
        // the start of the answer and its full size. Every error row expects a three-byte answer,
        // so its prefix column is left empty and rebuilt in deviceCommands.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("shiftOpen");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<int>("size");
        QTest::newRow("state") << 0 << false << hex("3f") << 0 << hex("4401") << 30;
        QTest::newRow("cash in drawer") << 0 << false << hex("4d") << 0 << hex("4d0000000015") << 8;
        QTest::newRow("shift totals") << 0 << false << hex("58") << 0 << hex("5500") << 16;
        QTest::newRow("software version") << 0 << false << hex("9d01") << 0 << hex("550003000858") << 7;
        QTest::newRow("time zone") << 0 << false << hex("d2") << 0 << hex("55000003") << 4;
        // The explicit size keeps the embedded zero bytes that the C-string constructor would stop
        // at. 'U' is 0x55, so this answer begins 55 00 like the hex rows.
        QTest::newRow("addresses") << 0 << false << hex("9131") << 0 << QByteArray("U\0" "127.0.0.1\0", 12) << 12;
        QTest::newRow("unknown register") << 0 << false << hex("9132") << 0x6C << QByteArray() << 3;
        QTest::newRow("fn status") << 0 << false << hex("a430") << 0 << hex("55000300") << 32;
        QTest::newRow("fn validity") << 0 << false << hex("a432") << 0 << hex("5500") << 7;
        QTest::newRow("fn version") << 0 << false << hex("a433") << 0 << QByteArray("U\0fn-v", 6) << 19;
        QTest::newRow("last registration") << 6 << false << hex("a443") << 0 << hex("5500") << 49;
        QTest::newRow("registration number 5") << 6 << false << hex("a44305000000") << 0xDA << QByteArray() << 3;
        QTest::newRow("read tag 1018") << 6 << false << hex("e9fa0300") << 0 << hex("550001fa030c00") << 19;
        QTest::newRow("read tag 1021") << 6 << false << hex("e9fd0300") << 0xDA << QByteArray() << 3;
        QTest::newRow("close shift in select") << 0 << true << hex("5a") << 0x66 << QByteArray() << 3;
        QTest::newRow("close closed shift") << 3 << false << hex("5a") << 0x8F << QByteArray() << 3;
        QTest::newRow("open open shift") << 1 << true << hex("9a00") << 0x9C << QByteArray() << 3;
        QTest::newRow("enter from mode 1") << 1 << false << hex("560200000030") << 0x66 << QByteArray() << 3;
        QTest::newRow("factory number set") << 0 << false << hex("560500000030") << 0x9E << QByteArray() << 3;
        QTest::newRow("x report") << 2 << false << hex("6701") << 0 << hex("550000") << 3;
        QTest::newRow("bad report type") << 2 << false << hex("6700") << 0xA3 << QByteArray() << 3;
        QTest::newRow("fd report in mode 0") << 0 << false << hex("ab0001") << 0x66 << QByteArray() << 3;
        QTest::newRow("date with shift open") << 4 << true << hex("64050324") << 0x9C << QByteArray() << 3;
        QTest::newRow("bad date") << 4 << false << hex("64310224") << 0x94 << QByteArray() << 3;
        QTest::newRow("unknown command") << 0 << false << hex("ee") << 0x7A << QByteArray() << 3;
    }
    void deviceCommands()
    {
        QFETCH(int, mode);
        QFETCH(bool, shiftOpen);
        QFETCH(QByteArray, command);
        QFETCH(int, error);
        QFETCH(QByteArray, prefix);
        QFETCH(int, size);
        EmuState s = EmuState::defaults();
        s.mode = quint8(mode);
        s.shiftOpen = shiftOpen;
        // execute changes s in place and returns the answer; no link or task buffer is involved.
        const EmuResult r = EmuCommandSet::execute(s, command);
        QCOMPARE(int(r.errorCode), error);
        QCOMPARE(r.ok, error == 0);
        if (!r.ok)
            prefix = QByteArray("U") + char(error) + '\0';
        QCOMPARE(r.answer.left(prefix.size()).toHex(' '), prefix.toHex(' '));
        // The whole answer length is checked, for example 30 bytes for the state query, so extra
        // or missing trailing fields fail.
        QCOMPARE(r.answer.size(), size);
    }

    // 61 takes the factory number, in mode 5 and while there is none, as
    // exactly 4 bytes of packed BCD digits that are not all 0.
    void factoryNumber_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("error");
        QTest::addColumn<uint>("number"); // the factory number afterwards
        // 12 34 56 78 in packed BCD reads as the decimal number 12345678, two digits per byte.
        QTest::newRow("eight digits") << hex("6112345678") << 0 << 12345678u;
        // 01 23 45 67 gives 1234567: the leading zero digit is in the bytes but not in the number.
        QTest::newRow("a zero in front") << hex("6101234567") << 0 << 1234567u;
        QTest::newRow("no number") << hex("61") << 0x14 << 0u;
        QTest::newRow("three bytes") << hex("61012345") << 0x14 << 0u;
        QTest::newRow("five bytes") << hex("610012345678") << 0x14 << 0u;
        // 1a holds a nibble that is not a decimal digit, so the code is 0xA5 rather than the
        // length error 0x14.
        QTest::newRow("a nibble above 9") << hex("611a345678") << 0xA5 << 0u;
        QTest::newRow("all zeros") << hex("6100000000") << 0xA5 << 0u;
    }
    void factoryNumber()
    {
        QFETCH(QByteArray, command);
        QFETCH(int, error);
        QFETCH(uint, number);
        // Starts from defaults(false) with factoryNumber cleared and the mode set to 5, the state
        // in which 61 accepts a number.
        EmuState s = EmuState::defaults(false);
        s.factoryNumber = 0;
        s.mode = 5;
        const EmuResult r = EmuCommandSet::execute(s, command);
        QCOMPARE(int(r.errorCode), error);
        // Every failing row expects the number to stay 0.
        QCOMPARE(s.factoryNumber, quint32(number));
        // Taken once, for good.
        if (error == 0)
            QCOMPARE(int(EmuCommandSet::execute(s, hex("6187654321")).errorCode), 0x9E);
    }

    // Writes of table cells in programming mode: a
    // value that does not fit its field is refused and the cell keeps its
    // value; an accepted one reads back as stored.
    void tableFields_data()
    {
        // Four cell bytes: table, row in two bytes high first, field. 03 00 02 01 is table 3, row
        // 2, field 1, decoded the same way into EmuCell in tableFields.
        QTest::addColumn<QByteArray>("cell");   // table, row (2), field
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("stored");
        const QByteArray pwd2 = hex("03000201");
        const QByteArray name2 = hex("03000202");
        const QByteArray inn2 = hex("03000203");
        const QByteArray section1 = hex("07000101");
        const QByteArray fiscal1 = hex("07000102");
        const QByteArray type1 = hex("0e000102");
        const QByteArray discount1 = hex("0e000101");
        QTest::newRow("password 1234") << pwd2 << hex("1234") << 0 << hex("1234");
        QTest::newRow("password 9999") << pwd2 << hex("9999") << 0 << hex("9999");
        QTest::newRow("password of eight digits") << pwd2 << hex("89968897") << 0 << hex("89968897");
        QTest::newRow("password of one byte") << pwd2 << hex("12") << 0 << hex("12");
        // Passwords take one to four packed BCD bytes: five bytes or none give the length error
        // 0x14, and a non-decimal nibble gives 0x13.
        QTest::newRow("password of five bytes") << pwd2 << hex("0123456789") << 0x14 << QByteArray();
        QTest::newRow("password of no byte") << pwd2 << QByteArray() << 0x14 << QByteArray();
        QTest::newRow("password not BCD") << pwd2 << hex("12ab") << 0x13 << QByteArray();
        // Names go through EmuText::encode; 24 letters are accepted and read back unchanged, while
        // 25 are refused.
        QTest::newRow("name of 24 letters") << name2 << EmuText::encode(QString(24, QChar(0x0416))) << 0
                                            << EmuText::encode(QString(24, QChar(0x0416)));
        QTest::newRow("name of 25 letters") << name2 << EmuText::encode(QString(25, QChar(0x0416))) << 0x14
                                            << QByteArray();
        // A single zero byte is accepted and the cell then reads back as nothing after 55 00.
        QTest::newRow("empty name as one zero byte") << name2 << hex("00") << 0 << QByteArray();
        // The INN is written as ASCII digits: 12 characters fit, 13 do not.
        QTest::newRow("INN of 12") << inn2 << QByteArray("500100732259") << 0 << QByteArray("500100732259");
        QTest::newRow("INN of 13") << inn2 << QByteArray("5001007322590") << 0x14 << QByteArray();
        // The fiscal-number field takes one byte: 6 is accepted, 7 and 0 are refused with 0x13,
        // and two bytes are a length error.
        QTest::newRow("fiscal number 6") << fiscal1 << hex("06") << 0 << hex("06");
        QTest::newRow("fiscal number 7") << fiscal1 << hex("07") << 0x13 << QByteArray();
        QTest::newRow("fiscal number 0") << fiscal1 << hex("00") << 0x13 << QByteArray();
        QTest::newRow("fiscal number of two bytes") << fiscal1 << hex("0001") << 0x14 << QByteArray();
        QTest::newRow("section name of 25") << section1 << QByteArray(25, 'A') << 0x14 << QByteArray();
        QTest::newRow("markup") << type1 << hex("01") << 0 << hex("01");
        QTest::newRow("type 2") << type1 << hex("02") << 0x13 << QByteArray();
        QTest::newRow("type of no byte") << type1 << QByteArray() << 0x14 << QByteArray();
        QTest::newRow("discount name of 32") << discount1 << QByteArray(32, 'A') << 0 << QByteArray(32, 'A');
        QTest::newRow("discount name of 33") << discount1 << QByteArray(33, 'A') << 0x14 << QByteArray();
        // Network, modem and OFD server tables.
        const QByteArray ip = hex("02000158");
        const QByteArray port = hex("0200015b");
        const QByteArray addressType = hex("0200016b");
        const QByteArray interface = hex("0200016f");
        const QByteArray mac = hex("02000157");
        QTest::newRow("IP of four bytes") << ip << hex("0a000005") << 0 << hex("0a000005");
        QTest::newRow("IP of three bytes") << ip << hex("0a0000") << 0x14 << QByteArray();
        QTest::newRow("MAC of six bytes") << mac << hex("001a2b030405") << 0 << hex("001a2b030405");
        QTest::newRow("MAC of five bytes") << mac << hex("001a2b0304") << 0x14 << QByteArray();
        // The port is packed BCD of one to three bytes: 00, 04 43 and 06 55 35 pass, while 06 55
        // 36 (65536) is refused. Four bytes are too long, and 0a is not decimal.
        QTest::newRow("port 0 in one byte") << port << hex("00") << 0 << hex("00");
        QTest::newRow("port 443 in two bytes") << port << hex("0443") << 0 << hex("0443");
        QTest::newRow("port 65535 in three bytes") << port << hex("065535") << 0 << hex("065535");
        QTest::newRow("port 65536") << port << hex("065536") << 0x13 << QByteArray();
        QTest::newRow("port of four bytes") << port << hex("00000080") << 0x14 << QByteArray();
        QTest::newRow("port not BCD") << port << hex("0a") << 0x13 << QByteArray();
        QTest::newRow("static address") << addressType << hex("00") << 0 << hex("00");
        QTest::newRow("address type 2") << addressType << hex("02") << 0x13 << QByteArray();
        QTest::newRow("interface gsm") << interface << QByteArray("gsm") << 0 << QByteArray("gsm");
        QTest::newRow("interface of 17 letters") << interface << QByteArray(17, 'a') << 0x14 << QByteArray();
        QTest::newRow("modem user as one zero byte") << hex("11000201") << hex("00") << 0 << QByteArray();
        QTest::newRow("access point of 65") << hex("11000101") << QByteArray(65, 'a') << 0x14 << QByteArray();
        // Cells outside a table have their own codes: 0x92 for a missing row, 0x93 for a missing
        // field.
        QTest::newRow("no row 4 of the modem") << hex("11000401") << hex("00") << 0x92 << QByteArray();
        QTest::newRow("OFD server of 64") << hex("13000101") << QByteArray(64, 'a') << 0 << QByteArray(64, 'a');
        QTest::newRow("OFD server of 65") << hex("13000101") << QByteArray(65, 'a') << 0x14 << QByteArray();
        // The OFD port takes exactly two bytes here: 01 bb passes, and one byte is a length error.
        QTest::newRow("OFD port in two bytes") << hex("13000102") << hex("01bb") << 0 << hex("01bb");
        QTest::newRow("OFD port in one byte") << hex("13000102") << hex("01") << 0x14 << QByteArray();
        QTest::newRow("OFD channel GSM modem") << hex("13000104") << hex("04") << 0 << hex("04");
        QTest::newRow("OFD channel 5") << hex("13000104") << hex("05") << 0x13 << QByteArray();
        // ea 60 is 60000 read as a big-endian binary number and is accepted; ea 61 (60001) is
        // refused.
        QTest::newRow("OFD interval 60000") << hex("13000105") << hex("ea60") << 0 << hex("ea60");
        QTest::newRow("OFD interval 60001") << hex("13000105") << hex("ea61") << 0x13 << QByteArray();
        QTest::newRow("no field 7 of the OFD server") << hex("13000107") << hex("00") << 0x93 << QByteArray();
        QTest::newRow("no row 18 of cashiers") << hex("03001201") << hex("0001") << 0x92 << QByteArray();
        QTest::newRow("no field 4 of cashiers") << hex("03000104") << hex("00") << 0x93 << QByteArray();
    }
    void tableFields()
    {
        QFETCH(QByteArray, cell);
        QFETCH(QByteArray, value);
        QFETCH(int, error);
        QFETCH(QByteArray, stored);
        EmuState s = EmuState::defaults();
        s.mode = 4;
        // Builds the key into s.tables from the same four bytes the command sends, so the test can
        // inspect the stored value without a read command.
        const EmuCell at{quint8(cell.at(0)), quint16(quint8(cell.at(1)) << 8 | quint8(cell.at(2))),
                         quint8(cell.at(3))};
        const QByteArray before = s.tables.value(at);
        const EmuResult w = EmuCommandSet::execute(s, hex("50") + cell + value);
        QCOMPARE(int(w.errorCode), error);
        if (error != 0) {
            // A refused write must leave the cell exactly as it was.
            QCOMPARE(s.tables.value(at).toHex(' '), before.toHex(' '));
            return;
        }
        const EmuResult r = EmuCommandSet::execute(s, hex("46") + cell);
        // The read answer is 55 00 followed by the stored bytes with nothing added, so a stored
        // value that was trimmed or padded fails here.
        QCOMPARE(r.answer.toHex(' '), (QByteArray("U\0", 2) + stored).toHex(' '));
    }

    // The time-zone query answers plain hours, or packed BCD when switched so.
    void timeZoneAnswerForms_data()
    {
        QTest::addColumn<int>("hours");
        QTest::addColumn<bool>("bcd");
        QTest::addColumn<QByteArray>("answer");
        // For 3 hours both forms give 03; they differ only from 10 up, where plain gives 0a and
        // BCD gives 10.
        QTest::newRow("UTC+3 plain") << 3 << false << hex("55000003");
        QTest::newRow("UTC+3 BCD") << 3 << true << hex("55000003");
        QTest::newRow("UTC+10 plain") << 10 << false << hex("5500000a");
        QTest::newRow("UTC+10 BCD") << 10 << true << hex("55000010");
        QTest::newRow("UTC+12 BCD") << 12 << true << hex("55000012");
    }
    void timeZoneAnswerForms()
    {
        QFETCH(int, hours);
        QFETCH(bool, bcd);
        QFETCH(QByteArray, answer);
        EmuState s = EmuState::defaults();
        s.mode = 4;
        s.timeZoneAnswerBcd = bcd;
        // d1 00 followed by the hours as one BCD byte (toBcd with 2 digits) sets the zone in mode
        // 4; the setting is written in BCD in every row, and only the answer form changes.
        QCOMPARE(int(EmuCommandSet::execute(s, hex("d100") + BcdUtils::toBcd(quint64(hours), 2)).errorCode), 0);
        QCOMPARE(EmuCommandSet::execute(s, hex("d2")).answer.toHex(' '), answer.toHex(' '));
        QCOMPARE(int(EmuCommandSet::execute(s, hex("d1000a")).errorCode), 0x13);  // not BCD
        QCOMPARE(int(EmuCommandSet::execute(s, hex("d10013")).errorCode), 0x13);  // 13 hours
    }

    void shiftAndCheckCycle()
    {
        EmuState s = EmuState::defaults();
        auto run = [&s](const QByteArray &cmd) { return EmuCommandSet::execute(s, cmd); };
        s.mode = 1;
        // 9a 00 opens a shift in mode 1 and 92 00 01 opens a check; 48 is refused with CheckOpen
        // while that check is open and succeeds once it is closed.
        QVERIFY(run(hex("9a00")).ok);
        QVERIFY(s.shiftOpen);
        QVERIFY(run(hex("920001")).ok);
        QCOMPARE(run(hex("48")).errorCode, EmuError::CheckOpen);
        // toBcd's second argument is a digit count, two digits per byte: 12 digits take 6 bytes
        // and 10 take 5, so 1 + 64 + 6 + 5 + 2 + 6 + 2 + 16 + 1 = 103.
        QByteArray position = hex("00") + QByteArray(64, 'a') + BcdUtils::toBcd(12345, 12)
                              + BcdUtils::toBcd(2000, 10) + hex("0000") + BcdUtils::toBcd(0, 12)
                              + hex("0101") + QByteArray(16, '\0') + hex("00");
        QCOMPARE(position.size(), 103);
        QVERIFY(run(hex("e6") + position).ok);
        // 24690 equals 12345 × 2000 / 1000, so the 2000 counts in thousandths.
        QCOMPARE(s.checkTotal, qint64(24690));
        const qint64 drawer = s.cashInDrawer;
        // A payment of zero is accepted and settles the check; both the drawer and the shift sales
        // grow by the check total.
        QVERIFY(run(hex("4a0001") + BcdUtils::toBcd(0, 10)).ok);  // zero pays the rest
        QVERIFY(!s.checkOpen);
        QCOMPARE(s.cashInDrawer, drawer + 24690);
        QCOMPARE(s.shiftSales, qint64(24690));
        QVERIFY(run(hex("48")).ok);
        // The shift is closed with 5a in mode 3, the mode in which the close closed shift row of
        // deviceCommands expects a refusal when no shift is open.
        s.mode = 3;
        QVERIFY(run(hex("5a")).ok);
        QVERIFY(!s.shiftOpen);
    }

    void registrationOfNewRegister()
    {
        EmuState s = EmuState::defaults(false);
        s.mode = 6;
        // Builds an e8 requisite command: e8 00 01 00, the tag low byte first, a one-byte length,
        // a zero byte, then the value. Tag 1018 = 0x03FA goes out as fa 03.
        auto tlv = [](quint16 tag, const QByteArray &value) {
            return hex("e8000100") + char(tag & 0xFF) + char(tag >> 8) + char(value.size()) + '\0' + value;
        };
        // The INN has 10 digits and is padded with two spaces to 12 when sent as tag 1018.
        const QByteArray inn = "0012345673";
        // The registration number is built from the factory number and the INN, and checked
        // against them before use.
        const QByteArray rnm = EmuRegistration::makeRegNumber("7", s.factoryNumber, inn);
        QVERIFY(EmuRegistration::checkRegNumber(rnm, s.factoryNumber, inn));
        // Registering with a6 00 before any requisite has been sent fails with MissingRequisites.
        QCOMPARE(EmuCommandSet::execute(s, hex("a600")).errorCode, EmuError::MissingRequisites);
        // Declares length 3 for tag f0 03 (1008) but carries only two bytes, 61 62, so it is
        // refused with WrongLength.
        QCOMPARE(EmuCommandSet::execute(s, hex("e8000100f00303006162")).errorCode, EmuError::WrongLength);
        for (const QByteArray &cmd : {tlv(1018, inn + "  "), tlv(1037, rnm), tlv(1048, "Shop"),
                                      tlv(1009, "Street 1"), tlv(1062, hex("01")), tlv(1187, "Hall"),
                                      tlv(1002, hex("01"))})
            QVERIFY(EmuCommandSet::execute(s, cmd).ok);
        // Only a registration reads back; a preview changes nothing.
        QCOMPARE(EmuCommandSet::execute(s, hex("e9180400")).errorCode, EmuError::NoFnData);
        // a6 01 runs without fiscalising; a6 00 then registers.
        QVERIFY(EmuCommandSet::execute(s, hex("a601")).ok);
        QVERIFY(!s.fiscalised);
        QVERIFY(EmuCommandSet::execute(s, hex("a600")).ok);
        QVERIFY(s.fiscalised);
        QCOMPARE(int(s.registrationsDone), 1);
        // Reading tag 0x0418 (1048) after the registration gives 55 00, 01, the tag 18 04, the
        // length 04 00 and the value.
        QCOMPARE(EmuCommandSet::execute(s, hex("e9180400")).answer, hex("55000118040400") + "Shop");
        // Bytes 41 to 44 of the a443 answer are 01 00 00 00 after this first registration.
        QCOMPARE(EmuCommandSet::execute(s, hex("a443")).answer.mid(41, 4), hex("01000000"));
    }
};

// The emulator in its own thread, reached over TCP and the pseudo-terminal.
class TestEmulatorLinks : public QObject
{
    Q_OBJECT

private:
    // Recreated by init for every test, so faults and state set by one test never reach the next.
    std::unique_ptr<FrEmulatorRunner> runner;
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<QSerialPort> serial;
    // Points at socket or serial without owning it; cleanup resets it first so it never outlives
    // the device it writes to.
    std::unique_ptr<raw::Client> client;

    // Valid only between init and cleanup.
    FrEmulator *emu() const { return runner->emulator(); }

    // The host talks over link from now on: "tcp" (the connection init()
    // made) or "pty" (the pseudo-terminal opened as a serial port).
    bool useLink(const QString &link)
    {
        // The TCP client made in init stays in use.
        if (link == QLatin1String("tcp"))
            return true;
        // For the pty the emulator opens the pseudo-terminal, the test opens its path as a serial
        // port, and the client is replaced. The TCP socket stays connected, and linkOpen then
        // looks only at the serial port.
        if (!emu()->openPty())
            return false;
        serial.reset(new QSerialPort(emu()->ptyPath()));
        serial->setBaudRate(115200);
        if (!serial->open(QIODevice::ReadWrite))
            return false;
        client.reset(new raw::Client(serial.get()));
        return true;
    }

    // The link is still there: the TCP connection stays connected, the
    // serial port open.
    bool linkOpen() const
    {
        // A test that switched to the pty is judged by the serial port, and otherwise by the TCP
        // socket.
        return serial ? serial->isOpen() : socket->state() == QAbstractSocket::ConnectedState;
    }

    static EmuAimedFault fault(const QString &text)
    {
        EmuAimedFault f;
        QString why;
        // A spec that fails to parse only prints the reason and returns a default-constructed
        // fault; the test goes on, and the problem shows in later checks.
        if (!EmuAimedFault::parse(text, &f, &why))
            qWarning("%s", qPrintable(why));
        return f;
    }

    raw::Frame expectFrame(int timeoutMs = 3000)
    {
        raw::Frame f;
        // On a timeout the caller gets a default Frame, identifier 0 and empty data, which the
        // comparison that follows then fails on.
        if (!client->next(f, timeoutMs))
            qWarning("no frame from the device");
        return f;
    }

    static QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

private slots:
    void init()
    {
        // The runner must exist before emu() is used; listenTcp(0) leaves the choice of a free
        // port to the system, and tcpPort reads it back.
        runner.reset(new FrEmulatorRunner);
        QVERIFY(emu()->listenTcp(0));
        QVERIFY(emu()->tcpPort() != 0);
        socket.reset(new QTcpSocket);
        socket->connectToHost(QHostAddress::LocalHost, emu()->tcpPort());
        QVERIFY(socket->waitForConnected(3000));
        client.reset(new raw::Client(socket.get()));
    }

    void cleanup()
    {
        // The client goes before the devices it points at, and the devices go before the runner.
        client.reset();
        serial.reset();
        socket.reset();
        runner.reset();
    }

    // ---- transport -------------------------------------------------------

    void addTaskPushesResultAndKeepsIt()
    {
        // Frame identifier 2 and task identifier 2 carry the state query 3f.
        client->send(2, raw::addTask(2, hex("3f")));
        raw::Frame reply = expectFrame();
        QCOMPARE(reply.id, quint8(2));
        QVERIFY(reply.crcOk);
        // The add-task reply comes back on the same frame identifier as the request.
        QCOMPARE(quint8(reply.data.at(0)), EmuStatus::Result);

        // With pushing on, the result follows unasked on identifier F0: a6, the task identifier
        // 02, then the 30-byte state answer starting 44.
        raw::Frame push = expectFrame();
        QCOMPARE(push.id, quint8(0xF0));
        QCOMPARE(push.data.left(3), hex("a60244"));
        QCOMPARE(push.data.size(), 2 + 30);
        QCOMPARE(quint8(push.data.at(2 + 17)), quint8(0));  // mode byte: select

        // A pushed result is kept: two result requests on different frame identifiers each get a3
        // and the same answer.
        for (quint8 id : {3, 4}) {
            client->send(id, hex("c302"));
            raw::Frame result = expectFrame();
            QCOMPARE(result.id, id);
            QCOMPARE(result.data, hex("a3") + push.data.mid(2));
        }
        // c2 02 acknowledges task 2 and gets no reply; taskCount is polled because there is no
        // frame to wait for.
        client->send(5, hex("c202"));
        QVERIFY(client->silentFor(200));
        QTRY_COMPARE(emu()->taskCount(), 0);
        client->send(6, hex("c302"));
        // Once acknowledged the task is unknown, so the result request gets b3.
        QCOMPARE(expectFrame().data, hex("b3"));
    }

    // One task buffer serves both links, as a register with two hosts has:
    // an identifier taken by one host's task is refused to the other (B2),
    // which neither replaces nor disturbs it; a host that sends other bytes
    // under its own identifier (a host started again) replaces its task; a
    // full buffer refuses (B1) whichever host adds.
    void twoLinksShareOneBuffer()
    {
        // Pushing is off so the only frames are direct replies, and mode 1 lets the cash-in 49 be
        // carried out.
        emu()->setPushResults(false);
        emu()->updateState([](EmuState &s) { s.mode = 1; });
        const qint64 before = emu()->state().cashInDrawer;
        // A cash-in of 10000, as ten BCD digits, under task identifier 9.
        const QByteArray cashIn = raw::addTask(9, hex("4900") + BcdUtils::toBcd(10000, 10));
        client->send(2, cashIn);
        QCOMPARE(expectFrame().data, hex("a3"));

        QVERIFY(emu()->openPty());
        QSerialPort port(emu()->ptyPath());
        port.setBaudRate(115200);
        QVERIFY(port.open(QIODevice::ReadWrite));
        raw::Client second(&port);
        raw::Frame f;
        // The second host uses the same task identifier 9 and is refused with b2 on its own frame
        // identifier; the buffer still holds one task.
        second.send(7, raw::addTask(9, hex("3f")));
        QVERIFY(second.next(f));
        QCOMPARE(f.id, quint8(7));
        QCOMPARE(f.data, hex("b2"));
        QCOMPARE(emu()->taskCount(), 1);
        // The first host's task is its own still.
        client->send(3, hex("c309"));
        // c3 09 from the first host still gets its cash-in result 55 00 00, and the drawer has
        // grown by 10000 once.
        QCOMPARE(expectFrame().data, hex("a3 55 00 00"));
        QCOMPARE(emu()->state().cashInDrawer, before + 10000);

        // The first host started again: its other bytes replace its task.
        client->send(4, raw::addTask(9, hex("4d")));
        // The same task identifier with a different command is taken as a replacement: accepted
        // with a3, and the count stays at one.
        QCOMPARE(expectFrame().data, hex("a3"));
        QCOMPARE(emu()->taskCount(), 1);

        // Tasks never acknowledged fill the buffer: the next is refused.
        for (int tid = 10; emu()->taskCount() < EmuStatus::BufferSize; ++tid) {
            // Every new identifier from 10 on is accepted until taskCount reaches
            // EmuStatus::BufferSize; none is acknowledged, so no place is freed.
            second.send(quint8(tid), raw::addTask(quint8(tid), hex("3f")));
            QVERIFY(second.next(f));
            QCOMPARE(f.data, hex("a3"));
        }
        // The first host then adds task 100 and gets b1, with the count unchanged.
        client->send(5, raw::addTask(100, hex("3f")));
        QCOMPARE(expectFrame().data, hex("b1"));
        QCOMPARE(emu()->taskCount(), EmuStatus::BufferSize);
    }

    void clearBufferDropsTasks()
    {
        emu()->setPushResults(false);
        // A 5-second result delay keeps the task unfinished, so its add-task reply is a2 and it is
        // still in the buffer when c4 arrives.
        emu()->setResultDelay(5000);
        client->send(2, raw::addTask(2, hex("3f")));
        QCOMPARE(expectFrame().data, hex("a2"));
        QCOMPARE(emu()->taskCount(), 1);
        client->send(3, hex("c4"));
        raw::Frame reply = expectFrame();
        QCOMPARE(reply.id, quint8(3));
        // c4 is answered with a5 on its own frame identifier and leaves the buffer empty, although
        // the task had not finished.
        QCOMPARE(reply.data, hex("a5"));
        QCOMPARE(emu()->taskCount(), 0);
    }

    void pollModeAnswersOnlyOnRequest()
    {
        emu()->setPushResults(false);
        // Task 7 runs a5; with pushing off, nothing may arrive within 300 ms.
        client->send(2, raw::addTask(7, hex("a5")));
        QCOMPARE(expectFrame().data, hex("a3"));
        QVERIFY(client->silentFor(300));
        client->send(3, hex("c307"));
        const raw::Frame result = expectFrame();
        QCOMPARE(quint8(result.data.at(0)), EmuStatus::Result);
        // From offset 12 on, after the status byte and eleven further bytes, the result holds text
        // that EmuText decodes.
        QCOMPARE(EmuText::decode(result.data.mid(1 + 11)), QStringLiteral("ЛУМИРА-Ф"));
    }

    void resentTaskRunsOnce()
    {
        emu()->setPushResults(false);
        emu()->updateState([](EmuState &s) { s.mode = 1; });
        const qint64 before = emu()->state().cashInDrawer;
        const QByteArray cashIn = raw::addTask(9, hex("4900") + BcdUtils::toBcd(10000, 10));
        // The same frame identifier 12 and the same bytes are sent both times, as a host repeats a
        // frame whose reply it missed.
        client->send(12, cashIn);
        QCOMPARE(expectFrame().data, hex("a3"));
        client->send(12, cashIn);  // the host resends with the same identifiers
        QCOMPARE(expectFrame().data, hex("a3"));
        // Two accepted replies but one cash-in: the drawer grew by 10000 once.
        QCOMPARE(emu()->state().cashInDrawer, before + 10000);

        client->send(13, hex("c209"));
        // c2 09 acknowledges task 9 and empties the buffer.
        QTRY_COMPARE(emu()->taskCount(), 0);
        client->send(12, cashIn);  // late resend after the acknowledgement
        QCOMPARE(expectFrame().data, hex("a3"));
        // Even after the acknowledgement the late copy is answered a3 without running the cash-in
        // again.
        QCOMPARE(emu()->state().cashInDrawer, before + 10000);
    }

    void enterModeChecksPassword_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("push");
        QTest::addColumn<int>("mode");
        // 56 01 followed by a four-byte password: the right one enters mode 1, while the wrong one
        // leaves mode 0 and the push carries error 8c.
        QTest::newRow("right") << hex("00000030") << hex("a603550000") << 1;
        QTest::newRow("wrong") << hex("00000031") << hex("a703558c00") << 0;
    }
    void enterModeChecksPassword()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, push);
        QFETCH(int, mode);
        client->send(2, raw::addTask(3, hex("5601") + password));
        // The add-task reply already tells the outcome: its status is EmuStatus::Result when the
        // push starts with a6, and EmuStatus::Error otherwise.
        QCOMPARE(quint8(expectFrame().data.at(0)), push.at(0) == '\xa6' ? EmuStatus::Result : EmuStatus::Error);
        QCOMPARE(expectFrame().data.toHex(' '), push.toHex(' '));
        QCOMPARE(int(emu()->state().mode), mode);
        // The password never reaches the text log, but the frame log keeps it.
        QCOMPARE(emu()->receivedFrames().constFirst().command, hex("5601") + password);
    }

    void tableCellWriteThenRead()
    {
        // A write of table 7, row 1, field 1 with 41 42 in the mode the runner starts in.
        client->send(2, raw::addTask(2, hex("50070001014142")));
        // Each task gives two frames here: the add-task reply, which is skipped, and the pushed
        // result, which is compared.
        expectFrame();
        QCOMPARE(expectFrame().data, hex("a702556600"));  // not in programming mode

        // updateState changes the emulator's state from the test; mode 4 allows the write.
        emu()->updateState([](EmuState &s) { s.mode = 4; });
        client->send(3, raw::addTask(3, hex("5007000101") + EmuText::encode(QStringLiteral("Овощи"))));
        expectFrame();
        QCOMPARE(expectFrame().data, hex("a603550000"));
        client->send(4, raw::addTask(4, hex("4607000101")));
        expectFrame();
        // The read answer carries the text exactly as written, with nothing after it.
        QCOMPARE(expectFrame().data, hex("a6045500") + EmuText::encode(QStringLiteral("Овощи")));
        client->send(5, raw::addTask(5, hex("4615000101")));
        expectFrame();
        QCOMPARE(expectFrame().data, hex("a705559100"));  // no table 21
    }

    // ---- faults ----------------------------------------------------------

    void commandErrorFault_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("push");
        // Both forms push a7 02 55 67; the test body adds the trailing zero for the three-byte
        // form.
        QTest::newRow("three bytes") << int(EmuCommandFault::Form::ThreeBytes) << hex("a7025567");
        QTest::newRow("two bytes") << int(EmuCommandFault::Form::TwoBytes) << hex("a7025567");
    }
    void commandErrorFault()
    {
        QFETCH(int, form);
        QFETCH(QByteArray, push);
        const auto f = EmuCommandFault::Form(form);
        if (f == EmuCommandFault::Form::ThreeBytes)
            push += '\0';
        // setCommandError makes command 3F fail with 0x67 once, in the given answer form.
        emu()->setCommandError(0x3F, 0x67, f, 1);
        client->send(2, raw::addTask(2, hex("3f")));
        QCOMPARE(expectFrame().data, hex("a4"));
        QCOMPARE(expectFrame().data, push);
        client->send(3, hex("c302"));
        // The kept result gives the same error bytes, with a4 as its status in place of a7 and the
        // task identifier.
        QCOMPARE(expectFrame().data, hex("a4") + push.mid(2));
        // Acknowledging drops the failed task; no reply is read for it.
        client->send(4, hex("c202"));
        client->send(5, raw::addTask(3, hex("3f")));  // struck once only
        QCOMPARE(expectFrame().data, hex("a3"));
        // The next 3f runs normally: a3, then a push of a6 03 whose answer starts with 44.
        QCOMPARE(expectFrame().data.left(3), hex("a60344"));
    }

    void answerOverride()
    {
        // The canned answer 55 00 aa replaces the a4 33 answer once; the a4 30 sub-command sent
        // first must not get it.
        emu()->setCommandAnswer(hex("a433"), hex("5500aa"), 1);
        client->send(2, raw::addTask(2, hex("a430")));  // another sub-command: its own result
        QCOMPARE(expectFrame().data, hex("a3"));
        const QByteArray status = expectFrame().data;
        QCOMPARE(status.left(4), hex("a6025500"));
        QVERIFY(status != hex("a6025500aa"));
        client->send(3, hex("c202"));
        client->send(4, raw::addTask(3, hex("a433")));
        QCOMPARE(expectFrame().data, hex("a3"));
        QCOMPARE(expectFrame().data, hex("a6035500aa"));
        client->send(5, hex("c203"));
        client->send(6, raw::addTask(4, hex("a433")));  // struck once only
        QCOMPARE(expectFrame().data, hex("a3"));
        // Back to the real answer: a6, the task identifier and the 19 bytes that deviceCommands
        // gives for a4 33, so 2 + 2 + 16 + 1 = 21 in all.
        QCOMPARE(expectFrame().data.size(), 2 + 2 + 16 + 1);
    }

    void droppedAddReply()
    {
        emu()->setPushResults(false);
        // The first add-task reply is swallowed although the task is taken; the resend with the
        // same identifiers is answered a3 and makes no second task.
        emu()->setDroppedAddReplies(1);
        client->send(2, raw::addTask(2, hex("3f")));
        QVERIFY(client->silentFor(300));
        client->send(2, raw::addTask(2, hex("3f")));
        const raw::Frame reply = expectFrame();
        QCOMPARE(reply.id, quint8(2));
        QCOMPARE(reply.data, hex("a3"));
        QCOMPARE(emu()->taskCount(), 1);
    }

    // Four tasks in poll mode, the second aimed elsewhere: what the add-task
    // reply and then the result request give for each ("-" no reply).
    void aimedFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<int>("tasksLeft");
        // Each entry is the add-task reply, a slash, then the result-request reply, optionally
        // followed by the answer bytes after its status. A dash means no add-task reply at all.
        const QString ok = QStringLiteral("a3/a3");
        QTest::newRow("error at the second match")
            << "error,cell-read:3:1:2,code=93,at=2" << QStringList{ok, ok, "a4/a4 55 93 00", ok} << 0;
        QTest::newRow("two-byte error every time")
            << "error,cell-read:3:1:2,code=93,form=2,times=always"
            << QStringList{"a4/a4 55 93", ok, "a4/a4 55 93", "a4/a4 55 93"} << 0;
        QTest::newRow("lost reply once") << "lost-reply,cell-read:3:1:2" << QStringList{"-/a3", ok, ok, ok} << 0;
        QTest::newRow("frames ignored twice")
            << "ignore,cell-read:3:1:2,times=2" << QStringList{"-/b3", ok, "-/b3", ok} << 0;
        // A lost result leaves the task unfinished: it answers a2 to both requests and is still
        // counted after its acknowledgement, so one task remains.
        QTest::newRow("lost result") << "lost-result,cell-read:3:1:2" << QStringList{"a2/a2", ok, ok, ok} << 1;
        QTest::newRow("result lost after the run")
            << "lost-after-run,cell-read:3:1:2" << QStringList{"a2/a2", ok, ok, ok} << 1;
        QTest::newRow("forgotten tasks")
            << "forget,cell-read:3:1:2,times=always" << QStringList{"a1/b3", ok, "a1/b3", "a1/b3"} << 0;
        QTest::newRow("forgotten after the run")
            << "forget-after-run,cell-read:3:1:2" << QStringList{"a1/b3", ok, ok, ok} << 0;
        QTest::newRow("an error after the run")
            << "error-after-run,cell-read:3:1:2,code=68" << QStringList{"a4/a4 55 68 00", ok, ok, ok} << 0;
        QTest::newRow("a slow task holds the tasks behind it")
            << "slow,cell-read:3:1:2,ms=60000" << QStringList{"a2/a2", "a1/a1", "a1/a1", "a1/a1"} << 4;
        QTest::newRow("hex pattern with a wildcard")
            << "error,46 03 ?? 01 02,code=92,at=3" << QStringList{ok, ok, ok, "a4/a4 55 92 00"} << 0;
    }

    void aimedFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, replies);
        QFETCH(int, tasksLeft);
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        // Poll mode, so each result is read by request, and mode 4, so cell reads run.
        emu()->setPushResults(false);
        emu()->updateState([](EmuState &s) { s.mode = 4; });
        emu()->addAimedFault(aimed);

        // cell-read:3:1:2 is the read 46 03 00 01 02: table 3, row 1 in two bytes, field 2.
        const QByteArray aimedCell = hex("4603000102");
        const QByteArray otherCell = hex("4603000202");
        // Frame identifiers start at 2 and rise by three per task: add-task, result request,
        // acknowledgement.
        quint8 frameId = 2;
        for (int i = 0; i < replies.size(); ++i) {
            const quint8 tid = quint8(10 + i);
            const QString expected = replies.at(i);
            // For "a4/a4 55 93 00", addReply is a4, result is a4 and answer becomes 55 93 00. For
            // "a3/a3", answer is empty and only the status byte is compared.
            const QString addReply = expected.section('/', 0, 0);
            const QString result = expected.section('/', 1).section(' ', 0, 0);
            const QByteArray answer = QByteArray::fromHex(expected.section(' ', 1).toLatin1());
            client->send(frameId++, raw::addTask(tid, i == 1 ? otherCell : aimedCell));
            if (addReply == QLatin1String("-"))
                QVERIFY2(client->silentFor(200), qPrintable(expected));
            else
                QCOMPARE(expectFrame().data.left(1).toHex(), addReply.toLatin1());
            // c3 followed by the task identifier asks for the result, whatever the add-task reply
            // was.
            client->send(frameId++, QByteArray::fromHex("c3") + char(tid));
            const raw::Frame reply = expectFrame();
            QCOMPARE(reply.data.left(1).toHex(), result.toLatin1());
            if (!answer.isEmpty())
                QCOMPARE(reply.data.mid(1), answer);
            // c2 acknowledges each task with no reply read; the tasks still counted afterwards are
            // those the fault kept.
            client->send(frameId++, QByteArray::fromHex("c2") + char(tid));
        }
        QTRY_COMPARE(emu()->taskCount(), tasksLeft);
        // c4 empties the buffer, so the count returns to 0 whatever remained.
        client->send(frameId++, hex("c4"));
        QCOMPARE(expectFrame().data, hex("a5"));
        QCOMPARE(emu()->taskCount(), 0);
    }

    // A task aimed at by on-request runs as it would, but its result is
    // not pushed: a result request gives it. The tasks around it are pushed.
    void onRequestResultIsNotPushed()
    {
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse("on-request,cell-read:3:1:2", &aimed, &why), qPrintable(why));
        QCOMPARE(aimed.kind, EmuAimedFault::Kind::OnRequest);
        emu()->updateState([](EmuState &s) { s.mode = 4; });
        emu()->addAimedFault(aimed);
        // Pushing stays on: the aimed read answers a3, but its result is not pushed within 300 ms.
        client->send(2, raw::addTask(10, hex("4603000102")));
        QCOMPARE(expectFrame().data, hex("a3"));
        QVERIFY(client->silentFor(300));
        client->send(3, hex("c30a"));
        const QByteArray result = expectFrame().data;
        QCOMPARE(result.left(2), hex("a355"));
        client->send(4, hex("c20a"));
        client->send(5, raw::addTask(11, hex("4603000102"))); // struck once only
        QCOMPARE(expectFrame().data, hex("a3"));
        // The next read of the same cell is pushed: a6 0b, then the answer the request gave.
        QCOMPARE(expectFrame().data, hex("a60b") + result.mid(1));
    }

    // A command whose result is lost after it ran has done what it does: a
    // cash-in is in the drawer although neither a push nor a result request
    // tells the host so, until a clear drops the task.
    void lostAfterRunKeepsItsEffect()
    {
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse("lost-after-run,cmd:49", &aimed, &why), qPrintable(why));
        emu()->updateState([](EmuState &s) {
            s.mode = 1;
            s.shiftOpen = true;
        });
        emu()->addAimedFault(aimed);
        const qint64 drawer = emu()->state().cashInDrawer;
        // 49 00 followed by five BCD bytes, 00 00 00 12 34: a cash-in of 1234.
        client->send(2, raw::addTask(7, hex("4900 0000001234")));
        // The add-task reply a2 and the later result request a2 show an unfinished task, yet the
        // drawer already holds the 1234.
        QCOMPARE(expectFrame().data, hex("a2"));
        QVERIFY(client->silentFor(200));
        QCOMPARE(emu()->state().cashInDrawer, drawer + 1234);
        client->send(3, hex("c307"));
        QCOMPARE(expectFrame().data, hex("a2"));
        client->send(4, hex("c4"));
        QCOMPARE(expectFrame().data, hex("a5"));
        QCOMPARE(emu()->taskCount(), 0);
    }

    // A register that forgets a task after running it, and one whose paper
    // ends while the document prints: the cash-in is in the drawer either
    // way. Forgotten, the task is unknown to a result request (B3) and to
    // the buffer; failed after its run, it answers the printer code, and the
    // next document finds no paper.
    void faultAfterTheRunKeepsItsEffect_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("result");  // the reply to the result request
        QTest::addColumn<bool>("paper");      // left afterwards
        QTest::newRow("forgotten") << "forget-after-run,cmd:49" << "b3" << true;
        // Code 67 after the run also takes the paper away, and the next cash-in is refused with
        // the same 67.
        QTest::newRow("out of paper") << "error-after-run,cmd:49,code=67" << "a4 55 67 00" << false;
        // form=2 gives the two-byte answer 55 69 and keeps the paper.
        QTest::newRow("printer fault") << "error-after-run,cmd:49,code=69,form=2" << "a4 55 69" << true;
    }
    void faultAfterTheRunKeepsItsEffect()
    {
        QFETCH(QString, fault);
        QFETCH(QString, result);
        QFETCH(bool, paper);
        EmuAimedFault aimed;
        QString why;
        QVERIFY2(EmuAimedFault::parse(fault, &aimed, &why), qPrintable(why));
        emu()->setPushResults(false);
        emu()->updateState([](EmuState &s) {
            s.mode = 1;
            s.shiftOpen = true;
        });
        emu()->addAimedFault(aimed);
        // The whole state is copied before the cash-in so that drawer and document number can be
        // compared afterwards.
        const EmuState before = emu()->state();
        client->send(2, raw::addTask(7, hex("4900 0000001234")));
        expectFrame();
        QCOMPARE(emu()->state().cashInDrawer, before.cashInDrawer + 1234);
        // The cash-in also raises lastFdNumber by one, whichever fault strikes.
        QCOMPARE(emu()->state().lastFdNumber, before.lastFdNumber + 1);
        client->send(3, hex("c307"));
        QCOMPARE(QString(expectFrame().data.toHex(' ')), result);
        QCOMPARE(emu()->state().hasPaper, paper);
        client->send(4, hex("c207"));
        // After the acknowledgement the task is gone in every row, the forgotten one included.
        QTRY_COMPARE(emu()->taskCount(), 0);
        // The next document: refused for want of paper, or made.
        client->send(5, raw::addTask(8, hex("4900 0000000100")));
        expectFrame();
        client->send(6, hex("c308"));
        // Without paper the second cash-in of 100 fails with 55 67 00; with paper it succeeds with
        // 55 00 00.
        QCOMPARE(expectFrame().data.toHex(' '), QByteArray(paper ? "a3 55 00 00" : "a4 55 67 00"));
    }

    // The check and shift numbers are four digits: after 9999 comes 1.
    void numbersWrapAfter9999()
    {
        EmuState s = EmuState::defaults();
        auto run = [&s](const QByteArray &cmd) { return EmuCommandSet::execute(s, cmd); };
        s.mode = 1;
        // From shift number 9999, opening the next shift gives 1.
        s.shiftNumber = 9999;
        QVERIFY(run(hex("9a00")).ok);
        QCOMPARE(s.shiftNumber, quint16(1));
        // Likewise the check number: closing a check after 9999 leaves it at 1.
        s.checkNumber = 9999;
        QVERIFY(run(hex("920001")).ok);
        QVERIFY(run(hex("4a0001") + BcdUtils::toBcd(0, 10)).ok);
        QCOMPARE(s.checkNumber, quint16(1));
        const QByteArray state = run(hex("3f")).answer;
        // Bytes 18 and 19 of the state answer read 00 01 after the wrap.
        QCOMPARE(state.mid(18, 2).toHex(), QByteArray("0001"));
    }

    // A slow cash-in runs for its time, answering "running", and does what
    // it does only at its end. Faults: the first cash-in runs for a minute,
    // every later one for a short while. The first two are cleared away
    // while they run and never take effect; the third finishes, pushed or
    // given on request, not before its time.
    void slowTask_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("push");
        QTest::newRow("tcp, pushed") << "tcp" << true;
        QTest::newRow("tcp, on request") << "tcp" << false;
        QTest::newRow("pty, pushed") << "pty" << true;
        QTest::newRow("pty, on request") << "pty" << false;
    }
    void slowTask()
    {
        QFETCH(QString, link);
        QFETCH(bool, push);
        constexpr int shortMs = 300;
        QVERIFY(useLink(link));
        emu()->setPushResults(push);
        emu()->updateState([](EmuState &s) {
            s.mode = 1;
            s.shiftOpen = true;
        });
        // The once-only, minute-long fault is added first and is expected to take the first
        // cash-in; the 300 ms fault with times=always takes every later one.
        emu()->addAimedFault(fault("slow,cmd:49,ms=60000"));
        emu()->addAimedFault(fault(QStringLiteral("slow,cmd:49,ms=%1,times=always").arg(shortMs)));
        const qint64 drawer = emu()->state().cashInDrawer;
        // Builds the add-task for a cash-in of sum as ten BCD digits.
        auto cashIn = [](quint8 tid, qint64 sum) { return raw::addTask(tid, hex("4900") + BcdUtils::toBcd(sum, 10)); };

        client->send(2, cashIn(7, 1000));
        // The first cash-in, 1000, stays running: the two result requests below both answer a2 and
        // the drawer does not change.
        QCOMPARE(expectFrame().data, hex("a2"));
        for (quint8 id : {3, 4}) {
            client->send(id, hex("c307"));
            QCOMPARE(expectFrame().data, hex("a2"));
        }
        QCOMPARE(emu()->state().cashInDrawer, drawer);
        // Clearing with c4 ends it without effect.
        client->send(5, hex("c4"));
        QCOMPARE(expectFrame().data, hex("a5"));
        // The second cash-in, 20, is cleared at once, within its 300 ms.
        client->send(6, cashIn(8, 20));
        QCOMPARE(expectFrame().data, hex("a2"));
        client->send(7, hex("c4"));
        QCOMPARE(expectFrame().data, hex("a5"));
        QCOMPARE(emu()->taskCount(), 0);

        // Timed from the send, to show that the result comes no earlier than shortMs.
        QElapsedTimer sinceSent;
        sinceSent.start();
        client->send(8, cashIn(9, 3));
        QCOMPARE(expectFrame().data, hex("a2"));
        raw::Frame result;
        if (push) {
            // The next frame is this task's push: nothing cleared comes.
            result = expectFrame(10000);
            // The 10 s wait allows for the 300 ms run; any frame from the cleared tasks would be
            // read here instead and fail the comparison.
            QCOMPARE(result.data.toHex(' '), hex("a609550000").toHex(' '));
        } else {
            // Asked as a host polls, until the task is no longer running.
            for (int n = 0; n == 0 || (result.data == hex("a2") && sinceSent.elapsed() < 10000); ++n) {
                // n == 0 forces the first request; requests repeat every 20 ms while the answer is
                // a2, for up to 10 s. Frame identifiers run from 9 and wrap after 100 requests,
                // staying at or below 108.
                if (n > 0)
                    QTest::qWait(20);
                const quint8 id = quint8(9 + n % 100);
                client->send(id, hex("c309"));
                result = expectFrame();
                // Each reply must carry the identifier of its own request, so a late reply to an
                // earlier request fails the test.
                QCOMPARE(result.id, id);
            }
            QCOMPARE(result.data.toHex(' '), hex("a3550000").toHex(' '));
        }
        QVERIFY2(sinceSent.elapsed() >= shortMs, qPrintable(QString::number(sinceSent.elapsed())));
        // Only the third cash-in, 3, reached the drawer; 1000 and 20 were cleared before their
        // end.
        QCOMPARE(emu()->state().cashInDrawer, drawer + 3);
        client->send(30, hex("c209"));
        // After the acknowledgement the task is unknown (b3) and the drawer is unchanged.
        client->send(31, hex("c309"));
        QCOMPARE(expectFrame().data, hex("b3"));
        QCOMPARE(emu()->state().cashInDrawer, drawer + 3);
    }

    // A mode command acknowledged but not carried out: the command's good
    // answer, the register as it was. Sent twice; the fault strikes as often
    // as it says, then the command does what it does.
    void noEffect_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("spec");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("modeAfterTwo");
        QTest::addColumn<qint64>("cashAfterTwo");  // more in the drawer after the second
        QTest::newRow("leave, every time, tcp")
            << "tcp" << "no-effect,cmd:48,times=always" << 1 << hex("48") << 1 << qint64(0);
        QTest::newRow("leave, every time, pty")
            << "pty" << "no-effect,cmd:48,times=always" << 1 << hex("48") << 1 << qint64(0);
        // Struck once: the second 56 01 enters mode 1 on tcp, and the second 56 03 enters mode 3
        // on pty.
        QTest::newRow("enter, once, tcp") << "tcp" << "no-effect,cmd:56" << 0 << hex("560100000030") << 1 << qint64(0);
        QTest::newRow("enter, once, pty") << "pty" << "no-effect,cmd:56" << 0 << hex("560300000030") << 3 << qint64(0);
        // A command it would refuse is answered as done all the same.
        QTest::newRow("enter with a wrong password")
            << "tcp" << "no-effect,cmd:56" << 0 << hex("560100000031") << 0 << qint64(0);
        // The first cash-in of 1234 leaves the drawer as it was; the second adds 1234.
        QTest::newRow("cash in") << "pty" << "no-effect,cmd:49" << 1 << hex("49000000001234") << 1 << qint64(1234);
    }
    void noEffect()
    {
        QFETCH(QString, link);
        QFETCH(QString, spec);
        QFETCH(int, mode);
        QFETCH(QByteArray, command);
        QFETCH(int, modeAfterTwo);
        QFETCH(qint64, cashAfterTwo);
        QVERIFY(useLink(link));
        // Every row opens the shift and takes its starting mode from the row.
        emu()->updateState([mode](EmuState &s) {
            s.mode = quint8(mode);
            s.shiftOpen = true;
        });
        emu()->addAimedFault(fault(spec));
        const qint64 drawer = emu()->state().cashInDrawer;
        client->send(2, raw::addTask(7, command));
        QCOMPARE(expectFrame().data, hex("a3"));
        // Whatever the command, the push is a6 07 55 00 00, the plain good answer.
        QCOMPARE(expectFrame().data.toHex(' '), hex("a607550000").toHex(' '));
        client->send(3, hex("c307"));
        QCOMPARE(expectFrame().data.toHex(' '), hex("a3550000").toHex(' '));
        QCOMPARE(int(emu()->state().mode), mode);
        QCOMPARE(emu()->state().cashInDrawer, drawer);
        client->send(4, hex("c207"));
        client->send(5, raw::addTask(8, command));
        // Second send after the acknowledgement: its add-task reply and push are read and ignored,
        // and only the state is checked.
        expectFrame();
        expectFrame();
        QCOMPARE(int(emu()->state().mode), modeAfterTwo);
        QCOMPARE(emu()->state().cashInDrawer, drawer + cashAfterTwo);
    }

    // A mute link hears the host and answers nothing, or only stray bytes,
    // while it stays open. That nothing came is seen once it speaks again:
    // the first frame the host then gets is the reply to its next request.
    // The link that goes mute after a frame does so while the task of that
    // frame runs: the task finishes, but its push is not sent.
    void muteLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("how");
        // Six rows: each link with each way of going mute.
        for (const char *link : {"tcp", "pty"}) {
            for (const char *how : {"muted", "mute after a frame", "stray bytes only"})
                QTest::addRow("%s, %s", link, how) << link << how;
        }
    }
    void muteLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, how);
        QVERIFY(useLink(link));
        // The stray bytes the emulator sends, taken from its fault settings so they can be counted
        // in the buffer.
        const QByteArray garbage = emu()->faults().garbage;
        const bool stray = how == QLatin1String("stray bytes only");
        const bool after = how == QLatin1String("mute after a frame");
        const qint64 drawer = emu()->state().cashInDrawer;
        if (after) {
            emu()->updateState([](EmuState &s) {
                s.mode = 1;
                s.shiftOpen = true;
            });
            // In the after-a-frame row, a 100 ms cash-in of 500 runs while the emulator goes mute:
            // its add-task reply a2 still comes, but the push does not.
            emu()->addAimedFault(fault("slow,cmd:49,ms=100"));
            emu()->setMuteAfter(1);
            client->send(2, raw::addTask(6, hex("4900") + BcdUtils::toBcd(500, 10)));
            const raw::Frame answered = expectFrame();
            QCOMPARE(answered.id, quint8(2));
            QCOMPARE(answered.data, hex("a2"));
        } else {
            emu()->setMuted(true);
            if (stray)
                emu()->setGarbageBeforeFrames(EmuFaults::Always);
        }
        // The emulator still records what it hears, so the add-task of 7 and its result request
        // must both be received.
        const int heard = emu()->receivedFrames().size();
        client->send(3, raw::addTask(7, hex("3f")));
        client->send(4, hex("c307"));
        QTRY_COMPARE(emu()->receivedFrames().size(), heard + 2);
        QVERIFY(emu()->receivedFrames().at(heard).isAddTask());
        QCOMPARE(emu()->receivedFrames().at(heard).tid, 7);
        // The muted add-task is not taken, so the buffer holds only the slow cash-in in the after
        // row and nothing in the others.
        QCOMPARE(emu()->taskCount(), after ? 1 : 0);
        QVERIFY(emu()->isMuted());
        // The slow cash-in still finishes and reaches the drawer, although nothing is sent.
        if (after)
            QTRY_COMPARE(emu()->state().cashInDrawer, drawer + 500);
        if (stray) {
            raw::Frame f;
            QElapsedTimer t;
            t.start();
            // One garbage block per frame heard, and two frames were sent: the loop waits until
            // both blocks are in the buffer, and any decoded frame fails the test. The blocks stay
            // in the buffer because takeFrame finds no start byte in them.
            while (client->buffer().count(garbage) < 2 && t.elapsed() < 5000)
                QVERIFY2(!client->next(f, 50), "a frame from a mute link");
            QCOMPARE(client->buffer().count(garbage), 2);
            // Stray bytes are turned off before unmuting, so only the two blocks already buffered
            // precede the reply below.
            emu()->setGarbageBeforeFrames(0);
        }

        emu()->setMuted(false);
        client->send(5, hex("c307"));
        const raw::Frame reply = expectFrame();
        QCOMPARE(reply.id, quint8(5));
        QCOMPARE(reply.data, hex("b3"));  // the task was never taken
        // skippedBefore counts exactly the two garbage blocks left before the reply.
        QCOMPARE(reply.skippedBefore, stray ? 2 * garbage.size() : 0);
        QVERIFY(linkOpen());
        if (after) {
            // The result of the cash-in that ran while muted is kept and given on request as a3 55
            // 00 00.
            client->send(6, hex("c306"));
            QCOMPARE(expectFrame().data, hex("a3550000"));
        }
    }

    void aimedFaultParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("target");  // empty: refused
        QTest::newRow("command") << "error,cmd:3f,code=8c" << "3f";
        // cell-write:19:1:4 becomes 50, table 0x13, row 00 01, field 04.
        QTest::newRow("cell write") << "lost-result,cell-write:19:1:4" << "50 13 00 01 04";
        // tag:1008 matches an e8 requisite whose tag bytes are f0 03, with any byte allowed in the
        // three places where the tlv helper writes 00 01 00.
        QTest::newRow("requisite tag") << "lost-reply,tag:1008,times=always" << "e8 ?? ?? ?? f0 03";
        QTest::newRow("tag read") << "forget,tag-read:1018,at=2" << "e9 fa 03";
        // The refused rows: error without a code, an unknown kind, a cell given in three parts,
        // times=0, an odd number of hex digits, slow without ms, ms with another kind, and
        // error-after-run without a code.
        QTest::newRow("error without code") << "error,cmd:3f" << "";
        QTest::newRow("unknown kind") << "explode,cmd:3f" << "";
        QTest::newRow("bad cell") << "ignore,cell-read:3:1" << "";
        QTest::newRow("bad count") << "ignore,cmd:3f,times=0" << "";
        QTest::newRow("odd hex") << "ignore,46 0" << "";
        QTest::newRow("slow") << "slow,tag:1008,ms=5000,times=always" << "e8 ?? ?? ?? f0 03";
        QTest::newRow("slow without ms") << "slow,cmd:67" << "";
        QTest::newRow("ms of another kind") << "lost-result,cmd:67,ms=500" << "";
        QTest::newRow("no effect") << "no-effect,cmd:48,times=always" << "48";
        QTest::newRow("forgotten after the run") << "forget-after-run,cmd:49" << "49";
        QTest::newRow("an error after the run") << "error-after-run,cmd:4a,code=67" << "4a";
        QTest::newRow("an error after the run without code") << "error-after-run,cmd:4a" << "";
    }

    void aimedFaultParsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, target);
        EmuAimedFault fault;
        QString why;
        const bool parsed = EmuAimedFault::parse(text, &fault, &why);
        // Each refusal must come with a reason in why.
        QCOMPARE(parsed, !target.isEmpty());
        if (parsed)
            QCOMPARE(fault.target.toString(), target);
        else
            QVERIFY(!why.isEmpty());
    }

    void delayedResult()
    {
        emu()->setPushResults(false);
        // With a 400 ms delay the task answers a2 until then; after 600 ms the request gets a3 and
        // the state answer.
        emu()->setResultDelay(400);
        client->send(2, raw::addTask(2, hex("3f")));
        QCOMPARE(expectFrame().data, hex("a2"));
        client->send(3, hex("c302"));
        QCOMPARE(expectFrame().data, hex("a2"));
        QTest::qWait(600);
        client->send(4, hex("c302"));
        QCOMPARE(expectFrame().data.left(2), hex("a344"));
    }

    void pushFollowsDelay()
    {
        emu()->setResultDelay(300);
        client->send(2, raw::addTask(2, hex("3f")));
        QCOMPARE(expectFrame().data, hex("a2"));
        // Nothing arrives in the first 150 ms of the 300 ms delay; the push then comes within
        // expectFrame's three seconds.
        QVERIFY(client->silentFor(150));
        QCOMPARE(expectFrame().data.left(3), hex("a60244"));
    }

    void gapInsideFrame()
    {
        // setFrameGaps(1, 300) splits one sent frame with a 300 ms pause.
        emu()->setFrameGaps(1, 300);
        QElapsedTimer t;
        t.start();
        client->send(2, raw::addTask(2, hex("3f")));
        // Reads the socket directly to get only the first part, then appends it to the client's
        // buffer by hand.
        QVERIFY(socket->waitForReadyRead(2000));
        const qint64 first = t.elapsed();
        client->buffer().append(socket->readAll());
        raw::Frame reply;
        QVERIFY(!raw::takeFrame(client->buffer(), reply));  // only half of it so far
        QVERIFY(client->next(reply));
        // The rest arrived at least 200 ms after the first part, leaving margin below the 300 ms
        // pause; the joined frame still has a good check byte.
        QVERIFY(t.elapsed() - first >= 200);
        QVERIFY(reply.crcOk);
        QCOMPARE(reply.data, hex("a3"));
    }

    void badCheckByte()
    {
        // One sent frame, the add-task reply, gets a wrong check byte; the push after it is
        // correct.
        emu()->setBadCheckBytes(1);
        client->send(2, raw::addTask(2, hex("3f")));
        const raw::Frame reply = expectFrame();
        QVERIFY(!reply.crcOk);
        QVERIFY(expectFrame().crcOk);
    }

    void garbageBetweenFrames()
    {
        // One garbage block goes before the first sent frame only.
        emu()->setGarbageBeforeFrames(1);
        client->send(2, raw::addTask(2, hex("3f")));
        const raw::Frame reply = expectFrame();
        QCOMPARE(reply.skippedBefore, emu()->faults().garbage.size());
        QVERIFY(reply.crcOk);
        QCOMPARE(expectFrame().skippedBefore, 0);
    }

    void resultForAnotherTask()
    {
        // One extra push, with status AsyncResult and another task identifier, comes between the
        // add-task reply and the real push; the test tells them apart by the task identifier.
        emu()->setForeignResults(1);
        client->send(2, raw::addTask(2, hex("3f")));
        QCOMPARE(expectFrame().data, hex("a3"));
        const raw::Frame foreign = expectFrame();
        QCOMPARE(foreign.id, quint8(0xF0));
        QCOMPARE(quint8(foreign.data.at(0)), EmuStatus::AsyncResult);
        QVERIFY(quint8(foreign.data.at(1)) != 2);
        QCOMPARE(expectFrame().data.left(2), hex("a602"));
    }

    // ---- frame log and links ---------------------------------------------

    void frameLogRecordsFrames()
    {
        // Reads table 7, row 1, field 1 as task 5; both the reply and the push are read before
        // acknowledging.
        client->send(2, raw::addTask(5, hex("4607000101")));
        expectFrame();
        expectFrame();
        client->send(3, hex("c205"));
        // The acknowledgement gets no reply, so the log is polled until it holds both received
        // frames.
        QTRY_COMPARE(emu()->receivedFrames().size(), 2);
        const QList<EmuFrameRecord> in = emu()->receivedFrames();
        QCOMPARE(in.at(0).frameId, quint8(2));
        QCOMPARE(in.at(0).link, QStringLiteral("tcp"));
        QCOMPARE(in.at(0).tid, 5);
        QVERIFY(in.at(0).isAddTask());
        QCOMPARE(in.at(0).command, hex("4607000101"));
        // For a frame other than add-task the raw payload is logged and tid is still filled from
        // it: c2 05 gives 5.
        QCOMPARE(in.at(1).payload, hex("c205"));
        QCOMPARE(in.at(1).tid, 5);
        const QList<EmuFrameRecord> out = emu()->sentFrames();
        // The acknowledgement added nothing to the sent log, which holds only the add-task reply
        // and the push on F0 tagged with task 5.
        QCOMPARE(out.size(), 2);
        QCOMPARE(out.at(1).frameId, quint8(0xF0));
        QCOMPARE(out.at(1).tid, 5);
        emu()->clearFrameLog();
        QVERIFY(emu()->frameLog().isEmpty());
    }

    void newConnectionReplacesOld()
    {
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, emu()->tcpPort());
        QVERIFY(second.waitForConnected(3000));
        // A second connection drops the first, whose socket ends up unconnected; the new
        // connection is served, and its c4 is answered a5.
        QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        raw::Client c(&second);
        c.send(2, hex("c4"));
        raw::Frame reply;
        QVERIFY(c.next(reply));
        QCOMPARE(reply.data, hex("a5"));
    }

    void ptyLinkSurvivesReopen()
    {
        QVERIFY(emu()->openPty());
        QVERIFY(emu()->ptyPath().startsWith(QLatin1String("/dev/")));
        // The same path is opened, used and closed twice, with tasks 2 and 3; the emulator keeps
        // serving after the first close.
        for (quint8 tid : {2, 3}) {
            QSerialPort port(emu()->ptyPath());
            port.setBaudRate(115200);
            QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
            raw::Client c(&port);
            c.send(tid, raw::addTask(tid, hex("3f")));
            raw::Frame reply;
            QVERIFY(c.next(reply));
            QCOMPARE(reply.id, tid);
            QVERIFY(c.next(reply));
            QCOMPARE(reply.data.left(2), hex("a6") + char(tid));
            c.send(tid, QByteArray(1, '\xC2') + char(tid));
            QTRY_COMPARE(emu()->taskCount(), 0);
            port.close();
        }
        // Frames received on the pty are logged with the link pty.
        QCOMPARE(emu()->receivedFrames().constLast().link, QStringLiteral("pty"));
    }

    void commandLineProgram()
    {
        QProcess program;
        // FR_EMULATOR_PATH names the emulator program. The test expects --link both to list TCP
        // and a pty, --poll to turn pushing off, --mode 4 to allow a table read, and --error 3f:67
        // to make 3f fail with 67.
        program.start(QStringLiteral(FR_EMULATOR_PATH),
                      {"--link", "both", "--poll", "--mode", "4", "--error", "3f:67", "--quiet"});
        QVERIFY(program.waitForStarted());
        QByteArray out;
        // Reads until two lines have come or no output arrives for 3 s.
        while (out.count('\n') < 2 && program.waitForReadyRead(3000))
            out += program.readAllStandardOutput();
        const QList<QByteArray> lines = out.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("TCP 127.0.0.1:"));
        QVERIFY(lines.at(1).startsWith("PTY /dev/"));

        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, lines.at(0).mid(14).toUShort());
        QVERIFY(tcp.waitForConnected(3000));
        raw::Client c(&tcp);
        raw::Frame f;
        c.send(2, raw::addTask(2, hex("4607000101")));  // a table read: mode 4
        QVERIFY(c.next(f));
        QCOMPARE(f.data, hex("a3"));
        QVERIFY(c.silentFor(300));  // --poll: nothing pushed
        c.send(3, raw::addTask(3, hex("3f")));
        QVERIFY(c.next(f));
        // The 3f task fails at once with a4, and the result request gives 55 67 00, the three-byte
        // form.
        QCOMPARE(f.data, hex("a4"));
        c.send(4, hex("c303"));
        QVERIFY(c.next(f));
        QCOMPARE(f.data, hex("a4556700"));

        // terminate must end the program normally with exit code 0.
        program.terminate();
        QVERIFY(program.waitForFinished(3000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // The program's mute link with stray bytes: each frame heard gets the
    // bytes alone, no frame, and the connection stays.
    void commandLineMutedProgram()
    {
        QProcess program;
        // --mute with --garbage always: each frame heard is answered with the stray bytes alone.
        program.start(QStringLiteral(FR_EMULATOR_PATH), {"--link", "tcp", "--mute", "--garbage", "always", "--quiet"});
        QVERIFY(program.waitForStarted());
        QByteArray out;
        while (!out.contains('\n') && program.waitForReadyRead(3000))
            out += program.readAllStandardOutput();
        QVERIFY2(out.startsWith("TCP 127.0.0.1:"), out.constData());

        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, out.trimmed().mid(14).toUShort());
        QVERIFY(tcp.waitForConnected(3000));
        raw::Client c(&tcp);
        // The expected garbage is that of a default EmuFaults.
        const QByteArray garbage = EmuFaults().garbage;
        raw::Frame f;
        for (quint8 id : {2, 3}) {
            c.send(id, raw::addTask(id, hex("3f")));
            QElapsedTimer t;
            t.start();
            // Waits for id − 1 blocks: one after the first frame, two after the second, failing on
            // any decoded frame.
            while (c.buffer().count(garbage) < id - 1 && t.elapsed() < 5000)
                QVERIFY2(!c.next(f, 50), "a frame from a mute link");
        }
        // The buffer holds exactly two garbage blocks and nothing else; takeFrame never removed
        // them because no start byte was found.
        QCOMPARE(c.buffer(), garbage + garbage);
        QCOMPARE(tcp.state(), QAbstractSocket::ConnectedState);

        program.terminate();
        QVERIFY(program.waitForFinished(3000));
        QCOMPARE(program.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Debug and info output of the fremulator category are off for the whole run;
    // rejectedFrameIsLoggedMasked turns debug on only around its own feed.
    QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false\nfremulator.info=false"));
    TestEmulatorUnits units;
    TestEmulatorLinks links;
    // Both objects run even when the first fails, since | does not short-circuit; the exit code is
    // nonzero when either run reports failures.
    return QTest::qExec(&units, argc, argv) | QTest::qExec(&links, argc, argv);
}

#include "tst_emulator.moc"
