#pragma once

#include <QLineEdit>
#include <QString>

// A read-only field that shows a file's path. A path longer than the field
// is shown with its beginning left out (an ellipsis on the left), so that its
// end, the file's name, stays in view; the whole path is the field's
// tooltip. text() is always the whole path.
class PathLineEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)

public:
    explicit PathLineEdit(QWidget *parent = nullptr);

    // The path as the field draws it at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Where the field's text goes.
    QRect textArea() const;
};
