/*
 * Wraps the generated form: setText and text move plain text into and out of its teText editor,
 * nothing more.
 */
#include "dialogs/texteditdialog.h"

#include "ui_texteditdialog.h"

TextEditDialog::TextEditDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TextEditDialog>())
{
    ui->setupUi(this);
}

TextEditDialog::~TextEditDialog() = default;

void TextEditDialog::setText(const QString &text)
{
    ui->teText->setPlainText(text);
}

QString TextEditDialog::text() const
{
    return ui->teText->toPlainText();
}
