#pragma once

#include "providers/provider.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class ParameterLineEdit;
class QEvent;

namespace Ui {
class ProviderParameterFillWidget;
}

// The payment details of the supplier chosen for a check position: a titled,
// scrollable panel with one editor per parameter of the supplier, in the
// supplier's order. It accepts any text; the parameters' masks and regular
// expressions are not applied.
class ProviderParameterFillWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ProviderParameterFillWidget(QWidget *parent = nullptr);
    ~ProviderParameterFillWidget() override;

    // Keeps a copy of the supplier and replaces the editors by one editor per
    // parameter (the old editors leave at once and are deleted later); a
    // supplier without parameters leaves the panel empty.
    void setProvider(const Provider &provider);
    // The supplier last given to setProvider; a default one at first.
    Provider provider() const { return m_provider; }

    // Puts each text into the editors whose parameter name is its key (exact,
    // case-sensitive); other editors keep their text, other keys are ignored.
    void setValues(const QMap<QString, QString> &values);
    // The text of every editor, empty ones included, keyed by parameter label
    // (byLabel) or name; of editors sharing a key the later one counts.
    QMap<QString, QString> values(bool byLabel = false) const;

    // The current editors in parameter order.
    QList<ParameterLineEdit *> editors() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    std::unique_ptr<Ui::ProviderParameterFillWidget> ui;
    Provider m_provider;
    // Children of the panel, deleted by the widget tree.
    QList<QPointer<ParameterLineEdit>> m_editors;
};
