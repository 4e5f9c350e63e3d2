#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class WaitMessageWidget;
}

// The wait overlay: a framed message (white box, dark-red border) of 400 x 223
// shown over the middle of its parent while a device operation runs. A plain
// child widget, not a dialog: it blocks no input and has no buttons. It is
// placed once, when it is made; it does not follow later resizes of the parent.
class WaitMessageWidget : public QWidget
{
    Q_OBJECT

public:
    // With a parent: centred in the parent's rectangle (halves rounded toward
    // zero); without one: centred on the primary screen. Not shown yet.
    explicit WaitMessageWidget(QWidget *parent = nullptr);
    ~WaitMessageWidget() override;

    void setText(const QString &text);
    QString text() const;

private:
    void placeCentred();

    std::unique_ptr<Ui::WaitMessageWidget> ui;
};
