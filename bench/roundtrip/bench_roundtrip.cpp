// Round trips through the whole host side of the device link: the command
// queue, the link worker in its thread and the frame codec, to the emulated
// cash register in a thread of its own. The device pushes its results (the
// default). Debug logging is switched off.
//
//   BM_StateRoundTrip/<link>  one device-state request (3F), from queuing it to
//                             its result; the acknowledgement goes out as the
//                             next request is queued.
//   BM_ReadCashierTable/<link> the 51 cells of the cashier table (17 rows,
//                             3 fields) queued at once, until the last result.
//
// <link> is tcp (127.0.0.1) or serial (a pseudo-terminal). The link settings
// live in a temporary folder for the run.

#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"

#include "settings/abstractsettingsclass.h"

#include "emulator/fremulator.h"
#include "emulator/fremulatorrunner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

enum class Link { Tcp, Serial };

constexpr int AnswerTimeoutMs = 10000;
constexpr int CashierTable = 3;
constexpr int CashierRows = 17;
constexpr int CashierFields = 3;

// The emulator and a command queue linked to it, waiting for results in a
// local event loop.
class Session : public QObject
{
public:
    Session()
    {
        connect(&ctl, &FrCommandsController::assyncAnswer, this, &Session::taskEnded);
        connect(&ctl, &FrCommandsController::assyncError, this, [this](uchar tid, QByteArray) {
            failed = true;
            taskEnded(tid);
        });
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    }

    ~Session() override { ctl.stop(); }

    bool open(Link link)
    {
        FrPortSettings settings;
        if (link == Link::Tcp) {
            if (!device->listenTcp(0))
                return false;
            settings.setTcpUse(true);
            settings.setTcpAddress(QStringLiteral("127.0.0.1"));
            settings.setTcpPort(device->tcpPort());
        } else {
            if (!device->openPty())
                return false;
            settings.setTcpUse(false);
            settings.setPortName(device->ptyPath());
        }
        // Table cells are read in the programming mode.
        device->updateState([](EmuState &s) { s.mode = 4; });
        ctl.start();
        if (!awaitLink())
            return false;
        // The serial worker's own device-type request, if any, runs first.
        const quint8 settle = ctl.sendGetFrStateCommand(false);
        return await(QList<quint8>{settle});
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

    // Runs the event loop until every one of the tasks has ended.
    bool await(const QList<quint8> &tids)
    {
        pending = tids;
        failed = false;
        timeout.start(AnswerTimeoutMs);
        if (!pending.isEmpty())
            loop.exec();
        timeout.stop();
        return pending.isEmpty() && !failed;
    }

    FrEmulatorRunner device;
    FrCommandsController ctl;

private:
    void taskEnded(uchar tid)
    {
        pending.removeOne(tid);
        if (pending.isEmpty())
            loop.quit();
    }

    QEventLoop loop;
    QTimer timeout;
    QList<quint8> pending;
    bool failed = false;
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
            slot.reset();
            state.SkipWithError("the emulator's link did not come up");
            return nullptr;
        }
    }
    return slot.get();
}

void BM_StateRoundTrip(benchmark::State &state, Link link)
{
    Session *session = sessionFor(link, state);
    if (!session)
        return;
    for (auto _ : state) {
        const quint8 tid = session->ctl.sendGetFrStateCommand(false);
        if (!session->await({tid})) {
            state.SkipWithError("no result for the state request");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadCashierTable(benchmark::State &state, Link link)
{
    Session *session = sessionFor(link, state);
    if (!session)
        return;
    for (auto _ : state) {
        QList<quint8> tids;
        for (int row = 1; row <= CashierRows; ++row)
            for (int field = 1; field <= CashierFields; ++field)
                tids.append(session->ctl.sendFrReadTableCell(CashierTable, uchar(row), uchar(field)));
        if (!session->await(tids)) {
            state.SkipWithError("a table cell was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * CashierRows * CashierFields);
}

void configure(benchmark::internal::Benchmark *b)
{
    b->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK_CAPTURE(BM_StateRoundTrip, tcp, Link::Tcp)->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadCashierTable, tcp, Link::Tcp)->Apply(configure);
BENCHMARK_CAPTURE(BM_StateRoundTrip, serial, Link::Serial)->Apply(configure);
BENCHMARK_CAPTURE(BM_ReadCashierTable, serial, Link::Serial)->Apply(configure);

int main(int argc, char **argv)
{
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

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::map<Link, std::unique_ptr<Session>> running;
    sessions = &running;
    benchmark::RunSpecifiedBenchmarks();
    running.clear();
    sessions = nullptr;
    benchmark::Shutdown();
    return 0;
}
