#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TextEditDialog;
}

// A small window that shows a text read-only, with a "Close" button.
class TextEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TextEditDialog(QWidget *parent = nullptr);
    ~TextEditDialog() override;

    void setText(const QString &text);
    QString text() const;

private:
    std::unique_ptr<Ui::TextEditDialog> ui;
};
