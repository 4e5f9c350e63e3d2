#pragma once

#include "providers/providerparameter.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace Ui {
class ParameterLineEdit;
}

// The editor of one supplier parameter: the parameter's prompt above a
// one-line text field. It keeps its own copy of the parameter, so it stays
// sound whatever becomes of the supplier it was made from. It checks nothing:
// the parameter's mask and regular expression are not applied.
class ParameterLineEdit : public QWidget
{
    Q_OBJECT

public:
    // An editor without a parameter: empty name and label.
    explicit ParameterLineEdit(QWidget *parent = nullptr);
    // The prompt is the parameter's label, the initial text its value.
    explicit ParameterLineEdit(const ProviderParameter &parameter, QWidget *parent = nullptr);
    ~ParameterLineEdit() override;

    // The parameter's name and label; empty without a parameter.
    QString name() const;
    QString label() const;
    bool hasParameter() const { return m_parameter.has_value(); }

    QString text() const;
    void setText(const QString &text);

private:
    std::unique_ptr<Ui::ParameterLineEdit> ui;
    std::optional<ProviderParameter> m_parameter;
};
