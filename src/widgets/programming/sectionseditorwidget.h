#pragma once

#include "records/sectioninfo.h"
#include "widgets/programming/tableeditorwidget.h"

#include <QModelIndex>
#include <QPointer>
#include <QStandardItemModel>

namespace Ui {
class SectionsEditorWidget;
}

// The section table of the device (table 7, rows 1 to 16): the name of every
// section and the fiscal number (1 to 6) it is counted under.
class SectionsEditorWidget : public TableEditorWidget
{
    Q_OBJECT

public:
    static constexpr quint8 Table = 7;
    static constexpr int Rows = 16;

    explicit SectionsEditorWidget(QWidget *parent = nullptr);
    ~SectionsEditorWidget() override;

    // Reads the whole table; the device is in mode 4.
    void loadSections();
    // Writes the edited sections; the device is in mode 4.
    void sendSections();

    QList<SectionInfo> sectionList() const { return sections; }

private slots:
    void on_pbSectionApply_clicked();
    void on_tvSections_clicked(QModelIndex index);

protected:
    Texts texts() const override;
    void resetEntries(int rows) override;
    void applyCellValue(const TableCell &cell, const QByteArray &value) override;
    QByteArray cellValue(int index, int field) const override;
    QString cellName(const TableCell &cell) const override;
    void reloadList() override;
    void reloadEditDescriptionLabel() override;
    void updateEditor() override;
    QList<QWidget *> editorInputs() const override;

private:
    QByteArray fieldBytes(const SectionInfo &s, int field) const;
    // The section as the panel's inputs give it.
    SectionInfo panelEntry() const;
    bool checkEditorData();
    int findSectionByName(const QString &name) const;
    int maxSectionNumber() const;

    Ui::SectionsEditorWidget *ui;
    QList<SectionInfo> sections;
    int currentIndex = -1;
    QPointer<QStandardItemModel> model;
};
