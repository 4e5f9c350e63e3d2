// The agent, supplier and product data of the cash-mode page's positions:
// what the tab "Агент и поставщик" shows and edits, what the application
// settings keep of it, the position's name and the product directory.

#include "widgets/fiscal/cashmodewidget.h"

#include "ui_cashmodewidget.h"

#include "widgets/fiscal/agentinformationdialog.h"
#include "widgets/fiscal/agentkindselectdialog.h"
#include "widgets/fiscal/cashmodetexts.h"
#include "widgets/fiscal/productlistdialog.h"

#include "dialogs/dialogservice.h"
#include "korvosettings.h"
#include "providers/providersloader.h"
#include "records/registrationnumber.h"

#include <QDebug>
#include <QStringList>

using namespace CashModeTexts;

namespace {

// Only bits 0 to 6 of agentFlags have a name in the kind text; any higher bit is not listed.
constexpr int AGENT_KIND_BITS = 7;

// Nothing typed, or an INN whose check digits are right.
bool acceptableInn(const QString &typed)
{
    // Whitespace alone counts as nothing typed.
    const QString inn = typed.trimmed();
    return inn.isEmpty() || checkInn(inn.toLatin1());
}

} // namespace

void CashModeWidget::fillProviders()
{
    const QList<Provider> catalogue = ProvidersLoader::getProviders();
    for (const Provider &provider : catalogue) {
        // A later supplier under the same identifier replaces the earlier one.
        providers.insert(provider.id(), provider);
        // Every catalogue entry gets its own combo item with its id as data, even when the map
        // keeps only the last one for that id.
        ui->cbPosProviderName->addItem(provider.name(), QVariant::fromValue<qint64>(provider.id()));
    }
}

void CashModeWidget::restoreAgentData()
{
    const KorvoSettings settings;
    // Only the low byte of the stored kind is kept.
    agentFlags = quint8(settings.positionAgentKind() & 0xFF);
    // This already redraws the agent info and the supplier from the values held so far. The lines
    // below replace those with the stored ones and redraw again.
    updateAgentKindText();
    agentInfo = settings.positionAgentData();
    updateAgentInfoText();
    providerData = settings.positionProviderData();
    loadProviderData();
}

void CashModeWidget::updateAgentKindText()
{
    QStringList names;
    for (int bit = 0; bit < AGENT_KIND_BITS; ++bit) {
        // For example, flags 0x05 list the names of bits 0 and 2, joined by a comma.
        if (agentFlags & (1 << bit))
            names << QString::fromUtf8(AGENT_KIND_NAMES[bit]);
    }
    if (names.isEmpty())
        names << NOT_SET;
    ui->lePositionAgentKind->setText(names.join(QStringLiteral(", ")));

    // Any kind bit enables the agent and supplier inputs; zero disables them all.
    const bool agent = agentFlags != 0;
    for (QWidget *widget : {static_cast<QWidget *>(ui->lePositionAgentInfo),
                            static_cast<QWidget *>(ui->pbPositionAgentInfo),
                            static_cast<QWidget *>(ui->lbPositionAgentInfo),
                            static_cast<QWidget *>(ui->lbPosProviderName),
                            static_cast<QWidget *>(ui->cbPosProviderName),
                            static_cast<QWidget *>(ui->lbPosProviderInn),
                            static_cast<QWidget *>(ui->lePosProviderInn),
                            static_cast<QWidget *>(ui->lbPosProviderPhone),
                            static_cast<QWidget *>(ui->lePosProviderPhone)})
        setInputEnabled(widget, agent);
    // The supplier's payment fields are hidden when there is no agent kind.
    ui->wgPosProviderParams->setVisible(agent);

    // Both texts depend on agentFlags, so each kind change redraws them.
    updateAgentInfoText();
    loadProviderData();
}

void CashModeWidget::updateAgentInfoText()
{
    QStringList parts;
    QString operation;
    if (agentFlags & AgentInfo::TRANSFER_OPERATOR_KINDS) {
        // One arg() call: a placeholder typed into one field stays as typed.
        parts << TRANSFER_OPERATOR.arg(agentInfo.payOperatorName(), agentInfo.payOperatorPhone(),
                                       agentInfo.payOperatorAddress(), agentInfo.payOperatorInn());
        // The operation text is filled only for transfer-operator kinds; otherwise an empty
        // argument goes into PAYMENT_AGENT.
        operation = AGENT_OPERATION.arg(agentInfo.payAgentOperation());
    }
    // The payment agent part appears for either mask.
    if (agentFlags & (AgentInfo::TRANSFER_OPERATOR_KINDS | AgentInfo::RECEIVING_OPERATOR_KINDS))
        parts << PAYMENT_AGENT.arg(agentInfo.payAgentPhone(), operation);
    if (agentFlags & AgentInfo::RECEIVING_OPERATOR_KINDS)
        parts << RECEIVER_PHONE.arg(agentInfo.payReceiverPhone());
    if (parts.isEmpty())
        parts << NOT_SET;
    ui->lePositionAgentInfo->setText(parts.join(QStringLiteral(", ")));
    // Puts the cursor at the start so the beginning of a long text is visible.
    ui->lePositionAgentInfo->setCursorPosition(0);
}

void CashModeWidget::on_pbChangeAgentKind_clicked()
{
    // Exclusive mode allows one kind at a time.
    AgentKindSelectDialog dialog(agentFlags, true, nullptr);
    if (DialogService::exec(&dialog) != QDialog::Accepted)
        return;
    agentFlags = dialog.agentFlags();
    updateAgentKindText();
    // Saved only after an accepted run; a rejected dialog leaves both flags and settings
    // unchanged.
    KorvoSettings().setPositionAgentKind(agentFlags);
}

void CashModeWidget::on_pbResetAgentKind_clicked()
{
    agentFlags = 0;
    updateAgentKindText();
    // Reset saves zero at once, without asking.
    KorvoSettings().setPositionAgentKind(0);
}

void CashModeWidget::on_pbPositionAgentInfo_clicked()
{
    // The dialog gets the current flags, so it shows the rows those kinds need.
    AgentInformationDialog dialog(agentFlags, agentInfo, this);
    if (DialogService::exec(&dialog) != QDialog::Accepted)
        return;
    agentInfo = dialog.agentInfo();
    updateAgentInfoText();
    KorvoSettings().setPositionAgentData(agentInfo);
}

void CashModeWidget::on_cbPosProviderName_currentIndexChanged(int index)
{
    Q_UNUSED(index)
    const qint64 id = ui->cbPosProviderName->currentData().toLongLong();
    const auto it = providers.constFind(id);
    if (it == providers.constEnd())
        return;
    ui->wgPosProviderParams->setProvider(it.value());
    const QMap<QString, QString> details = providerData.payDetails();
    // Stored payment details are applied only when there are any.
    if (!details.isEmpty())
        ui->wgPosProviderParams->setValues(details);
    // The placeholder is set only while no name is typed; positionName() falls back to it.
    if (ui->lePosProductName->text().isEmpty())
        ui->lePosProductName->setPlaceholderText(PAYMENT_PLACEHOLDER.arg(it.value().groupName()));
}

void CashModeWidget::saveProviderData()
{
    const qint64 id = ui->cbPosProviderName->currentData().toLongLong();
    // An id at or below NO_PROVIDER means no supplier is chosen; the previous providerData is kept
    // and nothing is written.
    if (id <= PositionProviderData::NO_PROVIDER)
        return;
    providerData.setProviderId(id);
    providerData.setInn(ui->lePosProviderInn->text().trimmed());
    providerData.setPhone(ui->lePosProviderPhone->text());
    providerData.setPayDetails(ui->wgPosProviderParams->values());
    KorvoSettings().setPositionProviderData(providerData);
}

void CashModeWidget::loadProviderData()
{
    // Stops when no supplier is stored, or when the catalogue lookup gives no id above
    // NO_PROVIDER.
    if (providerData.providerId() <= PositionProviderData::NO_PROVIDER)
        return;
    const Provider provider = providers.value(providerData.providerId());
    if (provider.id() <= PositionProviderData::NO_PROVIDER)
        return;
    // Matching is by exact, case-sensitive name, so with duplicate names the first item wins, and
    // a name that is not found gives -1. A change of index also runs
    // on_cbPosProviderName_currentIndexChanged.
    ui->cbPosProviderName->setCurrentIndex(ui->cbPosProviderName->findText(provider.name(), Qt::MatchExactly
                                                                                | Qt::MatchCaseSensitive));
    // As it was typed: no padding for the cursor to land in.
    ui->lePosProviderInn->setText(providerData.innAsEntered().trimmed());
    ui->lePosProviderPhone->setText(providerData.phone());
    ui->wgPosProviderParams->setProvider(provider);
    ui->wgPosProviderParams->setValues(providerData.payDetails());
}

bool CashModeWidget::checkPositionInns()
{
    // Without an agent kind, neither INN is checked.
    if (agentFlags == 0)
        return true;
    QString field;
    // The operator's INN goes out only with the transfer operator's data.
    if ((agentFlags & AgentInfo::TRANSFER_OPERATOR_KINDS) && !acceptableInn(agentInfo.payOperatorInnAsEntered()))
        field = OPERATOR_INN_FIELD;
    else if (!acceptableInn(ui->lePosProviderInn->text()))
        field = SUPPLIER_INN_FIELD;
    if (field.isEmpty())
        return true;
    qDebug() << "POSITION_REFUSED_BAD_INN" << field;
    DialogService::warning(this, WARNING_TITLE, BAD_INN.arg(field));
    return false;
}

QString CashModeWidget::positionName() const
{
    // Order of precedence: the typed name, then the placeholder, then the fallback name, which
    // gets the supplier's name appended for agent positions.
    if (!ui->lePosProductName->text().isEmpty())
        return ui->lePosProductName->text();
    if (!ui->lePosProductName->placeholderText().isEmpty())
        return ui->lePosProductName->placeholderText();
    QString name = FALLBACK_POSITION_NAME;
    if (agentFlags != 0 && !providerData.name().isEmpty())
        name += QLatin1Char(' ') + providerData.name();
    return name;
}

void CashModeWidget::on_pbProductList_clicked()
{
    // On rejection the product fields stay as they are.
    ProductListDialog dialog(nullptr);
    if (DialogService::exec(&dialog) != QDialog::Accepted)
        return;
    const ProductItem product = dialog.selectedProduct();
    ui->lePosProductName->setText(product.name());
    // The price is converted to a double for the spin box.
    ui->sbPositionSumm->setValue(product.price().toDouble());
    ui->lePositionEdinica->setText(product.unit());
}
