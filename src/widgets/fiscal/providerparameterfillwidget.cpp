/*
 * Builds one ParameterLineEdit per parameter of the current supplier into the panel's layout and
 * tracks each through a QPointer, so an editor already deleted drops out of setValues(), values()
 * and editors() instead of being used. Until setProvider() runs there are no editors, and those
 * calls find nothing to work on.
 */
#include "widgets/fiscal/providerparameterfillwidget.h"

#include "ui_providerparameterfillwidget.h"

#include "widgets/fiscal/parameterlineedit.h"

#include <QEvent>

ProviderParameterFillWidget::ProviderParameterFillWidget(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ProviderParameterFillWidget>())
{
    ui->setupUi(this);
}

ProviderParameterFillWidget::~ProviderParameterFillWidget() = default;

void ProviderParameterFillWidget::setProvider(const Provider &provider)
{
    m_provider = provider;

    // Old editors leave the layout and are hidden at once, while deleteLater() leaves their
    // deletion to the event loop.
    for (const QPointer<ParameterLineEdit> &editor : qAsConst(m_editors)) {
        if (!editor)
            continue;
        ui->verticalLayout_2->removeWidget(editor);
        editor->hide();
        editor->deleteLater();
    }
    m_editors.clear();

    for (const ProviderParameter &parameter : m_provider.parameters()) {
        // Parented to this widget, so the widget tree deletes them; the list only watches them.
        auto *editor = new ParameterLineEdit(parameter, this);
        ui->verticalLayout_2->addWidget(editor);
        m_editors.append(editor);
    }
}

void ProviderParameterFillWidget::setValues(const QMap<QString, QString> &values)
{
    for (const QPointer<ParameterLineEdit> &editor : qAsConst(m_editors)) {
        if (!editor)
            continue;
        const auto found = values.constFind(editor->name());
        if (found != values.cend())
            editor->setText(found.value());
    }
}

QMap<QString, QString> ProviderParameterFillWidget::values(bool byLabel) const
{
    QMap<QString, QString> result;
    for (const QPointer<ParameterLineEdit> &editor : m_editors) {
        if (editor)
            result.insert(byLabel ? editor->label() : editor->name(), editor->text());
    }
    return result;
}

QList<ParameterLineEdit *> ProviderParameterFillWidget::editors() const
{
    QList<ParameterLineEdit *> result;
    for (const QPointer<ParameterLineEdit> &editor : m_editors) {
        if (editor)
            result.append(editor);
    }
    return result;
}

void ProviderParameterFillWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // On a language change the texts of the designer form are set again.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
