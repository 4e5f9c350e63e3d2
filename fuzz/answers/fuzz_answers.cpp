// Feeds random bytes to every answer record and to the requisite reader, and
// checks the few properties that must hold for any input.

#include "protocol/byteorder.h"
#include "protocol/franswers.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frtexts.h"
#include "protocol/tlvrecord.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Installed once in LLVMFuzzerInitialize; any fatal message aborts the run, so libFuzzer records
// it as a crash and saves the input.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The parsers log their input at debug level; only a fatal message counts.
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", qPrintable(text));
        abort();
    }
}

// A broken property aborts with its name printed, which libFuzzer treats as a crash and keeps the
// input that caused it.
void check(bool condition, const char *what)
{
    if (!condition) {
        fprintf(stderr, "property failed: %s\n", what);
        abort();
    }
}

// Touches every field so that nothing is optimised away.
volatile std::size_t sink;

void use(const QString &text)
{
    // The sink is volatile, so every write is kept; the unsigned sum may wrap around, which is
    // harmless here.
    sink = sink + std::size_t(text.size());
}

void use(const QByteArray &bytes)
{
    sink = sink + std::size_t(bytes.size());
}

void use(qint64 value)
{
    sink = sink + std::size_t(value);
}

void use(const QDateTime &dateTime)
{
    sink = sink + std::size_t(dateTime.isValid());
}

void parseAnswer(const QByteArray &answer)
{
    const FrState state(answer);
    use(state.cashier());
    use(state.numberInHall());
    use(state.factoryNumber());
    use(state.dateTime());
    use(state.isFiscalized() + state.isShiftOpen() + state.hasPaper() + state.isCoverOpen()
        + state.isFnActivated() + state.isBatteryInstalled());
    // The mode must be the low four bits of the mode byte; a mode byte of 0x34 must give mode 4.
    check(state.mode() == (state.modeByte() & 0x0F), "mode is the low nibble");
    use(frModeName(state.mode()));
    use(frSubModeText(quint8(state.modeByte())));

    // The same bytes are read as a result-code answer for each of the three expected sizes.
    for (int expectedSize : {2, 3, 5})
        use(ResultCodeAnswer(answer, expectedSize).code());

    const DataAnswer data(answer);
    // A data answer may carry data only when its code is 0.
    check(data.code() == 0 || data.data().isEmpty(), "data only for code 0");
    use(frErrorText(data.code()));

    const FnStateAnswer fnState(answer);
    check(fnState.fnNumber().size() <= 16, "fiscal-storage number at most 16 characters");
    use(fnState.phaseText());
    use(fnState.currentDocText());
    use(fnState.docDataText());
    use(fnState.warningsText());
    use(fnState.dateTime());
    use(fnState.lastFdNumber());

    const FnDateAnswer fnDate(answer);
    use(fnDate.validUntil());
    use(fnDate.registrationsLeft() + fnDate.registrationsDone());

    const FnVersionAnswer fnVersion(answer);
    check(fnVersion.version().size() <= FnVersionAnswer::VersionSize, "version at most 16 characters");
    use(fnVersion.softwareTypeText());

    const FrAddressListAnswer addresses(answer);
    use(addresses.text());
    use(addresses.addresses().size());

    const FrTimezoneAnswer timezone(answer);
    // However the offset byte is read, it must stay within one signed byte, -128 to 127.
    check(timezone.offset() >= -128 && timezone.offset() <= 127, "offset is one signed byte");

    const FrTypeAnswer type(answer);
    use(type.name());
    use(type.version());
    use(type.mode());
    use(type.errorCode() + type.protocol() + type.type() + type.model());

    const FrVersionAnswer version(answer);
    // A version answer reporting no error must come from at least three input bytes.
    check(version.error() != 0 || answer.size() >= 3, "success needs a version");
    use(version.major() + version.minor() + version.subMinor() + version.build());

    const TlvRecord record(answer);
    // A record gets a value only when its length matches the input exactly, four bytes besides the
    // value: a 10-byte input gives either an empty value or one of 6 bytes.
    check(record.value.isEmpty() || record.value.size() + 4 == answer.size(),
          "a value only when the length field matches");
    use(record.tag);

    use(bytesToUInt32(answer, true) + bytesToUInt32(answer, false));
    use(bytesToUInt16(answer, true) + bytesToUInt16(answer, false));
}

void parseFrame(quint8 id, const QByteArray &frame)
{
    // All three frame answers are built from the same id and payload, so each parser sees every
    // input.
    const CommandAnswer answer(id, frame);
    use(answer.data());
    const FrStateCommandAnswer stateAnswer(id, frame);
    use(stateAnswer.frState().modeByte());
    const TableReadCommandAnswer tableAnswer(id, frame);
    use(tableAnswer.cellData());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quietHandler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    parseAnswer(input);
    // The same bytes behind the two answer letters, so that the fields past
    // the letter check are reached often.
    parseAnswer(QByteArray(1, FrAnswer::LetterU) + input);
    parseAnswer(QByteArray(1, FrAnswer::LetterD) + input);

    // The whole input is first read as an asynchronous frame, then its first byte is used as the
    // frame id and the rest as the payload.
    parseFrame(CommandAnswer::AsyncFrameId, input);
    if (!input.isEmpty())
        parseFrame(quint8(input.at(0)), input.mid(1));

    // Whatever the value, the requisite built from it reads back unchanged.
    if (input.size() >= 2) {
        // The first two input bytes become the tag and the rest the value, so every tag and value
        // length is reached.
        const quint16 tag = bytesToUInt16(input.left(2), false);
        const QByteArray value = input.mid(2);
        const QByteArray nested = FrCommandsController::makeTlv(tag, value, true);
        const QByteArray full = FrCommandsController::makeTlv(tag, value, false);
        // The full form must be exactly three bytes in front of the nested form, with nothing
        // changed after them.
        check(full.mid(3) == nested, "the parameter is the prefix and the record");
        // The read-back is only checked for values that are not empty and whose length fits in 16
        // bits.
        if (!value.isEmpty() && value.size() <= 0xFFFF) {
            const TlvRecord record(nested);
            check(record.tag == tag && record.value == value, "a built requisite reads back");
        }
    }
    return 0;
}
