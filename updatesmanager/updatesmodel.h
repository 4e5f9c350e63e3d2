#pragma once

#include "updatesmanager/updateinfo.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QUrl>

class UpdatesHelper;

// The updates offered to the running program, read from the stored
// update-info document on every reload(): one row an entry, the columns
// version, build date, update type, file size and description. Keeps the rows
// of its last good read when a later read fails.
class UpdatesModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { VersionColumn, BuildColumn, TypeColumn, SizeColumn, DescriptionColumn, ColumnCount };

    explicit UpdatesModel(QObject *parent = nullptr);
    ~UpdatesModel() override;

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Why the list is empty, as the last reload left it.
    QString errorString() const;
    bool isEmpty() const { return rowCount() <= 0; }
    // The entry of the index's row; false (out unchanged) for no row.
    bool getUpdateInfo(const QModelIndex &index, UpdateInfo &out) const;
    bool changelogUrl(const QModelIndex &index, QUrl &out) const;

public slots:
    // Reads the stored document again, filtered for the running program's
    // version and build date.
    void reload();

private:
    QPointer<UpdatesHelper> updatesHelper;
};
