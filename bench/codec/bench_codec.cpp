// Frame encoding and decoding of the ATOL 3.1 codec over an in-memory
// device, with the per-frame log switched off.

#include "protocol/patol31.h"

#include <QBuffer>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <random>

namespace {

void dropDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// Random bytes, so escapes (FD, FE) come at their natural rate.
QByteArray payload(int size)
{
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> byte(0, 255);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(byte(random));
    return bytes;
}

void BM_Encode(benchmark::State &state)
{
    const QByteArray data = payload(int(state.range(0)));
    QBuffer line;
    line.open(QIODevice::ReadWrite);
    for (auto _ : state) {
        line.seek(0);
        PAtol31(&line).sendCommand(0x10, data);
        benchmark::DoNotOptimize(line.buffer().constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray data = payload(int(state.range(0)));
    QBuffer encoded;
    encoded.open(QIODevice::ReadWrite);
    PAtol31(&encoded).sendCommand(0x10, data);
    QBuffer line;
    line.setData(encoded.data());
    line.open(QIODevice::ReadOnly);
    for (auto _ : state) {
        line.seek(0);
        quint8 id = 0;
        QByteArray decoded;
        if (!PAtol31(&line).readData(id, decoded)) {
            state.SkipWithError("frame not read");
            break;
        }
        benchmark::DoNotOptimize(decoded.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
}

} // namespace

// A receiver takes at most 16255 payload bytes, so the largest frame decoded
// is that one rather than 16 KiB.
BENCHMARK(BM_Encode)->Arg(16)->Arg(1024)->Arg(16 * 1024);
BENCHMARK(BM_Decode)->Arg(16)->Arg(1024)->Arg(PAtol31::MaxPayloadSize);

int main(int argc, char **argv)
{
    // The codec logs every frame it writes; that is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    qInstallMessageHandler(dropDebug);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
