#include "widgets/service/servicemodemsettingswidget.h"

#include "ui_servicemodemsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

const QString MODEM = QStringLiteral("modem");

const QString WAIT_PROGRAMMING = QStringLiteral("Перевод ККТ в режим программирования");
const QString WAIT_READ = QStringLiteral("Чтение настроек модема");
const QString WAIT_SAVE = QStringLiteral("Сохранение настроек модема...");

const QString WARNING_TITLE = QStringLiteral("Внимание");
const QString MODE_FAILED = QStringLiteral("Не удалось перевести ККТ в режим программирования");
const QString NOT_SAVED_ROWS =
    QStringLiteral("При сохранении настроек произошла ошибка. Не удалось сохранить следующие ряды: %1");
const QString NOT_READ = QStringLiteral(
    "Настройки модема не прочитаны из ККТ. Нажмите \"Обновить\" и дождитесь окончания чтения: "
    "записываются только прочитанные настройки");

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

Servicemodemsettingswidget::Servicemodemsettingswidget(QWidget *parent)
    : WaitCommandWidget(parent)
    , ui(new Ui::Servicemodemsettingswidget)
{
    ui->setupUi(this);
}

Servicemodemsettingswidget::~Servicemodemsettingswidget()
{
    delete ui;
}

void Servicemodemsettingswidget::readSettings()
{
    step = ReadRequested;
    readComplete = false;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void Servicemodemsettingswidget::saveSettings()
{
    if (!readComplete) {
        qDebug() << "MODEM_SAVE_REFUSED_NOT_READ";
        DialogService::warning(this, WARNING_TITLE, NOT_READ);
        return;
    }
    step = SaveRequested;
    showWait(WAIT_PROGRAMMING);
    requestMode(FrMode::Programming);
}

void Servicemodemsettingswidget::doSaveSettings()
{
}

QByteArray Servicemodemsettingswidget::interfaceBytes() const
{
    return QByteArray();
}

void Servicemodemsettingswidget::frModeChanged(quint8 mode, bool error, quint8 code)
{
    WaitCommandWidget::frModeChanged(mode, error, code);
    hideWait();
}

void Servicemodemsettingswidget::frCommandAnswerHandler(quint8, quint8, QByteArray)
{
}
