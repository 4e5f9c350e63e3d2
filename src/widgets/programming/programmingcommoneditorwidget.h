#pragma once

#include "widgets/programming/programmingeditorwidget.h"

#include <QDate>
#include <QStringList>
#include <QTime>

namespace Ui {
class ProgrammingCommonEditorWidget;
}

// The "Общие" editor of the programming page: the device's date and time and
// its time zone (a whole-hour offset from UTC). refresh reads them with the
// state request and the time-zone query; save writes only what changed since
// the last read or write. While writes are outstanding the wait message names
// them; when the last one is answered the failures are reported together.
class ProgrammingCommonEditorWidget : public ProgrammingEditorWidget
{
    Q_OBJECT

public:
    explicit ProgrammingCommonEditorWidget(QWidget *parent = nullptr);
    ~ProgrammingCommonEditorWidget() override;

    // Reads date, time and time zone; the device is in mode 4.
    void refresh();
    // Writes the items that changed; the device is in mode 4.
    void save();

    // Never holds the programming page back: its commands have no settle
    // timer, and one that is never answered must not keep the page waiting.
    bool isBusy() const override { return false; }
    // Answers still awaited.
    int pendingAnswers() const { return waitTids.size(); }

    bool isDateChanged() const { return dateChanged; }
    bool isTimeChanged() const { return timeChanged; }
    bool isZoneChanged() const { return zoneChanged; }

    // The offset byte of the time-zone answer as hours: the device may give
    // 10 to 12 as plain numbers (0x0A-0x0C) or as packed BCD (0x10-0x12).
    static int zoneOffsetFromByte(quint8 byte);

protected slots:
    void frCommandAnswerHandler(quint8 cmd, quint8 tid, QByteArray ba) override;
    void frCommandErrorHandler(quint8 cmd, quint8 tid, QByteArray ba) override;

private slots:
    void on_dateTimeEdit_dateChanged(QDate date);
    void on_dateTimeEdit_timeChanged(QTime time);
    void on_cbTimezones_currentIndexChanged(int index);

private:
    void handleCommandResult(quint8 cmd, quint8 tid, const QByteArray &ba);
    QStringList changedItemNames() const;
    void showSavingMessage();
    void addResultError(const QByteArray &ba, const QString &item);

    Ui::ProgrammingCommonEditorWidget *ui;
    bool dateChanged = false;
    bool timeChanged = false;
    bool zoneChanged = false;
    QStringList errors;
};
