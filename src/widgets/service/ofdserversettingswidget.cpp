#include "widgets/service/ofdserversettingswidget.h"

#include "ui_ofdserversettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/frcommandcodes.h"

#include <QDebug>
#include <QTcpSocket>

namespace {

const QString NOT_READ_TITLE = QStringLiteral("Внимание");
const QString NOT_READ = QStringLiteral(
    "Настройки сервера ОФД не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");

const QString TEST_WAIT = QStringLiteral("Выполняется тестовое соединение с ОФД");
const QString TEST_TITLE = QStringLiteral("Тестирование");
const QString TEST_OK = QStringLiteral("Тестовое соединение с ОФД успешно установлено");
const QString TEST_FAILED =
    QStringLiteral("Не удалось выполнить тестовое соединение с ОФД. Проверьте настройки соединения");

struct Channel
{
    const char *text;
    int value;
};

// The exchange channels, in the order of the list.
const Channel CHANNELS[] = {
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "Not set"), 0},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "Ethernet"), 2},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "WiFi"), 3},
    {QT_TRANSLATE_NOOP("OfdServerSettingsWidget", "GSM modem"), 4},
};

void showWait(const QString &text)
{
    if (KorvoRoot *root = KorvoRoot::instance())
        root->showWaitMessage(text);
}

void hideWait()
{
    if (KorvoRoot *root = KorvoRoot::instance())
        root->hideWaitMessage();
}

} // namespace

OfdServerSettingsWidget::OfdServerSettingsWidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::OfdServerSettingsWidget)
{
    ui->setupUi(this);
    fillChannels();
    testTimer.setSingleShot(true);
    connect(&testTimer, &QTimer::timeout, this, &OfdServerSettingsWidget::clearTestSocket);
}

OfdServerSettingsWidget::~OfdServerSettingsWidget()
{
    delete ui;
}

void OfdServerSettingsWidget::fillChannels()
{
    for (const Channel &channel : CHANNELS)
        ui->cbChannel->addItem(tr(channel.text), channel.value);
    ui->cbChannel->setCurrentIndex(0);
}

void OfdServerSettingsWidget::setTestTimeout(int ms)
{
    m_testTimeout = ms;
}

// ---- the connection test ------------------------------------------------------

void OfdServerSettingsWidget::on_pbTestConnection_clicked()
{
    if (testSocket)
        return;
    const QString host = ui->leServer->text();
    const quint16 port = quint16(ui->sbPort->value());
    qDebug() << "OFD_TEST_CONNECTION" << host << port;
    showWait(TEST_WAIT);
    testSocket = new QTcpSocket(this);
    connect(testSocket, &QTcpSocket::connected, this, &OfdServerSettingsWidget::testSocketConnectHandler);
    // Only logged: the test reports when its time is up.
    connect(testSocket, &QAbstractSocket::errorOccurred, this, [socket = testSocket.data()]() {
        qDebug() << "OFD_TEST_SOCKET_ERROR" << socket->error() << socket->errorString();
    });
    // The test's own timer: one left over from an earlier test must not end this one.
    testTimer.start(m_testTimeout);
    testSocket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void OfdServerSettingsWidget::endTest()
{
    testTimer.stop();
    hideWait();
    testSocket->disconnect(this);
    testSocket->abort();
    testSocket->deleteLater();
    testSocket = nullptr;
}

void OfdServerSettingsWidget::testSocketConnectHandler()
{
    if (!testSocket)
        return;
    endTest();
    qDebug() << "OFD_TEST_CONNECTED";
    DialogService::information(this, TEST_TITLE, TEST_OK);
}

void OfdServerSettingsWidget::clearTestSocket()
{
    if (!testSocket)
        return;
    endTest();
    qDebug() << "OFD_TEST_FAILED";
    DialogService::warning(this, TEST_TITLE, TEST_FAILED);
}

// ---- read and save ------------------------------------------------------------

void OfdServerSettingsWidget::startRead()
{
    action = ReadAction;
    readComplete = false;
    showWait(tr("Setting KKT to programming mode"));
    requestMode(FrMode::Programming);
}

void OfdServerSettingsWidget::startSave()
{
    if (!readComplete) {
        qDebug() << "OFD_SAVE_REFUSED_NOT_READ";
        DialogService::warning(this, NOT_READ_TITLE, NOT_READ);
        return;
    }
    action = SaveAction;
    showWait(tr("Setting KKT to programming mode"));
    requestMode(FrMode::Programming);
}

void OfdServerSettingsWidget::beginRead()
{
}

void OfdServerSettingsWidget::save()
{
}

void OfdServerSettingsWidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
}

void OfdServerSettingsWidget::frCommandAnswerHandler(quint8 cmdCode, quint8 tid, QByteArray ba)
{
    Q_UNUSED(cmdCode)
    Q_UNUSED(tid)
    Q_UNUSED(ba)
}

void OfdServerSettingsWidget::forceStopped()
{
}
