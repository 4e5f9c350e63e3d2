#include "widgets/service/servicemodemsettingswidget.h"

#include "ui_servicemodemsettingswidget.h"

#include "dialogs/dialogservice.h"
#include "korvoroot.h"

#include "protocol/frcommandcodes.h"

#include <QDebug>

namespace {

const QString MODEM = QStringLiteral("modem");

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
}

void Servicemodemsettingswidget::saveSettings()
{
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
