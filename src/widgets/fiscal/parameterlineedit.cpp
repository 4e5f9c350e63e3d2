/*
 * Edits one supplier parameter: the form is built by the plain constructor, and the parameter's
 * constructor then fills its prompt and text, while name and label answer from the stored copy and
 * the text from the field.
 */
#include "widgets/fiscal/parameterlineedit.h"

#include "ui_parameterlineedit.h"

ParameterLineEdit::ParameterLineEdit(QWidget *parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::ParameterLineEdit>())
{
    ui->setupUi(this);
}

// Delegates to the plain constructor first, so ui exists before the label and field are set.
ParameterLineEdit::ParameterLineEdit(const ProviderParameter &parameter, QWidget *parent)
    : ParameterLineEdit(parent)
{
    m_parameter = parameter;
    ui->label->setText(parameter.label());
    ui->lineEdit->setText(parameter.value());
}

ParameterLineEdit::~ParameterLineEdit() = default;

QString ParameterLineEdit::name() const
{
    return m_parameter ? m_parameter->name() : QString();
}

QString ParameterLineEdit::label() const
{
    return m_parameter ? m_parameter->label() : QString();
}

QString ParameterLineEdit::text() const
{
    return ui->lineEdit->text();
}

void ParameterLineEdit::setText(const QString &text)
{
    ui->lineEdit->setText(text);
}
