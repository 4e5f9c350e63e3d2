#include "support/linkfixture.h"

#include "korvoroot.h"
#include "protocol/frcommandscontroller.h"
#include "protocol/frportsettings.h"
#include "settings/abstractsettingsclass.h"
#include "shellresources.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSettings>
#include <QtTest>

LinkFixture::LinkFixture()
{
    QLoggingCategory::setFilterRules(QStringLiteral("fremulator.debug=false"));
    initShellResources();
    if (!m_settingsDir.isValid())
        return;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    AbstractSettingsClass::setApplicationName(QStringLiteral("FrLumira"));
    AbstractSettingsClass::setScope(QSettings::UserScope);
    m_device = std::make_unique<FrEmulatorRunner>();
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application)
        return;
    m_root = std::make_unique<KorvoRoot>(*application);
    m_valid = KorvoRoot::instance() == m_root.get();
}

LinkFixture::~LinkFixture()
{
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
    m_root->startController();
    return QTest::qWaitFor([this] { return controller()->isConnected(); }, timeoutMs);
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
