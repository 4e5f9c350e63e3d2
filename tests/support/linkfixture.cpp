/*
 * Sets up a test's shell and answers questions about what the emulated register received. The
 * constructor points settings at a private folder, then builds the emulator runner and, under a
 * QApplication, the root. useTcp or usePty must run before connectLink, because the root's
 * controller reads the link from the settings they write. The counting and listing methods each
 * take a fresh copy of the device's frame log and filter it, so they can be called at any time.
 */
#include "support/linkfixture.h"
#include "support/eventwaits.h"

#include "korvoroot.h"
#include "protocol/frcommandcodes.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "settings/abstractsettingsclass.h"
#include "shellresources.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QtTest>

EmuAimedFault aimedFault(EmuAimedFault::Kind kind, const EmuFaultTarget &target, int times)
{
    return kind == EmuAimedFault::Kind::Error ? EmuAimedFault::error(target, 0x93, 1, times)
                                              : EmuAimedFault::of(kind, target, 1, times);
}

bool isModeChangeCommand(quint8 commandCode)
{
    return commandCode == FrCommandCode::GetState || commandCode == FrCommandCode::ModeExit
           || commandCode == FrCommandCode::SetMode;
}

LinkFixture::LinkFixture()
{
    QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false"));
    initShellResources();
    // Without its own settings folder the fixture stays invalid and builds neither the register
    // nor the root.
    if (!m_settingsDir.isValid())
        return;
    // Both formats of the user scope are redirected before the runner or the root exist, so
    // everything they read or write lands in the temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
    AbstractSettingsClass::setScope(QSettings::UserScope);
    m_device = std::make_unique<FrEmulatorRunner>();
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Only a QApplication gets a root; otherwise the fixture stays invalid.
    if (!application)
        return;
    m_root = std::make_unique<KorvoRoot>(*application);
    // Valid only if the new root is the one KorvoRoot::instance() reports.
    m_valid = KorvoRoot::instance() == m_root.get();
}

LinkFixture::~LinkFixture()
{
    // The controller stops and the root goes before the emulator, so the host closes its link
    // while the register still runs.
    if (m_root)
        m_root->stopController();
    m_root.reset();
    m_device.reset();
}

FrCommandsController *LinkFixture::controller() const
{
    return m_root ? m_root->controller() : nullptr;
}

quint16 LinkFixture::useTcp()
{
    // Port 0 lets the system pick a free port; tcpPort then reads the one it chose.
    if (!device()->listenTcp(0))
        return 0;
    const quint16 port = device()->tcpPort();
    FrPortSettings settings;
    settings.setTcpUse(true);
    settings.setTcpAddress(QStringLiteral("127.0.0.1"));
    settings.setTcpPort(port);
    return port;
}

QString LinkFixture::usePty()
{
    if (!device()->openPty())
        return QString();
    const QString path = device()->ptyPath();
    FrPortSettings settings;
    settings.setTcpUse(false);
    settings.setPortName(path);
    return path;
}

bool LinkFixture::connectLink(int timeoutMs)
{
    // Needs a valid fixture, since m_root is used here without a check.
    m_root->startController();
    return LumiraTest::waitFor([this] { return controller()->isConnected(); }, timeoutMs);
}

void LinkFixture::cutStep(const QString &end)
{
    if (end == QLatin1String("link"))
        device()->closeLinks();
    else if (end == QLatin1String("clear"))
        controller()->sendClearBufferCommand();
    else if (end == QLatin1String("forced stop"))
        controller()->forceStopAll();
}

bool LinkFixture::reopenLink(quint16 port)
{
    // Short-circuits: the register listens again only once the controller has reported the
    // disconnect within 5000 ms, and the link is reopened only if listening succeeded.
    return LumiraTest::waitFor([this] { return !controller()->isConnected(); }) && device()->listenTcp(port)
           && connectLink();
}

int LinkFixture::receivedCommands(quint8 commandCode) const
{
    int count = 0;
    const QList<EmuFrameRecord> frames = device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        if (frame.isAddTask() && frame.commandCode() == commandCode)
            ++count;
    }
    return count;
}

int LinkFixture::receivedClears() const
{
    int count = 0;
    const QList<EmuFrameRecord> frames = device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        // A frame is counted by its transport code alone, whatever it carries.
        if (frame.transportCode() == 0xC4)
            ++count;
    }
    return count;
}

QStringList LinkFixture::cellCommands() const
{
    QStringList out;
    const QList<EmuFrameRecord> frames = device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        const quint8 code = frame.commandCode();
        if (!frame.isAddTask() || (code != FrCommandCode::ReadTableCell && code != FrCommandCode::SaveTableCell))
            continue;
        // Code and parameters 2D 01 become "2d 01"; an equal string found earlier in the log is
        // not added again.
        const QString command = QString::fromLatin1(frame.command.toHex(' '));
        if (!out.contains(command))
            out << command;
    }
    return out;
}

QStringList LinkFixture::pageCommands() const
{
    QStringList out;
    const QList<EmuFrameRecord> frames = device()->receivedFrames();
    for (const EmuFrameRecord &frame : frames) {
        // Unlike cellCommands, this keeps repeats and the order of arrival.
        if (frame.isAddTask() && !isModeChangeCommand(frame.commandCode()))
            out << QString::fromLatin1(frame.command.toHex(' '));
    }
    return out;
}
