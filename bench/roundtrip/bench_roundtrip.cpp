// Round trips through the whole host side of the device link: the command
// queue, the link worker in its thread and the frame codec, to the emulated
// cash register in a thread of its own, or to a real one. The emulator pushes
// its results (its default). Debug logging is switched off.
//
//   BM_StateRoundTrip/<link>   one device-state request (3F), from queuing it
//                              to its result; the acknowledgement goes out as
//                              the next request is queued.
//   BM_ReadCashierTable/<link> the 51 cells of the cashier table (17 rows,
//                              3 fields) queued at once, until the last result.
//
// <link> is tcp (the emulator on 127.0.0.1), serial (the emulator on a
// pseudo-terminal) or device (a register of the user's, see below). Every
// run times each of its iterations and reports, besides the benchmark's mean,
// the counters median_ms and p90_ms over them. At the end a summary compares
// the links side by side.
//
// A register of one's own is measured with
//     bench_roundtrip --device=192.168.1.10:5555
//     bench_roundtrip --device=/dev/ttyUSB0 [--baud=115200]
// or the same in LUMIRA_BENCH_DEVICE (and LUMIRA_BENCH_BAUD). Its table is
// read in the programming mode, which the run enters with the mode password
// of --password (LUMIRA_BENCH_PASSWORD; the link settings' default
// otherwise) after leaving the device's current mode; the state requests
// change nothing on it. --benchmark_filter=device runs only those.
//
// The link settings live in a temporary folder for the run; the control
// centre's own settings are not touched.

#include "protocol/franswers.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"

#include "settings/abstractsettingsclass.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Link { Tcp, Serial, Device };

const char *linkName(Link link)
{
    switch (link) {
    case Link::Tcp: return "tcp";
    case Link::Serial: return "serial";
    case Link::Device: return "device";
    }
    return "?";
}

constexpr int AnswerTimeoutMs = 10000;
constexpr int CashierTable = 3;
constexpr int CashierRows = 17;
constexpr int CashierFields = 3;

// The register of the user's, from the command line or the environment.
struct DeviceTarget
{
    QString address; // host:port, or the serial port's path
    int baudRate = FrPortSettings::DEFAULT_BAUDRATE;
    QString password; // empty: the link settings' default

    bool isSet() const { return !address.isEmpty(); }
    bool isTcp(QString &host, int &port) const
    {
        static const QRegularExpression form(QStringLiteral("^(\\[[^\\]]+\\]|[^/:]+):(\\d{1,5})$"));
        const auto match = form.match(address);
        if (!match.hasMatch())
            return false;
        host = match.captured(1);
        if (host.startsWith(QLatin1Char('[')))
            host = host.mid(1, host.size() - 2);
        port = match.captured(2).toInt();
        return port > 0 && port <= 0xFFFF;
    }
};

DeviceTarget target;

// The emulator or a register, and a command queue linked to it, waiting for
// results in a local event loop.
class Session : public QObject
{
public:
    Session()
    {
        connect(&ctl, &FrCommandsController::assyncAnswer, this, [this](uchar tid, QByteArray answer) {
            answers[tid] = answer;
            taskEnded(tid);
        });
        connect(&ctl, &FrCommandsController::assyncError, this, [this](uchar tid, QByteArray) {
            failure = QStringLiteral("the command queue reported an error");
            taskEnded(tid);
        });
        connect(&ctl, &FrCommandsController::frStateReceivedGlobal, this,
                [this](FrStateCommandAnswer answer) { lastMode = answer.frState().mode(); });
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    }

    ~Session() override { ctl.stop(); }

    bool open(Link link)
    {
        FrPortSettings settings;
        switch (link) {
        case Link::Tcp:
            device = std::make_unique<FrEmulatorRunner>();
            if (!device->emulator()->listenTcp(0))
                return fail(QStringLiteral("the emulator does not listen"));
            settings.setTcpUse(true);
            settings.setTcpAddress(QStringLiteral("127.0.0.1"));
            settings.setTcpPort((*device)->tcpPort());
            break;
        case Link::Serial:
            device = std::make_unique<FrEmulatorRunner>();
            if (!(*device)->openPty())
                return fail(QStringLiteral("the emulator has no pseudo-terminal"));
            settings.setTcpUse(false);
            settings.setPortName((*device)->ptyPath());
            break;
        case Link::Device: {
            QString host;
            int port = 0;
            if (target.isTcp(host, port)) {
                settings.setTcpUse(true);
                settings.setTcpAddress(host);
                settings.setTcpPort(port);
            } else {
                settings.setTcpUse(false);
                settings.setPortName(target.address);
                settings.setBaudRate(target.baudRate);
            }
            if (!target.password.isEmpty())
                settings.setConnectionPassword(target.password);
            break;
        }
        }
        // Table cells are read in the programming mode.
        if (device)
            (*device)->updateState([](EmuState &s) { s.mode = FrMode::Programming; });
        ctl.start();
        if (!awaitLink())
            return fail(QStringLiteral("the link did not come up"));
        // The serial worker's own device-type request, if any, runs first.
        if (!await({ctl.sendGetFrStateCommand(false)}))
            return false;
        return link != Link::Device || enterProgrammingMode();
    }

    // Runs the event loop until every one of the tasks has ended.
    bool await(const QList<quint8> &tids)
    {
        pending = tids;
        answers.clear();
        failure.clear();
        if (tids.contains(0))
            return fail(QStringLiteral("a command was not queued"));
        timeout.start(AnswerTimeoutMs);
        if (!pending.isEmpty())
            loop.exec();
        timeout.stop();
        if (!pending.isEmpty())
            return fail(QStringLiteral("no result within %1 ms").arg(AnswerTimeoutMs));
        return failure.isEmpty();
    }

    // The device's error code in the answer to tid (0: success).
    int resultCode(quint8 tid) const
    {
        const QByteArray answer = answers.value(tid);
        return answer.size() >= 2 ? quint8(answer.at(1)) : -1;
    }

    QString failure;
    FrCommandsController ctl;

private:
    bool fail(const QString &why)
    {
        failure = why;
        return false;
    }

    bool awaitLink()
    {
        QTimer check;
        connect(&check, &QTimer::timeout, &loop, [this] {
            if (ctl.isConnected())
                loop.quit();
        });
        check.start(10);
        timeout.start(AnswerTimeoutMs);
        loop.exec();
        timeout.stop();
        return ctl.isConnected();
    }

    // A register of the user's is brought from whatever mode it is in into
    // the programming mode, as a device page does.
    bool enterProgrammingMode()
    {
        if (lastMode == FrMode::Programming)
            return true;
        if (lastMode != FrMode::Select) {
            const quint8 leave = ctl.sendModeExitCommand();
            if (!await({leave}))
                return false;
        }
        const quint8 enter = ctl.sendSetModeCommand(FrMode::Programming);
        if (!await({enter}))
            return false;
        if (resultCode(enter) != 0)
            return fail(QStringLiteral("the device refused the programming mode (error code %1)")
                            .arg(resultCode(enter)));
        return true;
    }

    void taskEnded(uchar tid)
    {
        pending.removeOne(tid);
        if (pending.isEmpty())
            loop.quit();
    }

    std::unique_ptr<FrEmulatorRunner> device;
    QEventLoop loop;
    QTimer timeout;
    QList<quint8> pending;
    QMap<quint8, QByteArray> answers;
    int lastMode = -1;
};

// One session per link for the whole run, made on first use and ended
// before the application object.
std::map<Link, std::unique_ptr<Session>> *sessions = nullptr;

Session *sessionFor(Link link, benchmark::State &state)
{
    auto &slot = (*sessions)[link];
    if (!slot) {
        slot = std::make_unique<Session>();
        if (!slot->open(link)) {
            const std::string why = linkName(link) + std::string(": ") + slot->failure.toStdString();
            slot.reset();
            state.SkipWithError(why.c_str());
            return nullptr;
        }
    }
    return slot.get();
}

// The times of one run's iterations, in milliseconds.
class Samples
{
public:
    void add(qint64 nanoseconds) { m_ms.push_back(double(nanoseconds) / 1e6); }

    // The value below which the given share of the samples lie (nearest rank).
    double quantile(double share)
    {
        if (m_ms.empty())
            return 0;
        std::sort(m_ms.begin(), m_ms.end());
        const auto rank = size_t(std::ceil(share * double(m_ms.size())));
        return m_ms[std::min(m_ms.size(), std::max<size_t>(rank, 1)) - 1];
    }

    void report(benchmark::State &state)
    {
        state.counters["median_ms"] = quantile(0.5);
        state.counters["p90_ms"] = quantile(0.9);
    }

private:
    std::vector<double> m_ms;
};

// The medians of the last run of each benchmark, for the summary.
std::map<std::string, double> medians;

void remember(const char *what, Link link, double median)
{
    medians[std::string(what) + "/" + linkName(link)] = median;
}

void BM_StateRoundTrip(benchmark::State &state, Link link)
{
    Session *session = sessionFor(link, state);
    if (!session)
        return;
    Samples samples;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        const quint8 tid = session->ctl.sendGetFrStateCommand(false);
        if (!session->await({tid})) {
            state.SkipWithError(("no result for the state request: " + session->failure.toStdString()).c_str());
            break;
        }
        const qint64 took = clock.nsecsElapsed();
        samples.add(took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.SetItemsProcessed(state.iterations());
    samples.report(state);
    remember("state", link, samples.quantile(0.5));
}

void BM_ReadCashierTable(benchmark::State &state, Link link)
{
    Session *session = sessionFor(link, state);
    if (!session)
        return;
    Samples samples;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        QList<quint8> tids;
        for (int row = 1; row <= CashierRows; ++row)
            for (int field = 1; field <= CashierFields; ++field)
                tids.append(session->ctl.sendFrReadTableCell(CashierTable, uchar(row), uchar(field)));
        if (!session->await(tids)) {
            state.SkipWithError(("a table cell was not read: " + session->failure.toStdString()).c_str());
            break;
        }
        const qint64 took = clock.nsecsElapsed();
        const auto refused = std::find_if(tids.cbegin(), tids.cend(),
                                          [session](quint8 tid) { return session->resultCode(tid) != 0; });
        if (refused != tids.cend()) {
            const std::string why = "the device answered a table cell with error code "
                + std::to_string(session->resultCode(*refused));
            state.SkipWithError(why.c_str());
            break;
        }
        samples.add(took);
        state.SetIterationTime(double(took) / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * CashierRows * CashierFields);
    samples.report(state);
    remember("table", link, samples.quantile(0.5));
}

void configure(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

// Takes the options of this program out of the arguments; the rest is for
// the benchmark library.
void takeOptions(int &argc, char **argv)
{
    target.address = qEnvironmentVariable("LUMIRA_BENCH_DEVICE");
    target.password = qEnvironmentVariable("LUMIRA_BENCH_PASSWORD");
    bool baudOk = false;
    const int envBaud = qEnvironmentVariableIntValue("LUMIRA_BENCH_BAUD", &baudOk);
    if (baudOk)
        target.baudRate = envBaud;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("--device=")))
            target.address = arg.section(QLatin1Char('='), 1);
        else if (arg.startsWith(QLatin1String("--baud=")))
            target.baudRate = arg.section(QLatin1Char('='), 1).toInt();
        else if (arg.startsWith(QLatin1String("--password=")))
            target.password = arg.section(QLatin1Char('='), 1);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

void printSummary()
{
    const auto at = [](const char *key) {
        const auto it = medians.find(key);
        return it == medians.end() ? -1.0 : it->second;
    };
    std::fprintf(stderr, "\nMedians, ms           tcp     serial   device\n");
    for (const char *what : {"state", "table"}) {
        std::fprintf(stderr, "%-18s", what);
        for (const char *link : {"tcp", "serial", "device"}) {
            const double v = at((std::string(what) + "/" + link).c_str());
            if (v < 0)
                std::fprintf(stderr, " %8s", "-");
            else
                std::fprintf(stderr, " %8.3f", v);
        }
        std::fprintf(stderr, "\n");
    }
    const double tcpTable = at("table/tcp");
    const double serialTable = at("table/serial");
    if (tcpTable > 0 && serialTable > 0)
        std::fprintf(stderr, "table serial/tcp   %8.2f\n", serialTable / tcpTable);
}

} // namespace

int main(int argc, char **argv)
{
    takeOptions(argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nfremulator.info=false"));

    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) {
        std::fprintf(stderr, "no temporary folder for the link settings\n");
        return 1;
    }
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settingsDir.path());
    AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
    AbstractSettingsClass::setScope(QSettings::UserScope);

    for (Link link : {Link::Tcp, Link::Serial, Link::Device}) {
        if (link == Link::Device && !target.isSet())
            continue;
        const std::string name = linkName(link);
        benchmark::RegisterBenchmark(("BM_StateRoundTrip/" + name).c_str(), BM_StateRoundTrip, link)
            ->Apply(configure);
        benchmark::RegisterBenchmark(("BM_ReadCashierTable/" + name).c_str(), BM_ReadCashierTable, link)
            ->Apply(configure);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::map<Link, std::unique_ptr<Session>> running;
    sessions = &running;
    benchmark::RunSpecifiedBenchmarks();
    running.clear();
    sessions = nullptr;
    benchmark::Shutdown();
    printSummary();
    return 0;
}
