#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class WaitMessageWidget;
}

// The wait overlay: a framed message (white box, dark-red border) of 400 x 223
// shown over the middle of its parent while a device operation runs: the text
// of the operation, a status line under it (what the register does and for
// how long; hidden while empty) and the button "Прервать", which says that
// the user gives up waiting (abortRequested) and does nothing else itself.
// A plain child widget, not a dialog: besides its own button it blocks no
// input. It is placed once, when it is made; it does not follow later
// resizes of the parent.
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
    // The status line; an empty one is hidden.
    void setStatus(const QString &status);
    QString status() const;

signals:
    // "Прервать" was pressed.
    void abortRequested();

private:
    void placeCentred();

    std::unique_ptr<Ui::WaitMessageWidget> ui;
};
