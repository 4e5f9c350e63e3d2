// fr-emulator: an emulated cash register of the ATOL 3.1 protocol for demos
// and scripted tests. It prints "TCP 127.0.0.1:<port>" and/or "PTY <path>" on
// standard output and runs until SIGINT or SIGTERM.

#include "emulator/emuhttp.h"
#include "emulator/fremulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a socket pair used as a self-pipe: the signal handler writes to end 1 and the event
// loop watches end 0. Both stay -1 until installSignalHandlers succeeds.
int signalPipe[2] = {-1, -1};

// Writes a single byte and does nothing else, because write is async-signal-safe and quitting the
// application from inside a handler is not. The byte wakes the socket notifier in main, which then
// quits the event loop. The result of the write is deliberately ignored.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

// Creates the socket pair before installing the handler, so the handler never writes to descriptor
// -1. Returns false if the pair or either sigaction call fails.
bool installSignalHandlers()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, a system call interrupted by SIGINT or SIGTERM is restarted instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// "3", "always" or "-1".
bool parseTimes(const QString &text, int &times)
{
    // The word "always" is matched without regard to case and maps to EmuFaults::Always.
    if (text.compare(QLatin1String("always"), Qt::CaseInsensitive) == 0) {
        times = EmuFaults::Always;
        return true;
    }
    // Otherwise the text must be a decimal number of at least -1. For example, "3" gives 3, while
    // "-2" and "x" are refused. Note that times is overwritten even when parsing fails.
    bool ok = false;
    times = text.toInt(&ok);
    return ok && times >= -1;
}

quint8 parseByte(const QString &text, bool &ok)
{
    // Surrounding spaces and an optional 0x prefix are dropped, and the rest is read as
    // hexadecimal. For example, "0x1F" gives 31 with ok set, "100" gives 256 and is refused as
    // over 0xFF, and an empty string leaves ok false.
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    const uint v = t.toUInt(&ok, 16);
    ok = ok && v <= 0xFF;
    return quint8(v);
}

// CMD:CODE[:2[:TIMES]], hexadecimal codes; ":2" asks for the two-byte form.
bool parseCommandError(const QString &text, quint8 &cmd, EmuCommandFault &fault)
{
    // A spec must have two to four colon-separated parts. For example, "55:7E:2:3" gives command
    // 0x55, error 0x7E, the two-byte form, and 3 times.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 4)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    cmd = parseByte(parts.at(0), ok1);
    fault.errorCode = parseByte(parts.at(1), ok2);
    if (!ok1 || !ok2)
        return false;
    // The form is three bytes unless a third part says otherwise, and that part may only be "2" or
    // "3".
    fault.form = EmuCommandFault::Form::ThreeBytes;
    if (parts.size() >= 3) {
        if (parts.at(2) == QLatin1String("2"))
            fault.form = EmuCommandFault::Form::TwoBytes;
        else if (parts.at(2) != QLatin1String("3"))
            return false;
    }
    // The count defaults to always, and only a fourth part, if present, is checked by parseTimes.
    fault.times = EmuFaults::Always;
    return parts.size() < 4 || parseTimes(parts.at(3), fault.times);
}

// Prints the message to standard error and ends the process with status 2. Because std::exit never
// returns, callers need no else branch after fail. Destructors of locals in main do not run on
// this path.
void fail(const QString &message)
{
    std::fprintf(stderr, "fr-emulator: %s\n", qPrintable(message));
    std::exit(2);
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object must exist before parser.process, which reads its arguments and may
    // itself print help and exit.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fr-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulated cash register of the ATOL 3.1 protocol.\n"
        "Prints \"TCP 127.0.0.1:<port>\" and/or \"PTY <path>\" on standard output,\n"
        "then serves the host until SIGINT or SIGTERM.\n"
        "Counts (N) are a number of times or \"always\"."));
    parser.addHelpOption();
    // Options given a default value make parser.value return that default when the option is
    // absent. This is why link, port, mode, password and gap-ms are always parsed below.
    const QCommandLineOption linkOpt(QStringLiteral("link"),
        QStringLiteral("Link to offer: tcp, pty or both (default both)."), QStringLiteral("link"),
        QStringLiteral("both"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
        QStringLiteral("TCP port on 127.0.0.1; 0 picks a free one (default 0)."), QStringLiteral("port"),
        QStringLiteral("0"));
    const QCommandLineOption pollOpt(QStringLiteral("poll"),
        QStringLiteral("Deliver results only on result requests (default: push them under 0xF0)."));
    const QCommandLineOption modeOpt(QStringLiteral("mode"),
        QStringLiteral("Initial device mode 0-6 (default 0)."), QStringLiteral("mode"), QStringLiteral("0"));
    const QCommandLineOption shiftOpt(QStringLiteral("shift-open"), QStringLiteral("Start with the shift open."));
    const QCommandLineOption shiftHoursOpt(QStringLiteral("shift-hours"),
        QStringLiteral("With --shift-open: the shift was opened this many hours ago (over 24: expired)."),
        QStringLiteral("hours"));
    const QCommandLineOption noAutoShiftOpt(QStringLiteral("no-auto-shift"),
        QStringLiteral("Refuse checks and cash operations in a closed shift (default: open one first)."));
    const QCommandLineOption noPaperOpt(QStringLiteral("no-paper"),
        QStringLiteral("Start without paper: printing commands fail with 67."));
    const QCommandLineOption zoneBcdOpt(QStringLiteral("zone-bcd"),
                                        QStringLiteral("Answer the time-zone query (D2) in packed BCD."));
    const QCommandLineOption notFiscalOpt(QStringLiteral("not-fiscalised"),
        QStringLiteral("Start as a register that was never registered (fresh fiscal storage)."));
    const QCommandLineOption passwordOpt(QStringLiteral("password"),
        QStringLiteral("Mode-entry password (default 30)."), QStringLiteral("number"), QStringLiteral("30"));
    const QCommandLineOption errorOpt(QStringLiteral("error"),
        QStringLiteral("Answer command CMD with device error CODE, hexadecimal: CMD:CODE[:3|2[:N]];\n"
                       "3 gives \"U\",code,00 (default), 2 gives \"U\",code. Repeatable."),
        QStringLiteral("spec"));
    const QCommandLineOption dropOpt(QStringLiteral("drop-reply"),
        QStringLiteral("Drop the next N add-task replies."), QStringLiteral("N"));
    const QCommandLineOption delayOpt(QStringLiteral("delay"),
        QStringLiteral("Every task takes this many milliseconds."), QStringLiteral("ms"));
    const QCommandLineOption gapOpt(QStringLiteral("gap"),
        QStringLiteral("Pause inside the next N frames sent."), QStringLiteral("N"));
    const QCommandLineOption gapMsOpt(QStringLiteral("gap-ms"),
        QStringLiteral("Length of that pause (default 300)."), QStringLiteral("ms"),
        QString::number(EmuFaults::DefaultGapMs));
    const QCommandLineOption crcOpt(QStringLiteral("bad-crc"),
        QStringLiteral("Wrong check byte in the next N frames sent."), QStringLiteral("N"));
    const QCommandLineOption garbageOpt(QStringLiteral("garbage"),
        QStringLiteral("Stray bytes before the next N frames sent."), QStringLiteral("N"));
    const QCommandLineOption foreignOpt(QStringLiteral("foreign-result"),
        QStringLiteral("Push a result for another task after the next N add-task replies."),
        QStringLiteral("N"));
    const QCommandLineOption faultOpt(QStringLiteral("fault"),
        QStringLiteral("A fault aimed at some commands:\n"
                       "KIND,TARGET[,code=XX][,form=2|3][,ms=N][,at=N][,times=N|always].\n"
                       "KIND: error (needs code), lost-reply, ignore, lost-result, forget, lost-after-run,\n"
                       "slow (needs ms: runs that long, answering \"running\"),\n"
                       "no-effect (answers success, changes nothing),\n"
                       "forget-after-run (runs it, then knows it no more: result requests get B3),\n"
                       "error-after-run (needs code: runs it, then fails; 67 leaves no paper),\n"
                       "on-request (its result is not pushed, only given on request).\n"
                       "TARGET: cmd:XX, cell-read:T:R:F, cell-write:T:R:F, tag:N, tag-read:N,\n"
                       "or hexadecimal command bytes with ?? for any byte. at: the first matching\n"
                       "command it strikes (default 1); times: how many (default 1). Repeatable."),
        QStringLiteral("fault"));
    const QCommandLineOption muteOpt(QStringLiteral("mute"),
        QStringLiteral("Keep the links open but answer no frame (with --garbage: stray bytes only)."));
    const QCommandLineOption muteAfterOpt(QStringLiteral("mute-after"),
        QStringLiteral("Answer the first N frames, then be mute as with --mute."), QStringLiteral("N"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"),
        QStringLiteral("Do not log frames on standard error."));
    parser.addOptions({linkOpt, portOpt, pollOpt, modeOpt, shiftOpt, shiftHoursOpt, noAutoShiftOpt, noPaperOpt,
                       zoneBcdOpt, notFiscalOpt, passwordOpt, errorOpt,
                       dropOpt, delayOpt, gapOpt, gapMsOpt, crcOpt, garbageOpt, foreignOpt, faultOpt, muteOpt,
                       muteAfterOpt, quietOpt});
    // The HTTP options are added before process, because process refuses any option it does not
    // know.
    EmuHttpOptions::add(parser);
    parser.process(app);

    // With --quiet, only the debug output of the fremulator logging category is switched off.
    if (parser.isSet(quietOpt))
        QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false"));

    // The value is lowercased, so "TCP" and "Both" are accepted too.
    const QString link = parser.value(linkOpt).toLower();
    if (link != QLatin1String("tcp") && link != QLatin1String("pty") && link != QLatin1String("both"))
        fail(QStringLiteral("--link must be tcp, pty or both"));
    bool ok = false;
    // toUInt yields a uint, so the 65535 bound is what makes the later quint16 cast lossless.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        fail(QStringLiteral("bad --port"));
    const uint mode = parser.value(modeOpt).toUInt(&ok);
    if (!ok || mode > 6)
        fail(QStringLiteral("--mode must be 0 to 6"));
    // Up to eight decimal digits are allowed, so the largest accepted value is 99999999.
    const uint password = parser.value(passwordOpt).toUInt(&ok);
    if (!ok || password > 99999999)
        fail(QStringLiteral("--password must be a number of up to eight digits"));

    EmuState state = EmuState::defaults(!parser.isSet(notFiscalOpt));
    state.mode = quint8(mode);
    state.connectionPassword = password;
    // A shift is opened only on a fiscalised register. With --not-fiscalised, --shift-open is
    // silently ignored.
    state.shiftOpen = parser.isSet(shiftOpt) && state.fiscalised;
    if (state.shiftOpen) {
        // The opening time is taken back from the device clock by this many hours. For example, 30
        // moves it back 108000 seconds, which the help text calls expired. Without --shift-hours
        // the value is 0, and --shift-hours without an open shift is never checked.
        const int hours = parser.isSet(shiftHoursOpt) ? parser.value(shiftHoursOpt).toInt(&ok) : 0;
        if (parser.isSet(shiftHoursOpt) && (!ok || hours < 0))
            fail(QStringLiteral("bad --shift-hours"));
        state.shiftOpenedAt = state.deviceDateTime().addSecs(-3600 * qint64(hours));
    }
    state.autoOpenShift = !parser.isSet(noAutoShiftOpt);
    state.hasPaper = !parser.isSet(noPaperOpt);
    state.timeZoneAnswerBcd = parser.isSet(zoneBcdOpt);

    EmuFaults faults;
    // Every --error spec is parsed into a command fault keyed by its command code, and the first
    // malformed spec ends the program.
    const QStringList errors = parser.values(errorOpt);
    for (const QString &spec : errors) {
        quint8 cmd = 0;
        EmuCommandFault fault;
        if (!parseCommandError(spec, cmd, fault))
            fail(QStringLiteral("bad --error %1 (expected CMD:CODE[:3|2[:N]])").arg(spec));
        faults.commandErrors.insert(cmd, fault);
    }
    // Aimed faults are appended in command-line order, and the parse function supplies the reason
    // shown for a malformed spec.
    const QStringList aimed = parser.values(faultOpt);
    for (const QString &spec : aimed) {
        EmuAimedFault fault;
        QString why;
        if (!EmuAimedFault::parse(spec, &fault, &why))
            fail(QStringLiteral("bad --fault %1: %2").arg(spec, why));
        faults.aimedFaults.append(fault);
    }
    // Leaves target unchanged when the option is absent. On a bad count, the message names the
    // option by its first name.
    auto times = [&](const QCommandLineOption &opt, int &target) {
        if (parser.isSet(opt) && !parseTimes(parser.value(opt), target))
            fail(QStringLiteral("bad --%1 count").arg(opt.names().constFirst()));
    };
    times(dropOpt, faults.droppedAddReplies);
    times(gapOpt, faults.frameGaps);
    times(crcOpt, faults.badCheckBytes);
    times(garbageOpt, faults.garbageBeforeFrames);
    times(foreignOpt, faults.foreignResults);
    // The delay must be a non-negative whole number of milliseconds.
    if (parser.isSet(delayOpt)) {
        faults.resultDelayMs = parser.value(delayOpt).toInt(&ok);
        if (!ok || faults.resultDelayMs < 0)
            fail(QStringLiteral("bad --delay"));
    }
    // --mute-after must be at least 1, because 0 would mean the switch is off. It cannot be
    // combined with --mute, which is mute from the start.
    faults.muted = parser.isSet(muteOpt);
    if (parser.isSet(muteAfterOpt)) {
        if (faults.muted)
            fail(QStringLiteral("--mute and --mute-after exclude each other"));
        faults.muteAfterFrames = parser.value(muteAfterOpt).toInt(&ok);
        if (!ok || faults.muteAfterFrames < 1)
            fail(QStringLiteral("bad --mute-after"));
    }
    // Always parsed, since it has a default of EmuFaults::DefaultGapMs, even when --gap is not
    // given.
    faults.gapMs = parser.value(gapMsOpt).toInt(&ok);
    if (!ok || faults.gapMs < 0)
        fail(QStringLiteral("bad --gap-ms"));

    // The handlers are installed only after every argument has been checked, so errors found
    // earlier simply exit.
    if (!installSignalHandlers())
        fail(QStringLiteral("cannot install the signal handlers"));
    // The notifier reports the byte written by onSignal. The lambda drains that byte so the
    // notifier does not fire again, then ends app.exec.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });

    // The emulator lives in the main thread, which runs the event loop below. State, faults and
    // the push switch are set before any link opens, so the first frame already sees them.
    FrEmulator emulator;
    emulator.setState(state);
    emulator.setFaults(faults);
    emulator.setPushResults(!parser.isSet(pollOpt));

    // Both "tcp" and "both" get the listener. The port is printed after listening, so port 0 shows
    // the free port actually chosen.
    if (link != QLatin1String("pty")) {
        if (!emulator.listenTcp(quint16(port)))
            fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
        std::printf("TCP 127.0.0.1:%u\n", unsigned(emulator.tcpPort()));
    }
    // Both "pty" and "both" get the pseudo-terminal, and its path is known only once it is open.
    if (link != QLatin1String("tcp")) {
        if (!emulator.openPty())
            fail(QStringLiteral("cannot open a pseudo-terminal"));
        std::printf("PTY %s\n", qPrintable(emulator.ptyPath()));
    }
    // The firmware server is declared in main, so it stays alive for the whole event loop.
    EmuFirmwareServer firmwareServer;
    QString httpError;
    if (!EmuHttpOptions::start(parser, emulator, firmwareServer, httpError))
        fail(httpError);
    // Standard output is flushed before the loop starts. When it is a pipe it is fully buffered,
    // and a process reading the TCP and PTY lines would otherwise wait for them.
    std::fflush(stdout);

    // After a signal quits the loop, the links are closed before main returns the loop's exit
    // code.
    const int rc = app.exec();
    emulator.closeLinks();
    return rc;
}
